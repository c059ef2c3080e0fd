#pragma once

#include "platform/core/AffineTransform.h"
#include "platform/core/DrawLook.h"
#include "platform/core/Node.h"

#include <string>
#include <vector>

namespace platform {
class Label;
class SpriteFrame;
class Texture;
} // namespace platform

namespace platform::web {

// Turns a node tree into one buffer of drawing commands for the page's canvas (web/loader.js
// draws them). Placement, the looks menus hand down to their images, trimmed and rotated
// frames and the clipping of table views follow the window backend's node renderer; the
// browser does the pixel work (images decoded by it, labels laid out by its text engine).
class WebRenderer {
  public:
    // Command codes and their float counts; the loader reads the same layout.
    enum Op { kImage = 1, kQuad = 2, kText = 3, kClipPush = 4, kClipPop = 5 };

    // The design area and how many canvas pixels one design unit covers.
    void setDesign(Size design, float pixelsPerUnit) {
        m_design = design;
        m_ppu = pixelsPerUnit;
    }
    float pixelsPerUnit() const { return m_ppu; }

    void begin();
    void draw(const Node& root);
    // Hands the frame's commands to the page.
    void finish();

    // The label measurer: the text's size in design units as the browser lays it out.
    Size measureText(const std::string& text, const std::string& fontName, float fontSize,
                     float wrapWidth) const;

    size_t commandFloats() const { return m_cmds.size(); }
    size_t drawnNodes() const { return m_nodes; }

  private:
    using Look = DrawLook;
    void visit(const Node& node, const AffineTransform& parentWorld, const Look& parentLook,
               bool parentCascades);
    void drawSelf(const Node& node, const AffineTransform& world, const Look& look);
    void drawFrame(const AffineTransform& world, const SpriteFrame& frame, bool flipX, bool flipY,
                   const Rect* clip, Color3B color, float alpha, BlendMode blend);
    void drawLabel(const Label& label, const AffineTransform& world, const Look& look);
    void fillQuad(const AffineTransform& world, const Rect& r, Color3B top, float topAlpha,
                  Color3B bottom, float bottomAlpha, BlendMode blend);
    Vec2 toPixels(const AffineTransform& world, Vec2 local) const;
    int textureId(Texture& texture);
    float pixelFontSize(float fontSize) const;
    float pixelWrapWidth(float wrapWidth) const;

    Size m_design{320, 480};
    float m_ppu = 2;
    std::vector<float> m_cmds;
    std::string m_strings;
    size_t m_nodes = 0;
};

} // namespace platform::web
