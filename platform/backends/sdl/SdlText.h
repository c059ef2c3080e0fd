#pragma once

#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform::sdl {

enum class TextAlign { Left, Center, Right };

// The index of the first face of a font file (a collection or a single font, in memory) whose
// family name contains `needle`; 0 when none does; -1 when the data is not a font file.
long faceWithFamily(const unsigned char* data, size_t size, const std::string& needle);

// Rendered text in white (tinted at draw time), cached by content so that a label that does
// not change costs one texture copy a frame. Fonts stay open for the process once used. Every font
// name maps to the CJK font, which covers both languages; names with "Bold" use its bold cut when
// one is installed.
class TextRenderer {
  public:
    explicit TextRenderer(SDL_Renderer* renderer);
    ~TextRenderer();
    TextRenderer(const TextRenderer&) = delete;
    TextRenderer& operator=(const TextRenderer&) = delete;

    struct Block {
        SDL_Texture* texture = nullptr; // null for empty text
        int width = 0, height = 0;      // pixels
        std::vector<std::string> lines;
    };

    // Text laid out in lines no wider than wrapWidth pixels (0: only at newlines), each line
    // aligned within the block. Null only when no font could be opened at all.
    const Block* render(const std::string& text, const std::string& fontName, int pixelSize,
                        int wrapWidth, TextAlign align);
    // The size in pixels render() would give the block, without drawing it. False only when
    // no font could be opened at all.
    bool measureBlock(const std::string& text, const std::string& fontName, int pixelSize,
                      int wrapWidth, int& width, int& height);
    // The line breaking alone (no texture); empty text gives no lines.
    std::vector<std::string> layout(const std::string& text, const std::string& fontName,
                                    int pixelSize, int wrapWidth);
    // Height of one line in pixels.
    int lineHeight(const std::string& fontName, int pixelSize);

    // Ends a frame: entries unused for a while are dropped once the cache is over its bound.
    void endFrame();
    size_t cachedCount() const { return m_cache.size(); }

    // The font file for a font name: the packaged one under the resource root, else the
    // system's Noto CJK. Empty when neither exists.
    static std::string fontPathFor(const std::string& fontName);
    // Starts opening the font for a font name in the background (opening the CJK face takes
    // longer than creating a window), so that the first label does not wait for all of it.
    static void prefetchFont(const std::string& fontName);

  private:
    TTF_Font* font(const std::string& fontName, int pixelSize);
    int measure(TTF_Font* f, const std::string& s);

    struct CacheEntry {
        Block block;
        uint64_t lastUsed = 0;
        size_t bytes = 0;
    };
    SDL_Renderer* m_renderer;
    std::unordered_map<std::string, CacheEntry> m_cache;
    size_t m_cacheBytes = 0;
    uint64_t m_frame = 0;
    bool m_loggedNoFont = false;
};

} // namespace platform::sdl
