#pragma once

#include "platform/backends/headless/ScriptCommand.h"
#include "platform/core/Geometry.h"

#include <iosfwd>
#include <string>

namespace platform {
class Application;
class TestTransport;
} // namespace platform

namespace platform::headless {

struct HeadlessOptions {
    Size framePixels{640, 960};
    // Requests wait for the script's `http reply` / `http fail` instead of going to the network.
    bool offlineHttp = false;
    // Seconds per frame of the virtual clock.
    double frameSeconds = 1.0 / 60.0;
};

// Runs the game with no window on a virtual clock, driven by scenario-script commands, and
// reports what a player would see as one JSON object per `dump`.
class HeadlessBackend {
  public:
    HeadlessBackend(Application& app, HeadlessOptions options);
    ~HeadlessBackend();
    HeadlessBackend(const HeadlessBackend&) = delete;
    HeadlessBackend& operator=(const HeadlessBackend&) = delete;

    // Reads and executes the script line by line as it arrives; dumps go to `out` (flushed
    // after each), messages to `err`. Exit status: 0 when the script (or the program) ended,
    // 2 for a line that is not understood or cannot run, naming that line.
    int run(std::istream& script, std::ostream& out, std::ostream& err);

    // One command. False, with the reason in `error`, when it cannot run now.
    bool execute(const ScriptCommand& command, std::ostream& out, std::string& error);

    // Runs that much virtual time in whole frames (rounded to the nearest frame).
    void advance(double seconds);
    // Runs frames paced by the real clock (one frame per frame interval) until no HTTP request
    // is in flight or `seconds` of real time have gone; a reply from a real server needs real
    // time. True when nothing is in flight any more.
    bool settle(double seconds);
    // The dump object of this moment (and takes the since-last-dump lists).
    std::string dump();

    bool launched() const { return m_launched; }
    double virtualTime() const { return m_time; }

  private:
    void touch(int phase, Vec2 at);

    Application& m_app;
    HeadlessOptions m_options;
    TestTransport* m_offline = nullptr; // owned by the HTTP client when set
    bool m_launched = false;
    bool m_touchDown = false;
    long long m_frames = 0;
    double m_time = 0;
};

} // namespace platform::headless
