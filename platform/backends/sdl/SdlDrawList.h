#pragma once

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace platform::sdl {

// One drawing call of a frame with everything its pixels depend on, so that two frames can be
// compared call by call without touching a pixel.
struct DrawOp {
    enum class Kind : uint8_t { Copy, CopyEx, Fill, Geometry };
    Kind kind = Kind::Copy;
    bool hasSrc = false;  // false: the whole texture
    bool clipped = false; // drawn inside `clip` only
    // Its pixels are the same whatever part of it a clip rectangle lets through (a copy at
    // its own size, a filled rectangle). Scaled, turned and triangle drawing is not: SDL
    // works out a clipped part afresh and may land a pixel differently.
    bool exact = false;
    SDL_BlendMode blend = SDL_BLENDMODE_BLEND;
    SDL_ScaleMode scale = SDL_ScaleModeNearest;
    SDL_RendererFlip flip = SDL_FLIP_NONE;
    SDL_Color color{255, 255, 255, 255}; // the texture's colour and alpha, or the fill's
    SDL_Texture* texture = nullptr;      // only valid during the frame it was recorded in
    uint64_t textureId = 0;              // the texture as compared across frames
    SDL_Rect src{};                      // the whole texture when !hasSrc
    SDL_FRect dst{};
    double angle = 0;
    SDL_Rect clip{};
    SDL_Vertex vertices[4]{};
    // The pixels it may touch (viewport coordinates), inside its clip and the drawn area.
    SDL_Rect bounds{};

    // Whether both draw the same pixels over the same picture.
    bool sameAs(const DrawOp& other) const;
    // Whether both are copies at their own size to the same place in the same way, of
    // pictures of the same size: they can differ only where those pictures do.
    bool swapsPictureOf(const DrawOp& other) const;
};

// The drawing calls of one frame, in order. A frame is recorded first and drawn after, so that
// the window can compare it with the frame before and redraw only the parts that differ.
class DrawList {
  public:
    // Starts a frame drawn into an area of w x h pixels (the viewport).
    void begin(int areaWidth, int areaHeight);
    // The clip rectangle (viewport coordinates) for the calls that follow; null: none.
    void setClip(const SDL_Rect* clip);

    // What SDL_RenderCopyF, SDL_RenderCopyExF, SDL_RenderFillRectF and SDL_RenderGeometry
    // (four vertices, two triangles 0-1-2 and 0-2-3) would draw, with the texture's colour and
    // blend mode given here rather than taken from the texture.
    void copy(SDL_Texture* texture, const SDL_Rect* src, const SDL_FRect& dst, SDL_Color mod,
              SDL_BlendMode blend);
    void copyEx(SDL_Texture* texture, const SDL_Rect* src, const SDL_FRect& dst, double angle,
                SDL_RendererFlip flip, SDL_Color mod, SDL_BlendMode blend);
    void fill(const SDL_FRect& rect, SDL_Color color, SDL_BlendMode blend);
    void geometry(SDL_Texture* texture, const SDL_Vertex vertices[4], SDL_Color mod,
                  SDL_BlendMode blend);

    const std::vector<DrawOp>& ops() const { return m_ops; }
    int areaWidth() const { return m_areaW; }
    int areaHeight() const { return m_areaH; }

    // Draws every call in order. With `within`, only the calls that touch it, clipped to it,
    // after clearing it to black: the rest of the picture is left as it is.
    void draw(SDL_Renderer* renderer, const SDL_Rect* within = nullptr) const;

    // Where the frame `after` differs from `before`: a few rectangles covering every pixel
    // that may differ (each call that changed, came or went, old place and new), grown so
    // that no call whose pixels depend on clipping is cut by one. `whole` when the frames
    // cannot be matched or the damage is most of the area.
    struct Damage {
        bool whole = true;
        std::vector<SDL_Rect> rects;
        long long pixels = 0; // the rectangles' area (the whole area when `whole`)
    };
    //
    // `changedPart`, when given, is asked about a call that only shows another picture (see
    // DrawOp::swapsPictureOf): it sets the part of the source rectangles (offsets in pixels)
    // where the two pictures differ, empty when nowhere, and returns false when it cannot
    // tell.
    using ChangedPart =
        std::function<bool(const DrawOp& before, const DrawOp& after, SDL_Rect& part)>;
    static Damage damage(const DrawList& before, const DrawList& after,
                         const ChangedPart& changedPart = {});

    // A number for a texture, never given to another one while the process runs (an address
    // may be reused after a texture is destroyed; its number is not).
    static uint64_t textureId(SDL_Texture* texture);

    // Damage covering more than this share of the area is drawn whole.
    static constexpr double kWholeShare = 0.6;
    static constexpr size_t kMaxRects = 6;

  private:
    void push(DrawOp& op, SDL_Rect bounds);
    // The pixels of `part` (offsets into the source) that a picture-swapping copy touches.
    static SDL_Rect placed(const DrawOp& op, const SDL_Rect& part, int areaW, int areaH);
    void issue(SDL_Renderer* renderer, const DrawOp& op) const;

    std::vector<DrawOp> m_ops;
    int m_areaW = 0, m_areaH = 0;
    bool m_clipped = false;
    SDL_Rect m_clip{};
};

} // namespace platform::sdl
