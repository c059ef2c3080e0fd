// The window that plays back a run of ticks (a battle replay): space pauses, F runs fast, Esc
// stops, and the pointer never reaches the run.
#include "platform/backends/sdl/SdlWindow.h"
#include "platform/core/Director.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

using namespace platform;

namespace {

void pushKey(SDL_Keycode key) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = key;
    SDL_PushEvent(&e);
}

void pushClick() {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = 100;
    e.button.y = 100;
    SDL_PushEvent(&e);
}

class WatchTicksTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_RENDER_DRIVER", "software", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        Director::getInstance().reset();
        options.hidden = true;
        options.forceSoftware = true;
    }
    void TearDown() override { Director::getInstance().reset(); }

    sdl::WindowOptions options;
    std::ostringstream err;
    int ticks = 0, frames = 0;
    int length = 600;
};

TEST_F(WatchTicksTest, SpacePausesAndEscStops) {
    sdl::WatchedRun run;
    run.start = [](std::string*) {
        pushKey(SDLK_SPACE);
        pushClick();
        return true;
    };
    run.step = [&] { return ++ticks < length; };
    run.finished = [&] {
        // Thirty frames paused, then the viewer stops watching.
        if (++frames == 30) pushKey(SDLK_ESCAPE);
        return ticks >= length;
    };
    EXPECT_EQ(sdl::watchTicks(options, run, err), 1) << err.str();
    EXPECT_EQ(ticks, 0) << "a paused run got ticks";
    EXPECT_EQ(Director::getInstance().getTouchDispatcher().delegateCount(), 0u);
}

TEST_F(WatchTicksTest, FastRunsManyTicksAFrameToTheEnd) {
    length = 20000; // over five minutes at 1x
    sdl::WatchedRun run;
    run.start = [](std::string*) {
        pushKey(SDLK_f);
        return true;
    };
    run.step = [&] { return ++ticks < length; };
    // The loop asks twice in a row, with no tick between, only where one frame ends and the
    // next begins.
    int askedAt = -1;
    run.finished = [&] {
        if (askedAt == ticks) ++frames;
        askedAt = ticks;
        return ticks >= length;
    };
    EXPECT_EQ(sdl::watchTicks(options, run, err), 0) << err.str();
    EXPECT_EQ(ticks, length);
    // At 1x a frame runs about one tick; fast ran thousands in each.
    EXPECT_LT(frames, length / 10);
}

TEST_F(WatchTicksTest, AStartThatFailsSaysWhy) {
    sdl::WatchedRun run;
    run.start = [](std::string* error) {
        *error = "the record was played with other settings";
        return false;
    };
    run.step = [] { return false; };
    run.finished = [] { return false; };
    EXPECT_EQ(sdl::watchTicks(options, run, err), 2);
    EXPECT_NE(err.str().find("other settings"), std::string::npos);
}

} // namespace
