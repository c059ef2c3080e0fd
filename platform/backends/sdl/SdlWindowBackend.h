#pragma once

#include "platform/backends/sdl/SdlAudio.h"
#include "platform/backends/sdl/SdlDrawList.h"
#include "platform/backends/sdl/SdlNodeRenderer.h"
#include "platform/backends/sdl/SdlOverlay.h"
#include "platform/backends/sdl/SdlPictureDiff.h"
#include "platform/backends/sdl/SdlText.h"
#include "platform/backends/sdl/SdlTextureStore.h"
#include "platform/backends/sdl/SdlVideo.h"
#include "platform/backends/sdl/SdlWindow.h"

#include <SDL.h>

#include <memory>
#include <string>
#include <vector>

namespace platform {
class Scene;
} // namespace platform

namespace platform::sdl {

// Everything a window needs, wired to the engine: the video, the drawing of the director's
// scenes and the dialogs, the label measurer, the mixer as the audio backend, and the mapping
// of SDL's events to touches, keys and lifecycle events. runWindow() drives one; tests and
// benchmarks drive it frame by frame.
class WindowBackend {
  public:
    // Null with *error set when no window can be opened (also not offscreen).
    static std::unique_ptr<WindowBackend> create(const WindowOptions& options, std::string* error);
    ~WindowBackend();
    WindowBackend(const WindowBackend&) = delete;
    WindowBackend& operator=(const WindowBackend&) = delete;

    // Follows the director's design size (the app sets it at launch).
    void syncDesignSize();
    // Draws the director's scenes (the outgoing one under the incoming one during a
    // transition) and the dialogs into the viewport, without presenting.
    void renderFrame();
    void present();
    // Whether the picture would differ from the one last drawn: the scene changed, a dialog
    // changed or animates, the window was resized or exposed, or input arrived.
    bool needsFrame();
    // Asks for the next frame to be drawn, and drawn whole, whatever changed.
    void invalidate() {
        m_invalid = true;
        m_whole = true;
    }
    // Frames drawn by renderFrame() so far.
    uint64_t framesDrawn() const { return m_framesDrawn; }
    // How much of the picture the last renderFrame() drew again, and the same summed over
    // every frame so far. A frame is drawn whole, or only where it differs from the last one.
    struct Damage {
        bool whole = true;
        size_t rects = 0;
        long long pixels = 0; // drawn again
        long long area = 0;   // of the design area
    };
    const Damage& lastDamage() const { return m_lastDamage; }
    struct DamageTotals {
        uint64_t frames = 0, wholeFrames = 0;
        long long pixels = 0, area = 0;
    };
    const DamageTotals& damageTotals() const { return m_damageTotals; }
    // Draws and writes the frame as a PNG.
    [[nodiscard]] bool screenshot(const std::string& path, std::string* error);

    // Maps one SDL event. Returns false for a request to close the window. `app` receives
    // the lifecycle events; `lifecycle` false ignores window focus (a script drives them).
    bool handleEvent(const SDL_Event& event, Application* app, bool lifecycle);
    // Whether the app is in the background because of a window event.
    bool isInBackground() const { return m_background; }

    SdlVideo& video() { return *m_video; }
    NodeRenderer& nodes() { return *m_nodes; }
    ModalOverlay& overlay() { return *m_overlay; }
    TextRenderer& text() { return *m_text; }
    TextureStore& textures() { return *m_textures; }
    // Whether the mixer opened an audio device. It opens when the frame after the first
    // presented one is drawn; calls made before are kept and take effect then.
    bool isAudible() const { return m_audio->isAudible(); }
    MixerAudio& mixer() { return *m_audio; }
    // Seconds since the backend was created (turns the busy indicator).
    double clock() const;

    // Desktop fullscreen on or off (F11, Alt+Enter).
    void toggleFullscreen();

  private:
    WindowBackend() = default;
    // Follows the window's output size: viewport, design scale, dialog layout.
    void fitViewport();
    // The scenes and dialogs: with `changesOnly`, into the window's viewport over the last
    // frame, where they differ from it when the renderer keeps the picture; otherwise whole
    // into the current target and viewport.
    void drawContent(bool changesOnly);
    void pointer(int phase, float windowX, float windowY, bool normalized);

    std::unique_ptr<SdlVideo> m_video;
    std::unique_ptr<TextureStore> m_textures;
    std::unique_ptr<TextRenderer> m_text;
    std::unique_ptr<NodeRenderer> m_nodes;
    std::unique_ptr<ModalOverlay> m_overlay;
    std::unique_ptr<PictureDiff> m_pictureDiff;
    std::unique_ptr<MixerAudio> m_audio;
    bool m_background = false;
    bool m_presented = false;      // a frame is on screen
    bool m_touchDown = false;      // the scene has a touch in progress
    bool m_overlayPointer = false; // the dialog has the pointer
    SDL_FingerID m_finger = 0;
    bool m_fingerDown = false;
    Uint64 m_start = 0;
    bool m_initedVideo = false;
    bool m_invalid = true;
    uint64_t m_drawnRevision = 0;
    uint64_t m_framesDrawn = 0;
    // The calls of the last two frames (the one drawn last is m_frames[m_current]).
    DrawList m_frames[2];
    int m_current = 0;
    bool m_whole = true; // the next frame cannot build on the last one
    bool m_overlayShown = false;
    const Scene* m_drawnOutgoing = nullptr;
    const Scene* m_drawnRunning = nullptr;
    Damage m_lastDamage;
    // What frames drawn since the last present touched (output pixels), or all of it.
    std::vector<SDL_Rect> m_presentRects;
    bool m_presentWhole = true;
    static constexpr size_t kMaxPresentRects = 32;
    DamageTotals m_damageTotals;
};

} // namespace platform::sdl
