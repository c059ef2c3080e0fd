#include "platform/services/PlistDepth.h"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace platform {

namespace {

bool fail(std::string* why, const char* text) {
    if (why) *why = text;
    return false;
}

// Every element counts as a level, not only <array> and <dict>: the parser descends into any
// element it meets. Comments, CDATA, declarations and processing instructions are skipped so
// that a closing tag hidden in them cannot lower the count.
bool xmlNestingWithin(std::string_view s, int maxDepth, std::string* why) {
    int depth = 0;
    size_t pos = 0;
    while ((pos = s.find('<', pos)) != std::string_view::npos) {
        std::string_view rest = s.substr(pos);
        auto skipTo = [&](std::string_view end) {
            size_t e = s.find(end, pos);
            if (e == std::string_view::npos) return false;
            pos = e + end.size();
            return true;
        };
        if (rest.starts_with("<!--")) {
            if (!skipTo("-->")) return fail(why, "unterminated comment");
        } else if (rest.starts_with("<![CDATA[")) {
            if (!skipTo("]]>")) return fail(why, "unterminated CDATA");
        } else if (rest.starts_with("<?")) {
            if (!skipTo("?>")) return fail(why, "unterminated declaration");
        } else if (rest.starts_with("<!")) {
            if (!skipTo(">")) return fail(why, "unterminated declaration");
        } else {
            size_t e = s.find('>', pos);
            if (e == std::string_view::npos) return fail(why, "unterminated tag");
            const bool closing = rest.size() > 1 && rest[1] == '/';
            const bool selfClosing = e > pos && s[e - 1] == '/';
            if (closing) {
                --depth;
            } else if (!selfClosing) {
                if (++depth > maxDepth) return fail(why, "nested too deeply");
            }
            pos = e + 1;
        }
    }
    return true;
}

uint64_t readBE(const unsigned char* p, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

bool binaryNestingWithin(const unsigned char* d, size_t size, int maxDepth, std::string* why) {
    if (size < 8 + 32) return fail(why, "truncated binary plist");
    const unsigned char* trailer = d + size - 32;
    const unsigned offsetSize = trailer[6], refSize = trailer[7];
    const uint64_t count = readBE(trailer + 8, 8);
    const uint64_t top = readBE(trailer + 16, 8);
    const uint64_t tableAt = readBE(trailer + 24, 8);
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8)
        return fail(why, "bad binary plist trailer");
    if (count == 0 || top >= count || tableAt >= size - 32 ||
        count > (size - 32 - tableAt) / offsetSize)
        return fail(why, "bad binary plist offsets");

    auto objectAt = [&](uint64_t ref, size_t& off) {
        if (ref >= count) return false;
        off = static_cast<size_t>(readBE(d + tableAt + ref * offsetSize, offsetSize));
        return off >= 8 && off < tableAt;
    };
    // The element count of the object at off (its marker's low nibble, or the integer that
    // follows when that is 0xF) and where its contents start. False when it runs off the end.
    auto lengthOf = [&](size_t off, uint64_t& n, size_t& p) {
        n = d[off] & 0x0F;
        p = off + 1;
        if (n != 0x0F) return true;
        if (p >= tableAt || (d[p] >> 4) != 0x1) return false;
        const size_t bytes = size_t(1) << (d[p] & 0x0F);
        if (bytes > 8 || bytes > tableAt - p - 1) return false;
        n = readBE(d + p + 1, bytes);
        p += 1 + bytes;
        return true;
    };
    // Children (object references) of a container, or none for a scalar. A dictionary's
    // first `keys` children are its keys.
    auto children = [&](size_t off, std::vector<uint64_t>& out, uint64_t& keys) {
        out.clear();
        keys = 0;
        const unsigned char marker = d[off];
        const unsigned kind = marker >> 4;
        if (kind != 0xA && kind != 0xC && kind != 0xD) return true;
        uint64_t n;
        size_t p;
        if (!lengthOf(off, n, p)) return false;
        const uint64_t refs = kind == 0xD ? n * 2 : n;
        if (n > count * 2 || refs > (tableAt - p) / refSize) return false;
        for (uint64_t i = 0; i < refs; ++i)
            out.push_back(readBE(d + p + i * refSize, refSize));
        if (kind == 0xD) keys = n;
        return true;
    };
    // libplist asserts (and so aborts the game) when it walks a dictionary whose key is not a
    // string or holds a NUL character, both of which the binary format can express: such files
    // are refused here.
    auto isSafeKey = [&](uint64_t ref) {
        size_t off;
        if (!objectAt(ref, off)) return false;
        const unsigned kind = d[off] >> 4;
        if (kind != 0x5 && kind != 0x6) return false;
        uint64_t n;
        size_t p;
        if (!lengthOf(off, n, p)) return false;
        const unsigned unit = kind == 0x5 ? 1 : 2;
        if (n > (tableAt - p) / unit) return false;
        for (uint64_t i = 0; i < n; ++i)
            if (readBE(d + p + i * unit, unit) == 0) return false;
        return true;
    };

    // Depth-first walk with an explicit stack. Shared objects are visited once per path, so
    // the number of visits is bounded too.
    struct Item {
        uint64_t ref;
        int depth;
    };
    std::vector<Item> stack{{top, 1}};
    std::vector<uint64_t> kids;
    uint64_t keys = 0;
    uint64_t visits = 0;
    const uint64_t maxVisits = count * 4 + 1024;
    while (!stack.empty()) {
        Item item = stack.back();
        stack.pop_back();
        if (++visits > maxVisits) return fail(why, "binary plist too tangled");
        size_t off;
        if (!objectAt(item.ref, off) || !children(off, kids, keys))
            return fail(why, "bad binary plist object");
        for (uint64_t i = 0; i < keys; ++i)
            if (!isSafeKey(kids[i])) return fail(why, "dictionary key is not a plain string");
        if (!kids.empty() && item.depth >= maxDepth) return fail(why, "nested too deeply");
        for (uint64_t k : kids)
            stack.push_back({k, item.depth + 1});
    }
    return true;
}

} // namespace

bool plistNestingWithin(const char* data, size_t size, int maxDepth, std::string* why) {
    if (size >= 8 && std::memcmp(data, "bplist00", 8) == 0)
        return binaryNestingWithin(reinterpret_cast<const unsigned char*>(data), size, maxDepth,
                                   why);
    return xmlNestingWithin(std::string_view(data, size), maxDepth, why);
}

} // namespace platform
