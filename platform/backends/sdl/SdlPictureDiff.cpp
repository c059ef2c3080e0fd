/*
 * Finds the smallest rectangle in which two equally large texture parts differ, by drawing both
 * into a small target and reading the pixels back. changedPart() is the way in: it checks the
 * sizes, looks for a remembered result, makes sure the textures can be read and only then calls
 * compare(). Results are kept per pair, with the least recently used half dropped when the store
 * is full. A false return means that the difference is not known, whatever `part` holds.
 */
#include "platform/backends/sdl/SdlPictureDiff.h"

#include <algorithm>

namespace platform::sdl {

PictureDiff::PictureDiff(SDL_Renderer* renderer, std::function<bool(SDL_Texture*)> alive)
    : m_renderer(renderer), m_alive(std::move(alive)) {}

// Needs equal, positive sizes, which changedPart() has checked. The result is relative to the
// corner of the source rectangles, not to the textures, and is empty when all pixels match.
bool PictureDiff::compare(const DrawOp& before, const DrawOp& after, SDL_Rect& part) {
    const int w = after.src.w, h = after.src.h;
    const int strip = std::min(h, kStripRows);
    // Read a strip of rows of each at a time through one small target: a figure's pose is
    // megabytes, and only the rows being compared are held.
    SDL_Texture* target =
        SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, strip);
    if (!target) return false;
    // The window's viewport and clip come back with the window as the target.
    SDL_Texture* previous = SDL_GetRenderTarget(m_renderer);
    if (SDL_SetRenderTarget(m_renderer, target) != 0) {
        SDL_DestroyTexture(target);
        return false;
    }
    std::vector<Uint32> was(static_cast<size_t>(w) * strip), is(was.size());
    // Neutral colour and alpha with blending off copy the stored pixels unchanged, alpha included.
    // These settings stay on the texture afterwards.
    auto read = [&](const DrawOp& op, int y, int rows, std::vector<Uint32>& pixels) {
        SDL_SetTextureColorMod(op.texture, 255, 255, 255);
        SDL_SetTextureAlphaMod(op.texture, 255);
        SDL_SetTextureBlendMode(op.texture, SDL_BLENDMODE_NONE);
        const SDL_Rect src{op.src.x, op.src.y + y, w, rows};
        const SDL_Rect dst{0, 0, w, rows};
        return SDL_RenderCopy(m_renderer, op.texture, &src, &dst) == 0 &&
               SDL_RenderReadPixels(m_renderer, &dst, SDL_PIXELFORMAT_ARGB8888, pixels.data(),
                                    w * 4) == 0;
    };
    bool ok = true;
    // An inside-out box stands for no difference; x1 stays negative until a differing row is
    // found.
    int x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (int top = 0; ok && top < h; top += strip) {
        // The last strip may be shorter: 100 rows in strips of 64 leave 36.
        const int rows = std::min(strip, h - top);
        ok = read(before, top, rows, was) && read(after, top, rows, is);
        for (int r = 0; ok && r < rows; ++r) {
            const Uint32* ra = was.data() + static_cast<size_t>(r) * w;
            const Uint32* rb = is.data() + static_cast<size_t>(r) * w;
            if (std::equal(ra, ra + w, rb)) continue;
            // The scans from both ends need no bounds check, since the row is known to differ
            // somewhere. Differences at columns 3 and 7 give l = 3 and e = 7.
            int l = 0, e = w - 1;
            while (ra[l] == rb[l])
                ++l;
            while (ra[e] == rb[e])
                --e;
            x0 = std::min(x0, l), x1 = std::max(x1, e);
            // Rows are visited from top to bottom, so the latest differing row is always the
            // lowest so far.
            y0 = std::min(y0, top + r), y1 = top + r;
        }
    }
    // Reached after a failed read too, so the caller's target is always put back before the
    // temporary one is destroyed.
    SDL_SetRenderTarget(m_renderer, previous);
    SDL_DestroyTexture(target);
    // Both ends are inclusive, hence the 1: columns 3 to 7 are 5 wide.
    part = x1 < 0 ? SDL_Rect{0, 0, 0, 0} : SDL_Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    return ok;
}

bool PictureDiff::changedPart(const DrawOp& before, const DrawOp& after, SDL_Rect& part) {
    const int w = after.src.w, h = after.src.h;
    if (w <= 0 || h <= 0 || before.src.w != w || before.src.h != h ||
        static_cast<long long>(w) * h > kMaxPixels)
        return false;
    // The same pair either way round.
    auto one = std::tuple(before.textureId, before.src.x, before.src.y);
    auto two = std::tuple(after.textureId, after.src.x, after.src.y);
    // The differing area does not depend on direction, so an animation swinging between two
    // pictures needs a single comparison.
    if (two < one) std::swap(one, two);
    const Key key{std::get<0>(one),
                  std::get<1>(one),
                  std::get<2>(one),
                  std::get<0>(two),
                  std::get<1>(two),
                  std::get<2>(two),
                  w,
                  h};
    // A hit counts as a use and keeps the entry from being dropped early. It needs no live
    // texture, as the key holds numbers and positions only.
    if (auto it = m_known.find(key); it != m_known.end()) {
        it->second.order = ++m_order;
        part = it->second.part;
        // Failed comparisons are remembered as well, so they are not tried again at every call.
        return it->second.readable;
    }
    // The earlier frame's texture is read only while it provably still exists (its address
    // holds a live texture with the same number).
    if (!before.texture || !after.texture || !m_alive(before.texture) ||
        DrawList::textureId(before.texture) != before.textureId)
        return false;
    Known k;
    k.order = ++m_order;
    k.readable = compare(before, after, k.part);
    // Room is made before the new entry goes in, so the new entry itself cannot be dropped.
    if (m_known.size() >= kMaxPairs) {
        // The oldest half goes.
        std::vector<uint64_t> orders;
        for (const auto& [key2, known] : m_known)
            orders.push_back(known.order);
        std::nth_element(orders.begin(), orders.begin() + orders.size() / 2, orders.end());
        // Order numbers are unique, so the median splits the entries evenly: with 1 to 8 the cut
        // is 5, and 1 to 4 go.
        const uint64_t cut = orders[orders.size() / 2];
        for (auto it = m_known.begin(); it != m_known.end();)
            it = it->second.order < cut ? m_known.erase(it) : std::next(it);
    }
    m_known[key] = k;
    part = k.part;
    return k.readable;
}

} // namespace platform::sdl
