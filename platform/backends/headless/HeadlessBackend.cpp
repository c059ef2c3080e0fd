/*
 * Drives the game from script commands and reports its state as JSON. Control runs from run, which
 * reads and parses one line at a time, through execute, which acts on the director, dispatchers
 * and service singletons, to advance, touch or dump. Frames run only inside advance, which settle
 * calls once per real frame interval, so a command's effects that need a frame show up only after
 * a later advance or settle. The frame count, the touch flag and the launch flag carry over from
 * one command to the next.
 */
#include "platform/backends/headless/HeadlessBackend.h"

#include "platform/backends/headless/JsonWriter.h"
#include "platform/backends/headless/SceneDump.h"
#include "platform/core/Application.h"
#include "platform/core/Director.h"
#include "platform/core/Scene.h"
#include "platform/services/Alerts.h"
#include "platform/services/AssetMisses.h"
#include "platform/services/Audio.h"
#include "platform/services/HttpClient.h"
#include "platform/services/Log.h"
#include "platform/services/SaveStore.h"
#include "platform/services/TestTransport.h"

#include <chrono>
#include <cmath>
#include <istream>
#include <ostream>
#include <thread>

namespace platform::headless {

namespace {

enum TouchPhase { kDown, kMove, kUp };
constexpr int kTouchId = 0;
} // namespace

// Sets the frame size and interval before the app is launched; the launch itself waits for its own
// command, so a script can fill the save store first.
HeadlessBackend::HeadlessBackend(Application& app, HeadlessOptions options)
    : m_app(app), m_options(options) {
    Director& director = Director::getInstance();
    director.setFrameSize(m_options.framePixels);
    director.setAnimationInterval(m_options.frameSeconds);
    if (m_options.offlineHttp) {
        auto transport = std::make_unique<TestTransport>();
        // The raw pointer has to be taken before the move on the next line hands ownership to the
        // HTTP client. It stays usable only as long as the client keeps this transport.
        m_offline = transport.get();
        HttpClient::getInstance().setTransport(std::move(transport));
    }
}

HeadlessBackend::~HeadlessBackend() = default;

void HeadlessBackend::advance(double seconds) {
    Director& director = Director::getInstance();
    // With 60 frames a second, 0.25 s gives 15 frames, while 0.008 s is 0.48 of a frame and rounds
    // to none.
    long frames = std::lround(seconds / m_options.frameSeconds);
    // The end is tested before each frame, so a game that ends halfway through stops the virtual
    // clock there.
    for (long i = 0; i < frames && !director.isEnded(); ++i) {
        // Virtual time passes while the frame loop is stopped (the app is in the
        // background), but no frame runs.
        if (director.isAnimating()) director.mainLoop(m_options.frameSeconds);
        // The time is derived from this count rather than summed up, so rounding errors do not
        // pile up over a long script: 90 frames at 60 a second give 90 / 60 = 1.5.
        ++m_frames;
        // Whole frames divided by the frame rate, so "advance 1.5" reads back as 1.5 exactly.
        m_time = static_cast<double>(m_frames) / std::round(1.0 / m_options.frameSeconds);
    }
}

// Runs one virtual frame per turn and then sleeps until that frame's real time is over, so the
// game's clock and the server's keep roughly in step.
bool HeadlessBackend::settle(double seconds) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const auto limit = std::chrono::duration<double>(seconds);
    // The clock's time points count in their own ticks, so the fractional seconds must be cast
    // before they can be added to one.
    const auto frame = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(m_options.frameSeconds));
    Clock::time_point next = start;
    HttpClient& http = HttpClient::getInstance();
    Director& director = Director::getInstance();
    while (http.pendingCount() > 0 && !director.isEnded()) {
        // The limit is tested before the frame runs: with 0 seconds and a request pending this
        // returns false without running a frame.
        if (Clock::now() - start >= limit) return false;
        // A reply is delivered at the start of the frame after it arrived.
        advance(m_options.frameSeconds);
        // Each deadline is counted from the previous one, not from now. After a slow frame the
        // next deadline may already be past; the sleep then returns at once and the loop catches
        // up.
        next += frame;
        std::this_thread::sleep_until(next);
    }
    // The count is read again because the loop also stops when the game ends, possibly with
    // requests still pending.
    return http.pendingCount() == 0;
}

// Passes one finger's events on and keeps them in order: the dispatcher gets a move or an end only
// while m_touchDown is set, so a stray move or up is dropped.
void HeadlessBackend::touch(int phase, Vec2 at) {
    TouchDispatcher& touches = Director::getInstance().getTouchDispatcher();
    switch (phase) {
    case kDown:
        // An open alert is modal, as in the window: a touch that starts under it never reaches
        // the screen (answer it with `alert`). One that started before it opened runs on.
        if (!Alerts::getInstance().openAlerts().empty()) {
            logLine(LogLevel::Debug, "headless: a touch under an open alert goes nowhere");
            // Returns without changing m_touchDown. The up that follows a blocked down is
            // therefore dropped too, unless an earlier touch is still held, which it then ends.
            return;
        }
        // A second finger is not part of the game: a new `down` first lifts the old one.
        if (m_touchDown) touches.touchEnded(kTouchId, at);
        touches.touchBegan(kTouchId, at);
        m_touchDown = true;
        break;
    case kMove:
        if (m_touchDown) touches.touchMoved(kTouchId, at);
        break;
    case kUp:
        if (m_touchDown) touches.touchEnded(kTouchId, at);
        m_touchDown = false;
        break;
    }
}

// Runs one command against the current state. A false return makes run stop the script with status
// 2, so conditions that a script may well meet, such as a settle that times out, return true.
bool HeadlessBackend::execute(const ScriptCommand& c, std::ostream& out, std::string& error) {
    using K = ScriptCommand::Kind;
    Director& director = Director::getInstance();
    switch (c.kind) {
    case K::StoreSet: {
        SaveStore& store = SaveStore::getInstance();
        // The value arrives as text and the kind picks the setter. For a bool only the exact text
        // "true" stores true.
        if (c.valueKind == ScriptCommand::ValueKind::String)
            store.setStringForKey(c.key, c.text);
        else if (c.valueKind == ScriptCommand::ValueKind::Int)
            store.setIntegerForKey(c.key, std::stoi(c.text));
        else
            store.setBoolForKey(c.key, c.text == "true");
        // Flushed after each set, so a failed write is reported on the script line that caused it.
        if (!store.flush()) {
            error = "the save store could not be written";
            return false;
        }
        return true;
    }
    case K::Launch:
        if (m_launched) {
            error = "launch runs once";
            return false;
        }
        // Set before the call, so a launch that fails still counts and a second one is refused.
        m_launched = true;
        if (!m_app.applicationDidFinishLaunching()) {
            error = "the game did not launch";
            return false;
        }
        return true;
    case K::Advance:
        advance(c.seconds);
        return true;
    case K::Settle:
        // Still waiting when the time is up is no error: the dump tells what has arrived.
        (void)settle(c.seconds);
        return true;
    case K::Tap:
        // No frame runs between the two touches. Under an open alert the down is dropped, and the
        // up matters only to a touch held from before.
        touch(kDown, {c.x, c.y});
        touch(kUp, {c.x, c.y});
        return true;
    case K::Down:
        touch(kDown, {c.x, c.y});
        return true;
    case K::Move:
        touch(kMove, {c.x, c.y});
        return true;
    case K::Up:
        touch(kUp, {c.x, c.y});
        return true;
    case K::KeyBack:
        director.getKeyDispatcher().dispatchBackClicked();
        return true;
    case K::KeyMenu:
        director.getKeyDispatcher().dispatchMenuClicked();
        return true;
    case K::Background:
        m_app.applicationDidEnterBackground();
        return true;
    case K::Foreground:
        m_app.applicationWillEnterForeground();
        return true;
    case K::Alert: {
        Alerts& alerts = Alerts::getInstance();
        if (alerts.openAlerts().empty()) {
            error = "no alert is open";
            return false;
        }
        const Alert& top = alerts.openAlerts().back().alert;
        // With two buttons, 0 and 1 pass and 2 is refused. An alert without buttons still takes 0,
        // since otherwise the script would have no way to answer it.
        if (c.index < 0 || (c.index >= static_cast<int>(top.buttons.size()) &&
                            !(top.buttons.empty() && c.index == 0))) {
            error = "the open alert has no button " + std::to_string(c.index);
            return false;
        }
        alerts.answer(c.index, c.text);
        return true;
    }
    case K::Dump:
        out << dump() << '\n';
        out.flush();
        return true;
    case K::HttpReply:
    case K::HttpFail: {
        // m_offline is set only by the constructor, when offlineHttp is on, so null here means
        // there is no transport to take scripted replies.
        if (!m_offline) {
            error = "http reply/fail need --offline (requests go to the network)";
            return false;
        }
        bool answered = c.kind == K::HttpReply ? m_offline->respond(c.index, c.text)
                                               : m_offline->fail("connection failed");
        if (!answered) {
            error = "no request is waiting for a reply";
            return false;
        }
        // The worker-free transport completes at once; the game sees it at the next frame.
        return true;
    }
    // Refused rather than skipped, so a script that counts on a picture stops at this line.
    case K::Screenshot:
        error = "screenshot needs the window backend";
        return false;
    }
    // Every case above returns, so this is reached only by a kind that has no case.
    error = "unhandled command";
    return false;
}

int HeadlessBackend::run(std::istream& script, std::ostream& out, std::ostream& err) {
    std::string line;
    int lineNumber = 0;
    while (std::getline(script, line)) {
        ++lineNumber;
        ScriptParseResult parsed = parseScriptLine(line);
        if (!parsed.ok()) {
            err << "script line " << lineNumber << ": " << parsed.error << ": " << line << '\n';
            return 2;
        }
        // A line may parse without error and hold no command. It is passed over, but it has been
        // counted, so later messages still give the right line number.
        if (!parsed.command) continue;
        std::string error;
        if (!execute(*parsed.command, out, error)) {
            err << "script line " << lineNumber << ": " << error << ": " << line << '\n';
            return 2;
        }
        // Tested after each command: once the game has ended, the rest of the script is left
        // unread, and that counts as success.
        if (Director::getInstance().isEnded()) {
            err << "the game ended at script line " << lineNumber << '\n';
            return 0;
        }
    }
    return 0;
}

namespace {

const char* kindName(SaveStore::Kind k) {
    switch (k) {
    case SaveStore::Kind::String:
        return "string";
    case SaveStore::Kind::Integer:
        return "int";
    case SaveStore::Kind::Bool:
        return "bool";
    }
    return "string";
}

} // namespace

// Builds the whole object in a fixed key order. The log, sounds and requests come from take calls,
// so dumping changes state and a second dump right away does not repeat them.
std::string HeadlessBackend::dump() {
    Director& director = Director::getInstance();
    JsonWriter w;
    w.beginObject();
    w.key("time").value(m_time);

    // The cast names one overload of value outright; an integer type without an overload of its
    // own would make the call ambiguous.
    w.key("sceneNumber").value(static_cast<int64_t>(director.getScenesStarted()));
    w.key("scene");
    // During a transition the offset shifts the world coordinates of the running scene, while the
    // outgoing scene below is written unshifted.
    if (Scene* scene = director.getRunningScene())
        writeNode(w, *scene, director.getTransitionOffset());
    else
        w.null();
    if (director.isInTransition()) {
        w.key("outgoingScene");
        writeNode(w, *director.getOutgoingScene(), {0, 0});
    }

    w.key("store").beginObject();
    for (const SaveStore::Entry& e : SaveStore::getInstance().entries()) {
        w.key(e.key).beginObject();
        w.key("kind").value(kindName(e.kind));
        w.key("value");
        // The JSON type follows the stored kind, so the text "1", the number 1 and true stay
        // distinct in the dump.
        switch (e.kind) {
        case SaveStore::Kind::String:
            w.value(storeTextForDump(e.key, e.text));
            break;
        case SaveStore::Kind::Integer:
            w.value(e.intValue);
            break;
        case SaveStore::Kind::Bool:
            w.value(e.boolValue);
            break;
        }
        w.endObject();
    }
    w.endObject();

    Alerts& alerts = Alerts::getInstance();
    w.key("alerts").beginArray();
    for (const Alerts::OpenAlert& open : alerts.openAlerts()) {
        const Alert& a = open.alert;
        w.beginObject();
        w.key("title").value(a.title);
        w.key("message").value(a.message);
        w.key("buttons").beginArray();
        for (const std::string& b : a.buttons)
            w.value(b);
        w.endArray();
        w.key("field");
        // The key is written in either case: null tells that the alert has no text field, an
        // object that it has one.
        if (a.field == AlertField::None) {
            w.null();
        } else {
            w.beginObject();
            w.key("kind").value(a.field == AlertField::Masked ? "masked" : "plain");
            // A masked field's text is a password: it never leaves the alert.
            if (a.field == AlertField::Plain) w.key("text").value(a.fieldText);
            w.endObject();
        }
        w.endObject();
    }
    w.endArray();
    w.key("busy").value(alerts.isBusyShown());

    w.key("log").beginArray();
    for (const std::string& l : LogCapture::take())
        w.value(l);
    w.endArray();

    Audio& audio = Audio::getInstance();
    w.key("sounds").beginArray();
    for (const std::string& s : audio.takePlayedEffects())
        w.value(s);
    w.endArray();

    w.key("requests").beginArray();
    for (const HttpClient::SentRequest& r : HttpClient::getInstance().takeSentRequests()) {
        w.beginObject();
        // Any method other than GET is reported as POST.
        w.key("method").value(r.method == HttpMethod::GET ? "GET" : "POST");
        w.key("url").value(r.url);
        w.endObject();
    }
    w.endArray();

    w.key("music").beginObject();
    const Audio::MusicState& music = audio.music();
    w.key("file").value(music.file);
    w.key("playing").value(music.playing);
    w.key("paused").value(music.paused);
    w.key("volume").value(music.volume);
    w.endObject();
    w.key("effectsVolume").value(audio.getEffectsVolume());

    w.key("misses").beginArray();
    for (const AssetMiss& m : AssetMisses::all()) {
        w.beginObject();
        w.key("kind").value(m.kind);
        w.key("name").value(m.name);
        w.endObject();
    }
    w.endArray();
    w.endObject();
    return w.take();
}

} // namespace platform::headless
