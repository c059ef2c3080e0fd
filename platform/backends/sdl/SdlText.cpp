#include "platform/backends/sdl/SdlText.h"

#include "platform/core/FileUtils.h"
#include "platform/services/Log.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <thread>

namespace platform::sdl {

namespace {

constexpr const char* kPackagedRegular = "fonts/NotoSansCJK-Regular.ttc";
constexpr const char* kPackagedBold = "fonts/NotoSansCJK-Bold.ttc";
constexpr const char* kSystemRegular = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
constexpr const char* kSystemBold = "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc";
// Bounds of the rendered-text cache; a screen shows far fewer distinct texts than this.
constexpr size_t kMaxCacheEntries = 512;
constexpr size_t kMaxCacheBytes = 48u * 1024 * 1024;
// Font sizes beyond this are a mistake (a scale applied twice); clamp rather than allocate
// a giant glyph cache.
constexpr int kMaxPixelSize = 512;

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Decodes one UTF-8 sequence at s[i]; returns its length (1 for a malformed byte, which then
// stands for itself so that broken text still shows and never loops).
size_t utf8Next(const std::string& s, size_t i, uint32_t& cp) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80           ? 1
                 : (c >> 5) == 0x6  ? 2
                 : (c >> 4) == 0xE  ? 3
                 : (c >> 3) == 0x1E ? 4
                                    : 1;
    if (i + len > s.size()) len = 1;
    if (len == 1) {
        cp = c;
        return 1;
    }
    cp = c & (0xFF >> (len + 1));
    for (size_t k = 1; k < len; ++k) {
        const auto cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) {
            cp = c;
            return 1;
        }
        cp = (cp << 6) | (cc & 0x3F);
    }
    return len;
}

// Chinese text has no spaces: every ideograph (and full-width sign) is a break opportunity.
bool breaksAlone(uint32_t cp) {
    return (cp >= 0x2E80 && cp <= 0x9FFF) || (cp >= 0xF900 && cp <= 0xFAFF) ||
           (cp >= 0xFF00 && cp <= 0xFFEF) || (cp >= 0x20000 && cp <= 0x2FFFF);
}

// Signs that must not begin a line; they stay on the line before even if it overflows a bit.
bool closesLine(uint32_t cp) {
    switch (cp) {
    case ',':
    case '.':
    case '!':
    case '?':
    case ':':
    case ';':
    case ')':
    case 0x3001:
    case 0x3002:
    case 0xFF0C:
    case 0xFF01:
    case 0xFF1F:
    case 0xFF1A:
    case 0xFF1B:
    case 0x300D:
    case 0x300F:
    case 0xFF09:
        return true;
    default:
        return false;
    }
}

struct Token {
    std::string text;
    bool space = false;
    bool closer = false;
    bool word = false; // a run of letters that only breaks at its ends
};

std::vector<Token> tokenize(const std::string& para) {
    std::vector<Token> out;
    size_t i = 0;
    while (i < para.size()) {
        uint32_t cp = 0;
        size_t n = utf8Next(para, i, cp);
        if (cp == ' ' || cp == '\t') {
            if (out.empty() || !out.back().space) out.push_back({"", true, false, false});
            out.back().text += ' ';
        } else if (breaksAlone(cp) || closesLine(cp)) {
            out.push_back({para.substr(i, n), false, closesLine(cp), false});
        } else {
            if (out.empty() || !out.back().word) out.push_back({"", false, false, true});
            out.back().text += para.substr(i, n);
        }
        i += n;
    }
    return out;
}

void rtrim(std::string& s) {
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
}

uint32_t be16(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) << 8 | p[1];
}
uint32_t be32(const unsigned char* p) {
    return be16(p) << 16 | be16(p + 2);
}

// Whether one font of the file (its table directory at `at`) has a family name containing
// `needle`. False for anything that does not fit in the file.
bool familyContains(const unsigned char* data, size_t size, size_t at, const std::string& needle) {
    if (at > size || size - at < 12) return false;
    const size_t tables = be16(data + at + 4);
    if ((size - at - 12) / 16 < tables) return false;
    for (size_t t = 0; t < tables; ++t) {
        const unsigned char* rec = data + at + 12 + 16 * t;
        if (std::memcmp(rec, "name", 4) != 0) continue;
        const size_t off = be32(rec + 8), len = be32(rec + 12);
        if (off > size || len > size - off || len < 6) return false;
        const unsigned char* name = data + off;
        const size_t count = be16(name + 2), strings = be16(name + 4);
        if ((len - 6) / 12 < count || strings > len) return false;
        for (size_t i = 0; i < count; ++i) {
            const unsigned char* r = name + 6 + 12 * i;
            const uint32_t platformId = be16(r), nameId = be16(r + 6);
            const size_t n = be16(r + 8), o = strings + be16(r + 10);
            if (nameId != 1 && nameId != 16) continue; // family, typographic family
            if (o > len || n > len - o) continue;
            std::string text;
            const unsigned char* str = name + o;
            if (platformId == 1) {
                text.assign(reinterpret_cast<const char*>(str), n);
            } else { // Unicode and Windows names are UTF-16BE; only ASCII matters here
                for (size_t k = 0; k + 1 < n; k += 2)
                    text += str[k] == 0 ? static_cast<char>(str[k + 1]) : '?';
            }
            if (text.find(needle) != std::string::npos) return true;
        }
        return false;
    }
    return false;
}

} // namespace

long faceWithFamily(const unsigned char* data, size_t size, const std::string& needle) {
    if (!data || size < 12) return -1;
    if (std::memcmp(data, "ttcf", 4) != 0) {
        // A single font: it is the only face there is.
        const uint32_t version = be32(data);
        const bool sfnt = version == 0x00010000 || std::memcmp(data, "OTTO", 4) == 0 ||
                          std::memcmp(data, "true", 4) == 0;
        return sfnt ? 0 : -1;
    }
    const size_t fonts = be32(data + 8);
    if ((size - 12) / 4 < fonts) return -1;
    for (size_t i = 0; i < fonts; ++i)
        if (familyContains(data, size, be32(data + 12 + 4 * i), needle))
            return static_cast<long>(i);
    return 0; // none matches: the first face, as with no collection at all
}

std::string TextRenderer::fontPathFor(const std::string& fontName) {
    const bool bold =
        fontName.find("Bold") != std::string::npos || fontName.find("bold") != std::string::npos;
    if (bold) {
        if (auto p = FileUtils::getInstance().fullPathForFilename(kPackagedBold)) return *p;
        if (fileExists(kSystemBold)) return kSystemBold;
    }
    if (auto p = FileUtils::getInstance().fullPathForFilename(kPackagedRegular)) return *p;
    if (fileExists(kSystemRegular)) return kSystemRegular;
    return {};
}

namespace {

// Opened faces are kept for the whole process: opening a face of the CJK collection reads a
// good part of its tables and costs more than drawing the first frame, and the glyphs a face
// has already rendered stay cached in it. A window that is closed and opened again (and every
// test or benchmark that starts one) reuses them. Only the drawing thread uses text.
class FontCache {
  public:
    static FontCache& instance() {
        static FontCache cache;
        return cache;
    }
    bool ready() {
        if (!m_tried) {
            m_tried = true;
            if (TTF_WasInit() == 0) {
                if (TTF_Init() != 0)
                    log(LogLevel::Warning, "text rendering unavailable: %s", TTF_GetError());
                else
                    m_started = true;
            }
        }
        return TTF_WasInit() != 0;
    }
    // Opens the face of `path` on another thread while the caller goes on (creating the
    // window); the first size asked for of that file then takes it over. Text is only used
    // once it is done: every other use of the fonts waits for it first.
    void prefetch(const std::string& path) {
        if (path.empty() || m_prefetch.joinable() || m_prefetched || m_faceOfFile.count(path) ||
            !ready())
            return;
        const Mapped& file = mapped(path);
        if (!file.data) return;
        m_prefetchPath = path;
        m_prefetchFace = -1;
        m_prefetch = std::thread([this, file, path] {
            const long face = faceWithFamily(file.data, file.size, kTraditional);
            if (face < 0) return;
            m_prefetched = openFace(path, file, kPrefetchSize, face);
            if (m_prefetched) m_prefetchFace = face;
        });
    }
    // Null when the file cannot be opened; the failure is remembered, not retried.
    TTF_Font* open(const std::string& path, int pixelSize) {
        finishPrefetch();
        auto key = std::make_pair(path, pixelSize);
        if (auto it = m_fonts.find(key); it != m_fonts.end()) return it->second;
        TTF_Font* f = nullptr;
        if (m_prefetched && path == m_prefetchPath) {
            // Nothing has been drawn with it yet: setting its size is all a fresh open would do.
            if (TTF_SetFontSize(m_prefetched, pixelSize) == 0)
                f = m_prefetched;
            else
                TTF_CloseFont(m_prefetched);
            m_prefetched = nullptr;
        }
        if (!path.empty() && ready()) {
            const Mapped& file = mapped(path);
            auto known = m_faceOfFile.find(path);
            if (known == m_faceOfFile.end()) {
                // The collection holds one face per region; the game's Chinese is traditional.
                // Reading the names is far cheaper than opening every face to ask it.
                long face = faceWithFamily(file.data, file.size, kTraditional);
                if (face < 0) face = probeFaces(path, pixelSize, f);
                known = m_faceOfFile.emplace(path, face).first;
            }
            if (!f) f = openFace(path, file, pixelSize, known->second);
        }
        m_fonts[key] = f;
        return f;
    }

  private:
    static constexpr const char* kTraditional = "CJK TC";
    static constexpr int kPrefetchSize = 16;

    void finishPrefetch() {
        if (!m_prefetch.joinable()) return;
        m_prefetch.join();
        if (m_prefetchFace >= 0) m_faceOfFile.emplace(m_prefetchPath, m_prefetchFace);
    }
    // The font file mapped once: FreeType then reads it from memory rather than through a
    // seek and a read for every table it looks at.
    struct Mapped {
        const unsigned char* data = nullptr;
        size_t size = 0;
    };
    const Mapped& mapped(const std::string& path) {
        auto it = m_files.find(path);
        if (it != m_files.end()) return it->second;
        Mapped m;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
            st.st_size <= INT32_MAX) {
            void* p =
                ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (p != MAP_FAILED) {
                m.data = static_cast<const unsigned char*>(p);
                m.size = static_cast<size_t>(st.st_size);
            }
        }
        if (fd >= 0) ::close(fd);
        return m_files.emplace(path, m).first->second;
    }
    static TTF_Font* openFace(const std::string& path, const Mapped& file, int pixelSize,
                              long face) {
        if (!file.data) return TTF_OpenFontIndex(path.c_str(), pixelSize, face);
        SDL_RWops* rw = SDL_RWFromConstMem(file.data, static_cast<int>(file.size));
        return rw ? TTF_OpenFontIndexRW(rw, 1, pixelSize, face) : nullptr;
    }
    // For a file whose names cannot be read: opens the faces in turn and asks each. The
    // matching face is kept open in `found`.
    static long probeFaces(const std::string& path, int pixelSize, TTF_Font*& found) {
        for (long i = 0; i < 10; ++i) {
            TTF_Font* probe = TTF_OpenFontIndex(path.c_str(), pixelSize, i);
            if (!probe) break;
            const char* family = TTF_FontFaceFamilyName(probe);
            if (family && std::string(family).find(kTraditional) != std::string::npos) {
                found = probe;
                return i;
            }
            TTF_CloseFont(probe);
        }
        return 0;
    }

    FontCache() = default;
    ~FontCache() {
        finishPrefetch();
        if (m_prefetched) TTF_CloseFont(m_prefetched);
        for (auto& [key, f] : m_fonts)
            if (f) TTF_CloseFont(f);
        if (m_started) TTF_Quit();
        for (auto& [path, m] : m_files)
            if (m.data) ::munmap(const_cast<unsigned char*>(m.data), m.size);
    }
    bool m_tried = false;
    bool m_started = false;
    std::map<std::pair<std::string, int>, TTF_Font*> m_fonts; // (file, size)
    std::map<std::string, long> m_faceOfFile;
    std::map<std::string, Mapped> m_files;
    std::thread m_prefetch;
    std::string m_prefetchPath;
    long m_prefetchFace = -1;         // written by the thread, read after it is joined
    TTF_Font* m_prefetched = nullptr; // opened ahead, no size taken yet
};

} // namespace

void TextRenderer::prefetchFont(const std::string& fontName) {
    FontCache::instance().prefetch(fontPathFor(fontName));
}

TextRenderer::TextRenderer(SDL_Renderer* renderer) : m_renderer(renderer) {
    FontCache::instance().ready();
}

TextRenderer::~TextRenderer() {
    for (auto& [key, entry] : m_cache)
        if (entry.block.texture) SDL_DestroyTexture(entry.block.texture);
}

TTF_Font* TextRenderer::font(const std::string& fontName, int pixelSize) {
    pixelSize = std::clamp(pixelSize, 1, kMaxPixelSize);
    const std::string path = fontPathFor(fontName);
    TTF_Font* f = FontCache::instance().open(path, pixelSize);
    if (!f && !m_loggedNoFont) {
        m_loggedNoFont = true;
        log(LogLevel::Warning, "no font for labels (%s): %s",
            path.empty() ? "not installed" : path.c_str(), TTF_GetError());
    }
    return f;
}

int TextRenderer::measure(TTF_Font* f, const std::string& s) {
    int w = 0, h = 0;
    if (s.empty() || TTF_SizeUTF8(f, s.c_str(), &w, &h) != 0) return 0;
    return w;
}

int TextRenderer::lineHeight(const std::string& fontName, int pixelSize) {
    TTF_Font* f = font(fontName, pixelSize);
    return f ? TTF_FontLineSkip(f) : pixelSize;
}

std::vector<std::string> TextRenderer::layout(const std::string& text, const std::string& fontName,
                                              int pixelSize, int wrapWidth) {
    std::vector<std::string> lines;
    if (text.empty()) return lines;
    TTF_Font* f = font(fontName, pixelSize);
    size_t start = 0;
    while (start <= text.size()) {
        size_t nl = text.find('\n', start);
        std::string para =
            text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        if (!para.empty() && para.back() == '\r') para.pop_back();
        if (wrapWidth <= 0 || !f) {
            lines.push_back(para);
        } else {
            std::string line;
            // Starts a line with a word; a word wider than the whole line is cut where it
            // overflows.
            auto startLine = [&](const std::string& word) {
                line = word;
                while (measure(f, line) > wrapWidth) {
                    size_t cut = 0, i = 0;
                    while (i < line.size()) {
                        uint32_t cp;
                        const size_t n = utf8Next(line, i, cp);
                        if (cut > 0 && measure(f, line.substr(0, i + n)) > wrapWidth) break;
                        i += n;
                        cut = i;
                    }
                    if (cut == 0 || cut >= line.size()) break;
                    lines.push_back(line.substr(0, cut));
                    line = line.substr(cut);
                }
            };
            for (const Token& tok : tokenize(para)) {
                if (tok.space) {
                    if (!line.empty()) line += tok.text;
                    continue;
                }
                if (line.empty()) {
                    startLine(tok.text);
                } else if (tok.closer || measure(f, line + tok.text) <= wrapWidth) {
                    // A closing sign stays with what it closes, even overhanging a little.
                    line += tok.text;
                } else {
                    rtrim(line);
                    lines.push_back(line);
                    startLine(tok.text);
                }
            }
            rtrim(line);
            lines.push_back(line);
        }
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return lines;
}

bool TextRenderer::measureBlock(const std::string& text, const std::string& fontName, int pixelSize,
                                int wrapWidth, int& width, int& height) {
    pixelSize = std::clamp(pixelSize, 1, kMaxPixelSize);
    TTF_Font* f = font(fontName, pixelSize);
    if (!f) return false;
    const std::vector<std::string> lines = layout(text, fontName, pixelSize, wrapWidth);
    width = 0;
    for (const std::string& line : lines)
        width = std::max(width, measure(f, line));
    height = static_cast<int>(lines.size()) * TTF_FontLineSkip(f);
    return true;
}

const TextRenderer::Block* TextRenderer::render(const std::string& text,
                                                const std::string& fontName, int pixelSize,
                                                int wrapWidth, TextAlign align) {
    pixelSize = std::clamp(pixelSize, 1, kMaxPixelSize);
    TTF_Font* f = font(fontName, pixelSize);
    if (!f) return nullptr;
    std::string key = fontPathFor(fontName);
    key += '\x1f' + std::to_string(pixelSize) + '\x1f' + std::to_string(wrapWidth) + '\x1f' +
           std::to_string(static_cast<int>(align)) + '\x1f' + text;
    if (auto it = m_cache.find(key); it != m_cache.end()) {
        it->second.lastUsed = m_frame;
        return &it->second.block;
    }

    CacheEntry entry;
    entry.lastUsed = m_frame;
    entry.block.lines = layout(text, fontName, pixelSize, wrapWidth);
    const int skip = TTF_FontLineSkip(f);
    std::vector<SDL_Surface*> surfaces;
    int width = 0;
    for (const std::string& line : entry.block.lines) {
        SDL_Surface* s =
            line.empty() ? nullptr : TTF_RenderUTF8_Blended(f, line.c_str(), {255, 255, 255, 255});
        surfaces.push_back(s);
        if (s) width = std::max(width, s->w);
    }
    const int height = static_cast<int>(entry.block.lines.size()) * skip;
    entry.block.width = width;
    entry.block.height = height;
    if (width > 0 && height > 0) {
        SDL_Surface* all =
            SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
        if (all) {
            SDL_FillRect(all, nullptr, SDL_MapRGBA(all->format, 255, 255, 255, 0));
            int y = 0;
            for (SDL_Surface* s : surfaces) {
                if (s) {
                    int x = align == TextAlign::Left     ? 0
                            : align == TextAlign::Center ? (width - s->w) / 2
                                                         : width - s->w;
                    SDL_Rect dst{x, y, s->w, s->h};
                    // Lines never overlap: copy their pixels as they are, alpha included.
                    SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_NONE);
                    SDL_BlitSurface(s, nullptr, all, &dst);
                }
                y += skip;
            }
            entry.block.texture = SDL_CreateTextureFromSurface(m_renderer, all);
            if (entry.block.texture) {
                SDL_SetTextureBlendMode(entry.block.texture, SDL_BLENDMODE_BLEND);
                entry.bytes = static_cast<size_t>(width) * height * 4;
            }
            SDL_FreeSurface(all);
        }
    }
    for (SDL_Surface* s : surfaces)
        if (s) SDL_FreeSurface(s);
    m_cacheBytes += entry.bytes;
    auto [it, inserted] = m_cache.emplace(std::move(key), std::move(entry));
    (void)inserted;
    return &it->second.block;
}

void TextRenderer::endFrame() {
    ++m_frame;
    while (m_cache.size() > kMaxCacheEntries || m_cacheBytes > kMaxCacheBytes) {
        // Evict the least recently used, but never what this frame drew.
        auto oldest = m_cache.end();
        for (auto it = m_cache.begin(); it != m_cache.end(); ++it)
            if (oldest == m_cache.end() || it->second.lastUsed < oldest->second.lastUsed)
                oldest = it;
        if (oldest == m_cache.end() || oldest->second.lastUsed + 1 >= m_frame) break;
        if (oldest->second.block.texture) SDL_DestroyTexture(oldest->second.block.texture);
        m_cacheBytes -= oldest->second.bytes;
        m_cache.erase(oldest);
    }
}

} // namespace platform::sdl
