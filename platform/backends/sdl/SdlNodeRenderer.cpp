/*
 * Walks a node tree and turns each visible node into recorded drawing calls in a DrawList, which
 * may be drawn at once or kept and compared by the caller. Positions start in local units with y
 * up, pass through the accumulated world transform and end as viewport pixels with y down.
 * Sprites, bars, labels and colour layers each choose the cheapest call their final shape allows:
 * a fill or plain copy when upright, a turned copy for right angles, triangles otherwise. With the
 * software renderer, costly scaled pictures, big veils and gradients are baked into textures held
 * in one map under a byte budget. That cache ages by a frame counter, so endFrame has to run once
 * after each frame.
 */
#include "platform/backends/sdl/SdlNodeRenderer.h"

#include "platform/core/ColorLayer.h"
#include "platform/core/ContentScale.h"
#include "platform/core/GradientLayer.h"
#include "platform/core/Label.h"
#include "platform/core/ProgressBar.h"
#include "platform/core/Sprite.h"
#include "platform/core/TableView.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::sdl {

namespace {

// Corner differences below this, in pixels, count as zero when testing whether an edge lies along
// an axis. It absorbs float error from the transforms without letting a visibly tilted picture
// take the upright path.
constexpr float kAxisEpsilon = 0.01f;

SDL_BlendMode sdlBlend(BlendMode b) {
    return b == BlendMode::Additive ? SDL_BLENDMODE_ADD : SDL_BLENDMODE_BLEND;
}

Uint8 toByte(float v) {
    return static_cast<Uint8>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

bool intersect(const SDL_Rect& a, const SDL_Rect& b, SDL_Rect& out) {
    return SDL_IntersectRect(&a, &b, &out) == SDL_TRUE;
}

SDL_FRect toFRect(const SDL_Rect& r) {
    return {static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.w),
            static_cast<float>(r.h)};
}

} // namespace

// Any picture drawn scaled is prepared: the copy is cheaper than scaling every frame, and a
// frame drawn where it changed can cut a copy at its own size anywhere but must draw a scaled
// one whole. Prepared rectangles only pay off when big (backdrops, veils). Prepared images
// are dropped after this many frames unused, and never hold more than this many bytes
// together.
constexpr int kMinPreparedFillPixels = 128 * 128;
// With 30, an image last used in frame 100 survives until the counter reaches 131, because 100 +
// 30 < 131 is the first comparison that holds.
constexpr uint64_t kPreparedFrames = 30;
// A picture asked for again within this many frames at the same size is prepared: a figure's
// two- or three-picture loop shows each of its pictures every few frames.
constexpr uint64_t kAskedAgainFrames = 3;
// The sum is kept at four bytes a pixel: a 1920 x 1080 image counts as 8,294,400 bytes, so six fit
// under the limit of 50,331,648 and a seventh is refused.
constexpr size_t kMaxPreparedBytes = 48u << 20;

NodeRenderer::NodeRenderer(SDL_Renderer* renderer, TextureStore& textures, TextRenderer& text,
                           Size designSize, float pixelsPerUnit)
    : m_renderer(renderer), m_textures(textures), m_text(text), m_design(designSize),
      m_ppu(pixelsPerUnit) {
    // Scaled pictures and rectangles are baked by drawing into a texture, so both the software
    // flag and target support are required before m_software is set.
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) &&
        (info.flags & SDL_RENDERER_TARGETTEXTURE)) {
        SDL_Window* window = SDL_RenderGetWindow(renderer);
        const Uint32 f = window ? SDL_GetWindowPixelFormat(window)
                                : static_cast<Uint32>(SDL_PIXELFORMAT_UNKNOWN);
        m_software = true;
        // Baked rectangles take the window's own pixel format, but only a four-byte one without
        // alpha. With any other format m_fillFormat is not set here, and preparedFill returns null
        // while it is unknown.
        if (SDL_BYTESPERPIXEL(f) == 4 && !SDL_ISPIXELFORMAT_ALPHA(f)) m_fillFormat = f;
    }
}

// The renderer must still exist at this point: SDL frees a renderer's textures together with it,
// and destroying them again afterwards would be invalid.
NodeRenderer::~NodeRenderer() {
    for (auto& [key, p] : m_prepared)
        SDL_DestroyTexture(p.texture);
}

// Compares addresses across the whole cache and does not refresh lastUsed, so asking does not keep
// an image alive. The answer holds only until the next endFrame, which may destroy the texture.
bool NodeRenderer::holdsPrepared(const SDL_Texture* texture) const {
    if (!texture) return false;
    for (const auto& [key, p] : m_prepared)
        if (p.texture == texture) return true;
    return false;
}

// Advances the frame counter and drops what has aged out. If it were not called, prepared would
// take every repeated request as coming from the same frame and never bake a scaled picture or a
// fill. Textures are destroyed here, so a list recorded in an earlier frame may afterwards hold
// dead pointers and must not be drawn again.
void NodeRenderer::endFrame() {
    ++m_frame;
    for (auto it = m_prepared.begin(); it != m_prepared.end();) {
        if (it->second.lastUsed + kPreparedFrames < m_frame) {
            SDL_DestroyTexture(it->second.texture);
            // The size is subtracted before the erase, as the iterator and its entry are gone
            // afterwards; m_preparedBytes has to stay equal to the sum over the map.
            m_preparedBytes -= it->second.bytes;
            it = m_prepared.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = m_seen.begin(); it != m_seen.end();)
        it = it->second + kAskedAgainFrames < m_frame ? m_seen.erase(it) : std::next(it);
}

// Returns the cached image for the key, or bakes one when the key was already asked for in a
// recent earlier frame. Null means "draw the ordinary way" and is normal, so callers need a
// fallback. Baking draws on the renderer immediately, even while the caller is only recording. The
// key must hold everything the pixels depend on, since a hit returns the image without looking at
// the other arguments.
SDL_Texture* NodeRenderer::prepared(const PreparedKey& key, int w, int h, Uint32 format,
                                    SDL_Texture* source, const SDL_Rect* src, SDL_Color fill) {
    if (auto it = m_prepared.find(key); it != m_prepared.end()) {
        it->second.lastUsed = m_frame;
        return it->second.texture;
    }
    // Prepared on the second frame that asks for it within a few: sizes that change every
    // frame (a picture being zoomed) are drawn the ordinary way.
    auto seen = m_seen.find(key);
    // First sighting, or one too old to count: seen in frame 10, a key asked for again in frame 13
    // is baked, while in frame 14 the wait starts anew.
    if (seen == m_seen.end() || seen->second + kAskedAgainFrames < m_frame) {
        m_seen[key] = m_frame;
        return nullptr;
    }
    // Several nodes showing the same picture in one frame do not count as a repeat; the noted
    // frame stays, and the next frame's request bakes it.
    if (seen->second == m_frame) return nullptr;
    // The note is dropped before the attempts below, so if one of them fails, the key has to be
    // seen in two frames again before the next try.
    m_seen.erase(seen);
    const size_t bytes = static_cast<size_t>(w) * h * 4;
    // Nothing is evicted to make room; space comes back only when endFrame drops unused images.
    if (m_preparedBytes + bytes > kMaxPreparedBytes) return nullptr;
    SDL_Texture* t = SDL_CreateTexture(m_renderer, format, SDL_TEXTUREACCESS_TARGET, w, h);
    if (!t) return nullptr;
    // The current target is remembered because baking happens in the middle of the caller's work,
    // and later drawing must land where it did before.
    SDL_Texture* previous = SDL_GetRenderTarget(m_renderer);
    if (SDL_SetRenderTarget(m_renderer, t) != 0) {
        SDL_DestroyTexture(t);
        return nullptr;
    }
    if (source) {
        // Neutral modulation and no blending copy the source's colours and alpha unchanged; tint
        // and opacity are applied when the baked image is drawn, so one image serves them all. The
        // source is left with these settings, which is harmless to recorded calls because they
        // carry their own colour and blend mode.
        SDL_SetTextureColorMod(source, 255, 255, 255);
        SDL_SetTextureAlphaMod(source, 255);
        SDL_SetTextureBlendMode(source, SDL_BLENDMODE_NONE);
        SDL_RenderCopy(m_renderer, source, src, nullptr);
    } else {
        SDL_SetRenderDrawBlendMode(m_renderer, SDL_BLENDMODE_NONE);
        // Filled opaque whatever alpha was asked for: the caller puts the alpha on the copy
        // instead.
        SDL_SetRenderDrawColor(m_renderer, fill.r, fill.g, fill.b, 255);
        SDL_RenderFillRect(m_renderer, nullptr);
        SDL_SetRenderDrawBlendMode(m_renderer, SDL_BLENDMODE_BLEND);
    }
    SDL_SetRenderTarget(m_renderer, previous);
    m_prepared[key] = {t, m_frame, bytes};
    m_preparedBytes += bytes;
    return t;
}

// Bakes the part `src` of a texture at w x h pixels. A serial of 0 is refused, which keeps such
// keys apart from those of preparedFill, whose first field is 0.
SDL_Texture* NodeRenderer::preparedScaled(SDL_Texture* tex, uint64_t serial, const SDL_Rect& src,
                                          int w, int h) {
    if (!m_software || serial == 0 || w <= 0 || h <= 0) return nullptr;
    Uint32 format = 0;
    SDL_ScaleMode mode = SDL_ScaleModeLinear;
    SDL_QueryTexture(tex, &format, nullptr, nullptr, nullptr);
    // The scale mode is part of the key because the same source and size give different pixels
    // under nearest and linear scaling.
    SDL_GetTextureScaleMode(tex, &mode);
    return prepared({serial, src.x, src.y, src.w, src.h, w, h, static_cast<uint32_t>(mode)}, w, h,
                    format, tex, &src, {});
}

// Bakes a one-colour rectangle of at least 128 x 128 pixels; smaller ones return null and are
// filled directly.
SDL_Texture* NodeRenderer::preparedFill(SDL_Color c, int w, int h) {
    if (!m_software || m_fillFormat == SDL_PIXELFORMAT_UNKNOWN || w <= 0 || h <= 0 ||
        w * h < kMinPreparedFillPixels)
        return nullptr;
    // Alpha is left out of the key on purpose: a black veil fading from alpha 100 to 104 keeps
    // using one image. Colour (16, 32, 48) packs to 0x102030.
    const uint32_t rgb = (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b;
    return prepared({0, 0, 0, 0, 0, w, h, rgb}, w, h, m_fillFormat, nullptr, nullptr, c);
}

// Bakes the visible part `shown` of a vertical gradient that spans `full`. Unlike prepared, it
// does so on the first request, without waiting for a second frame, and computes the pixels
// itself, so no render target is involved.
SDL_Texture* NodeRenderer::preparedGradient(SDL_Color top, SDL_Color bottom, const SDL_Rect& full,
                                            const SDL_Rect& shown) {
    if (full.h <= 0 || shown.w <= 0 || shown.h <= 0) return nullptr;
    const auto rgba = [](SDL_Color c) {
        return (uint32_t{c.r} << 24) | (uint32_t{c.g} << 16) | (uint32_t{c.b} << 8) | c.a;
    };
    // The top bit separates gradients from fills and from scaled pictures, provided serials stay
    // below 2^63. The whole gradient's y and height belong in the key, since they decide the
    // colour of each visible row; its x does not, as colour never changes along a row.
    const PreparedKey key{(uint64_t{1} << 63) | rgba(top),
                          shown.x,
                          shown.y,
                          shown.w,
                          shown.h,
                          full.y,
                          full.h,
                          rgba(bottom)};
    if (auto it = m_prepared.find(key); it != m_prepared.end()) {
        it->second.lastUsed = m_frame;
        return it->second.texture;
    }
    const size_t bytes = static_cast<size_t>(shown.w) * shown.h * 4;
    if (m_preparedBytes + bytes > kMaxPreparedBytes) return nullptr;
    SDL_Texture* t = SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_ARGB8888,
                                       SDL_TEXTUREACCESS_STATIC, shown.w, shown.h);
    if (!t) return nullptr;
    std::vector<Uint32> pixels(static_cast<size_t>(shown.w) * shown.h);
    for (int row = 0; row < shown.h; ++row) {
        // The colour at the pixel's centre, as the triangle path would have it.
        const float f = std::clamp((shown.y + row + 0.5f - full.y) / full.h, 0.0f, 1.0f);
        const auto mix = [f](Uint8 a, Uint8 b) {
            // The difference is taken as int, so a falling channel works too: 0 to 255 at 0.505
            // gives 129, and 255 to 0 gives 126.
            return static_cast<Uint32>(std::lround(a + (b - a) * f));
        };
        const Uint32 argb = (mix(top.a, bottom.a) << 24) | (mix(top.r, bottom.r) << 16) |
                            (mix(top.g, bottom.g) << 8) | mix(top.b, bottom.b);
        std::fill_n(pixels.begin() + static_cast<ptrdiff_t>(row) * shown.w, shown.w, argb);
    }
    SDL_UpdateTexture(t, nullptr, pixels.data(), shown.w * 4);
    m_prepared[key] = {t, m_frame, bytes};
    m_preparedBytes += bytes;
    return t;
}

// Zero, negative and non-finite sizes fall back to 12 units, and the result is at least one pixel.
// At 1.5 pixels per unit, 14 becomes 21.
int NodeRenderer::pixelFontSize(float fontSize) const {
    if (!std::isfinite(fontSize) || fontSize <= 0) fontSize = 12;
    return std::max(1, static_cast<int>(std::lround(fontSize * m_ppu)));
}

// 0 stands for "no width given", so a tiny positive width is raised to 1 rather than rounded down
// into that meaning.
int NodeRenderer::pixelWrapWidth(float wrapWidth) const {
    if (!std::isfinite(wrapWidth) || wrapWidth <= 0) return 0;
    return std::max(1, static_cast<int>(std::lround(wrapWidth * m_ppu)));
}

// Measures with the same rounded font size and wrap width that drawLabel renders with, then
// converts pixels back to units, so layout and drawing agree. If measuring fails, the label's
// estimate is returned instead.
Size NodeRenderer::measureText(const std::string& text, const std::string& fontName, float fontSize,
                               float wrapWidth) {
    int w = 0, h = 0;
    if (text.empty()) return {0, 0};
    if (!m_text.measureBlock(text, fontName, pixelFontSize(fontSize), pixelWrapWidth(wrapWidth), w,
                             h))
        return Label::estimateTextSize(text, fontSize, wrapWidth);
    return {w / m_ppu, h / m_ppu};
}

// The baked copies rely on predicting the exact pixel rectangle SDL will touch. Under a render
// scale SDL would multiply those coordinates again and the prediction would not hold.
bool NodeRenderer::renderScaleIsOne() const {
    float sx = 1, sy = 1;
    SDL_RenderGetScale(m_renderer, &sx, &sy);
    return sx == 1 && sy == 1;
}

// Flips y about the design height: with height 600 and 2 pixels per unit, world (10, 100) becomes
// (20, 1000).
SDL_FPoint NodeRenderer::toPixels(const AffineTransform& world, Vec2 local) const {
    const Vec2 p = world.apply(local);
    return {p.x * m_ppu, (m_design.height - p.y) * m_ppu};
}

// Records and draws in one go, always the whole picture; record alone serves callers that compare
// frames first.
void NodeRenderer::draw(const Node& root) {
    SDL_Rect viewport{};
    SDL_RenderGetViewport(m_renderer, &viewport);
    m_scratch.begin(viewport.w, viewport.h);
    record(root, m_scratch);
    m_scratch.draw(m_renderer);
}

// Does not call begin on the list: the caller does, with the size of the viewport. The renderer's
// viewport must already be the one the list will be drawn in, because fillQuad cuts gradients to
// it while recording. Clips are reset on entry and exit so that none leaks between recordings.
void NodeRenderer::record(const Node& root, DrawList& out) {
    m_out = &out;
    m_clips.clear();
    out.setClip(nullptr);
    visit(root, AffineTransform::identity(), Look{}, false);
    out.setClip(nullptr);
    m_clips.clear();
}

// Draws a subtree back to front. An invisible node hides its whole subtree, whereas one with zero
// opacity only skips its own picture in drawSelf and its children are still visited.
void NodeRenderer::visit(const Node& node, const AffineTransform& parentWorld,
                         const Look& parentLook, bool parentCascades) {
    if (!node.isVisible()) return;
    ++m_stats.nodes;
    const AffineTransform world = parentWorld * node.nodeToParentTransform();
    const Look look = Look::of(node, parentLook, parentCascades);
    const bool cascades = cascadesLook(node);
    const TableView* table = clippingTable(node);
    const bool clips = table != nullptr;
    // The clip is set before any child is visited, so children behind the node are cut as well as
    // the node itself and those in front.
    if (clips) {
        const Size s = table->getViewSize();
        pushClip(world, Rect(0, 0, s.width, s.height));
    }
    const auto& children = node.getChildren();
    size_t i = 0;
    // Relies on the children being sorted by z order, as the loop stops at the first one that is
    // not negative. For -1, 0, 2 the first is drawn behind the node and the other two over it.
    for (; i < children.size() && children[i]->getZOrder() < 0; ++i)
        visit(*children[i], world, look, cascades);
    drawSelf(node, world, look);
    for (; i < children.size(); ++i)
        visit(*children[i], world, look, cascades);
    if (clips) popClip();
}

// Maps the local rectangle to pixels and rounds outwards, so partly covered edge pixels stay
// visible: 10.4 to 20.2 becomes x = 10, width 11. Each clip is cut by the one below it on the
// stack, so the top entry is already the intersection of all and can be applied alone.
void NodeRenderer::pushClip(const AffineTransform& world, const Rect& local) {
    const SDL_FPoint a = toPixels(world, {local.minX(), local.minY()});
    const SDL_FPoint b = toPixels(world, {local.maxX(), local.maxY()});
    SDL_Rect r{static_cast<int>(std::floor(std::min(a.x, b.x))),
               static_cast<int>(std::floor(std::min(a.y, b.y))), 0, 0};
    r.w = static_cast<int>(std::ceil(std::max(a.x, b.x))) - r.x;
    r.h = static_cast<int>(std::ceil(std::max(a.y, b.y))) - r.y;
    if (!m_clips.empty()) {
        SDL_Rect out{};
        if (!intersect(r, m_clips.back(), out)) out = {r.x, r.y, 0, 0};
        r = out;
    }
    // An empty clip rectangle means "no clipping" to SDL; one pixel off-screen hides all.
    SDL_Rect applied = (r.w > 0 && r.h > 0) ? r : SDL_Rect{-2, -2, 1, 1};
    m_clips.push_back(applied);
    m_out->setClip(&applied);
}

// Must pair with exactly one pushClip, as popping an empty stack is undefined. The parent's clip
// needs no recomputing because the stack holds finished intersections.
void NodeRenderer::popClip() {
    m_clips.pop_back();
    m_out->setClip(m_clips.empty() ? nullptr : &m_clips.back());
}

// The first matching type wins and returns, so a node that fits several of these types is drawn by
// the earliest branch. A plain node matches none and records nothing.
void NodeRenderer::drawSelf(const Node& node, const AffineTransform& world, const Look& look) {
    if (look.opacity <= 0) return;
    if (const auto* sprite = dynamic_cast<const Sprite*>(&node)) {
        if (const SpriteFrame* f = sprite->displayFrame())
            drawFrame(world, *f, sprite->isFlipX(), sprite->isFlipY(), nullptr,
                      {look.color.r, look.color.g, look.color.b, toByte(look.opacity)},
                      node.getBlendMode());
        return;
    }
    if (const auto* label = dynamic_cast<const Label*>(&node)) {
        drawLabel(*label, world, look);
        return;
    }
    if (const auto* bar = dynamic_cast<const ProgressBar*>(&node)) {
        const Sprite* s = bar->getSprite();
        if (!s || !s->displayFrame() || bar->getPercentage() <= 0) return;
        const Rect visible = bar->visibleRect();
        // The bar's look and its sprite's opacity multiply: 0.5 with a sprite opacity of 128 gives
        // alpha 64. The colour comes from the sprite alone.
        const float a = look.opacity * s->getOpacity() / 255.0f;
        const Color3B c = s->getColor();
        drawFrame(world, *s->displayFrame(), s->isFlipX(), s->isFlipY(), &visible,
                  {c.r, c.g, c.b, toByte(a)}, s->getBlendMode());
        return;
    }
    if (const auto* grad = dynamic_cast<const GradientLayer*>(&node)) {
        const Size sz = node.getContentSize();
        const Color3B s = grad->getStartColor(), e = grad->getEndColor();
        const Uint8 sa = toByte(look.opacity * grad->getStartOpacity() / 255.0f);
        const Uint8 ea = toByte(look.opacity * grad->getEndOpacity() / 255.0f);
        // Corners: lower-left, lower-right, upper-right, upper-left; the start is the top.
        const SDL_Color corners[4] = {
            {e.r, e.g, e.b, ea}, {e.r, e.g, e.b, ea}, {s.r, s.g, s.b, sa}, {s.r, s.g, s.b, sa}};
        fillQuad(world, Rect(0, 0, sz.width, sz.height), corners, node.getBlendMode());
        return;
    }
    if (dynamic_cast<const ColorLayer*>(&node)) {
        const Size sz = node.getContentSize();
        const SDL_Color c{look.color.r, look.color.g, look.color.b, toByte(look.opacity)};
        const SDL_Color corners[4] = {c, c, c, c};
        fillQuad(world, Rect(0, 0, sz.width, sz.height), corners, node.getBlendMode());
        return;
    }
}

// Corners run round the quad from lower-left, in the order the two triangles of geometry need. One
// upright colour becomes a fill or a tinted baked copy, an upright vertical gradient a baked copy,
// and everything else triangles; failing to bake just falls through to the next way.
void NodeRenderer::fillQuad(const AffineTransform& world, const Rect& r, const SDL_Color corners[4],
                            BlendMode blend) {
    const Vec2 local[4] = {
        {r.minX(), r.minY()}, {r.maxX(), r.minY()}, {r.maxX(), r.maxY()}, {r.minX(), r.maxY()}};
    SDL_Vertex v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = {toPixels(world, local[i]), corners[i], {0, 0}};
    ++m_stats.quads;
    const auto same = [](SDL_Color x, SDL_Color y) {
        return x.r == y.r && x.g == y.g && x.b == y.b && x.a == y.a;
    };
    // Two adjacent edges along the axes are enough, since an affine transform keeps opposite edges
    // parallel. A half turn or mirroring also passes, hence the min and fabs below.
    if (same(corners[0], corners[1]) && same(corners[0], corners[2]) &&
        same(corners[0], corners[3]) &&
        std::fabs(v[0].position.y - v[1].position.y) < kAxisEpsilon &&
        std::fabs(v[0].position.x - v[3].position.x) < kAxisEpsilon) {
        // A plain rectangle of one colour: the renderer's fill is far cheaper than triangles.
        const SDL_FRect r{std::min(v[0].position.x, v[2].position.x),
                          std::min(v[0].position.y, v[2].position.y),
                          std::fabs(v[2].position.x - v[0].position.x),
                          std::fabs(v[2].position.y - v[0].position.y)};
        if (blend == BlendMode::Normal && corners[0].a < 255 && renderScaleIsOne()) {
            // Where SDL's software renderer would fill this pixel rectangle.
            const SDL_Rect px{static_cast<int>(r.x), static_cast<int>(r.y),
                              static_cast<int>(r.x + r.w) - static_cast<int>(r.x),
                              static_cast<int>(r.y + r.h) - static_cast<int>(r.y)};
            // The width is the difference of truncated edges, not a truncated width: x = 10.6 with
            // width 5.7 covers 10 to 16, six pixels rather than five.
            if (SDL_Texture* t = preparedFill(corners[0], px.w, px.h)) {
                m_out->copy(t, nullptr, toFRect(px), {255, 255, 255, corners[0].a},
                            SDL_BLENDMODE_BLEND);
                ++m_stats.preparedCopies;
                return;
            }
        }
        m_out->fill(r, corners[0], sdlBlend(blend));
        return;
    }
    if (m_software && same(corners[0], corners[1]) && same(corners[2], corners[3]) &&
        std::fabs(v[0].position.y - v[1].position.y) < kAxisEpsilon &&
        std::fabs(v[0].position.x - v[3].position.x) < kAxisEpsilon &&
        v[0].position.y > v[3].position.y) {
        // An upright vertical gradient (a screen-wide veil): the software renderer would
        // interpolate and blend it pixel by pixel through its triangle path, the costliest
        // thing it draws. The part on screen is baked once into an image and copied.
        const SDL_Rect full{
            static_cast<int>(std::lround(std::min(v[0].position.x, v[1].position.x))),
            static_cast<int>(std::lround(v[3].position.y)),
            static_cast<int>(std::lround(std::fabs(v[1].position.x - v[0].position.x))),
            static_cast<int>(std::lround(v[0].position.y - v[3].position.y))};
        // Only the part inside the viewport is baked, which bounds the image's size however far
        // the layer reaches; a layer wholly outside records nothing.
        SDL_Rect viewport{};
        SDL_RenderGetViewport(m_renderer, &viewport);
        const SDL_Rect area{0, 0, viewport.w, viewport.h};
        SDL_Rect shown{};
        if (!SDL_IntersectRect(&full, &area, &shown)) return;
        if (SDL_Texture* t = preparedGradient(corners[3], corners[0], full, shown)) {
            m_out->copy(t, nullptr, toFRect(shown), {255, 255, 255, 255}, sdlBlend(blend));
            ++m_stats.preparedCopies;
            return;
        }
    }
    m_out->geometry(nullptr, v, {255, 255, 255, 255}, sdlBlend(blend));
}
// Places the trimmed picture in local units, cuts it by `clip` (same units, null for none), and
// maps the remaining corners both to the screen and to the texture. Those two sets of corners then
// decide between a straight copy, a right-angle copy and triangles.
void NodeRenderer::drawFrame(const AffineTransform& world, const SpriteFrame& frame, bool flipX,
                             bool flipY, const Rect* clip, SDL_Color color, BlendMode blend) {
    Texture* texture = frame.texture();
    SDL_Texture* tex = texture ? m_textures.get(*texture) : nullptr;
    if (!tex) {
        ++m_stats.missingTextures;
        return;
    }
    const float cs = contentScaleFactor();
    const Rect px = frame.rectInPixels(); // unrotated size
    const Size orig = frame.originalSizeInPixels();
    const Vec2 off = frame.offsetInPixels();
    // Where the trimmed image sits inside the untrimmed frame (y up); a flip mirrors it.
    const float ox = flipX ? -off.x : off.x;
    const float oy = flipY ? -off.y : off.y;
    // Example at content scale 2: a 60 x 40 picture trimmed from 100 x 80 with offset (5, -10)
    // starts at (20 / 2 + 2.5, 20 / 2 - 5) = (12.5, 5) and measures 30 x 20.
    Rect q((orig.width - px.size.width) / 2 / cs + ox / cs,
           (orig.height - px.size.height) / 2 / cs + oy / cs, px.size.width / cs,
           px.size.height / cs);
    Rect r = q;
    if (clip) {
        const float x0 = std::max(q.minX(), clip->minX()), x1 = std::min(q.maxX(), clip->maxX());
        const float y0 = std::max(q.minY(), clip->minY()), y1 = std::min(q.maxY(), clip->maxY());
        if (x1 <= x0 || y1 <= y0) return;
        r = Rect(x0, y0, x1 - x0, y1 - y0);
    }
    // Texture coordinates of a point given as fractions of the trimmed rectangle (y up).
    const bool rotated = frame.isRotated();
    // For a 60 x 40 picture stored at (100, 200), the top-left point (0, 1) maps to (100, 200);
    // stored turned, the same point maps to (140, 200), the upper right corner of its 40 x 60
    // place.
    auto texAt = [&](float fx, float fy) -> SDL_FPoint {
        if (flipX) fx = 1 - fx;
        if (flipY) fy = 1 - fy;
        if (rotated) // stored turned a quarter clockwise: across is the frame's height
            return {px.origin.x + fy * px.size.height, px.origin.y + fx * px.size.width};
        return {px.origin.x + fx * px.size.width, px.origin.y + (1 - fy) * px.size.height};
    };
    // Without a clip these are 0 and 1. A bar cut to 15 of 30 units gets fx1 = 0.5, so the source
    // shrinks along with the target and the picture is cropped, not squeezed.
    const float fx0 = (r.minX() - q.minX()) / q.size.width,
                fx1 = (r.maxX() - q.minX()) / q.size.width;
    const float fy0 = (r.minY() - q.minY()) / q.size.height,
                fy1 = (r.maxY() - q.minY()) / q.size.height;

    // When every pixel ends up opaque, blending would give the same result as overwriting, so it
    // is switched off. A tint does not matter, but any alpha below 255 does.
    const bool solid =
        blend == BlendMode::Normal && color.a == 255 && m_textures.isOpaque(*texture);
    const SDL_BlendMode mode = solid ? SDL_BLENDMODE_NONE : sdlBlend(blend);

    const SDL_FPoint bl = toPixels(world, {r.minX(), r.minY()});
    const SDL_FPoint br = toPixels(world, {r.maxX(), r.minY()});
    const SDL_FPoint tl = toPixels(world, {r.minX(), r.maxY()});
    const SDL_FPoint tr = toPixels(world, {r.maxX(), r.maxY()});
    ++m_stats.quads;
    if (!rotated && std::fabs(br.y - bl.y) < kAxisEpsilon &&
        std::fabs(tl.x - bl.x) < kAxisEpsilon) {
        // Unturned (or turned by a half): one plain copy, with flips for mirrored axes.
        const SDL_FPoint t0 = texAt(fx0, fy1), t1 = texAt(fx1, fy0); // top-left, bottom-right
        const float su = std::min(t0.x, t1.x), sv = std::min(t0.y, t1.y);
        SDL_Rect src{static_cast<int>(std::lround(su)), static_cast<int>(std::lround(sv)),
                     static_cast<int>(std::lround(std::fabs(t1.x - t0.x))),
                     static_cast<int>(std::lround(std::fabs(t1.y - t0.y)))};
        if (src.w <= 0 || src.h <= 0) return;
        SDL_FRect dst{std::min(bl.x, br.x), std::min(bl.y, tl.y), std::fabs(br.x - bl.x),
                      std::fabs(tl.y - bl.y)};
        int flip = SDL_FLIP_NONE;
        // A flip is needed only when screen and texture run in opposite directions. A flipX sprite
        // under a mirroring transform has both reversed, so the two cancel and the plain copy
        // remains possible.
        if ((br.x < bl.x) != (t1.x < t0.x)) flip |= SDL_FLIP_HORIZONTAL;
        if ((tl.y > bl.y) != (t0.y > t1.y)) flip |= SDL_FLIP_VERTICAL;
        ++m_stats.fastCopies;
        if (flip == SDL_FLIP_NONE && renderScaleIsOne()) {
            // The pixel rectangle SDL's software renderer would draw this copy into.
            const SDL_Rect px{static_cast<int>(dst.x), static_cast<int>(dst.y),
                              static_cast<int>(dst.w), static_cast<int>(dst.h)};
            // Here the size itself is truncated, unlike in fillQuad: 45.8 x 30.2 becomes 45 x 30.
            // A picture already at its source size gains nothing from baking and is copied
            // directly.
            if (px.w != src.w || px.h != src.h) {
                if (SDL_Texture* t =
                        preparedScaled(tex, m_textures.serialOf(*texture), src, px.w, px.h)) {
                    m_out->copy(t, nullptr, toFRect(px), color, mode);
                    ++m_stats.preparedCopies;
                    return;
                }
            }
        }
        if (flip == SDL_FLIP_NONE)
            m_out->copy(tex, &src, dst, color, mode);
        else
            m_out->copyEx(tex, &src, dst, 0, static_cast<SDL_RendererFlip>(flip), color, mode);
        return;
    }
    // Turned by a quarter or three but still a rectangle: one rotated copy. (The software
    // renderer's own rectangle detection mis-draws quarter-turned textured quads.)
    const SDL_FPoint ex{tr.x - tl.x, tr.y - tl.y}, ey{bl.x - tl.x, bl.y - tl.y};
    const float lenX = std::hypot(ex.x, ex.y), lenY = std::hypot(ey.x, ey.y);
    const float dot = ex.x * ey.x + ex.y * ey.y;
    // With y down, a positive cross product means the picture is not mirrored. A quarter turn with
    // ex = (0, 10) and ey = (-5, 0) gives 50; mirrored pictures go to the triangles, since a
    // rotation alone cannot produce them.
    const float cross = ex.x * ey.y - ex.y * ey.x;
    const bool rectangle = lenX > 0 && lenY > 0 && std::fabs(dot) < 0.001f * lenX * lenY;
    // Only right-angle turns take the copy: any other angle costs the software renderer a
    // turned copy of the whole image every frame, while triangles are drawn in place.
    const bool rightAngle = std::fabs(ex.x) < kAxisEpsilon || std::fabs(ex.y) < kAxisEpsilon;
    if (rectangle && rightAngle && cross > 0 && !(rotated && (flipX || flipY))) {
        const SDL_FPoint t0 = texAt(fx0, fy1), t1 = texAt(fx1, fy0);
        const float su = std::min(t0.x, t1.x), sv = std::min(t0.y, t1.y);
        SDL_Rect src{static_cast<int>(std::lround(su)), static_cast<int>(std::lround(sv)),
                     static_cast<int>(std::lround(std::fabs(t1.x - t0.x))),
                     static_cast<int>(std::lround(std::fabs(t1.y - t0.y)))};
        if (src.w <= 0 || src.h <= 0) return;
        // The target is built unturned around the centre, because SDL turns a copy about the
        // middle of its target rectangle when no other point is given.
        const SDL_FPoint c{(tl.x + br.x) / 2, (tl.y + br.y) / 2};
        double angle = std::atan2(ex.y, ex.x) * 180.0 / M_PI;
        SDL_FRect dst{c.x - lenX / 2, c.y - lenY / 2, lenX, lenY};
        int flip = SDL_FLIP_NONE;
        // Frames stored turned come here even when the node stands upright, as the straight copy
        // excludes them. A 60 x 40 picture then uses a 40 x 60 target on the same centre, turned
        // by 0 - 90 = -90 degrees.
        if (rotated) {
            // Stored a quarter turned clockwise: drawn turned back by a quarter.
            dst = {c.x - lenY / 2, c.y - lenX / 2, lenY, lenX};
            angle -= 90;
        } else {
            if (t1.x < t0.x) flip |= SDL_FLIP_HORIZONTAL;
            if (t1.y < t0.y) flip |= SDL_FLIP_VERTICAL;
        }
        ++m_stats.fastCopies;
        m_out->copyEx(tex, &src, dst, angle, static_cast<SDL_RendererFlip>(flip), color, mode);
        return;
    }
    // Geometry wants texture coordinates from 0 to 1, so pixel positions are divided by the
    // texture's size. Starting at 1 keeps the divisors defined should the query fail.
    int tw = 1, th = 1;
    SDL_QueryTexture(tex, nullptr, nullptr, &tw, &th);
    auto uv = [&](SDL_FPoint t) { return SDL_FPoint{t.x / tw, t.y / th}; };
    SDL_Vertex v[4] = {{bl, color, uv(texAt(fx0, fy0))},
                       {br, color, uv(texAt(fx1, fy0))},
                       {tr, color, uv(texAt(fx1, fy1))},
                       {tl, color, uv(texAt(fx0, fy1))}};
    m_out->geometry(tex, v, color, mode);
}

// Renders the text as one block of pixels, places the block inside the label's text area in local
// units, and only then applies the world transform.
void NodeRenderer::drawLabel(const Label& label, const AffineTransform& world, const Look& look) {
    if (label.getString().empty()) return;
    ++m_stats.labels;
    // The label has laid its text out already (its area, the size and the width it fits
    // at): draw the same.
    const Rect area = label.getTextArea();
    const int wrap = pixelWrapWidth(label.getWrapWidth());
    const TextHAlignment h = label.getHorizontalAlignment();
    const TextAlign align = h == TextHAlignment::Left    ? TextAlign::Left
                            : h == TextHAlignment::Right ? TextAlign::Right
                                                         : TextAlign::Center;
    const TextRenderer::Block* b =
        m_text.render(label.getString(), label.getFontName(),
                      pixelFontSize(label.getDrawnFontSize()), wrap, align);
    if (!b || !b->texture) return;
    // Back to units, since toPixels multiplies by m_ppu again: at 2 pixels per unit a block 120
    // pixels wide is 60 units.
    const float bw = b->width / m_ppu, bh = b->height / m_ppu;
    float x = area.minX(), y = area.minY();
    // A block wider than its area is not shrunk: centred, 120 units in an area of 100 start 10
    // units to the left of it.
    if (h == TextHAlignment::Center)
        x += (area.size.width - bw) / 2;
    else if (h == TextHAlignment::Right)
        x = area.maxX() - bw;
    // Local y points up, so the top alignment subtracts the block's height from the area's upper
    // edge, and the bottom one keeps the starting y.
    switch (label.getVerticalAlignment()) {
    case TextVAlignment::Top:
        y = area.maxY() - bh;
        break;
    case TextVAlignment::Center:
        y += (area.size.height - bh) / 2;
        break;
    case TextVAlignment::Bottom:
        break;
    }
    const SDL_Color mod{look.color.r, look.color.g, look.color.b, toByte(look.opacity)};
    const SDL_BlendMode mode = sdlBlend(label.getBlendMode());
    const SDL_FPoint bl = toPixels(world, {x, y});
    const SDL_FPoint br = toPixels(world, {x + bw, y});
    const SDL_FPoint tl = toPixels(world, {x, y + bh});
    const SDL_FPoint tr = toPixels(world, {x + bw, y + bh});
    // Stricter than the test in drawFrame: the copy below has no flips, so mirrored or half-turned
    // text must go to the triangles.
    if (std::fabs(br.y - bl.y) < kAxisEpsilon && std::fabs(tl.x - bl.x) < kAxisEpsilon &&
        br.x > bl.x && bl.y > tl.y) {
        const SDL_FRect dst{tl.x, tl.y, br.x - bl.x, bl.y - tl.y};
        m_out->copy(b->texture, nullptr, dst, mod, mode);
        return;
    }
    // Geometry takes the vertex colour, not the texture's colour modulation.
    SDL_Vertex v[4] = {{bl, mod, {0, 1}}, {br, mod, {1, 1}}, {tr, mod, {1, 0}}, {tl, mod, {0, 0}}};
    m_out->geometry(b->texture, v, mod, mode);
}

} // namespace platform::sdl
