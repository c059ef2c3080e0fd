#pragma once

#include "platform/backends/sdl/WindowPlacement.h"

#include <functional>
#include <iosfwd>
#include <optional>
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
    // The player may resize the window; the first one is shrunk to fit the display.
    bool resizable = false;
    bool fitToDisplay = false;
    // Where the window was last time; see loadPlacement().
    std::optional<WindowPlacement> placement;
    // A file that keeps the window's size, position and fullscreen state from one run to the
    // next (written when the window closes); empty: nothing is kept.
    std::string placementFile;
    // The window's title; when titleFor is set it is asked again now and then (the player may
    // change the language).
    std::string title;
    std::function<std::string()> titleFor;
    // A picture for the window's icon: an image file and the part of it to use (all of it
    // when the rectangle is empty).
    std::string iconFile;
    int iconX = 0, iconY = 0, iconW = 0, iconH = 0;
};

class WindowBackend;
// Sets the window's title from options.titleFor when it differs.
void updateTitle(WindowBackend& window, const WindowOptions& options);
// Sets the window's icon from options.iconFile; false (logged) when there is none.
bool setIcon(WindowBackend& window, const WindowOptions& options);

// The remembered placement in `path`, or nothing when the file is missing or not valid.
std::optional<WindowPlacement> loadPlacement(const std::string& path);
// Writes it (atomically); false when the file cannot be written.
bool savePlacement(const std::string& path, const WindowPlacement& placement);

// Opens the window, launches the app (or lets the script do so) and runs until the game ends
// or the window is closed. Dumps go to standard output, messages to standard error. Exit
// status: 0 done, 1 no window could be opened, 2 a script line that is not understood or
// cannot run, 3 the screenshot could not be written.
int runWindow(Application& app, const WindowOptions& options);
// A run of whole ticks for a person to watch (a battle replay): `start` puts it on screen once
// the window is open, `step` runs one tick and says whether there is more, `finished` tells
// that there is not.
struct WatchedRun {
    std::function<bool(std::string* error)> start;
    std::function<bool()> step;
    std::function<bool()> finished;
    bool fast = false; // start fast
};
// Opens the window and runs it: at 1x on the real clock (whole 1/60 s ticks), fast (as many
// ticks as a frame has room for) or paused; space pauses, F toggles fast, Esc or closing the
// window stops. Pointer, keys and focus never reach the run. The window closes a moment after
// the run has finished. Status: 0 finished, 1 stopped before, 2 no window or start failed.
int watchTicks(const WindowOptions& options, const WatchedRun& run, std::ostream& err);

// The same with the script and outputs given as streams (tests).
int runWindow(Application& app, const WindowOptions& options, std::istream* script,
              std::ostream& out, std::ostream& err);

} // namespace platform::sdl
