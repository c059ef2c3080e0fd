#pragma once

#include "platform/backends/sdl/WindowPlacement.h"
#include "platform/core/Geometry.h"

#include <SDL.h>

#include <memory>
#include <optional>
#include <string>

namespace platform::sdl {

// How the window is opened. The frame is the picture's size in pixels as the game lays it out;
// the design area is 320 units wide and as tall as Director::designSizeForFrame makes it (bars
// fill what the frame has beyond it).
// The window itself may be any size: the design area is scaled into it, aspect kept.
struct VideoOptions {
    int frameWidth = 640;
    int frameHeight = 960;
    std::string title = "Puzzle Battle";
    // The player can resize the window (and go fullscreen).
    bool resizable = false;
    // Shrink the first window to the display's usable area (aspect kept) when the frame does
    // not fit there.
    bool fitToDisplay = false;
    // Where the window was last time (used when it still lies on a display).
    std::optional<WindowPlacement> placement;
    bool vsync = true;
    // Skip the accelerated renderer (benchmarks, screenshots that must match across machines).
    bool forceSoftware = false;
    // No window on the desktop (offscreen tests); drawing and read-back still work.
    bool hidden = false;
};

// The window and its renderer. The design area is drawn into the viewport: the largest
// rectangle of the frame's aspect that fits the renderer's output, centred, with black bars
// beside or above it. The viewport is in output pixels, so on a high-DPI display the picture
// is drawn at the display's own resolution rather than scaled up afterwards.
class SdlVideo {
  public:
    // Opens the window; null with *error set when SDL has no video or no renderer at all.
    static std::unique_ptr<SdlVideo> create(const VideoOptions& options, std::string* error);
    ~SdlVideo();
    SdlVideo(const SdlVideo&) = delete;
    SdlVideo& operator=(const SdlVideo&) = delete;

    SDL_Window* window() const { return m_window; }
    SDL_Renderer* renderer() const { return m_renderer; }
    bool isSoftware() const { return m_software; }
    const std::string& rendererName() const { return m_rendererName; }

    int frameWidth() const { return m_frameW; }
    int frameHeight() const { return m_frameH; }
    // 320 x (320 / frame width * frame height).
    Size designSize() const { return m_design; }
    // Frame pixels per design unit (2 for a 640-wide frame).
    float pixelsPerUnit() const { return m_pixelsPerUnit; }

    // Follows the output's size (after a resize or a move to another display); true when the
    // viewport changed.
    bool updateViewport();
    // The design area's shape, when the game lays out another one than the frame's (a frame
    // wider or taller than the screens are made for shows theirs, with bars).
    void setDesignAspect(Size design);
    // The largest rectangle of width / height `aspect` in a w x h area, centred.
    static SDL_Rect fitRect(int w, int h, double aspect);
    // Where the design area is drawn, in output pixels.
    const SDL_Rect& viewport() const { return m_viewport; }
    // Output pixels per design unit.
    float viewportPixelsPerUnit() const { return m_viewport.w / kDesignWidth; }

    // A point of the window (SDL's mouse coordinates) as fractions of the design area: 0..1
    // inside it, beyond on the bars.
    Vec2 windowToNormalized(float windowX, float windowY) const;

    // Desktop fullscreen on or off; the windowed placement is kept for when it comes back.
    void setFullscreen(bool on);
    bool isFullscreen() const;
    // The windowed size and position (the last one seen while not fullscreen) and whether the
    // window is fullscreen now: what to remember for the next start.
    WindowPlacement placement() const;
    // Notes the window's current windowed geometry (call on moves and resizes).
    void trackPlacement();

    // The first window's size for a frame: the frame itself, shrunk with its aspect kept to fit
    // `usable` (a display's usable area less room for the window's frame).
    static SDL_Point fittedSize(int frameWidth, int frameHeight, const SDL_Rect& usable);

    static constexpr float kDesignWidth = 320.0f;

  private:
    SdlVideo() = default;
    SDL_Window* m_window = nullptr;
    SDL_Renderer* m_renderer = nullptr;
    bool m_software = false;
    std::string m_rendererName;
    int m_frameW = 0, m_frameH = 0;
    Size m_design;
    float m_pixelsPerUnit = 1;
    SDL_Rect m_viewport{};
    double m_aspect = 0; // design width / height; 0: the frame's
    WindowPlacement m_windowed;
};

// The design size of a frame (Director::designSizeForFrame).
Size designSizeForFrame(int frameWidth, int frameHeight);

} // namespace platform::sdl
