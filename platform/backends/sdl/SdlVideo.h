#pragma once

#include "platform/core/Geometry.h"

#include <SDL.h>

#include <memory>
#include <string>

namespace platform::sdl {

// How the window is opened. The frame is the window's size in pixels; the design area is
// always 320 units wide and as tall as the frame's aspect ratio makes it.
struct VideoOptions {
    int frameWidth = 640;
    int frameHeight = 960;
    std::string title = "Puzzle Battle";
    bool vsync = true;
    // Skip the accelerated renderer (benchmarks, screenshots that must match across machines).
    bool forceSoftware = false;
    // No window on the desktop (offscreen tests); drawing and read-back still work.
    bool hidden = false;
};

// The window and its renderer. Drawing happens in frame pixels whatever the display's pixel
// density: on a high-DPI display the renderer scales the frame up to the real pixels.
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

    // A point of the window (SDL's mouse coordinates) as fractions (0..1) of its size.
    Vec2 windowToNormalized(float windowX, float windowY) const;

  private:
    SdlVideo() = default;
    SDL_Window* m_window = nullptr;
    SDL_Renderer* m_renderer = nullptr;
    bool m_software = false;
    std::string m_rendererName;
    int m_frameW = 0, m_frameH = 0;
    Size m_design;
    float m_pixelsPerUnit = 1;
};

// The design size of a frame: width 320, height 320 / w * h.
Size designSizeForFrame(int frameWidth, int frameHeight);

} // namespace platform::sdl
