#include "platform/backends/sdl/SdlVideo.h"

#include "platform/services/Log.h"

#include <cstring>
#include <filesystem>

namespace platform::sdl {

namespace {
constexpr float kDesignWidth = 320.0f;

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
    if (frameWidth <= 0 || frameHeight <= 0) return {kDesignWidth, 480.0f};
    return {kDesignWidth, kDesignWidth / static_cast<float>(frameWidth) * frameHeight};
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
    v->m_pixelsPerUnit = static_cast<float>(v->m_frameW) / kDesignWidth;

    Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI;
    flags |= options.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
    v->m_window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                   SDL_WINDOWPOS_CENTERED, v->m_frameW, v->m_frameH, flags);
    if (!v->m_window) return fail("no window");

    // Accelerated first; a machine without a usable GPU driver still gets a picture. A
    // renderer named in SDL_RENDER_DRIVER is taken as asked.
    bool software = options.forceSoftware;
    if (!software && !SDL_GetHint(SDL_HINT_RENDER_DRIVER) && !mayHaveGpu()) {
        log("no graphics device: drawing with the software renderer");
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

    // On a high-DPI display the output has more pixels than the window has points: scale the
    // frame to them so that every drawing call stays in frame pixels.
    int outW = 0, outH = 0;
    if (SDL_GetRendererOutputSize(v->m_renderer, &outW, &outH) == 0 && outW > 0 && outH > 0 &&
        (outW != v->m_frameW || outH != v->m_frameH)) {
        SDL_RenderSetScale(v->m_renderer, static_cast<float>(outW) / v->m_frameW,
                           static_cast<float>(outH) / v->m_frameH);
    }
    SDL_SetRenderDrawBlendMode(v->m_renderer, SDL_BLENDMODE_BLEND);
    return v;
}

SdlVideo::~SdlVideo() {
    if (m_renderer) SDL_DestroyRenderer(m_renderer);
    if (m_window) SDL_DestroyWindow(m_window);
}

Vec2 SdlVideo::windowToNormalized(float windowX, float windowY) const {
    int ww = m_frameW, wh = m_frameH;
    SDL_GetWindowSize(m_window, &ww, &wh);
    if (ww <= 0 || wh <= 0) return {};
    return {windowX / ww, windowY / wh};
}

} // namespace platform::sdl
