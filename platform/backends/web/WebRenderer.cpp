/*
 * Walks a node tree and flattens it into a float command buffer plus a byte string holding label
 * texts and font names, which the page receives in one call. A frame runs begin, then draw for a
 * root, then finish. The walk hands transform and look down the tree, and the leaf drawing turns
 * each node into canvas geometry. Node space has y up in design units while the canvas has y down
 * in pixels, so positions go through one shared conversion. Measuring text leaves both buffers
 * alone and can happen between frames.
 */
#include "platform/backends/web/WebRenderer.h"

#include "platform/backends/web/WebImports.h"
#include "platform/core/ColorLayer.h"
#include "platform/core/ContentScale.h"
#include "platform/core/GradientLayer.h"
#include "platform/core/Label.h"
#include "platform/core/ProgressBar.h"
#include "platform/core/Sprite.h"
#include "platform/core/SpriteFrame.h"
#include "platform/core/TableView.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace platform::web {

namespace {

// The image id is stored in the pointer value itself, so it is converted back here and must not be
// dereferenced or freed as memory.
void closeImage(void* data) {
    pb_image_close(static_cast<int>(reinterpret_cast<intptr_t>(data)));
}

} // namespace

void WebRenderer::begin() {
    // Text commands hold offsets into m_strings, so both buffers must be emptied together. They
    // stay filled after finish, which lets the counters be read until the next begin.
    m_cmds.clear();
    m_strings.clear();
    m_nodes = 0;
}

void WebRenderer::finish() {
    pb_draw(m_cmds.data(), m_cmds.size(), m_strings.data(), m_strings.size());
}

// Missing, negative or non-finite sizes become 12 units, which is 24 pixels at 2 pixels per unit.
// Measuring and drawing both use this rounding, so a label is drawn at the size it was measured
// at.
float WebRenderer::pixelFontSize(float fontSize) const {
    if (!std::isfinite(fontSize) || fontSize <= 0) fontSize = 12;
    return std::max(1.0f, std::round(fontSize * m_ppu));
}

// 0 stands for no usable wrap width. A tiny positive width such as 0.1 at 2 pixels per unit would
// round to 0, so it is held at 1 to stay distinct from that case.
float WebRenderer::pixelWrapWidth(float wrapWidth) const {
    if (!std::isfinite(wrapWidth) || wrapWidth <= 0) return 0;
    return std::max(1.0f, std::round(wrapWidth * m_ppu));
}

Size WebRenderer::measureText(const std::string& text, const std::string& fontName, float fontSize,
                              float wrapWidth) const {
    if (text.empty()) return {0, 0};
    float w = 0, h = 0;
    pb_text_measure(text.data(), text.size(), fontName.data(), fontName.size(),
                    pixelFontSize(fontSize), pixelWrapWidth(wrapWidth), &w, &h);
    // The negated comparisons also catch NaN. A zero width is accepted, but a height that is not
    // positive falls back to the estimate, which is already in design units and so skips the
    // division.
    if (!(w >= 0) || !(h > 0)) return Label::estimateTextSize(text, fontSize, wrapWidth);
    return {w / m_ppu, h / m_ppu};
}

// Flips y against the design height: with 480 units and 2 pixels per unit, world point (10, 470)
// lands at canvas (20, 20).
Vec2 WebRenderer::toPixels(const AffineTransform& world, Vec2 local) const {
    const Vec2 p = world.apply(local);
    return {p.x * m_ppu, (m_design.height - p.y) * m_ppu};
}

// Opens the image on first use and keeps its id in the texture. A failed open returns 0 and leaves
// backendData null, so the next draw tries again; 0 therefore can't serve as a valid id.
int WebRenderer::textureId(Texture& texture) {
    if (!texture.backendData) {
        const int id = pb_image_open(texture.path().data(), texture.path().size());
        if (id <= 0) return 0;
        texture.backendData = reinterpret_cast<void*>(static_cast<intptr_t>(id));
        texture.backendFree = closeImage;
    }
    return static_cast<int>(reinterpret_cast<intptr_t>(texture.backendData));
}

void WebRenderer::draw(const Node& root) {
    visit(root, AffineTransform::identity(), Look{}, false);
}

// An invisible node drops its whole subtree, while a fully transparent one still has its children
// visited. The count covers visible nodes, including those that emit no command.
void WebRenderer::visit(const Node& node, const AffineTransform& parentWorld,
                        const Look& parentLook, bool parentCascades) {
    if (!node.isVisible()) return;
    ++m_nodes;
    const AffineTransform world = parentWorld * node.nodeToParentTransform();
    const Look look = Look::of(node, parentLook, parentCascades);
    const bool cascades = cascadesLook(node);
    const TableView* table = clippingTable(node);
    if (table) {
        const Size s = table->getViewSize();
        const Vec2 a = toPixels(world, {0, 0}), b = toPixels(world, {s.width, s.height});
        // The y flip puts the local top corner at the smaller canvas y, hence min and fabs. A 100
        // by 50 table at the origin, 480 units high at scale 2, gives corners (0, 960) and (200,
        // 860), so the clip is 0, 860, 200, 100.
        m_cmds.insert(m_cmds.end(), {float(kClipPush), std::min(a.x, b.x), std::min(a.y, b.y),
                                     std::fabs(b.x - a.x), std::fabs(b.y - a.y)});
    }
    const auto& children = node.getChildren();
    size_t i = 0;
    // Children with negative z go behind the node itself. The split relies on the list being in
    // ascending z order, since the loop stops at the first child that is not negative.
    for (; i < children.size() && children[i]->getZOrder() < 0; ++i)
        visit(*children[i], world, look, cascades);
    drawSelf(node, world, look);
    for (; i < children.size(); ++i)
        visit(*children[i], world, look, cascades);
    // Each push needs its pop, so no return may be added between the two. The clip also covers the
    // table's own drawing.
    if (table) m_cmds.push_back(float(kClipPop));
}

// The first matching type decides the drawing, and other nodes emit nothing themselves.
void WebRenderer::drawSelf(const Node& node, const AffineTransform& world, const Look& look) {
    if (look.opacity <= 0) return;
    if (const auto* sprite = dynamic_cast<const Sprite*>(&node)) {
        if (const SpriteFrame* f = sprite->displayFrame())
            drawFrame(world, *f, sprite->isFlipX(), sprite->isFlipY(), nullptr, look.color,
                      look.opacity, node.getBlendMode());
        return;
    }
    if (const auto* label = dynamic_cast<const Label*>(&node)) {
        drawLabel(*label, world, look);
        return;
    }
    if (const auto* bar = dynamic_cast<const ProgressBar*>(&node)) {
        const Sprite* s = bar->getSprite();
        if (!s || !s->displayFrame() || bar->getPercentage() <= 0) return;
        // The bar's sprite is drawn with the bar's own transform, cut to the visible part. Colour
        // and blend come from the sprite, and its 0 to 255 opacity scales the inherited one: 0.5
        // with 128 gives about 0.25.
        const Rect visible = bar->visibleRect();
        drawFrame(world, *s->displayFrame(), s->isFlipX(), s->isFlipY(), &visible, s->getColor(),
                  look.opacity * s->getOpacity() / 255.0f, s->getBlendMode());
        return;
    }
    // Tested before the plain colour layer so that a node matching both types keeps its two
    // colours.
    if (const auto* grad = dynamic_cast<const GradientLayer*>(&node)) {
        const Size sz = node.getContentSize();
        fillQuad(world, Rect(0, 0, sz.width, sz.height), grad->getStartColor(),
                 look.opacity * grad->getStartOpacity() / 255.0f, grad->getEndColor(),
                 look.opacity * grad->getEndOpacity() / 255.0f, node.getBlendMode());
        return;
    }
    if (dynamic_cast<const ColorLayer*>(&node)) {
        const Size sz = node.getContentSize();
        fillQuad(world, Rect(0, 0, sz.width, sz.height), look.color, look.opacity, look.color,
                 look.opacity, node.getBlendMode());
    }
}

void WebRenderer::fillQuad(const AffineTransform& world, const Rect& r, Color3B top, float topAlpha,
                           Color3B bottom, float bottomAlpha, BlendMode blend) {
    // The unit square (u right, v down) onto the rectangle's corners.
    const Vec2 tl = toPixels(world, {r.minX(), r.maxY()});
    const Vec2 tr = toPixels(world, {r.maxX(), r.maxY()});
    const Vec2 bl = toPixels(world, {r.minX(), r.minY()});
    // Sends the right edge, the down edge and the top-left corner; the fourth corner follows
    // because the map is affine. The command is 16 floats including its code.
    m_cmds.insert(m_cmds.end(), {float(kQuad), tr.x - tl.x, tr.y - tl.y, bl.x - tl.x, bl.y - tl.y,
                                 tl.x, tl.y, blend == BlendMode::Additive ? 1.0f : 0.0f,
                                 float(top.r), float(top.g), float(top.b), topAlpha,
                                 float(bottom.r), float(bottom.g), float(bottom.b), bottomAlpha});
}

// Places the trimmed frame inside its original size, cuts it to the clip, then solves for the
// matrix that carries texture pixels to canvas pixels.
void WebRenderer::drawFrame(const AffineTransform& world, const SpriteFrame& frame, bool flipX,
                            bool flipY, const Rect* clip, Color3B color, float alpha,
                            BlendMode blend) {
    Texture* texture = frame.texture();
    const int id = texture ? textureId(*texture) : 0;
    if (!id) return;
    const float cs = contentScaleFactor();
    const Rect px = frame.rectInPixels();
    const Size orig = frame.originalSizeInPixels();
    const Vec2 off = frame.offsetInPixels();
    // A flip mirrors the untrimmed image, so the trim offset changes sign. With original width
    // 100, trimmed width 60, offset 5 and content scale 2, the left edge is at 10 + 2.5 = 12.5, or
    // 7.5 when flipped.
    const float ox = flipX ? -off.x : off.x;
    const float oy = flipY ? -off.y : off.y;
    const Rect q((orig.width - px.size.width) / 2 / cs + ox / cs,
                 (orig.height - px.size.height) / 2 / cs + oy / cs, px.size.width / cs,
                 px.size.height / cs);
    Rect r = q;
    if (clip) {
        // q stays whole because the texture fractions below are measured against it; r is the part
        // that gets drawn. An empty overlap emits nothing.
        const float x0 = std::max(q.minX(), clip->minX()), x1 = std::min(q.maxX(), clip->maxX());
        const float y0 = std::max(q.minY(), clip->minY()), y1 = std::min(q.maxY(), clip->maxY());
        if (x1 <= x0 || y1 <= y0) return;
        r = Rect(x0, y0, x1 - x0, y1 - y0);
    }
    if (q.size.width <= 0 || q.size.height <= 0) return;
    const bool rotated = frame.isRotated();
    // Texture pixel of a point given as fractions of the trimmed rectangle (y up).
    auto texAt = [&](float fx, float fy) -> Vec2 {
        if (flipX) fx = 1 - fx;
        if (flipY) fy = 1 - fy;
        // A rotated frame keeps its upright width and height in px, but occupies height by width
        // in the texture. For 60 by 20 at the origin, the upright bottom-right corner (1, 0) is
        // read at (0, 60).
        if (rotated) return {px.origin.x + fy * px.size.height, px.origin.y + fx * px.size.width};
        return {px.origin.x + fx * px.size.width, px.origin.y + (1 - fy) * px.size.height};
    };
    // If q spans 0 to 30 and the clip ends at 15, fx1 is 0.5 and half of the texture width is
    // used.
    const float fx0 = (r.minX() - q.minX()) / q.size.width,
                fx1 = (r.maxX() - q.minX()) / q.size.width;
    const float fy0 = (r.minY() - q.minY()) / q.size.height,
                fy1 = (r.maxY() - q.minY()) / q.size.height;
    const Vec2 t00 = texAt(fx0, fy0), t10 = texAt(fx1, fy0), t01 = texAt(fx0, fy1);
    const Vec2 p00 = toPixels(world, {r.minX(), r.minY()});
    const Vec2 p10 = toPixels(world, {r.maxX(), r.minY()});
    const Vec2 p01 = toPixels(world, {r.minX(), r.maxY()});
    // The affine map taking texture pixels to canvas pixels, from three corners.
    const float ux = t10.x - t00.x, uy = t10.y - t00.y, vx = t01.x - t00.x, vy = t01.y - t00.y;
    const float det = ux * vy - vx * uy;
    // Texture edges that span no area have no inverse, and dividing would put infinities or NaN
    // into the buffer.
    if (det == 0 || !std::isfinite(det)) return;
    const float ix = vy / det, iy = -uy / det, jx = -vx / det, jy = ux / det; // inverse columns
    const float px_x = p10.x - p00.x, px_y = p10.y - p00.y, py_x = p01.x - p00.x,
                py_y = p01.y - p00.y;
    // Multiplies the canvas edges by the inverse of the texture edges. An upright 60 by 20 frame
    // drawn at 60 by 20 canvas pixels gives a = d = 1 and b = c = 0.
    const float a = px_x * ix + py_x * iy, b = px_y * ix + py_y * iy;
    const float c = px_x * jx + py_x * jy, d = px_y * jx + py_y * jy;
    // The translation pins the first texture corner to its canvas corner.
    const float e = p00.x - (a * t00.x + c * t00.y), f = p00.y - (b * t00.x + d * t00.y);
    const Vec2 t11 = texAt(fx1, fy1);
    // Flips and rotation change which corner is smallest, so the source rectangle is taken over
    // all four corners.
    const float sx = std::min({t00.x, t10.x, t01.x, t11.x});
    const float sy = std::min({t00.y, t10.y, t01.y, t11.y});
    const float sw = std::max({t00.x, t10.x, t01.x, t11.x}) - sx;
    const float sh = std::max({t00.y, t10.y, t01.y, t11.y}) - sy;
    if (sw <= 0 || sh <= 0) return;
    m_cmds.insert(m_cmds.end(),
                  {float(kImage), float(id), sx, sy, sw, sh, a, b, c, d, e, f,
                   std::clamp(alpha, 0.0f, 1.0f), blend == BlendMode::Additive ? 1.0f : 0.0f,
                   float(color.r), float(color.g), float(color.b),
                   texture->isAliased() ? 0.0f : 1.0f});
}

void WebRenderer::drawLabel(const Label& label, const AffineTransform& world, const Look& look) {
    const std::string& text = label.getString();
    if (text.empty()) return;
    const Size dims = label.getDimensions();
    const float wrap = pixelWrapWidth(dims.width);
    const float sizePx = pixelFontSize(label.getFontSize());
    float bwPx = 0, bhPx = 0;
    pb_text_measure(text.data(), text.size(), label.getFontName().data(),
                    label.getFontName().size(), sizePx, wrap, &bwPx, &bhPx);
    // A block without a positive size is skipped, which also protects the divisions by bwPx and
    // bhPx below.
    if (!(bwPx > 0) || !(bhPx > 0)) return;
    const TextHAlignment h = label.getHorizontalAlignment();
    const Size content = label.getContentSize();
    const float bw = bwPx / m_ppu, bh = bhPx / m_ppu;
    float x = 0, y = 0;
    // Places the measured block within the content box; left alignment keeps x at 0. In a box 40
    // high, a block 30 high gets y = 10 at the top, 5 centred and 0 at the bottom.
    if (h == TextHAlignment::Center)
        x = (content.width - bw) / 2;
    else if (h == TextHAlignment::Right)
        x = content.width - bw;
    switch (label.getVerticalAlignment()) {
    case TextVAlignment::Top:
        y = content.height - bh;
        break;
    case TextVAlignment::Center:
        y = (content.height - bh) / 2;
        break;
    case TextVAlignment::Bottom:
        y = 0;
        break;
    }
    // Block pixels (x right, y down from the block's top-left) onto the canvas.
    const Vec2 tl = toPixels(world, {x, y + bh});
    const Vec2 tr = toPixels(world, {x + bw, y + bh});
    const Vec2 bl = toPixels(world, {x, y});
    // Node scale and rotation go into this matrix, not the font size, so the line breaks measured
    // above still hold. An unscaled, unrotated label gets a = d = 1.
    const float a = (tr.x - tl.x) / bwPx, b = (tr.y - tl.y) / bwPx;
    const float c = (bl.x - tl.x) / bhPx, d = (bl.y - tl.y) / bhPx;
    // Offsets and lengths count bytes, and a float holds integers exactly up to 16,777,216. Each
    // offset must be taken before its string is appended.
    const float textOff = static_cast<float>(m_strings.size());
    m_strings += text;
    const float fontOff = static_cast<float>(m_strings.size());
    m_strings += label.getFontName();
    const float align = h == TextHAlignment::Left ? 0.0f : h == TextHAlignment::Right ? 2.0f : 1.0f;
    m_cmds.insert(m_cmds.end(), {float(kText),
                                 textOff,
                                 float(text.size()),
                                 fontOff,
                                 float(label.getFontName().size()),
                                 sizePx,
                                 wrap,
                                 align,
                                 bwPx,
                                 bhPx,
                                 a,
                                 b,
                                 c,
                                 d,
                                 tl.x,
                                 tl.y,
                                 float(look.color.r),
                                 float(look.color.g),
                                 float(look.color.b),
                                 std::clamp(look.opacity, 0.0f, 1.0f),
                                 label.getBlendMode() == BlendMode::Additive ? 1.0f : 0.0f});
}

} // namespace platform::web
