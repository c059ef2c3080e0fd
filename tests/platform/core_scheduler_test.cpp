/*
 * Drives the engine's scheduler through whole frames and checks in which frames timers fire. Each
 * test schedules callbacks on nodes, steps the director with run(), then compares the recorded
 * frame numbers or call counts with the expected ones. The expected numbers rest on 60 frames to
 * the second, so 0.1 s is 6 frames. The later tests change the scene tree, the scene or the
 * director's state from inside or between callbacks, to pin down when a timer waits, goes on or
 * disappears.
 */
#include "core_EngineFixture.h"

#include "platform/core/Layer.h"
#include "platform/core/Node.h"

#include <string>
#include <vector>

using namespace platform;
using enginetest::CountedScene;
using enginetest::EngineTest;

namespace {

// Gives each test a node already attached to the fixture's scene, since timers advance only on
// nodes in the running scene. firedAt and frame are shared by run() and recorder(): the first
// moves the frame number on, the second notes it.
class SchedulerTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        node = Node::create();
        scene->addChild(node);
    }
    void TearDown() override {
        // Some tests have already let go of the node; resetting the empty pointer again does
        // nothing.
        node.reset();
        EngineTest::TearDown();
    }
    // Frame numbers (1-based) in which the recorded timer fired.
    std::vector<int> firedAt;
    int frame = 0;
    void run(int n) {
        for (int i = 0; i < n; ++i) {
            // Counted before the loop runs, so a callback fired in the very first frame records 1,
            // not 0.
            ++frame;
            director().mainLoop(enginetest::kFrame);
        }
    }
    // The callback holds a plain pointer to the fixture and reads frame when it fires, not when it
    // is made. It ignores the elapsed time passed to it.
    TimerCallback recorder() {
        return [this](float) { firedAt.push_back(frame); };
    }
    RefPtr<Node> node;
};

TEST_F(SchedulerTest, TimersFireWhenTheirIntervalHasAccumulated) {
    // An interval of 0 means every frame. With a delay of 0.5 s and an interval of 0.1 s the first
    // firing is at frame 30, when the delay ends, and not at 36; after that come 36 and 42.
    struct Case {
        const char* what;
        float interval;
        unsigned repeat;
        float delay;
        int frames;
        std::vector<int> expected;
    } cases[] = {
        {"every frame", 0, kRepeatForever, 0, 3, {1, 2, 3}},
        {"every 0.1 s is every 6th frame", 0.1f, kRepeatForever, 0, 19, {6, 12, 18}},
        {"one second", 1.0f, kRepeatForever, 0, 121, {60, 120}},
        {"a repeat count is the firings after the first", 0.1f, 1, 0, 60, {6, 12}},
        {"a delay comes before the first firing", 0.1f, kRepeatForever, 0.5f, 42, {30, 36, 42}},
        // Longer frames than the interval still fire once a frame, and the excess is dropped.
        {"at most once a frame", 0.001f, kRepeatForever, 0, 2, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        firedAt.clear();
        // Every case counts its frames from 1 again, so the expected lists don't depend on the
        // cases before them.
        frame = 0;
        node->schedule("t", recorder(), c.interval, c.repeat, c.delay);
        run(c.frames);
        EXPECT_EQ(firedAt, c.expected);
        // Endless timers would otherwise stay on the node after their case. For the case with a
        // repeat count the timer has already run out by now, so the call must also cope with a
        // finished key.
        node->unschedule("t");
    }
}

TEST_F(SchedulerTest, ScheduleOnceFiresOnceAfterItsDelay) {
    node->scheduleOnce("once", recorder(), 0.2f);
    // 0.2 s is 12 frames. Running 30 leaves room for a second firing at 24, which would show up in
    // the list.
    run(30);
    EXPECT_EQ(firedAt, std::vector<int>{12});
    EXPECT_FALSE(node->isScheduled("once"));
}

TEST_F(SchedulerTest, CancellingByNameStopsOnlyThatTimer) {
    int other = 0;
    node->schedule("a", recorder(), 0);
    node->schedule(
        "b", [&](float) { ++other; }, 0);
    run(2);
    node->unschedule("a");
    EXPECT_FALSE(node->isScheduled("a"));
    EXPECT_TRUE(node->isScheduled("b"));
    run(2);
    EXPECT_EQ(firedAt, (std::vector<int>{1, 2}));
    // Two calls before the other timer was cancelled and two after it: the count has no gap.
    EXPECT_EQ(other, 4);
}

TEST_F(SchedulerTest, SchedulingAKeyAgainRestartsIt) {
    node->scheduleOnce("k", recorder(), 0.1f);
    run(3);
    // Replaces the pending timer and drops the 3 frames it had counted. The new one needs 6 of its
    // own, so it fires at 3 + 6 = 9; had the old one survived, there would be a firing at 6 too.
    node->scheduleOnce("k", recorder(), 0.1f);
    run(10);
    EXPECT_EQ(firedAt, std::vector<int>{9});
}

TEST_F(SchedulerTest, ATimerMayCancelOrRescheduleItselfInsideItsCallback) {
    int calls = 0;
    // The timer is removed while the scheduler is in the middle of calling it. Its interval of 0
    // would give 3 calls in 3 frames if the removal didn't hold.
    node->schedule(
        "self",
        [&](float) {
            ++calls;
            node->unschedule("self");
        },
        0);
    run(3);
    EXPECT_EQ(calls, 1);

    // Rescheduling from inside: the new timer starts counting with the next frame.
    node->scheduleOnce(
        "again",
        [&](float) {
            firedAt.push_back(frame);
            if (firedAt.size() < 3) node->scheduleOnce("again", recorder(), 0.05f);
        },
        0.05f);
    // The count stands at 3 from the run above and 0.05 s is 3 frames, so the first firing is at 6
    // and the rescheduled one at 9. The second callback only records, which ends the chain.
    run(20);
    EXPECT_EQ(firedAt, (std::vector<int>{6, 9}));
}

TEST_F(SchedulerTest, TimersAddedDuringAFrameStartWithTheNextFrame) {
    node->scheduleOnce(
        "outer", [&](float) { node->schedule("inner", recorder(), 0); }, 0);
    // The outer timer fires in frame 1 and adds the inner one, which would fire every frame. The
    // missing 1 in the list shows that it was not called in the frame that added it.
    run(3);
    EXPECT_EQ(firedAt, (std::vector<int>{2, 3}));
}

TEST_F(SchedulerTest, TimersFireInTheOrderTheyWereScheduled) {
    std::string order;
    node->schedule(
        "z", [&](float) { order += 'z'; }, 0);
    node->schedule(
        "a", [&](float) { order += 'a'; }, 0);
    auto other = Node::create();
    scene->addChild(other);
    other->schedule(
        "m", [&](float) { order += 'm'; }, 0);
    run(2);
    // The order is neither by key, as z comes before a, nor changed from one frame to the next. It
    // holds across nodes as well.
    EXPECT_EQ(order, "zamzam");
}

TEST_F(SchedulerTest, PausedNodesKeepTheirTimersWaitingAndChildrenGoOn) {
    auto child = Node::create();
    node->addChild(child);
    int childCalls = 0;
    node->schedule("t", recorder(), 0.1f);
    child->schedule(
        "c", [&](float) { ++childCalls; }, 0);
    run(3);
    node->pauseSchedulerAndActions();
    run(30);
    EXPECT_TRUE(firedAt.empty());
    // 3 frames before the pause and 30 during it: pausing a node does not reach down to its
    // children.
    EXPECT_EQ(childCalls, 33);
    node->resumeSchedulerAndActions();
    // Three frames were counted before the pause: three more complete the interval.
    run(3);
    EXPECT_EQ(firedAt, std::vector<int>{36});
}

TEST_F(SchedulerTest, NodesOutsideTheRunningSceneDoNotAdvance) {
    // Scheduling is allowed on a node without a parent; the timer is kept and waits until the node
    // joins the running scene.
    auto loose = Node::create();
    int calls = 0;
    loose->schedule(
        "t", [&](float) { ++calls; }, 0);
    run(5);
    EXPECT_EQ(calls, 0);
    scene->addChild(loose);
    run(2);
    EXPECT_EQ(calls, 2);
    loose->removeFromParent(false); // kept timers, but no longer running
    run(2);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(loose->isScheduled("t"));
}

TEST_F(SchedulerTest, ACallbackThatRemovesItsOwnNodeDoesNotCrash) {
    int calls = 0;
    int sibling = 0;
    // The callback needs the plain pointer because the fixture's node is emptied before the first
    // frame, and a reference to it would find nothing there.
    Node* raw = node.get();
    node->schedule(
        "bye",
        [&, raw](float) {
            ++calls;
            raw->removeFromParent();
            // The node is still alive until the callback returns.
            EXPECT_EQ(raw->getParent(), nullptr);
        },
        0);
    auto other = Node::create();
    scene->addChild(other);
    other->schedule(
        "s", [&](float) { ++sibling; }, 0);
    node.reset(); // the scene held the only other reference
    run(3);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(sibling, 3);
    // Only the sibling's timer is left; the removed node took its own with it.
    EXPECT_EQ(director().getScheduler().timerCount(), 1u);
}

TEST_F(SchedulerTest, ACallbackThatDestroysOtherNodesWithTimersDoesNotCrash) {
    auto victim = Node::create();
    scene->addChild(victim);
    int victimCalls = 0;
    node->schedule(
        "killer",
        [&](float) {
            scene->removeChild(victim.get());
            // With the scene's reference gone as well, this destroys the node inside the callback.
            // The killer was scheduled first, so the victim's timer was still due in this same
            // frame and must be skipped.
            victim.reset();
        },
        0);
    victim->schedule(
        "v", [&](float) { ++victimCalls; }, 0);
    run(3);
    EXPECT_EQ(victimCalls, 0);
}

TEST_F(SchedulerTest, ACallbackThatReplacesTheSceneRunsOnAScreenThatStillExists) {
    bool sceneAliveInCallback = false;
    Node* raw = node.get();
    node->scheduleOnce(
        "leave",
        [&, raw](float) {
            director().replaceScene(makeRef<CountedScene>().get());
            sceneAliveInCallback = raw->isRunning();
        },
        0.1f);
    node.reset();
    // Once the test gives up its own reference, the old scene lives only as long as the engine
    // keeps it, so the count of living scenes below can drop to one.
    scene.reset();
    // 0.1 s is 6 frames, so the callback fires in the last of them and the old scene has to be
    // gone when that frame is over.
    run(6);
    EXPECT_TRUE(sceneAliveInCallback);
    EXPECT_EQ(CountedScene::alive, 1); // the old scene went between frames
}

TEST_F(SchedulerTest, DestroyedNodesLeaveNoTimersBehind) {
    auto temp = Node::create();
    temp->schedule(
        "a", [](float) {}, 1);
    temp->scheduleOnce(
        "b", [](float) {}, 1);
    // Neither timer has run: they are counted as soon as they are scheduled, even on a node
    // outside the scene.
    EXPECT_EQ(director().getScheduler().timerCount(), 2u);
    temp.reset();
    EXPECT_EQ(director().getScheduler().timerCount(), 0u);
}

TEST_F(SchedulerTest, MemberFunctionTimers) {
    struct Ticker : Node {
        int ticks = 0;
        void tick(float) { ++ticks; }
    };
    auto t = makeRef<Ticker>();
    scene->addChild(t);
    // The member function is called on the node that schedules it. 0.5 s is 30 frames, hence two
    // ticks in 60.
    t->schedule(&Ticker::tick, "tick", 0.5f);
    run(60);
    EXPECT_EQ(t->ticks, 2);
}

TEST_F(SchedulerTest, APausedDirectorDoesNotAdvanceTimers) {
    node->schedule("t", recorder(), 0);
    director().pause();
    run(3);
    EXPECT_TRUE(firedAt.empty());
    director().resume();
    run(1);
    // run() goes on counting while the director is paused, so the first frame after resuming is
    // number 4. The frames missed are not made up for.
    EXPECT_EQ(firedAt, std::vector<int>{4});
}

} // namespace
