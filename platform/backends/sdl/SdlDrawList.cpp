#include "platform/backends/sdl/SdlDrawList.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace platform::sdl {

namespace {

// Far beyond any picture, small enough to turn into an int.
constexpr float kFar = 1.0e6f;

bool finite(float v) {
    return std::isfinite(v);
}

int floorPixel(float v) {
    return static_cast<int>(std::floor(std::clamp(v, -kFar, kFar)));
}
int ceilPixel(float v) {
    return static_cast<int>(std::ceil(std::clamp(v, -kFar, kFar)));
}

// The pixels of [x0, x1) x [y0, y1) with `pad` more on every side: SDL turns float rectangles
// into pixels by truncation and turned pictures by its own rounding, so the damage is taken a
// little wider than the shape.
SDL_Rect around(float x0, float y0, float x1, float y1, int pad) {
    const int l = floorPixel(std::min(x0, x1)) - pad, t = floorPixel(std::min(y0, y1)) - pad;
    const int r = ceilPixel(std::max(x0, x1)) + pad, b = ceilPixel(std::max(y0, y1)) + pad;
    return {l, t, r - l, b - t};
}

bool contains(const SDL_Rect& outer, const SDL_Rect& inner) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
           inner.y + inner.h <= outer.y + outer.h;
}

SDL_Rect unite(const SDL_Rect& a, const SDL_Rect& b) {
    SDL_Rect u{};
    SDL_UnionRect(&a, &b, &u);
    return u;
}

long long area(const SDL_Rect& r) {
    return static_cast<long long>(r.w) * r.h;
}

bool sameColor(SDL_Color a, SDL_Color b) {
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

bool sameRect(const SDL_Rect& a, const SDL_Rect& b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

bool sameVertex(const SDL_Vertex& a, const SDL_Vertex& b) {
    return a.position.x == b.position.x && a.position.y == b.position.y &&
           sameColor(a.color, b.color) && a.tex_coord.x == b.tex_coord.x &&
           a.tex_coord.y == b.tex_coord.y;
}

// Adds a rectangle to a few disjoint ones: overlapping ones become their union, and when
// there are too many the two whose union wastes the least area are joined.
void addRect(std::vector<SDL_Rect>& rects, SDL_Rect r) {
    for (;;) {
        bool merged = false;
        for (size_t i = 0; i < rects.size(); ++i) {
            if (SDL_HasIntersection(&rects[i], &r)) {
                r = unite(rects[i], r);
                rects.erase(rects.begin() + static_cast<ptrdiff_t>(i));
                merged = true;
                break;
            }
        }
        if (merged) continue;
        if (rects.size() < DrawList::kMaxRects) {
            rects.push_back(r);
            return;
        }
        size_t best = 0;
        long long waste = area(unite(rects[0], r)) - area(rects[0]) - area(r);
        for (size_t i = 1; i < rects.size(); ++i) {
            const long long w = area(unite(rects[i], r)) - area(rects[i]) - area(r);
            if (w < waste) waste = w, best = i;
        }
        r = unite(rects[best], r);
        rects.erase(rects.begin() + static_cast<ptrdiff_t>(best));
    }
}

} // namespace

bool DrawOp::sameAs(const DrawOp& o) const {
    if (kind != o.kind || hasSrc != o.hasSrc || clipped != o.clipped || blend != o.blend ||
        scale != o.scale || flip != o.flip || !sameColor(color, o.color) ||
        textureId != o.textureId || angle != o.angle)
        return false;
    if (!sameRect(src, o.src)) return false;
    if (clipped && !sameRect(clip, o.clip)) return false;
    if (kind == Kind::Geometry) {
        for (int i = 0; i < 4; ++i)
            if (!sameVertex(vertices[i], o.vertices[i])) return false;
        return true;
    }
    return dst.x == o.dst.x && dst.y == o.dst.y && dst.w == o.dst.w && dst.h == o.dst.h;
}

bool DrawOp::swapsPictureOf(const DrawOp& o) const {
    return kind == Kind::Copy && o.kind == Kind::Copy && exact && o.exact && src.w == o.src.w &&
           src.h == o.src.h && dst.x == o.dst.x && dst.y == o.dst.y && dst.w == o.dst.w &&
           dst.h == o.dst.h && sameColor(color, o.color) && blend == o.blend && scale == o.scale &&
           clipped == o.clipped && (!clipped || sameRect(clip, o.clip));
}

uint64_t DrawList::textureId(SDL_Texture* texture) {
    if (!texture) return 0;
    static std::atomic<uint64_t> next{0};
    // Kept in the texture itself: it goes when the texture goes, and a new texture at the
    // same address starts without one.
    auto id = reinterpret_cast<uintptr_t>(SDL_GetTextureUserData(texture));
    if (id == 0) {
        id = static_cast<uintptr_t>(++next);
        SDL_SetTextureUserData(texture, reinterpret_cast<void*>(id));
    }
    return id;
}

void DrawList::begin(int areaWidth, int areaHeight) {
    m_ops.clear();
    m_areaW = std::max(0, areaWidth);
    m_areaH = std::max(0, areaHeight);
    m_clipped = false;
}

void DrawList::setClip(const SDL_Rect* clip) {
    m_clipped = clip != nullptr;
    if (clip) m_clip = *clip;
}

void DrawList::push(DrawOp& op, SDL_Rect bounds) {
    const SDL_Rect whole{0, 0, m_areaW, m_areaH};
    SDL_Rect shown{};
    if (!SDL_IntersectRect(&bounds, &whole, &shown)) return;
    if (m_clipped) {
        op.clipped = true;
        op.clip = m_clip;
        if (!SDL_IntersectRect(&shown, &m_clip, &shown)) return;
    }
    op.bounds = shown;
    m_ops.push_back(op);
}

void DrawList::copy(SDL_Texture* texture, const SDL_Rect* src, const SDL_FRect& dst, SDL_Color mod,
                    SDL_BlendMode blend) {
    if (!texture || !finite(dst.x) || !finite(dst.y) || !finite(dst.w) || !finite(dst.h)) return;
    DrawOp op;
    op.kind = DrawOp::Kind::Copy;
    op.texture = texture;
    op.textureId = textureId(texture);
    int tw = 0, th = 0;
    SDL_QueryTexture(texture, nullptr, nullptr, &tw, &th);
    SDL_GetTextureScaleMode(texture, &op.scale);
    op.hasSrc = src != nullptr;
    const SDL_Rect s = src ? *src : SDL_Rect{0, 0, tw, th};
    op.src = s;
    op.dst = dst;
    op.color = mod;
    op.blend = blend;
    // SDL truncates the destination to pixels and copies without scaling when the sizes
    // match; only then is a clipped part exactly the same pixels.
    op.exact = s.x >= 0 && s.y >= 0 && s.x + s.w <= tw && s.y + s.h <= th &&
               static_cast<int>(dst.w) == s.w && static_cast<int>(dst.h) == s.h;
    push(op, around(dst.x, dst.y, dst.x + dst.w, dst.y + dst.h, 1));
}

void DrawList::copyEx(SDL_Texture* texture, const SDL_Rect* src, const SDL_FRect& dst, double angle,
                      SDL_RendererFlip flip, SDL_Color mod, SDL_BlendMode blend) {
    if (!texture || !finite(dst.x) || !finite(dst.y) || !finite(dst.w) || !finite(dst.h) ||
        !std::isfinite(angle))
        return;
    DrawOp op;
    op.kind = DrawOp::Kind::CopyEx;
    op.texture = texture;
    op.textureId = textureId(texture);
    SDL_GetTextureScaleMode(texture, &op.scale);
    op.hasSrc = src != nullptr;
    if (src) {
        op.src = *src;
    } else {
        op.src = {};
        SDL_QueryTexture(texture, nullptr, nullptr, &op.src.w, &op.src.h);
    }
    op.dst = dst;
    op.angle = angle;
    op.flip = flip;
    op.color = mod;
    op.blend = blend;
    // Turned about the rectangle's centre: the box around the turned corners.
    const double a = angle * M_PI / 180.0;
    const float c = static_cast<float>(std::fabs(std::cos(a))),
                s = static_cast<float>(std::fabs(std::sin(a)));
    const float hw = (dst.w * c + dst.h * s) / 2, hh = (dst.w * s + dst.h * c) / 2;
    const float cx = dst.x + dst.w / 2, cy = dst.y + dst.h / 2;
    push(op, around(cx - hw, cy - hh, cx + hw, cy + hh, 2));
}

void DrawList::fill(const SDL_FRect& rect, SDL_Color color, SDL_BlendMode blend) {
    if (!finite(rect.x) || !finite(rect.y) || !finite(rect.w) || !finite(rect.h)) return;
    DrawOp op;
    op.kind = DrawOp::Kind::Fill;
    op.dst = rect;
    op.color = color;
    op.blend = blend;
    op.exact = true;
    push(op, around(rect.x, rect.y, rect.x + rect.w, rect.y + rect.h, 1));
}

void DrawList::geometry(SDL_Texture* texture, const SDL_Vertex vertices[4], SDL_Color mod,
                        SDL_BlendMode blend) {
    DrawOp op;
    op.kind = DrawOp::Kind::Geometry;
    op.texture = texture;
    op.textureId = textureId(texture);
    if (texture) SDL_GetTextureScaleMode(texture, &op.scale);
    op.color = mod;
    op.blend = blend;
    float x0 = kFar, y0 = kFar, x1 = -kFar, y1 = -kFar;
    for (int i = 0; i < 4; ++i) {
        const SDL_FPoint p = vertices[i].position;
        if (!finite(p.x) || !finite(p.y)) return;
        op.vertices[i] = vertices[i];
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    push(op, around(x0, y0, x1, y1, 1));
}

void DrawList::issue(SDL_Renderer* r, const DrawOp& op) const {
    const SDL_Rect* src = op.hasSrc ? &op.src : nullptr;
    if (op.texture) {
        SDL_SetTextureColorMod(op.texture, op.color.r, op.color.g, op.color.b);
        SDL_SetTextureAlphaMod(op.texture, op.color.a);
        SDL_SetTextureBlendMode(op.texture, op.blend);
    }
    switch (op.kind) {
    case DrawOp::Kind::Copy:
        SDL_RenderCopyF(r, op.texture, src, &op.dst);
        break;
    case DrawOp::Kind::CopyEx:
        SDL_RenderCopyExF(r, op.texture, src, &op.dst, op.angle, nullptr, op.flip);
        break;
    case DrawOp::Kind::Fill:
        SDL_SetRenderDrawBlendMode(r, op.blend);
        SDL_SetRenderDrawColor(r, op.color.r, op.color.g, op.color.b, op.color.a);
        SDL_RenderFillRectF(r, &op.dst);
        SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
        break;
    case DrawOp::Kind::Geometry: {
        static const int idx[6] = {0, 1, 2, 0, 2, 3};
        if (!op.texture) SDL_SetRenderDrawBlendMode(r, op.blend);
        SDL_RenderGeometry(r, op.texture, op.vertices, 4, idx, 6);
        SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
        break;
    }
    }
}

void DrawList::draw(SDL_Renderer* renderer, const SDL_Rect* within) const {
    bool clipped = false;
    SDL_Rect current{};
    auto clipTo = [&](const SDL_Rect* c) {
        if (!c && !clipped) return;
        if (c && clipped && sameRect(*c, current)) return;
        clipped = c != nullptr;
        if (c) current = *c;
        // An empty rectangle would mean "no clipping" to SDL; callers never pass one.
        SDL_RenderSetClipRect(renderer, c);
    };
    if (within) {
        if (within->w <= 0 || within->h <= 0) return;
        clipTo(within);
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderFillRect(renderer, within);
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    }
    for (const DrawOp& op : m_ops) {
        if (within) {
            SDL_Rect c = *within;
            if (!SDL_HasIntersection(&op.bounds, within)) continue;
            if (op.clipped && !SDL_IntersectRect(&op.clip, within, &c)) continue;
            clipTo(&c);
        } else {
            clipTo(op.clipped ? &op.clip : nullptr);
        }
        issue(renderer, op);
    }
    clipTo(nullptr);
}

SDL_Rect DrawList::placed(const DrawOp& op, const SDL_Rect& part, int areaW, int areaH) {
    // A copy at its own size lands source pixel i at the truncated destination + i.
    SDL_Rect r{static_cast<int>(op.dst.x) + part.x - 1, static_cast<int>(op.dst.y) + part.y - 1,
               part.w + 2, part.h + 2};
    const SDL_Rect whole{0, 0, areaW, areaH};
    SDL_Rect out{};
    if (!SDL_IntersectRect(&r, &whole, &out)) return {};
    if (op.clipped && !SDL_IntersectRect(&out, &op.clip, &out)) return {};
    return out;
}

DrawList::Damage DrawList::damage(const DrawList& before, const DrawList& after,
                                  const ChangedPart& changedPart) {
    Damage d;
    const long long whole = static_cast<long long>(after.m_areaW) * after.m_areaH;
    d.pixels = whole;
    if (before.m_areaW != after.m_areaW || before.m_areaH != after.m_areaH || whole <= 0) return d;
    const auto& a = before.m_ops;
    const auto& b = after.m_ops;
    // Calls the same from the start and from the end; what lies between came, went or changed
    // (a node added or removed leaves the rest in step).
    size_t head = 0;
    while (head < a.size() && head < b.size() && a[head].sameAs(b[head]))
        ++head;
    size_t tail = 0;
    while (tail < a.size() - head && tail < b.size() - head &&
           a[a.size() - 1 - tail].sameAs(b[b.size() - 1 - tail]))
        ++tail;
    const size_t changedA = a.size() - tail - head, changedB = b.size() - tail - head;
    // Between the two, calls as many on both sides are taken in step: a call the same as the
    // one in its place damages nothing (a pixel that no call in a changed place touches is
    // drawn by the same calls in the same order), so two changes far apart in the list (the
    // clock and a figure) do not damage everything drawn between them.
    const bool inStep = changedA == changedB;
    for (size_t i = 0; i < std::max(changedA, changedB); ++i) {
        const DrawOp* was = i < changedA ? &a[head + i] : nullptr;
        const DrawOp* is = i < changedB ? &b[head + i] : nullptr;
        if (inStep && is->sameAs(*was)) continue;
        // A picture swapped for another one of the same size (a figure's next pose) damages
        // only where the two differ, usually a small part of them.
        SDL_Rect part{};
        if (was && is && changedPart && inStep && is->swapsPictureOf(*was) &&
            changedPart(*was, *is, part)) {
            if (part.w > 0 && part.h > 0) {
                const SDL_Rect r = placed(*is, part, after.m_areaW, after.m_areaH);
                if (r.w > 0 && r.h > 0) addRect(d.rects, r);
            }
            continue;
        }
        if (was) addRect(d.rects, was->bounds);
        if (is) addRect(d.rects, is->bounds);
    }
    // A call whose pixels depend on clipping is drawn whole or not at all: a rectangle that
    // cuts one grows over it (and may then cut another).
    for (int round = 0;; ++round) {
        if (round == 16) return d;
        bool grew = false;
        std::vector<SDL_Rect> grown;
        for (SDL_Rect r : d.rects) {
            for (const DrawOp& op : b)
                if (!op.exact && SDL_HasIntersection(&op.bounds, &r) && !contains(r, op.bounds)) {
                    r = unite(r, op.bounds);
                    grew = true;
                }
            grown.push_back(r);
        }
        if (!grew) break;
        d.rects.clear();
        for (const SDL_Rect& r : grown)
            addRect(d.rects, r);
    }
    long long pixels = 0;
    for (const SDL_Rect& r : d.rects)
        pixels += area(r);
    if (pixels > kWholeShare * static_cast<double>(whole)) {
        d.rects.clear();
        return d;
    }
    d.whole = false;
    d.pixels = pixels;
    return d;
}

} // namespace platform::sdl
