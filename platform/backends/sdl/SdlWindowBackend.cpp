#include "platform/backends/sdl/SdlWindowBackend.h"

#include "platform/backends/sdl/SdlScreenshot.h"
#include "platform/core/Application.h"
#include "platform/core/Director.h"
#include "platform/core/Label.h"
#include "platform/core/Revision.h"
#include "platform/core/Scene.h"
#include "platform/services/Audio.h"

#include <SDL_image.h>

#include <cmath>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace platform::sdl {

namespace {
enum Phase { kDown, kMove, kUp };
// The game knows one finger; its id is the same whether it came from a mouse or a screen.
constexpr int kTouchId = 0;

// The engine's audio owns its backend; the window owns the mixer (it opens the device after
// the first frame and closes it with the window), so the engine is given this stand-in.
class MixerForwarder : public AudioBackend {
  public:
    explicit MixerForwarder(MixerAudio& mixer) : m_mixer(mixer) {}
    void preloadMusic(const std::string& path) override { m_mixer.preloadMusic(path); }
    void playMusic(const std::string& path, bool loop) override { m_mixer.playMusic(path, loop); }
    void stopMusic() override { m_mixer.stopMusic(); }
    void pauseMusic() override { m_mixer.pauseMusic(); }
    void resumeMusic() override { m_mixer.resumeMusic(); }
    void setMusicVolume(float volume) override { m_mixer.setMusicVolume(volume); }
    void preloadEffect(const std::string& path) override { m_mixer.preloadEffect(path); }
    void playEffect(const std::string& path) override { m_mixer.playEffect(path); }
    void setEffectsVolume(float volume) override { m_mixer.setEffectsVolume(volume); }

  private:
    MixerAudio& m_mixer;
};
} // namespace

std::unique_ptr<WindowBackend> WindowBackend::create(const WindowOptions& options,
                                                     std::string* error) {
    std::unique_ptr<WindowBackend> w(new WindowBackend());
#ifdef __GLIBC__
    // Pictures are megabytes each and come and go with the screens. glibc would otherwise
    // raise its threshold for mapping big blocks after the first few are freed and serve the
    // next ones from the heap, which then stays as large as the busiest screen ever made it.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
    // Touches arrive as fingers, the mouse as the mouse; neither is translated into the other
    // so that one press never counts twice.
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    SDL_SetHint(SDL_HINT_ANDROID_TRAP_BACK_BUTTON, "1");
    SDL_SetHint(SDL_HINT_IME_SHOW_UI, "1");
    // The labels' face opens while SDL brings up the video.
    TextRenderer::prefetchFont("");
    if (!SDL_WasInit(SDL_INIT_VIDEO)) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            // No display (a server, CI): the offscreen driver, or failing that the dummy one,
            // still draws and reads back.
            SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
            bool ok = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
            if (!ok) {
                SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
                ok = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
            }
            if (!ok) {
                if (error) *error = std::string("no video: ") + SDL_GetError();
                return nullptr;
            }
        }
        w->m_initedVideo = true;
    }
    IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG);

    VideoOptions vo;
    vo.frameWidth = options.frameWidth;
    vo.frameHeight = options.frameHeight;
    vo.forceSoftware = options.forceSoftware;
    vo.hidden = options.hidden;
    vo.resizable = options.resizable;
    vo.fitToDisplay = options.fitToDisplay;
    vo.placement = options.placement;
    if (!options.title.empty()) vo.title = options.title;
    w->m_video = SdlVideo::create(vo, error);
    if (!w->m_video) return nullptr;
    SDL_Renderer* r = w->m_video->renderer();
    w->m_textures = std::make_unique<TextureStore>(r);
    w->m_text = std::make_unique<TextRenderer>(r);
    w->m_nodes = std::make_unique<NodeRenderer>(
        r, *w->m_textures, *w->m_text, w->m_video->designSize(), w->m_video->pixelsPerUnit());
    w->m_overlay =
        std::make_unique<ModalOverlay>(r, *w->m_text, w->m_video->frameWidth(),
                                       w->m_video->frameHeight(), w->m_video->pixelsPerUnit());
    {
        TextureStore* store = w->m_textures.get();
        NodeRenderer* nodes = w->m_nodes.get();
        w->m_pictureDiff = std::make_unique<PictureDiff>(r, [store, nodes](SDL_Texture* t) {
            return store->holds(t) || nodes->holdsPrepared(t);
        });
    }
    w->fitViewport();
    NodeRenderer* nodes = w->m_nodes.get();
    Label::setTextMeasurer(
        [nodes](const std::string& text, const std::string& font, float size, float wrap) {
            return nodes->measureText(text, font, size, wrap);
        });
    w->m_audio = std::make_unique<MixerAudio>(MixerAudio::Open::Later);
    Audio::getInstance().setBackend(std::make_unique<MixerForwarder>(*w->m_audio));
    w->m_start = SDL_GetPerformanceCounter();
    return w;
}

WindowBackend::~WindowBackend() {
    Label::setTextMeasurer(nullptr);
    Audio::getInstance().setBackend(nullptr);
    m_audio.reset();
    m_overlay.reset();
    m_pictureDiff.reset();
    m_nodes.reset();
    m_text.reset();
    m_textures.reset();
    m_video.reset();
    IMG_Quit();
    if (m_initedVideo) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

double WindowBackend::clock() const {
    return static_cast<double>(SDL_GetPerformanceCounter() - m_start) /
           static_cast<double>(SDL_GetPerformanceFrequency());
}

void WindowBackend::syncDesignSize() {
    const Size win = Director::getInstance().getWinSize();
    m_video->setDesignAspect(win);
    if (m_video->updateViewport()) {
        const SDL_Rect& v = m_video->viewport();
        m_overlay->setFrame(v.w, v.h, m_video->viewportPixelsPerUnit());
        m_invalid = true;
    }
    const SDL_Rect& vp = m_video->viewport();
    if (win.width > 0 && win.height > 0) m_nodes->setDesign(win, vp.w / win.width);
}

void WindowBackend::fitViewport() {
    m_video->updateViewport();
    const SDL_Rect& vp = m_video->viewport();
    m_overlay->setFrame(vp.w, vp.h, m_video->viewportPixelsPerUnit());
    syncDesignSize();
    m_invalid = true;
    m_whole = true;
}

void WindowBackend::toggleFullscreen() {
    m_video->setFullscreen(!m_video->isFullscreen());
    fitViewport();
}

bool WindowBackend::needsFrame() {
    if (m_video->updateViewport()) fitViewport();
    return m_invalid || sceneRevision() != m_drawnRevision || m_overlay->needsDraw(clock());
}

void WindowBackend::renderFrame() {
    // The device opens once a frame is on screen, before the next one is drawn: the window
    // shows sooner and what was asked for meanwhile (the intro music) starts a moment late.
    if (m_presented) m_audio->openDevice();
    if (m_video->updateViewport()) fitViewport();
    m_invalid = false;
    m_drawnRevision = sceneRevision();
    ++m_framesDrawn;
    drawContent(true);
}

void WindowBackend::drawContent(bool changesOnly) {
    SDL_Renderer* r = m_video->renderer();
    Director& d = Director::getInstance();
    SDL_Rect vp = m_video->viewport();
    if (!changesOnly) SDL_RenderGetViewport(r, &vp);
    SDL_RenderSetViewport(r, &vp);
    m_current ^= 1;
    DrawList& now = m_frames[m_current];
    const DrawList& before = m_frames[m_current ^ 1];
    now.begin(vp.w, vp.h);
    const Scene* outgoing = d.getOutgoingScene();
    const Scene* running = d.getRunningScene();
    if (outgoing) m_nodes->record(*outgoing, now);
    if (running) m_nodes->record(*running, now);

    // Only the parts that changed are drawn over the last picture when the renderer keeps it:
    // SDL's software renderer draws into the window's surface, which stays as it was between
    // presents. Accelerated renderers swap buffers whose content is undefined after a present
    // and blend on the graphics device, where a whole picture costs the CPU next to nothing;
    // they draw every frame whole. Dialogs draw themselves outside the list and are rare:
    // while one shows, and the frame after, the picture is whole too.
    const bool overlay = m_overlay->isShowing();
    float sx = 1, sy = 1;
    SDL_RenderGetScale(r, &sx, &sy);
    DrawList::Damage damage;
    if (changesOnly && !m_whole && m_video->isSoftware() && sx == 1 && sy == 1 && !overlay &&
        !m_overlayShown && outgoing == m_drawnOutgoing && running == m_drawnRunning)
        damage = DrawList::damage(before, now,
                                  [this](const DrawOp& was, const DrawOp& is, SDL_Rect& part) {
                                      return m_pictureDiff->changedPart(was, is, part);
                                  });
    const long long area = static_cast<long long>(vp.w) * vp.h;
    if (damage.whole) {
        // The whole output, bars included (a clear ignores the viewport), then the design area.
        SDL_RenderSetViewport(r, nullptr);
        SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
        SDL_RenderClear(r);
        SDL_RenderSetViewport(r, &vp);
        now.draw(r);
    } else {
        for (const SDL_Rect& rect : damage.rects)
            now.draw(r, &rect);
    }
    m_overlay->draw(clock());
    if (changesOnly) {
        m_whole = false;
        m_overlayShown = overlay;
        m_drawnOutgoing = outgoing;
        m_drawnRunning = running;
        m_lastDamage = {damage.whole, damage.rects.size(), damage.whole ? area : damage.pixels,
                        area};
        // What the next present must send: everything a frame drawn since the last one
        // touched.
        if (damage.whole || m_presentRects.size() + damage.rects.size() > kMaxPresentRects)
            m_presentWhole = true;
        else
            for (const SDL_Rect& rect : damage.rects)
                m_presentRects.push_back({rect.x + vp.x, rect.y + vp.y, rect.w, rect.h});
        m_damageTotals.frames += 1;
        m_damageTotals.wholeFrames += damage.whole ? 1 : 0;
        m_damageTotals.pixels += m_lastDamage.pixels;
        m_damageTotals.area += area;
    } else {
        // Drawn for something else than the window (an offscreen picture): the next frame has
        // nothing to compare with.
        m_whole = true;
    }
    m_text->endFrame();
    m_nodes->endFrame();
    // The game's own clock: a scripted run goes through screens in less real time.
    m_textures->endFrame(d.getTotalTime());
}

void WindowBackend::present() {
    SDL_Renderer* r = m_video->renderer();
    if (m_presented && !m_presentWhole && m_video->isSoftware()) {
        // Nothing drawn since the last present: the picture on screen is still right.
        if (m_presentRects.empty()) return;
        // The software renderer's present sends the whole window surface to the display;
        // only the parts drawn again need to go.
        SDL_RenderFlush(r);
        const int n = static_cast<int>(m_presentRects.size());
        if (SDL_UpdateWindowSurfaceRects(m_video->window(), m_presentRects.data(), n) == 0) {
            m_presentRects.clear();
            return;
        }
    }
    SDL_RenderPresent(r);
    m_presentWhole = false;
    m_presentRects.clear();
    m_presented = true;
}

bool WindowBackend::screenshot(const std::string& path, std::string* error) {
    syncDesignSize();
    SDL_Renderer* r = m_video->renderer();
    const int fw = m_video->frameWidth(), fh = m_video->frameHeight();
    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(r, &ow, &oh);
    if (ow == fw && oh == fh) {
        // A picture to keep is drawn whole, whatever the last frame left.
        m_whole = true;
        renderFrame();
        return saveScreenshot(r, path, error);
    }
    // A window of another size (resized, fullscreen, high-DPI): the picture is still the
    // frame's, drawn for it offscreen.
    SDL_Texture* target =
        SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, fw, fh);
    if (!target || SDL_SetRenderTarget(r, target) != 0) {
        if (target) SDL_DestroyTexture(target);
        if (error) *error = std::string("no offscreen picture: ") + SDL_GetError();
        return false;
    }
    const Size win = Director::getInstance().getWinSize();
    const SDL_Rect vp = win.width > 0 && win.height > 0
                            ? SdlVideo::fitRect(fw, fh, win.width / win.height)
                            : SDL_Rect{0, 0, fw, fh};
    if (win.width > 0) m_nodes->setDesign(win, vp.w / win.width);
    m_overlay->setFrame(vp.w, vp.h, vp.w / SdlVideo::kDesignWidth);
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
    SDL_RenderSetViewport(r, &vp);
    drawContent(false);
    SDL_Surface* s = readFrame(r, error);
    SDL_SetRenderTarget(r, nullptr);
    SDL_DestroyTexture(target);
    fitViewport();
    if (!s) return false;
    const bool ok = savePicture(s, path, error);
    SDL_FreeSurface(s);
    return ok;
}

void WindowBackend::pointer(int phase, float x, float y, bool normalized) {
    const Vec2 n = normalized ? Vec2(x, y) : m_video->windowToNormalized(x, y);
    const Size win = Director::getInstance().getWinSize();
    const Vec2 design(n.x * win.width, (1.0f - n.y) * win.height);
    const SDL_Rect& vp = m_video->viewport();
    const float px = n.x * vp.w, py = n.y * vp.h;
    m_invalid = true;
    TouchDispatcher& touches = Director::getInstance().getTouchDispatcher();
    switch (phase) {
    case kDown:
        if (m_overlay->isModal()) {
            m_overlay->pointerDown(px, py);
            m_overlayPointer = true;
            return;
        }
        if (m_touchDown) touches.touchEnded(kTouchId, design);
        touches.touchBegan(kTouchId, design);
        m_touchDown = true;
        break;
    case kMove:
        if (m_overlayPointer)
            m_overlay->pointerMove(px, py);
        else if (m_touchDown)
            touches.touchMoved(kTouchId, design);
        break;
    case kUp:
        if (m_overlayPointer) {
            m_overlayPointer = false;
            m_overlay->pointerUp(px, py);
            return;
        }
        if (m_touchDown) touches.touchEnded(kTouchId, design);
        m_touchDown = false;
        break;
    }
}

bool WindowBackend::handleEvent(const SDL_Event& e, Application* app, bool lifecycle) {
    auto background = [&] {
        if (!lifecycle || m_background) return;
        m_background = true;
        if (app) app->applicationDidEnterBackground();
    };
    auto foreground = [&] {
        if (!lifecycle || !m_background) return;
        m_background = false;
        if (app) app->applicationWillEnterForeground();
    };
    KeyDispatcher& keys = Director::getInstance().getKeyDispatcher();
    switch (e.type) {
    case SDL_QUIT:
        return false;
    case SDL_WINDOWEVENT:
        // Whatever happened to the window, the next picture is drawn whole: a new size or a
        // lost surface leaves nothing to draw the changes over.
        m_whole = true;
        switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            return false;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_MOVED:
            m_video->trackPlacement();
            fitViewport();
            break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
            m_invalid = true;
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_FOCUS_LOST:
            background();
            break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            foreground();
            break;
        default:
            break;
        }
        return true;
    case SDL_APP_WILLENTERBACKGROUND:
        background();
        return true;
    case SDL_APP_DIDENTERFOREGROUND:
        foreground();
        return true;
    case SDL_KEYDOWN:
        if (e.key.repeat) return true;
        m_invalid = true;
        // The window's own keys work whatever is on screen, a dialog included.
        if (e.key.keysym.sym == SDLK_F11 ||
            ((e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER) &&
             (e.key.keysym.mod & KMOD_ALT))) {
            toggleFullscreen();
            return true;
        }
        if (m_overlay->handleEvent(e)) return true;
        switch (e.key.keysym.sym) {
        case SDLK_ESCAPE:
        case SDLK_AC_BACK:
            keys.dispatchBackClicked();
            break;
        case SDLK_F1:
        case SDLK_MENU:
            keys.dispatchMenuClicked();
            break;
        default:
            break;
        }
        return true;
    case SDL_TEXTINPUT:
    case SDL_TEXTEDITING:
        m_invalid = true;
        m_overlay->handleEvent(e);
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) return true;
        pointer(e.type == SDL_MOUSEBUTTONDOWN ? kDown : kUp, static_cast<float>(e.button.x),
                static_cast<float>(e.button.y), false);
        return true;
    case SDL_MOUSEMOTION:
        if (e.motion.which == SDL_TOUCH_MOUSEID || !(e.motion.state & SDL_BUTTON_LMASK))
            return true;
        pointer(kMove, static_cast<float>(e.motion.x), static_cast<float>(e.motion.y), false);
        return true;
    case SDL_MOUSEWHEEL:
        if (m_overlay->isModal()) {
            m_invalid = true;
            const float clicks = e.wheel.preciseY;
            m_overlay->wheel(e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -clicks : clicks);
        }
        return true;
    case SDL_FINGERDOWN:
        // One finger plays; a second one resting on the screen is ignored.
        if (m_fingerDown) return true;
        m_fingerDown = true;
        m_finger = e.tfinger.fingerId;
        pointer(kDown, e.tfinger.x, e.tfinger.y, true);
        return true;
    case SDL_FINGERMOTION:
        if (m_fingerDown && e.tfinger.fingerId == m_finger)
            pointer(kMove, e.tfinger.x, e.tfinger.y, true);
        return true;
    case SDL_FINGERUP:
        if (m_fingerDown && e.tfinger.fingerId == m_finger) {
            m_fingerDown = false;
            pointer(kUp, e.tfinger.x, e.tfinger.y, true);
        }
        return true;
    default:
        return true;
    }
}

} // namespace platform::sdl
