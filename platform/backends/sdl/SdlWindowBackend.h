#pragma once

#include "platform/backends/sdl/SdlAudio.h"
#include "platform/backends/sdl/SdlNodeRenderer.h"
#include "platform/backends/sdl/SdlOverlay.h"
#include "platform/backends/sdl/SdlText.h"
#include "platform/backends/sdl/SdlTextureStore.h"
#include "platform/backends/sdl/SdlVideo.h"
#include "platform/backends/sdl/SdlWindow.h"

#include <SDL.h>

#include <memory>
#include <string>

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
    // Asks for the next frame to be drawn whatever changed.
    void invalidate() { m_invalid = true; }
    // Frames drawn by renderFrame() so far.
    uint64_t framesDrawn() const { return m_framesDrawn; }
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
    // The scenes and dialogs into the current target and viewport.
    void drawContent();
    void pointer(int phase, float windowX, float windowY, bool normalized);

    std::unique_ptr<SdlVideo> m_video;
    std::unique_ptr<TextureStore> m_textures;
    std::unique_ptr<TextRenderer> m_text;
    std::unique_ptr<NodeRenderer> m_nodes;
    std::unique_ptr<ModalOverlay> m_overlay;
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
};

} // namespace platform::sdl
