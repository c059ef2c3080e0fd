#pragma once

#include "platform/backends/sdl/SdlText.h"
#include "platform/backends/sdl/SdlTextureStore.h"
#include "platform/core/AffineTransform.h"
#include "platform/core/Node.h"

#include <SDL.h>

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

    // The design area the frame shows (the director's window size after launch).
    void setDesign(Size designSize, float pixelsPerUnit) {
        m_design = designSize;
        m_ppu = pixelsPerUnit;
    }

    // Draws a tree whose root is placed in the window's design space (a scene).
    void draw(const Node& root);

    // Counts of the last draw() calls since resetStats(), for benchmarks and tests.
    struct Stats {
        size_t nodes = 0, quads = 0, fastCopies = 0, labels = 0, missingTextures = 0;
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
    struct Look {
        float opacity = 1; // 0..1
        Color3B color;
    };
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

    SDL_Renderer* m_renderer;
    TextureStore& m_textures;
    TextRenderer& m_text;
    Size m_design;
    float m_ppu;
    Stats m_stats;
    std::vector<SDL_Rect> m_clips;
};

} // namespace platform::sdl
