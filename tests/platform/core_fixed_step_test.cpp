// Whole ticks of the rules: real time becomes 1/60 s ticks whatever the frame rate, and every
// interval the battle times runs an exact whole number of ticks, the same each time it repeats.
#include "core_EngineFixture.h"

#include "platform/actions/MoveTo.h"
#include "platform/core/FixedStep.h"
#include "platform/core/Node.h"

#include <cmath>
#include <limits>
#include <vector>

using namespace platform;
using enginetest::EngineTest;

namespace {

TEST(FixedStepTest, RealTimeBecomesWholeTicks) {
    struct Case {
        const char* what;
        double frame;
        int frames;
        int ticks;
    } cases[] = {
        {"60 Hz: a tick a frame", 1.0 / 60, 600, 600},
        {"120 Hz: a tick every other frame", 1.0 / 120, 600, 300},
        {"144 Hz", 1.0 / 144, 1440, 600},
        {"30 Hz: two ticks a frame", 1.0 / 30, 300, 600},
        {"a measured 60 Hz a hair short of the tick", 1.0 / 60 - 1e-7, 600, 600},
        {"100 Hz", 0.01, 1000, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FixedStep step;
        int ticks = 0;
        for (int i = 0; i < c.frames; ++i)
            ticks += step.take(c.frame);
        EXPECT_EQ(ticks, c.ticks);
        EXPECT_EQ(step.dropped(), 0);
    }
}

TEST(FixedStepTest, ALongStallCatchesUpAQuarterSecondAndDropsTheRest) {
    FixedStep step;
    EXPECT_EQ(step.take(1.0), FixedStep::kMaxTicksPerCall);
    EXPECT_NEAR(step.dropped(), 0.75, 1e-9);
    EXPECT_EQ(step.take(1.0 / 60), 1) << "after a stall the pace is back to normal";
    // Not a time at all: no tick.
    EXPECT_EQ(step.take(-1), 0);
    EXPECT_EQ(step.take(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(step.take(0), 0);
}

class TickTimingTest : public EngineTest {};

// The battle's intervals as it schedules them (single precision), and the tick each one lands
// on at 60 ticks a second: the clock, the exchange, the cascade steps, the result delays, the
// ready phases, the hints, the helpers' idle and stay. Each repeats without drift.
TEST_F(TickTimingTest, EveryBattleIntervalIsAWholeNumberOfTicks) {
    struct Case {
        const char* what;
        float interval;
        int ticks;
    } cases[] = {
        {"the round's clock", 1.0f, 60},
        {"the exchange", 0.1f, 6},
        {"a cascade step (3 x 0.2)", 0.6f, 36},
        {"a swap's step", 0.2f, 12},
        {"two steps", 0.4f, 24},
        {"the win and loss delay", 1.5f, 90},
        {"the last round's loss", 2.0f, 120},
        {"the first ready phase", 1.8f, 108},
        {"the later ready phases", 3.0f, 180},
        {"the first hint", 4.0f, 240},
        {"a figure's idle", 0.8f, 48},
        // 0.083 s is not a whole number of ticks: it fires at the 5th (0.0833 s), every time.
        {"the helper's timer", 0.083f, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RefPtr<Node> node = Node::create();
        scene->addChild(node);
        std::vector<int> fired;
        int tick = 0;
        node->schedule(
            "t", [&](float) { fired.push_back(tick); }, c.interval);
        const int repeats = 50;
        for (int i = 0; i < repeats * c.ticks; ++i) {
            ++tick;
            director().mainLoop(FixedStep::kTickSeconds);
        }
        ASSERT_EQ(fired.size(), static_cast<size_t>(repeats));
        for (int k = 0; k < repeats; ++k)
            ASSERT_EQ(fired[k], (k + 1) * c.ticks) << "firing " << k;
        node->removeFromParent();
    }
}

// Actions that gate the board (a tile with a running action cannot be slid onto) end on the
// tick their duration names too.
TEST_F(TickTimingTest, ActionsEndOnTheTickOfTheirDuration) {
    struct Case {
        const char* what;
        float seconds;
        int ticks;
    } cases[] = {
        {"a swap's move", 0.2f, 12},
        {"a refill's fall", 0.4f, 24},
        {"a figure's entrance", 0.8f, 48},
        {"the exchange's strike", 1.5f, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RefPtr<Node> node = Node::create();
        scene->addChild(node);
        node->runAction(MoveTo::create(c.seconds, {100, 100}));
        int tick = 0;
        while (node->numberOfRunningActions() > 0 && tick < 1000) {
            ++tick;
            director().mainLoop(FixedStep::kTickSeconds);
        }
        EXPECT_EQ(tick, c.ticks);
        EXPECT_EQ(node->getPositionX(), 100);
        node->removeFromParent();
    }
}

} // namespace
