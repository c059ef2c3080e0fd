#pragma once

#include "platform/backends/sdl/SdlDrawList.h"
#include "platform/backends/sdl/SdlText.h"
#include "platform/backends/sdl/SdlTextureStore.h"
#include "platform/core/AffineTransform.h"
#include "platform/core/DrawLook.h"
#include "platform/core/Node.h"

#include <SDL.h>

#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

namespace platform {
class SpriteFrame;
class Label;
} // namespace platform

namespace platform::sdl {

// Draws a node tree with SDL_Renderer. Each node is placed by its world transform (position,
// anchor, scale, clockwise rotation) mapped from design units (y up) to frame pixels (y
// down). Opacity and colour pass from menus and menu items to their images as the classic
// engines do; other nodes keep their own. Children with a negative z are drawn under their
// parent, the others over it.
class NodeRenderer {
  public:
    NodeRenderer(SDL_Renderer* renderer, TextureStore& textures, TextRenderer& text,
                 Size designSize, float pixelsPerUnit);
    ~NodeRenderer();
    NodeRenderer(const NodeRenderer&) = delete;
    NodeRenderer& operator=(const NodeRenderer&) = delete;

    // The design area the frame shows (the director's window size after launch).
    void setDesign(Size designSize, float pixelsPerUnit) {
        m_design = designSize;
        m_ppu = pixelsPerUnit;
    }

    // Draws a tree whose root is placed in the window's design space (a scene) into the
    // current viewport.
    void draw(const Node& root);
    // Adds the drawing calls of such a tree to `out` (begun for the current viewport) without
    // drawing them. Images it prepares are made now; the calls must be drawn before
    // endFrame().
    void record(const Node& root, DrawList& out);
    // Ends a frame: prepared images unused for a while are dropped.
    void endFrame();
    // Prepared images held now (software renderer only).
    size_t preparedCount() const { return m_prepared.size(); }
    // Whether `texture` is a prepared image held now.
    bool holdsPrepared(const SDL_Texture* texture) const;

    // Counts of the last draw() calls since resetStats(), for benchmarks and tests.
    struct Stats {
        size_t nodes = 0, quads = 0, fastCopies = 0, labels = 0, missingTextures = 0,
               preparedCopies = 0;
    };
    const Stats& stats() const { return m_stats; }
    void resetStats() { m_stats = {}; }

    // The label measurer the engine's Label uses, so that a label's content size is the size
    // of the text as drawn (wrapped at wrapWidth design units; 0: at newlines only).
    Size measureText(const std::string& text, const std::string& fontName, float fontSize,
                     float wrapWidth = 0);
    // The wrap width in pixels a label box of that many design units is drawn with.
    int pixelWrapWidth(float wrapWidth) const;
    // The font size in pixels that a label of fontSize design units is drawn with.
    int pixelFontSize(float fontSize) const;

  private:
    using Look = DrawLook;
    void visit(const Node& node, const AffineTransform& parentWorld, const Look& parentLook,
               bool parentCascades);
    void drawSelf(const Node& node, const AffineTransform& world, const Look& look);
    // Draws the part `clip` (local units; the whole frame when null) of a frame placed with its
    // untrimmed rectangle at the node's origin.
    void drawFrame(const AffineTransform& world, const SpriteFrame& frame, bool flipX, bool flipY,
                   const Rect* clip, SDL_Color color, BlendMode blend);
    void drawLabel(const Label& label, const AffineTransform& world, const Look& look);
    void fillQuad(const AffineTransform& world, const Rect& r, const SDL_Color corners[4],
                  BlendMode blend);
    SDL_FPoint toPixels(const AffineTransform& world, Vec2 local) const;
    void pushClip(const AffineTransform& world, const Rect& local);
    void popClip();
    // The software renderer scales images and blends one-colour rectangles slowly every frame;
    // a large image drawn at the same size again within a few frames is scaled once into a prepared
    // texture (and a translucent rectangle becomes a copy with constant alpha), then copied.
    // Null: draw it the ordinary way.
    using PreparedKey = std::tuple<uint64_t, int, int, int, int, int, int, uint32_t>;
    SDL_Texture* preparedScaled(SDL_Texture* tex, uint64_t serial, const SDL_Rect& src, int w,
                                int h);
    SDL_Texture* preparedFill(SDL_Color c, int w, int h);
    // A vertical gradient over the pixel rectangle `full`, baked once for its part `shown`.
    SDL_Texture* preparedGradient(SDL_Color top, SDL_Color bottom, const SDL_Rect& full,
                                  const SDL_Rect& shown);
    SDL_Texture* prepared(const PreparedKey& key, int w, int h, Uint32 format, SDL_Texture* source,
                          const SDL_Rect* src, SDL_Color fill);
    bool renderScaleIsOne() const;

    SDL_Renderer* m_renderer;
    TextureStore& m_textures;
    TextRenderer& m_text;
    Size m_design;
    float m_ppu;
    Stats m_stats;
    std::vector<SDL_Rect> m_clips;
    DrawList* m_out = nullptr; // the list being recorded
    DrawList m_scratch;
    bool m_software = false;
    Uint32 m_fillFormat = SDL_PIXELFORMAT_UNKNOWN;
    struct Prepared {
        SDL_Texture* texture = nullptr;
        uint64_t lastUsed = 0;
        size_t bytes = 0;
    };
    std::map<PreparedKey, Prepared> m_prepared;
    std::map<PreparedKey, uint64_t> m_seen; // asked for, not yet prepared: frame last asked
    size_t m_preparedBytes = 0;
    uint64_t m_frame = 0;
};

} // namespace platform::sdl
