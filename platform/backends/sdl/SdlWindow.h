#pragma once

#include <iosfwd>
#include <string>

namespace platform {
class Application;
}

namespace platform::sdl {

// How the game's window runs. Without a script the player plays in real time; with one, the
// scenario script drives the game on the same fixed 1/60 s frames as the headless driver and
// the window shows what happens.
struct WindowOptions {
    int frameWidth = 640;
    int frameHeight = 960;
    // Scenario script: a file, "-" for standard input, empty for interactive play.
    std::string script;
    // Written after the script has run (or when the interactive window closes).
    std::string screenshot;
    // Requests wait for the script's `http reply` / `http fail` (see the headless driver).
    bool offlineHttp = false;
    // Skip the accelerated renderer.
    bool forceSoftware = false;
    // No window on the desktop (tests); SDL's offscreen driver is used when there is no
    // display at all.
    bool hidden = false;
    // Scripted frames are presented one by one at 60 a second, so a person can watch the
    // run; otherwise the window is redrawn only after each `advance` and for screenshots.
    bool realtimeScript = false;
    // After the script, the window stays open for play until it is closed.
    bool keepOpenAfterScript = false;
};

// Opens the window, launches the app (or lets the script do so) and runs until the game ends
// or the window is closed. Dumps go to standard output, messages to standard error. Exit
// status: 0 done, 1 no window could be opened, 2 a script line that is not understood or
// cannot run, 3 the screenshot could not be written.
int runWindow(Application& app, const WindowOptions& options);
// The same with the script and outputs given as streams (tests).
int runWindow(Application& app, const WindowOptions& options, std::istream* script,
              std::ostream& out, std::ostream& err);

} // namespace platform::sdl
