#include "platform/backends/sdl/SdlVideo.h"

#include "platform/core/Director.h"
#include "platform/services/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace platform::sdl {

namespace {
// Room left on the usable area for the window manager's frame and title bar, which SDL cannot
// measure before the window exists.
constexpr int kDecorationWidth = 16, kDecorationHeight = 48;
constexpr int kMinWindowSide = 64;

// Whether a remembered window still lies (mostly) on one of the displays: a monitor that has
// been unplugged must not leave the window out of sight.
bool onSomeDisplay(const WindowPlacement& p) {
    if (p.width < kMinWindowSide || p.height < kMinWindowSide || p.width > 16384 ||
        p.height > 16384)
        return false;
    const int n = SDL_GetNumVideoDisplays();
    for (int i = 0; i < n; ++i) {
        SDL_Rect b{};
        if (SDL_GetDisplayBounds(i, &b) != 0) continue;
        const SDL_Rect w{p.x, p.y, p.width, p.height};
        SDL_Rect both{};
        // The title bar's corner must be reachable: at least a good piece of the top overlaps.
        if (SDL_IntersectRect(&w, &b, &both) && both.w >= 48 && both.h >= 48 && p.y >= b.y - 8)
            return true;
    }
    return false;
}

// Whether an accelerated renderer could be backed by a graphics device. On a Linux desktop
// without any (a virtual X server, a container) OpenGL would run on the CPU through Mesa's
// software rasteriser, which maps a large compiler library and costs far more memory and time
// than SDL's own software renderer for the same picture.
bool mayHaveGpu() {
#ifdef __linux__
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || (std::strcmp(driver, "x11") != 0 && std::strcmp(driver, "wayland") != 0))
        return true;
    std::error_code ec;
    if (std::filesystem::exists("/dev/dri", ec)) return true;
    for (const auto& entry : std::filesystem::directory_iterator("/dev", ec))
        if (entry.path().filename().string().rfind("nvidia", 0) == 0) return true;
    return false;
#else
    return true;
#endif
}
} // namespace

Size designSizeForFrame(int frameWidth, int frameHeight) {
    return Director::designSizeForFrame(
        {static_cast<float>(frameWidth), static_cast<float>(frameHeight)});
}

std::unique_ptr<SdlVideo> SdlVideo::create(const VideoOptions& options, std::string* error) {
    auto fail = [&](const std::string& what) {
        if (error) *error = what + ": " + SDL_GetError();
        return nullptr;
    };
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return fail("no video");

    std::unique_ptr<SdlVideo> v(new SdlVideo());
    v->m_frameW = options.frameWidth > 0 ? options.frameWidth : 640;
    v->m_frameH = options.frameHeight > 0 ? options.frameHeight : 960;
    v->m_design = designSizeForFrame(v->m_frameW, v->m_frameH);
    v->m_pixelsPerUnit = std::min(static_cast<float>(v->m_frameW) / v->m_design.width,
                                  static_cast<float>(v->m_frameH) / v->m_design.height);

    Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI;
    flags |= options.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
    if (options.resizable) flags |= SDL_WINDOW_RESIZABLE;
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
    int w = v->m_frameW, h = v->m_frameH;
    bool fullscreen = false;
    if (options.placement && onSomeDisplay(*options.placement)) {
        x = options.placement->x;
        y = options.placement->y;
        w = options.placement->width;
        h = options.placement->height;
        fullscreen = options.placement->fullscreen;
    } else if (options.fitToDisplay) {
        SDL_Rect usable{};
        if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
            const SDL_Point fit = fittedSize(v->m_frameW, v->m_frameH, usable);
            w = fit.x;
            h = fit.y;
            x = usable.x + (usable.w - w) / 2;
            // Below the top edge by the title bar's height, so the bar is on the screen too.
            y = usable.y + std::max(0, (usable.h - h - kDecorationHeight) / 2) +
                kDecorationHeight * 2 / 3;
        }
    }
    v->m_window = SDL_CreateWindow(options.title.c_str(), x, y, w, h, flags);
    if (!v->m_window) return fail("no window");
    if (options.resizable) {
        SDL_SetWindowMinimumSize(v->m_window, 160,
                                 std::max(kMinWindowSide, 160 * v->m_frameH / v->m_frameW));
    }
    v->trackPlacement();
    if (fullscreen) v->setFullscreen(true);

    // Accelerated first; a machine without a usable GPU driver still gets a picture. A
    // renderer named in SDL_RENDER_DRIVER is taken as asked.
    // SDL_RENDER_DRIVER=software takes the same path as a forced software renderer: left to
    // SDL, its window surface would go through an OpenGL texture (on Mesa's CPU rasteriser
    // where there is no GPU), costing more than the drawing itself.
    const char* hinted = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    bool software = options.forceSoftware || (hinted && SDL_strcasecmp(hinted, "software") == 0);
    if (!software && !hinted && !mayHaveGpu()) {
        log(LogLevel::Info, "no graphics device: drawing with the software renderer");
        software = true;
    }
    if (!software) {
        Uint32 rflags = SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE;
        if (options.vsync) rflags |= SDL_RENDERER_PRESENTVSYNC;
        v->m_renderer = SDL_CreateRenderer(v->m_window, -1, rflags);
    }
    if (!v->m_renderer) {
        // Straight into the window's own framebuffer: SDL would otherwise put an OpenGL
        // texture between the two, loading the GL stack the software path is meant to avoid.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        v->m_renderer = SDL_CreateRenderer(v->m_window, -1, SDL_RENDERER_SOFTWARE);
        if (!v->m_renderer) return fail("no renderer");
    }
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(v->m_renderer, &info);
    v->m_software = (info.flags & SDL_RENDERER_SOFTWARE) != 0;
    v->m_rendererName = info.name ? info.name : "?";

    v->updateViewport();
    SDL_SetRenderDrawBlendMode(v->m_renderer, SDL_BLENDMODE_BLEND);
    return v;
}

SDL_Point SdlVideo::fittedSize(int frameWidth, int frameHeight, const SDL_Rect& usable) {
    const int availW = std::max(kMinWindowSide, usable.w - kDecorationWidth);
    const int availH = std::max(kMinWindowSide, usable.h - kDecorationHeight);
    if (frameWidth <= availW && frameHeight <= availH) return {frameWidth, frameHeight};
    const double s = std::min(static_cast<double>(availW) / frameWidth,
                              static_cast<double>(availH) / frameHeight);
    return {std::max(kMinWindowSide, static_cast<int>(frameWidth * s)),
            std::max(kMinWindowSide, static_cast<int>(frameHeight * s))};
}

bool SdlVideo::updateViewport() {
    int outW = 0, outH = 0;
    if (SDL_GetRendererOutputSize(m_renderer, &outW, &outH) != 0 || outW <= 0 || outH <= 0) {
        outW = m_frameW;
        outH = m_frameH;
    }
    const double frameAspect = static_cast<double>(m_frameW) / m_frameH;
    const double aspect = m_aspect > 0 ? m_aspect : frameAspect;
    SDL_Rect vp{0, 0, outW, outH};
    // The frame itself at its own shape is drawn as it is; anything else gets the largest
    // rectangle of the design's shape that fits, the rest shows as bars.
    if (outW != m_frameW || outH != m_frameH || std::fabs(aspect - frameAspect) > 1e-4)
        vp = fitRect(outW, outH, aspect);
    const bool changed = !SDL_RectEquals(&vp, &m_viewport);
    m_viewport = vp;
    return changed;
}

SDL_Rect SdlVideo::fitRect(int w, int h, double aspect) {
    if (w <= 0 || h <= 0 || !(aspect > 0)) return {0, 0, std::max(w, 0), std::max(h, 0)};
    SDL_Rect r{0, 0, w, h};
    if (static_cast<double>(w) / h > aspect)
        r.w = std::clamp(static_cast<int>(std::lround(h * aspect)), 1, w);
    else
        r.h = std::clamp(static_cast<int>(std::lround(w / aspect)), 1, h);
    r.x = (w - r.w) / 2;
    r.y = (h - r.h) / 2;
    return r;
}

void SdlVideo::setDesignAspect(Size design) {
    m_aspect = design.width > 0 && design.height > 0 ? design.width / design.height : 0;
}

void SdlVideo::setFullscreen(bool on) {
    if (on == isFullscreen()) return;
    if (on) trackPlacement();
    SDL_SetWindowFullscreen(m_window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    // Without a window manager (or with a forgetful one) the window would keep the screen's
    // size: it goes back to where it was explicitly.
    if (!on && m_windowed.width > 0 && m_windowed.height > 0) {
        SDL_SetWindowSize(m_window, m_windowed.width, m_windowed.height);
        SDL_SetWindowPosition(m_window, m_windowed.x, m_windowed.y);
    }
}

bool SdlVideo::isFullscreen() const {
    return (SDL_GetWindowFlags(m_window) & SDL_WINDOW_FULLSCREEN) != 0;
}

void SdlVideo::trackPlacement() {
    const Uint32 f = SDL_GetWindowFlags(m_window);
    // A maximized or fullscreen window's size is the screen's, not the one to come back to.
    if (f & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MAXIMIZED | SDL_WINDOW_MINIMIZED)) return;
    SDL_GetWindowPosition(m_window, &m_windowed.x, &m_windowed.y);
    SDL_GetWindowSize(m_window, &m_windowed.width, &m_windowed.height);
}

WindowPlacement SdlVideo::placement() const {
    WindowPlacement p = m_windowed;
    p.fullscreen = isFullscreen();
    return p;
}

SdlVideo::~SdlVideo() {
    if (m_renderer) SDL_DestroyRenderer(m_renderer);
    if (m_window) SDL_DestroyWindow(m_window);
}

Vec2 SdlVideo::windowToNormalized(float windowX, float windowY) const {
    int ww = m_frameW, wh = m_frameH;
    SDL_GetWindowSize(m_window, &ww, &wh);
    int ow = ww, oh = wh;
    if (SDL_GetRendererOutputSize(m_renderer, &ow, &oh) != 0 || ow <= 0 || oh <= 0) {
        ow = ww;
        oh = wh;
    }
    if (ww <= 0 || wh <= 0 || m_viewport.w <= 0 || m_viewport.h <= 0) return {};
    // Window points to output pixels (more of them on a high-DPI display), then into the
    // viewport.
    const float px = windowX * ow / ww, py = windowY * oh / wh;
    return {(px - m_viewport.x) / m_viewport.w, (py - m_viewport.y) / m_viewport.h};
}

} // namespace platform::sdl
