#pragma once

#include "platform/backends/web/WebRenderer.h"
#include "platform/core/FixedStep.h"
#include "platform/core/Geometry.h"

#include <cstdint>
#include <string>

namespace platform {
class Application;
}

namespace platform::web {

// The browser backend: the page's loader calls the exported pb_web_* functions (one frame per
// requestAnimationFrame, pointer, key, visibility and dialog events) and this class applies
// them to the engine, draws through WebRenderer and mirrors the open alert and the busy
// indicator into the page's HTML dialog.
class WebBackend {
  public:
    static WebBackend& instance();

    // Installs the label measurer, the audio backend and the fetch transport, then launches.
    bool start(Application& app, Size framePixels);
    // One frame after dt seconds of real time: runs the whole ticks now due (FixedStep), then
    // draws when something changed or `force`, unless skipDrawing.
    // True when it drew.
    bool frame(double dt, bool force, bool skipDrawing = false);
    void resize(Size framePixels);
    // phase: 0 down, 1 move, 2 up, 3 cancel; x and y as fractions of the canvas (y down).
    void pointer(int phase, float x, float y);
    // 0: back, 1: menu.
    void key(int which);
    void lifecycle(bool hidden);
    void answerAlert(int id, int index, const std::string& text);

    // The running scene (as the headless dump writes nodes), the store, the open alerts and
    // the busy flag, and the effects played since the last dump, as one JSON object.
    std::string dump();

    WebRenderer& renderer() { return m_renderer; }

  private:
    // Whether this frame would look different from the last one drawn (the engine's scene
    // revision moved); the page asks for a frame itself when an image has been decoded.
    bool sceneChanged() const;
    void syncDesign();
    void syncDialogs();

    Application* m_app = nullptr;
    WebRenderer m_renderer;
    Size m_frame{640, 960};
    bool m_touchDown = false;
    bool m_hidden = false;
    uint64_t m_drawnRevision = ~uint64_t{0};
    int m_shownAlert = 0;
    bool m_busyShown = false;
    FixedStep m_step;
};

} // namespace platform::web
