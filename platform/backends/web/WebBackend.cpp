#include "platform/backends/web/WebBackend.h"

#include "platform/backends/headless/JsonWriter.h"
#include "platform/backends/headless/SceneDump.h"
#include "platform/backends/web/WebFetchTransport.h"
#include "platform/backends/web/WebImports.h"
#include "platform/core/Application.h"
#include "platform/core/Director.h"
#include "platform/core/Label.h"
#include "platform/core/Revision.h"
#include "platform/core/Scene.h"
#include "platform/services/Alerts.h"
#include "platform/services/Audio.h"
#include "platform/services/HttpClient.h"
#include "platform/services/SaveStore.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <memory>

namespace platform::web {

namespace {

constexpr int kTouchId = 0;

enum AudioOp {
    kPreloadMusic = 1,
    kPlayMusic,
    kStopMusic,
    kPauseMusic,
    kResumeMusic,
    kMusicVolume,
    kPreloadEffect,
    kPlayEffect,
    kEffectsVolume
};

// WebAudio in the page; it starts on the first touch, as browsers require, and calls made
// before play from then on (the music that should be playing is started then).
class PageAudio : public AudioBackend {
  public:
    void preloadMusic(const std::string& p) override { op(kPreloadMusic, p); }
    void playMusic(const std::string& p, bool loop) override { op(kPlayMusic, p, loop ? 1 : 0); }
    void stopMusic() override { op(kStopMusic); }
    void pauseMusic() override { op(kPauseMusic); }
    void resumeMusic() override { op(kResumeMusic); }
    void setMusicVolume(float v) override { op(kMusicVolume, {}, v); }
    void preloadEffect(const std::string& p) override { op(kPreloadEffect, p); }
    void playEffect(const std::string& p) override { op(kPlayEffect, p); }
    void setEffectsVolume(float v) override { op(kEffectsVolume, {}, v); }

  private:
    static void op(int code, const std::string& path = {}, float value = 0) {
        pb_audio(code, path.data(), path.size(), value);
    }
};

std::string alertJson(const Alert& a) {
    rapidjson::StringBuffer out;
    rapidjson::Writer<rapidjson::StringBuffer> w(out);
    w.StartObject();
    w.Key("title");
    w.String(a.title.data(), static_cast<rapidjson::SizeType>(a.title.size()));
    w.Key("message");
    w.String(a.message.data(), static_cast<rapidjson::SizeType>(a.message.size()));
    w.Key("buttons");
    w.StartArray();
    for (const std::string& b : a.buttons)
        w.String(b.data(), static_cast<rapidjson::SizeType>(b.size()));
    w.EndArray();
    w.Key("field");
    w.String(a.field == AlertField::None    ? "none"
             : a.field == AlertField::Plain ? "plain"
                                            : "masked");
    w.Key("text");
    w.String(a.fieldText.data(), static_cast<rapidjson::SizeType>(a.fieldText.size()));
    w.EndObject();
    return std::string(out.GetString(), out.GetSize());
}

} // namespace

WebBackend& WebBackend::instance() {
    static WebBackend backend;
    return backend;
}

bool WebBackend::start(Application& app, Size framePixels) {
    m_app = &app;
    m_frame = framePixels;
    WebRenderer* r = &m_renderer;
    Label::setTextMeasurer([r](const std::string& text, const std::string& font, float size,
                               float wrap) { return r->measureText(text, font, size, wrap); });
    Audio::getInstance().setBackend(std::make_unique<PageAudio>());
    HttpClient::getInstance().setTransport(std::make_unique<WebFetchTransport>());
    Director& d = Director::getInstance();
    d.setFrameSize(framePixels);
    // The measurer needs the design scale before the first label is made.
    const Size design = Director::designSizeForFrame(framePixels);
    m_renderer.setDesign(
        design, std::min(framePixels.width / design.width, framePixels.height / design.height));
    if (!app.applicationDidFinishLaunching()) return false;
    syncDesign();
    return true;
}

void WebBackend::syncDesign() {
    const Size win = Director::getInstance().getWinSize();
    if (win.width > 0 && win.height > 0)
        m_renderer.setDesign(win, std::min(m_frame.width / win.width, m_frame.height / win.height));
}

void WebBackend::resize(Size framePixels) {
    if (framePixels.width <= 0 || framePixels.height <= 0) return;
    m_frame = framePixels;
    Director::getInstance().setFrameSize(framePixels);
    syncDesign();
}

bool WebBackend::sceneChanged() const {
    return sceneRevision() != m_drawnRevision;
}

bool WebBackend::frame(double dt, bool force, bool skipDrawing) {
    Director& d = Director::getInstance();
    if (!m_app || d.isEnded()) return false;
    // The rules advance in whole ticks of 1/60 s (see FixedStep); a page at 120 Hz runs a
    // tick every other frame, a throttled tab a few per frame.
    const int ticks = d.isAnimating() ? m_step.take(dt) : 0;
    if (!d.isAnimating()) m_step.reset();
    for (int i = 0; i < ticks && d.isAnimating() && !d.isEnded(); ++i)
        d.mainLoop(FixedStep::kTickSeconds);
    syncDialogs();
    if (skipDrawing || (!force && !sceneChanged())) return false;
    syncDesign();
    m_drawnRevision = sceneRevision();
    m_renderer.begin();
    if (Scene* outgoing = d.getOutgoingScene()) m_renderer.draw(*outgoing);
    if (Scene* running = d.getRunningScene()) m_renderer.draw(*running);
    m_renderer.finish();
    return true;
}

void WebBackend::syncDialogs() {
    Alerts& alerts = Alerts::getInstance();
    const auto& open = alerts.openAlerts();
    const int top = open.empty() ? 0 : open.back().id;
    if (top != m_shownAlert) {
        m_shownAlert = top;
        if (top) {
            const std::string json = alertJson(open.back().alert);
            pb_alert_show(top, json.data(), json.size());
        } else {
            pb_alert_hide();
        }
    }
    if (alerts.isBusyShown() != m_busyShown) {
        m_busyShown = alerts.isBusyShown();
        pb_busy(m_busyShown ? 1 : 0);
    }
}

void WebBackend::pointer(int phase, float x, float y) {
    Director& d = Director::getInstance();
    const Size win = d.getWinSize();
    // Through the renderer's own scale: the design area is drawn from the canvas's top-left
    // corner, and a canvas a pixel off the area's shape must not shift touches from it.
    const float ppu = m_renderer.pixelsPerUnit();
    if (!(ppu > 0)) return;
    const Vec2 at(x * m_frame.width / ppu, win.height - y * m_frame.height / ppu);
    TouchDispatcher& touches = d.getTouchDispatcher();
    // The dialog is modal: the page keeps pointers from the canvas while it is open, and a
    // touch that was down when it opened ends here.
    if (!Alerts::getInstance().openAlerts().empty() && phase == 0) return;
    switch (phase) {
    case 0:
        if (m_touchDown) touches.touchEnded(kTouchId, at);
        touches.touchBegan(kTouchId, at);
        m_touchDown = true;
        break;
    case 1:
        if (m_touchDown) touches.touchMoved(kTouchId, at);
        break;
    case 2:
        if (m_touchDown) touches.touchEnded(kTouchId, at);
        m_touchDown = false;
        break;
    default:
        if (m_touchDown) touches.touchCancelled(kTouchId, at);
        m_touchDown = false;
        break;
    }
}

void WebBackend::key(int which) {
    KeyDispatcher& keys = Director::getInstance().getKeyDispatcher();
    if (!Alerts::getInstance().openAlerts().empty()) return;
    if (which == 0)
        keys.dispatchBackClicked();
    else
        keys.dispatchMenuClicked();
}

void WebBackend::lifecycle(bool hidden) {
    if (!m_app || hidden == m_hidden) return;
    m_hidden = hidden;
    if (hidden)
        m_app->applicationDidEnterBackground();
    else
        m_app->applicationWillEnterForeground();
}

void WebBackend::answerAlert(int id, int index, const std::string& text) {
    Alerts& alerts = Alerts::getInstance();
    if (alerts.openAlerts().empty() || alerts.openAlerts().back().id != id) return;
    m_shownAlert = 0; // the next frame shows whatever is on top now
    (void)alerts.answer(index, text);
    syncDialogs();
}

std::string WebBackend::dump() {
    using headless::JsonWriter;
    JsonWriter w;
    Director& d = Director::getInstance();
    w.beginObject();
    w.key("frames").value(static_cast<int64_t>(d.getFrameCount()));
    w.key("win").beginArray().value(d.getWinSize().width).value(d.getWinSize().height).endArray();
    w.key("scene");
    if (Scene* scene = d.getRunningScene())
        headless::writeNode(w, *scene, d.getTransitionOffset());
    else
        w.null();
    w.key("transition").value(d.isInTransition());
    w.key("store").beginObject();
    for (const SaveStore::Entry& e : SaveStore::getInstance().entries()) {
        w.key(e.key).beginObject();
        w.key("kind").value(e.kind == SaveStore::Kind::String    ? "string"
                            : e.kind == SaveStore::Kind::Integer ? "int"
                                                                 : "bool");
        w.key("value").value(headless::storeTextForDump(e.key, e.text));
        w.endObject();
    }
    w.endObject();
    w.key("alerts").beginArray();
    for (const Alerts::OpenAlert& open : Alerts::getInstance().openAlerts()) {
        w.beginObject();
        w.key("id").value(open.id);
        w.key("title").value(open.alert.title);
        w.key("message").value(open.alert.message);
        w.key("buttons").beginArray();
        for (const std::string& b : open.alert.buttons)
            w.value(b);
        w.endArray();
        w.endObject();
    }
    w.endArray();
    w.key("busy").value(Alerts::getInstance().isBusyShown());
    w.key("pending").value(static_cast<int64_t>(HttpClient::getInstance().pendingCount()));
    w.key("music").value(Audio::getInstance().music().file);
    w.key("sounds").beginArray();
    for (const std::string& e : Audio::getInstance().takePlayedEffects())
        w.value(e);
    w.endArray();
    w.endObject();
    return w.take();
}

} // namespace platform::web

// --- what the page calls ---

extern "C" {

// draw: 1 draws the frame, 0 draws it when something changed, -1 runs it without drawing
// (the tests' fast-forward). Returns 1 when it drew, 0 when not, 2 once the game has ended
// (the player quit): a page cannot close itself, so the loader offers to start again.
__attribute__((export_name("pb_web_frame"))) int pb_web_frame(double dt, int draw) {
    if (platform::Director::getInstance().isEnded()) return 2;
    return platform::web::WebBackend::instance().frame(dt, draw > 0, draw < 0) ? 1 : 0;
}

__attribute__((export_name("pb_web_resize"))) void pb_web_resize(double w, double h) {
    platform::web::WebBackend::instance().resize({static_cast<float>(w), static_cast<float>(h)});
}

// The design area's height (its width is 320), fixed at launch: the page keeps the canvas in
// its shape through resizes and rotations.
__attribute__((export_name("pb_web_design_height"))) double pb_web_design_height() {
    return platform::Director::getInstance().getWinSize().height;
}

__attribute__((export_name("pb_web_pointer"))) void pb_web_pointer(int phase, double x, double y) {
    platform::web::WebBackend::instance().pointer(phase, static_cast<float>(x),
                                                  static_cast<float>(y));
}

__attribute__((export_name("pb_web_key"))) void pb_web_key(int which) {
    platform::web::WebBackend::instance().key(which);
}

__attribute__((export_name("pb_web_lifecycle"))) void pb_web_lifecycle(int hidden) {
    platform::web::WebBackend::instance().lifecycle(hidden != 0);
}

// The scene, store and dialogs as one JSON text, handed over through pb_emit (the browser
// tests find buttons by their images and window positions in it).
__attribute__((export_name("pb_web_dump"))) void pb_web_dump() {
    const std::string json = platform::web::WebBackend::instance().dump();
    pb_emit(json.data(), json.size());
}

// The field's text waits in the loader (textLength bytes) for pb_take.
__attribute__((export_name("pb_web_alert_answer"))) void pb_web_alert_answer(int id, int index,
                                                                             int textLength) {
    std::string text = platform::web::takeString(textLength).value_or(std::string());
    platform::web::WebBackend::instance().answerAlert(id, index, text);
}
}
