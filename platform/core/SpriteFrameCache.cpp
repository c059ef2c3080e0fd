/*
 * Loads sprite sheets from plists and answers frame lookups by name. A load runs from raw bytes
 * through size, depth and type checks to a parsed tree, then picks the format and texture, and
 * turns each entry into a frame that shares that texture. Two maps carry the state: one from sheet
 * to its frames, the other from frame name to the sheets that hold it. Loading, dropping and
 * clearing must change both together, because a lookup goes through the second map to reach the
 * first.
 */
#include "platform/core/SpriteFrameCache.h"

#include "platform/core/FileUtils.h"
#include "platform/core/TextureCache.h"
#include "platform/services/AssetMisses.h"
#include "platform/services/Log.h"
#include "platform/services/PlistDepth.h"
#include "platform/services/PlistReader.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>

namespace platform {

namespace {

using Node = PlistNode;

// Passes a null dictionary through as a null result, so nested lookups such as metadata and then
// its format need no check in between.
const Node* dictItem(const Node* dict, const char* key) {
    return dict ? dict->find(key) : nullptr;
}

// A node of another type counts as absent, so callers handle both cases with one test.
std::optional<std::string> stringValue(const Node* node) {
    if (!node || node->type != Node::Type::String) return std::nullopt;
    return node->text;
}

// Accepts numbers stored as text too, but only if the whole text is a number: "12" gives 12, while
// "12px" and an empty text give nothing. NaN and infinity are refused here, so callers only see
// finite values.
std::optional<double> numberValue(const Node* node) {
    if (!node) return std::nullopt;
    double v;
    switch (node->type) {
    case Node::Type::Real:
        v = node->real;
        break;
    case Node::Type::Integer:
        v = static_cast<double>(node->integer);
        break;
    case Node::Type::String: {
        char* end = nullptr;
        v = std::strtod(node->text.c_str(), &end);
        if (end == node->text.c_str() || *end != '\0') return std::nullopt;
        break;
    }
    default:
        return std::nullopt;
    }
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

// A missing or unreadable value is false. Numbers and numeric text count by being nonzero, so "1"
// is true, but the text "true" is not a number and gives false.
bool boolValue(const Node* node) {
    if (!node) return false;
    if (node->type == Node::Type::Boolean) return node->boolean;
    std::optional<double> n = numberValue(node);
    return n && *n != 0;
}

// "{1,2}" or "{{1,2},{3,4}}": the numbers in order, exactly `count` of them.
bool parseNumbers(const std::string& text, double* out, int count) {
    int found = 0;
    const char* p = text.c_str();
    while (*p) {
        // Braces and commas are only separators here and their nesting is not checked:
        // "{{1,2},{3,4}}" and "1,2,3,4" both give 1, 2, 3, 4.
        if (*p == '{' || *p == '}' || *p == ',' || *p == ' ' || *p == '\t') {
            ++p;
            continue;
        }
        // Must come before the write below, since out has room for just count values; a surplus
        // number fails the whole text.
        if (found == count) return false;
        char* end = nullptr;
        const double v = std::strtod(p, &end);
        if (end == p || !std::isfinite(v)) return false;
        out[found++] = v;
        p = end;
    }
    return found == count;
}

// On failure out is left untouched, so the caller has to supply its own default.
bool pointValue(const Node* node, Vec2& out) {
    std::optional<std::string> s = stringValue(node);
    double v[2];
    if (!s || !parseNumbers(*s, v, 2)) return false;
    out = Vec2(static_cast<float>(v[0]), static_cast<float>(v[1]));
    return true;
}

bool sizeValue(const Node* node, Size& out) {
    Vec2 p;
    if (!pointValue(node, p)) return false;
    out = Size(p.x, p.y);
    return true;
}

bool rectValue(const Node* node, Rect& out) {
    std::optional<std::string> s = stringValue(node);
    double v[4];
    if (!s || !parseNumbers(*s, v, 4)) return false;
    out = Rect(static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]),
               static_cast<float>(v[3]));
    return true;
}

struct FrameData {
    Rect rect;
    bool rotated = false;
    Vec2 offset;
    Size original;
};

// One frame's dictionary in the sheet's format; false when a required field is missing.
bool readFrame(const Node* dict, int format, FrameData& f) {
    if (!dict || !dict->isDict()) return false;
    switch (format) {
    // Format 0 keeps each number under its own key. The position and size are required; a missing
    // offset becomes 0 and a missing original size becomes the frame's own size.
    case 0: {
        auto x = numberValue(dictItem(dict, "x")), y = numberValue(dictItem(dict, "y"));
        auto w = numberValue(dictItem(dict, "width")), h = numberValue(dictItem(dict, "height"));
        if (!x || !y || !w || !h) return false;
        f.rect = Rect(float(*x), float(*y), float(*w), float(*h));
        f.offset = Vec2(float(numberValue(dictItem(dict, "offsetX")).value_or(0)),
                        float(numberValue(dictItem(dict, "offsetY")).value_or(0)));
        auto ow = numberValue(dictItem(dict, "originalWidth"));
        auto oh = numberValue(dictItem(dict, "originalHeight"));
        // The sign is dropped, so an originalWidth of -64 is taken as 64.
        f.original = Size(float(std::fabs(ow.value_or(*w))), float(std::fabs(oh.value_or(*h))));
        return true;
    }
    case 1:
    case 2:
        if (!rectValue(dictItem(dict, "frame"), f.rect)) return false;
        // Formats 1 and 2 share the same keys, but the rotation flag is honoured only in format 2;
        // in format 1 the frame stays unrotated even if the key is there.
        f.rotated = format == 2 && boolValue(dictItem(dict, "rotated"));
        if (!pointValue(dictItem(dict, "offset"), f.offset)) f.offset = Vec2();
        if (!sizeValue(dictItem(dict, "sourceSize"), f.original)) f.original = f.rect.size;
        return true;
    case 3:
        if (!rectValue(dictItem(dict, "textureRect"), f.rect)) return false;
        f.rotated = boolValue(dictItem(dict, "textureRotated"));
        if (!pointValue(dictItem(dict, "spriteOffset"), f.offset)) f.offset = Vec2();
        if (!sizeValue(dictItem(dict, "spriteSourceSize"), f.original)) f.original = f.rect.size;
        return true;
    default:
        return false;
    }
}

// Touching the texture's edge still counts as inside. For example, a rotated frame 20 wide and 60
// high at the origin takes 60 across and 20 down, so it fits a 64x32 texture, while the same frame
// unrotated does not.
bool insideTexture(const FrameData& f, const Texture& t) {
    // A rotated frame occupies its height across and its width down in the sheet.
    const float w = f.rotated ? f.rect.size.height : f.rect.size.width;
    const float h = f.rotated ? f.rect.size.width : f.rect.size.height;
    return f.rect.origin.x >= 0 && f.rect.origin.y >= 0 && w >= 0 && h >= 0 &&
           f.rect.origin.x + w <= static_cast<float>(t.pixelsWide()) &&
           f.rect.origin.y + h <= static_cast<float>(t.pixelsHigh());
}

// Keeps the trailing slash so that a file name can be appended directly: "ui/menu.plist" gives
// "ui/".
std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Returns false in every case, so a failing load step can log, record the miss and leave in one
// statement.
bool sheetFailed(const std::string& plist, const std::string& why) {
    logWarning("sprite sheet not loaded: " + plist + " (" + why + ")");
    AssetMisses::record("sheet", plist);
    return false;
}

} // namespace

SpriteFrameCache& SpriteFrameCache::getInstance() {
    static SpriteFrameCache instance;
    return instance;
}

bool SpriteFrameCache::addSpriteFramesWithFile(const std::string& plist) {
    // Besides saving work, this keeps a sheet from being entered twice in the owner lists. Asking
    // again for a loaded sheet therefore does not make it the newest owner of its names.
    if (isSheetLoaded(plist)) return true;

    FileUtils& files = FileUtils::getInstance();
    std::optional<std::string> path = files.fullPathForFilename(plist);
    if (!path) return sheetFailed(plist, "not found");
    std::optional<std::vector<unsigned char>> bytes = files.readResource(plist);
    if (!bytes) return sheetFailed(plist, "unreadable");
    if (bytes->size() > kMaxPlistBytes) return sheetFailed(plist, "too large");
    if (bytes->empty()) return sheetFailed(plist, "empty");
    const char* data = reinterpret_cast<const char*>(bytes->data());
    std::string why;
    // Runs on the raw bytes, before the parser builds a tree from them, so input nested too deeply
    // never reaches the parser.
    if (!plistNestingWithin(data, bytes->size(), kMaxPlistDepth, &why))
        return sheetFailed(plist, why);

    std::optional<PlistNode> root = PlistReader::instance().parse(data, bytes->size());
    if (!root || !root->isDict()) return sheetFailed(plist, "not a property list dictionary");

    const Node* frames = dictItem(&*root, "frames");
    if (!frames || !frames->isDict()) return sheetFailed(plist, "no frames");
    if (frames->members.size() > kMaxFramesPerSheet) return sheetFailed(plist, "too many frames");

    const Node* metadata = dictItem(&*root, "metadata");
    int format = 0;
    if (std::optional<double> f = numberValue(dictItem(metadata, "format"))) {
        // Range-check before converting: a huge or non-finite number has no int value.
        if (!(*f >= 0 && *f <= 3)) return sheetFailed(plist, "unknown format");
        // The fraction is cut off, so 2.5 reads as format 2. A sheet without a format keeps 0.
        format = static_cast<int>(*f);
    }

    std::optional<std::string> textureFile = stringValue(dictItem(metadata, "textureFileName"));
    if (!textureFile || textureFile->empty())
        textureFile = stringValue(dictItem(metadata, "realTextureFileName"));
    if (!textureFile || textureFile->empty()) {
        // No name in the metadata: the image beside the plist with the same stem.
        const size_t dot = plist.rfind('.');
        const size_t slash = plist.rfind('/');
        // A dot before the last slash belongs to a folder, not to an extension: "ui.v2/menu" has
        // no extension to strip.
        std::string stem = (dot == std::string::npos || (slash != std::string::npos && dot < slash))
                               ? plist
                               : plist.substr(0, dot);
        // The folder is taken off because it is put back in front below: "ui/menu.plist" gives
        // "menu.png" here and "ui/menu.png" as the first name tried.
        const size_t stemSlash = stem.rfind('/');
        textureFile = (stemSlash == std::string::npos ? stem : stem.substr(stemSlash + 1)) + ".png";
    }
    // Relative to the plist's folder first, then as a resource name of its own.
    TextureCache& textures = TextureCache::getInstance();
    std::string textureName = folderOf(plist) + *textureFile;
    RefPtr<Texture> texture;
    // The choice depends on whether the file exists, not on whether it loads: a broken image
    // beside the plist fails the sheet without trying the bare name.
    if (files.fullPathForFilename(textureName))
        texture = textures.addImage(textureName);
    else
        texture = textures.addImage(*textureFile);
    if (!texture) return sheetFailed(plist, "texture " + *textureFile + " missing or malformed");

    // Frames gather in a local map and the members change only after the loop, so the failure
    // returns above leave the cache's maps as they were. Skipped frames do not fail the sheet;
    // even one with no frames left is stored as loaded.
    std::map<std::string, RefPtr<SpriteFrame>> sheetFrames;
    for (const auto& [name, value] : frames->members) {
        FrameData f;
        if (!readFrame(&value, format, f)) {
            logWarning("sprite sheet " + plist + ": frame " + name + " skipped (malformed)");
            continue;
        }
        if (!insideTexture(f, *texture)) {
            logWarning("sprite sheet " + plist + ": frame " + name +
                       " skipped (outside its texture)");
            continue;
        }
        auto frame = makeRef<SpriteFrame>(texture, f.rect, f.rotated, f.offset, f.original);
        frame->setName(name);
        sheetFrames[name] = frame;
    }
    // Has to run before the move below, which takes the names away. Appending at the end makes
    // this sheet the one that answers for them.
    for (const auto& entry : sheetFrames)
        m_sheetsOfName[entry.first].push_back(plist);
    m_sheets[plist] = std::move(sheetFrames);
    return true;
}

// The pointer is borrowed: the cache owns the frame, and a caller that keeps it past a drop must
// hold its own RefPtr.
SpriteFrame* SpriteFrameCache::getSpriteFrameByName(const std::string& name) const {
    auto owners = m_sheetsOfName.find(name);
    if (owners == m_sheetsOfName.end() || owners->second.empty()) return nullptr;
    auto sheet = m_sheets.find(owners->second.back());
    if (sheet == m_sheets.end()) return nullptr;
    auto frame = sheet->second.find(name);
    return frame == sheet->second.end() ? nullptr : frame->second.get();
}

void SpriteFrameCache::dropSheet(const std::string& plist) {
    auto sheet = m_sheets.find(plist);
    if (sheet == m_sheets.end()) return;
    for (const auto& entry : sheet->second) {
        auto owners = m_sheetsOfName.find(entry.first);
        if (owners == m_sheetsOfName.end()) continue;
        std::vector<std::string>& list = owners->second;
        // The sheet may stand anywhere in the list. With owners A then B, dropping B hands the
        // name back to A, while dropping A leaves B in front.
        list.erase(std::remove(list.begin(), list.end(), plist), list.end());
        if (list.empty()) m_sheetsOfName.erase(owners);
    }
    // Comes last because the loop walks this sheet's entries. Erasing releases the cache's
    // references; a frame still held elsewhere lives on, along with its texture.
    m_sheets.erase(sheet);
}

void SpriteFrameCache::removeSpriteFramesFromFile(const std::string& plist) {
    dropSheet(plist);
}

void SpriteFrameCache::removeUnusedSpriteFrames() {
    // Names are collected first because dropSheet erases from m_sheets, which would invalidate the
    // iterator of the loop below.
    std::vector<std::string> unused;
    for (const auto& sheet : m_sheets) {
        bool used = false;
        // The map itself accounts for one reference, so a count above 1 means someone else holds
        // the frame. One such frame keeps its whole sheet; a raw pointer from a lookup does not
        // count.
        for (const auto& entry : sheet.second)
            used = used || entry.second->getReferenceCount() > 1;
        if (!used) unused.push_back(sheet.first);
    }
    // Whole sheets only: a sheet that lost some frames would still count as loaded, and
    // loading it again would not bring them back.
    for (const std::string& plist : unused)
        dropSheet(plist);
}

void SpriteFrameCache::removeAllSpriteFrames() {
    m_sheets.clear();
    m_sheetsOfName.clear();
}

bool SpriteFrameCache::isSheetLoaded(const std::string& plist) const {
    return m_sheets.count(plist) != 0;
}

} // namespace platform
