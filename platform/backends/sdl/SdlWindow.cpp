#include "platform/backends/sdl/SdlWindow.h"

#include "platform/backends/headless/HeadlessBackend.h"
#include "platform/backends/headless/ScriptCommand.h"
#include "platform/backends/sdl/SdlWindowBackend.h"
#include "platform/core/Application.h"
#include "platform/core/Director.h"
#include "platform/services/Log.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>

namespace platform::sdl {

namespace {

constexpr double kScriptFrame = 1.0 / 60.0;
// A frame that took longer than this (a debugger stop, a suspended laptop) counts as this
// long, so that timers do not fire a burst of catch-up work.
constexpr double kMaxFrameTime = 0.25;

double now() {
    return static_cast<double>(SDL_GetPerformanceCounter()) /
           static_cast<double>(SDL_GetPerformanceFrequency());
}

void waitUntil(double t) {
    const double left = t - now();
    if (left > 0.0005) SDL_Delay(static_cast<Uint32>(left * 1000));
}

// Interactive play until the game ends or the window is closed.
void playInteractively(WindowBackend& w, Application& app) {
    Director& d = Director::getInstance();
    double last = now();
    bool open = true;
    while (open && !d.isEnded()) {
        const double frameStart = now();
        SDL_Event e;
        while (SDL_PollEvent(&e))
            if (!w.handleEvent(e, &app, true)) open = false;
        if (!open || d.isEnded()) break;
        const double t = now();
        const double dt = std::min(t - last, kMaxFrameTime);
        last = t;
        if (d.isAnimating()) d.mainLoop(dt);
        w.syncDesignSize();
        w.renderFrame();
        w.present();
        if (!d.isAnimating()) {
            // In the background: nothing moves, so wait for the next event instead of spinning.
            SDL_WaitEventTimeout(nullptr, 100);
            last = now();
            continue;
        }
        const double interval =
            d.getAnimationInterval() > 0 ? d.getAnimationInterval() : kScriptFrame;
        waitUntil(frameStart + interval);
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
    return open;
}

} // namespace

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

int runWindow(Application& app, const WindowOptions& options, std::istream* script,
              std::ostream& out, std::ostream& err) {
    std::string error;
    std::unique_ptr<WindowBackend> w = WindowBackend::create(options, &error);
    if (!w) {
        err << "cannot open a window: " << error << '\n';
        return 1;
    }
    {
        // Which driver and renderer a run got (a real window, or the offscreen fallback) is
        // the first thing to know when a picture looks wrong.
        const char* driver = SDL_GetCurrentVideoDriver();
        err << "window: video driver " << (driver ? driver : "?") << ", renderer "
            << w->video().rendererName() << ", " << w->video().frameWidth() << "x"
            << w->video().frameHeight() << '\n';
    }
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
        d.setFrameSize(frame);
        if (!app.applicationDidFinishLaunching()) {
            err << "the game did not launch\n";
            return 1;
        }
        playInteractively(*w, app);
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
        if (!parsed.command) continue;
        const headless::ScriptCommand& c = *parsed.command;
        using K = headless::ScriptCommand::Kind;
        std::string failure;
        if (c.kind == K::Advance) {
            const long frames = std::lround(c.seconds / kScriptFrame);
            double next = now();
            for (long i = 0; i < frames && open && !d.isEnded(); ++i) {
                driver.advance(kScriptFrame);
                if (options.realtimeScript) {
                    open = pumpScriptEvents();
                    show();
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
        open = open && pumpScriptEvents();
        show();
        if (d.isEnded()) {
            err << "the game ended at script line " << lineNumber << '\n';
            break;
        }
    }
    if (const int rc = finalShot(); rc != 0) return rc;
    if (options.keepOpenAfterScript && open && !d.isEnded()) playInteractively(*w, app);
    return 0;
}

} // namespace platform::sdl
