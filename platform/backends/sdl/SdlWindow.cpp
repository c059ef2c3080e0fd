/*
 * Runs the game in a window in three ways: played live, driven by a script, or as a WatchedRun
 * whose ticks are shown. runWindow picks the script source, opens the WindowBackend, then either
 * enters playInteractively or feeds script lines one by one to the headless driver and shows the
 * result. watchTicks opens its own window and needs no Application. Live play and watching turn
 * the time measured by now() into whole ticks through a FixedStep, while a script advances by
 * fixed frames whatever the clock says. The window placement is read before the window opens and
 * written back while it still exists.
 */
#include "platform/backends/sdl/SdlWindow.h"

#include "platform/backends/headless/HeadlessBackend.h"
#include "platform/backends/headless/ScriptCommand.h"
#include "platform/backends/sdl/SdlWindowBackend.h"
#include "platform/core/Application.h"
#include "platform/core/Director.h"
#include "platform/core/FixedStep.h"
#include "platform/services/Files.h"
#include "platform/services/Log.h"

#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

namespace platform::sdl {

namespace {

constexpr double kScriptFrame = FixedStep::kTickSeconds;

// Seconds since an arbitrary start, so only the difference of two calls means anything.
double now() {
    return static_cast<double>(SDL_GetPerformanceCounter()) /
           static_cast<double>(SDL_GetPerformanceFrequency());
}

void waitUntil(double t) {
    // The check also keeps a deadline already past from becoming a negative number, which cast to
    // Uint32 would ask for an enormous delay. The cast drops part milliseconds: 16.7 ms left
    // sleeps for 16.
    const double left = t - now();
    if (left > 0.0005) SDL_Delay(static_cast<Uint32>(left * 1000));
}

// Waits for input until `t` at the latest (input ends the wait at once).
void waitForEventsUntil(double t) {
    const double left = t - now();
    // With a null event pointer SDL leaves the event in the queue, so the caller's next
    // SDL_PollEvent loop still receives it.
    if (left > 0.0005) SDL_WaitEventTimeout(nullptr, static_cast<int>(left * 1000));
}

// How often the title is asked again (the language may change on the settings screen).
constexpr double kTitleCheckSeconds = 0.5;

} // namespace

// Without a callback, or when it answers with an empty string, the window keeps the title it has.
// The comparison avoids a call to the window system on each check.
void updateTitle(WindowBackend& w, const WindowOptions& options) {
    if (!options.titleFor) return;
    const std::string title = options.titleFor();
    if (!title.empty() && title != SDL_GetWindowTitle(w.video().window()))
        SDL_SetWindowTitle(w.video().window(), title.c_str());
}

bool setIcon(WindowBackend& w, const WindowOptions& options) {
    if (options.iconFile.empty()) return false;
    SDL_Surface* image = IMG_Load(options.iconFile.c_str());
    if (!image) {
        log(LogLevel::Warning, "window: no icon (%s: %s)", options.iconFile.c_str(),
            IMG_GetError());
        return false;
    }
    // A part without a positive width and height means the whole image.
    SDL_Rect part{options.iconX, options.iconY, options.iconW, options.iconH};
    if (part.w <= 0 || part.h <= 0) part = {0, 0, image->w, image->h};
    SDL_Surface* icon =
        SDL_CreateRGBSurfaceWithFormat(0, part.w, part.h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (icon) {
        // Blending is turned off so that the blit copies the alpha values as they are; blended
        // onto the empty target, half-transparent edges would come out changed.
        SDL_SetSurfaceBlendMode(image, SDL_BLENDMODE_NONE);
        SDL_BlitSurface(image, &part, icon, nullptr);
        SDL_SetWindowIcon(w.video().window(), icon);
        // SDL keeps its own copy of the icon, so both surfaces are freed here. The pointer is only
        // compared with null afterwards, never followed.
        SDL_FreeSurface(icon);
    }
    SDL_FreeSurface(image);
    return icon != nullptr;
}

namespace {

// Interactive play until the game ends or the window is closed. A frame is drawn only when
// the picture would change (the scene, a dialog, the window, input); otherwise the loop only
// runs the game's timers and waits for input or the next frame's time.
void playInteractively(WindowBackend& w, Application& app, const WindowOptions& options) {
    Director& d = Director::getInstance();
    double last = now();
    // The rules run in whole ticks of 1/60 s whatever the display's rate; the picture is
    // drawn once per pass, after the ticks that were due.
    FixedStep step;
    double titleChecked = 0;
    bool open = true;
    bool firstShown = false;
    w.invalidate();
    while (open && !d.isEnded()) {
        const double frameStart = now();
        SDL_Event e;
        while (SDL_PollEvent(&e))
            if (!w.handleEvent(e, &app, true)) open = false;
        if (!open || d.isEnded()) break;
        // Taken after the events, so time spent handling them counts towards the ticks of this
        // pass.
        const double t = now();
        const int ticks = step.take(t - last);
        last = t;
        // The conditions are tested before each tick because a tick can end the game or stop the
        // animation; the ticks left over are then dropped.
        for (int i = 0; i < ticks && d.isAnimating() && !d.isEnded(); ++i)
            d.mainLoop(FixedStep::kTickSeconds);
        if (d.isEnded()) break;
        w.syncDesignSize();
        if (w.needsFrame()) {
            w.renderFrame();
            w.present();
            if (!firstShown) {
                firstShown = true;
                // The start-up benchmark times the process up to this line.
                if (const char* want = std::getenv("PB_REPORT_FIRST_FRAME"); want && *want == '1')
                    std::fputs("window: first frame presented\n", stderr), std::fflush(stderr);
            }
            // Sits inside the drawing branch, so the title is asked again only after a frame was
            // presented, and at most twice a second.
            if (t - titleChecked >= kTitleCheckSeconds) {
                titleChecked = t;
                updateTitle(w, options);
            }
        }
        if (!d.isAnimating()) {
            // In the background: nothing moves, so wait for the next event instead of spinning.
            SDL_WaitEventTimeout(nullptr, 100);
            // Both the time mark and the step's remainder start afresh; otherwise the time spent
            // idle would come back as a burst of ticks on the first pass after resuming.
            last = now();
            step.reset();
            continue;
        }
        const double interval =
            d.getAnimationInterval() > 0 ? d.getAnimationInterval() : kScriptFrame;
        // Measured from the start of the pass, so the work done in it is part of the interval: 5
        // ms of ticks and drawing in a 16 ms interval leaves 11 ms to wait.
        waitForEventsUntil(frameStart + interval);
    }
}

// Keeps the window responsive while a script runs; the player's input is not part of the
// script, so only a close request counts.
bool pumpScriptEvents() {
    SDL_Event e;
    bool open = true;
    while (SDL_PollEvent(&e))
        if (e.type == SDL_QUIT ||
            (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE))
            open = false;
    // The queue is drained even after a close request, so input that came during the script is not
    // left over for playInteractively.
    return open;
}

} // namespace

std::optional<WindowPlacement> loadPlacement(const std::string& path) {
    const std::optional<std::string> text = Files::readWhole(path, 4096);
    if (!text) return std::nullopt;
    std::istringstream in(*text);
    WindowPlacement p;
    // One bit for each required key: x 1, y 2, width 4, height 8.
    int seen = 0;
    std::string key;
    long value = 0;
    // Reading stops at the end or at the first pair whose value is not a number. Unknown keys are
    // skipped, and a repeated key takes its last value.
    while (in >> key >> value) {
        // Bounds the value before it is narrowed to int; one number out of range rejects the whole
        // file, even under an unknown key.
        if (value < -100000 || value > 100000) return std::nullopt;
        const int v = static_cast<int>(value);
        if (key == "x")
            p.x = v, seen |= 1;
        else if (key == "y")
            p.y = v, seen |= 2;
        else if (key == "width")
            p.width = v, seen |= 4;
        else if (key == "height")
            p.height = v, seen |= 8;
        else if (key == "fullscreen")
            p.fullscreen = v != 0;
    }
    // All four bits make 15; a file without a height reaches only 1 + 2 + 4 = 7 and is refused. A
    // missing "fullscreen" is accepted and leaves the default.
    if (seen != 15 || p.width <= 0 || p.height <= 0) return std::nullopt;
    return p;
}

// Writes the key and value pairs that loadPlacement reads; a key renamed here must be renamed
// there too.
bool savePlacement(const std::string& path, const WindowPlacement& p) {
    std::ostringstream out;
    out << "x " << p.x << "\ny " << p.y << "\nwidth " << p.width << "\nheight " << p.height
        << "\nfullscreen " << (p.fullscreen ? 1 : 0) << "\n";
    return Files::getInstance().writeAtomic(path, out.str());
}

// Returns 0 when the run finished, 1 when the window was closed before that, and 2 when the window
// or the run could not start.
int watchTicks(const WindowOptions& options, const WatchedRun& run, std::ostream& err) {
    std::string error;
    std::unique_ptr<WindowBackend> w = WindowBackend::create(options, &error);
    if (!w) {
        err << "cannot open a window: " << error << '\n';
        return 2;
    }
    Director& d = Director::getInstance();
    // Set before run.start, so the run already finds the window's frame size in the Director.
    d.setFrameSize({static_cast<float>(w->video().frameWidth()),
                    static_cast<float>(w->video().frameHeight())});
    if (!run.start(&error)) {
        err << error << '\n';
        return 2;
    }
    // The ticks the run gets do not depend on the pace: only how many of them a frame runs.
    FixedStep step;
    bool paused = false, fast = run.fast, closed = false;
    double last = now(), doneAt = -1;
    w->invalidate();
    while (!closed) {
        const double frameStart = now();
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (e.type == SDL_QUIT) closed = true;
            if (e.type == SDL_WINDOWEVENT) {
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) closed = true;
                (void)w->handleEvent(e, nullptr, false);
            }
            // Key repeats are ignored, or holding space or f down would flip the mode back and
            // forth.
            if (e.type == SDL_KEYDOWN && !e.key.repeat) {
                switch (e.key.keysym.sym) {
                case SDLK_SPACE:
                    paused = !paused;
                    break;
                case SDLK_f:
                    fast = !fast;
                    break;
                case SDLK_ESCAPE:
                    closed = true;
                    break;
                default:
                    break;
                }
            }
        }
        if (closed) break;
        // Taken even while paused, with the result then set to 0, so that paused time does not
        // pile up and run off at once on resuming.
        int ticks = step.take(frameStart - last);
        last = frameStart;
        if (paused) ticks = 0;
        if (fast && !paused) {
            // Steps for about 12 ms of a 16.7 ms frame, leaving the rest for drawing and events.
            // The clock is read before each step, so one long step can overrun the budget.
            while (!run.finished() && now() - frameStart < 0.012)
                run.step();
        } else {
            for (int i = 0; i < ticks && !run.finished(); ++i)
                run.step();
        }
        // Noted once, on the first pass that sees the run finished; -1 means not yet.
        if (run.finished() && doneAt < 0) doneAt = frameStart;
        w->syncDesignSize();
        w->renderFrame();
        w->present();
        // The end stays on screen a moment before the window closes.
        if (doneAt >= 0 && frameStart - doneAt >= (fast ? 0.3 : 2.0)) break;
        waitUntil(frameStart + FixedStep::kTickSeconds);
    }
    return run.finished() ? 0 : 1;
}

// No script name means interactive play, passed on as a null stream, and "-" reads standard input.
// An unreadable file returns 2 before any window opens.
int runWindow(Application& app, const WindowOptions& options) {
    if (options.script.empty()) return runWindow(app, options, nullptr, std::cout, std::cerr);
    if (options.script == "-") return runWindow(app, options, &std::cin, std::cout, std::cerr);
    std::ifstream file(options.script);
    if (!file) {
        std::cerr << "cannot read the script " << options.script << '\n';
        return 2;
    }
    return runWindow(app, options, &file, std::cout, std::cerr);
}

// Returns 0 on success, 1 when the window or the game does not start, 2 for a script line that
// fails to parse or run, and 3 for a failed screenshot.
int runWindow(Application& app, const WindowOptions& options, std::istream* script,
              std::ostream& out, std::ostream& err) {
    std::string error;
    WindowOptions opened = options;
    // A placement given by the caller wins over the remembered one.
    if (!opened.placementFile.empty() && !opened.placement)
        opened.placement = loadPlacement(opened.placementFile);
    if (opened.titleFor) {
        const std::string title = opened.titleFor();
        if (!title.empty()) opened.title = title;
    }
    std::unique_ptr<WindowBackend> w = WindowBackend::create(opened, &error);
    if (!w) {
        err << "cannot open a window: " << error << '\n';
        return 1;
    }
    {
        // Which driver and renderer a run got (a real window, or the offscreen fallback) is
        // the first thing to know when a picture looks wrong.
        const char* driver = SDL_GetCurrentVideoDriver();
        int ww = 0, wh = 0;
        SDL_GetWindowSize(w->video().window(), &ww, &wh);
        err << "window: video driver " << (driver ? driver : "?") << ", renderer "
            << w->video().rendererName() << ", " << w->video().frameWidth() << "x"
            << w->video().frameHeight();
        if (ww != w->video().frameWidth() || wh != w->video().frameHeight())
            err << " in a " << ww << "x" << wh << " window";
        err << '\n';
    }
    (void)setIcon(*w, options);
    // Kept however the run ends (the window closed, the game ended).
    struct KeepPlacement {
        // Declared after the window's owner and so destroyed before it, on every return below: the
        // destructor can still ask the window for its placement. Moving it above the owner would
        // break that.
        WindowBackend& w;
        const std::string& file;
        ~KeepPlacement() {
            if (!file.empty()) (void)savePlacement(file, w.video().placement());
        }
    } keep{*w, options.placementFile};
    Director& d = Director::getInstance();
    const Size frame(static_cast<float>(w->video().frameWidth()),
                     static_cast<float>(w->video().frameHeight()));
    auto finalShot = [&]() -> int {
        if (options.screenshot.empty()) return 0;
        std::string e;
        if (!w->screenshot(options.screenshot, &e)) {
            err << "screenshot: " << e << '\n';
            return 3;
        }
        w->present();
        return 0;
    };

    if (!script) {
        // The frame size comes before the launch, so that the game finds it when it builds its
        // first scene. The script path makes neither call here and hands the app and the frame
        // size to the headless driver.
        d.setFrameSize(frame);
        if (!app.applicationDidFinishLaunching()) {
            err << "the game did not launch\n";
            return 1;
        }
        playInteractively(*w, app, options);
        return finalShot();
    }

    // The script runs on the headless driver's fixed frames; the window shows them.
    headless::HeadlessOptions ho;
    ho.framePixels = frame;
    ho.offlineHttp = options.offlineHttp;
    ho.frameSeconds = kScriptFrame;
    headless::HeadlessBackend driver(app, ho);
    LogCapture::setToStderr(true);
    LogCapture::setCapturing(true);

    auto show = [&] {
        w->syncDesignSize();
        w->renderFrame();
        w->present();
    };
    std::string line;
    int lineNumber = 0;
    bool open = true;
    while (open && std::getline(*script, line)) {
        ++lineNumber;
        headless::ScriptParseResult parsed = headless::parseScriptLine(line);
        if (!parsed.ok()) {
            err << "script line " << lineNumber << ": " << parsed.error << ": " << line << '\n';
            return 2;
        }
        // A line that parses but holds no command is skipped; it still counts in the line numbers
        // reported.
        if (!parsed.command) continue;
        const headless::ScriptCommand& c = *parsed.command;
        using K = headless::ScriptCommand::Kind;
        std::string failure;
        if (c.kind == K::Advance) {
            // Rounded to whole frames for each command separately: 1 second gives 60 frames, 0.02
            // s is 1.2 frames and gives 1, and 0.005 s gives none. Truncating could lose a frame
            // when the division lands just under a whole number.
            const long frames = std::lround(c.seconds / kScriptFrame);
            double next = now();
            for (long i = 0; i < frames && open && !d.isEnded(); ++i) {
                driver.advance(kScriptFrame);
                if (options.realtimeScript) {
                    open = pumpScriptEvents();
                    show();
                    // The deadline moves on by one frame from the previous deadline, not from the
                    // present time, so a late frame shortens the next wait and the script keeps
                    // pace overall.
                    next += kScriptFrame;
                    waitUntil(next);
                }
            }
        } else if (c.kind == K::Screenshot) {
            if (!w->screenshot(c.text, &failure)) {
                err << "script line " << lineNumber << ": screenshot: " << failure << '\n';
                return 3;
            }
        } else if (!driver.execute(c, out, failure)) {
            err << "script line " << lineNumber << ": " << failure << ": " << line << '\n';
            return 2;
        }
        // The test of the old value comes first, so a close request seen during an advance is not
        // overwritten by a later pump that finds none.
        open = open && pumpScriptEvents();
        show();
        if (d.isEnded()) {
            err << "the game ended at script line " << lineNumber << '\n';
            break;
        }
    }
    // Taken before any live play, so the picture shows the state in which the script ended.
    if (const int rc = finalShot(); rc != 0) return rc;
    if (options.keepOpenAfterScript && open && !d.isEnded()) {
        // How many pictures the real-time part drew: a still screen should draw next to none.
        const uint64_t before = w->framesDrawn();
        // Kept as a copy, to be subtracted from the totals after play; the frames the script drew
        // are left out this way.
        const WindowBackend::DamageTotals drawnBefore = w->damageTotals();
        const double started = now();
        playInteractively(*w, app, options);
        // And how much of the picture they drew again: a frame draws only what changed.
        const WindowBackend::DamageTotals& drawn = w->damageTotals();
        const long long area = drawn.area - drawnBefore.area;
        // For instance, 50,000 pixels drawn out of an area of 1,000,000 gives 5.0 %. Play that
        // drew nothing has area 0 and reports 0 instead of dividing by it.
        const double share =
            area > 0 ? 100.0 * static_cast<double>(drawn.pixels - drawnBefore.pixels) / area : 0;
        char line[160];
        std::snprintf(line, sizeof line,
                      "window: %llu frames drawn in %.1f s of play, %llu of them whole, %.1f %% "
                      "of their pixels drawn again\n",
                      static_cast<unsigned long long>(w->framesDrawn() - before), now() - started,
                      static_cast<unsigned long long>(drawn.wholeFrames - drawnBefore.wholeFrames),
                      share);
        err << line << std::flush;
    }
    return 0;
}

} // namespace platform::sdl
