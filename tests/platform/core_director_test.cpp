/*
 * Checks how the director changes scenes: a replacement is queued, applied at the end of a frame,
 * and may slide in while input is held back. Loop flags, reset and the closing of an outgoing
 * scene's alerts are covered too. Time moves only through the fixture's frames(), so a slide's
 * duration turns into an exact number of frames. Lifetimes are read from CountedScene::alive, so
 * tests let go of their own scene references before expecting that count to fall.
 */
#include "core_EngineFixture.h"

#include "platform/core/Layer.h"
#include "platform/services/Alerts.h"

using namespace platform;
using enginetest::CountedScene;
using enginetest::EngineTest;

namespace {

// Claims each touch it is offered. Having touch enabled also makes it the one delegate that the
// reset test counts.
class TapLayer : public Layer {
  public:
    int began = 0;
    TapLayer() { setTouchEnabled(true); }
    bool onTouchBegan(Touch*) override {
        ++began;
        return true;
    }
};

class DirectorTest : public EngineTest {};

TEST_F(DirectorTest, ReplacementIsAppliedBetweenFramesAndDestroysTheOldScene) {
    // The temporary reference dies with this statement, so the queued scene lives on only because
    // the director holds it.
    director().replaceScene(makeRef<CountedScene>().get());
    // Still the old scene until the frame is over.
    EXPECT_EQ(director().getRunningScene(), scene.get());
    // Without this the fixture's reference would keep the old scene alive and the count could not
    // fall to 1.
    scene.reset();
    EXPECT_EQ(CountedScene::alive, 2);
    frames(1);
    EXPECT_EQ(CountedScene::alive, 1);
    EXPECT_TRUE(director().getRunningScene()->isRunning());
}

TEST_F(DirectorTest, SeveralReplacementsInOneFrameKeepTheLast) {
    auto a = makeRef<CountedScene>();
    auto b = makeRef<CountedScene>();
    director().replaceScene(a.get());
    director().replaceScene(b.get());
    frames(1);
    EXPECT_EQ(director().getRunningScene(), b.get());
    EXPECT_FALSE(a->isRunning());
}

TEST_F(DirectorTest, SlideInTransitionsMoveTheNewSceneInAndThenDestroyTheOld) {
    struct Case {
        const char* what;
        SceneTransition transition;
        // The offset at the start is one full window, 480 high or 320 wide, on the side the scene
        // comes from.
        Vec2 start;
    } cases[] = {
        {"from the bottom", SceneTransition::slideInFromBottom(0.2), {0, -480}},
        {"from the left", SceneTransition::slideInFromLeft(0.5), {-320, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto layer = makeRef<TapLayer>();
        scene->addChild(layer);
        auto incoming = makeRef<CountedScene>();
        director().replaceScene(incoming.get(), c.transition);
        scene.reset();
        layer.reset();
        frames(1); // applied at the end of this frame
        ASSERT_TRUE(director().isInTransition());
        EXPECT_EQ(director().getRunningScene(), incoming.get());
        EXPECT_EQ(director().getTransitionOffset(), c.start);
        EXPECT_TRUE(incoming->isRunning());

        // Adding 0.5 rounds to the nearest frame, since a product a hair under 12 would be cut to
        // 11. The cases give 12 and 30 frames.
        const int total = static_cast<int>(c.transition.duration * 60 + 0.5);
        frames(total / 2);
        // The slide is linear: after 6 of 12 frames the offset is -240, after 15 of 30 it is -160.
        EXPECT_NEAR(director().getTransitionOffset().x, c.start.x / 2, 1e-3);
        EXPECT_NEAR(director().getTransitionOffset().y, c.start.y / 2, 1e-3);
        // Input is ignored while the scenes slide.
        director().getTouchDispatcher().touchBegan(1, {10, 10});
        director().getTouchDispatcher().touchEnded(1, {10, 10});
        EXPECT_EQ(CountedScene::alive, 2);
        // Stops one frame short of the end, 6+5=11 of 12 in the first case, to pin down the exact
        // frame on which the slide finishes.
        frames(total - total / 2 - 1);
        EXPECT_TRUE(director().isInTransition());
        frames(1);
        EXPECT_FALSE(director().isInTransition());
        EXPECT_EQ(CountedScene::alive, 1) << "the old scene is destroyed when the slide ends";
        EXPECT_EQ(incoming->getPosition(), Vec2(0, 0));
        EXPECT_TRUE(director().getTouchDispatcher().isDispatchEvents());
        // The next case needs a running scene to add its layer to and replace, and TearDown
        // releases whatever is left here.
        scene = incoming;
    }
}

TEST_F(DirectorTest, AScenesOwnPositionIsKeptAndASlideEndsThere) {
    // A screen raised for a taller window stays raised, with or without a slide.
    for (SceneTransition transition :
         {SceneTransition::none(), SceneTransition::slideInFromBottom(0.2)}) {
        SCOPED_TRACE(transition.duration);
        auto raised = makeRef<CountedScene>();
        raised->setPosition(0, 44);
        director().replaceScene(raised.get(), transition);
        scene.reset();
        frames(1);
        if (director().isInTransition()) {
            EXPECT_EQ(director().getTransitionOffset(), Vec2(0, -480));
            // The offset is added to the scene's own position, so it starts at 44-480=-436 and
            // ends at 44, not at 0.
            EXPECT_EQ(raised->getPosition(), Vec2(0, 44 - 480));
            // Twelve frames of 1/60 s make up the 0.2 s slide.
            frames(12);
        }
        EXPECT_FALSE(director().isInTransition());
        EXPECT_EQ(raised->getPosition(), Vec2(0, 44));
        scene = raised;
    }
}

TEST_F(DirectorTest, AReplacementQueuedDuringATransitionWaitsForItsEnd) {
    director().replaceScene(makeRef<CountedScene>().get(), SceneTransition::slideInFromBottom(0.2));
    scene.reset();
    frames(1);
    auto third = makeRef<CountedScene>();
    director().replaceScene(third.get());
    frames(5);
    EXPECT_NE(director().getRunningScene(), third.get());
    // Together with the 5 frames above this makes 12, the whole slide. The waiting scene is put in
    // on that same last frame, with no extra one needed.
    frames(7);
    EXPECT_EQ(director().getRunningScene(), third.get());
    EXPECT_EQ(CountedScene::alive, 1);
}

TEST_F(DirectorTest, LoopControlFlags) {
    int hookRuns = 0;
    const int id = director().addPreFrameHook([&] { ++hookRuns; });
    director().stopAnimation();
    frames(3);
    EXPECT_EQ(hookRuns, 0);
    EXPECT_EQ(director().getFrameCount(), 0u);
    director().startAnimation();
    director().pause();
    frames(2);
    EXPECT_EQ(hookRuns, 2) << "a paused director still runs the pre-frame work";
    director().resume();
    // The hook captures a local by reference and the director outlives this test, so it has to be
    // removed before the test ends.
    director().removePreFrameHook(id);
    frames(1);
    EXPECT_EQ(hookRuns, 2);
    // Two paused frames and one resumed frame count, and so does their time; the three stopped
    // frames do not.
    EXPECT_EQ(director().getFrameCount(), 3u);
    EXPECT_NEAR(director().getTotalTime(), 3.0 / 60, 1e-9);
    EXPECT_FALSE(director().isEnded());
    director().end();
    EXPECT_TRUE(director().isEnded());
}

TEST_F(DirectorTest, ResetReleasesEverything) {
    auto layer = makeRef<TapLayer>();
    scene->addChild(layer);
    layer->schedule(
        "t", [](float) {}, 1);
    EXPECT_EQ(director().getTouchDispatcher().delegateCount(), 1u);
    // Both references are dropped first, so the reset alone decides whether the scene and its
    // layer are destroyed.
    layer.reset();
    scene.reset();
    director().reset();
    EXPECT_EQ(CountedScene::alive, 0);
    EXPECT_EQ(director().getTouchDispatcher().delegateCount(), 0u);
    EXPECT_EQ(director().getScheduler().timerCount(), 0u);
    EXPECT_EQ(director().getRunningScene(), nullptr);
}

// An alert belongs to the screen that opened it and closes, unanswered, when that screen's scene
// is replaced; alerts of the scene coming in stay.
TEST_F(DirectorTest, AReplacedSceneTakesItsAlertsWithIt) {
    Alerts& alerts = Alerts::getInstance();
    // The alert list is shared by the whole process, so alerts left by another test would upset
    // the counts below.
    alerts.clear();
    int answered = 0;
    auto handler = [&](int, const std::string&) { ++answered; };
    auto layer = makeRef<Layer>();
    scene->addChild(layer);
    alerts.show(Alert{}, layer, handler);   // held by a node of the running scene
    alerts.show(Alert{}, nullptr, handler); // opened while it runs
    auto next = makeRef<CountedScene>();
    director().replaceScene(next.get());
    // After the change was queued: the next screen's. It waits behind the two others.
    const int kept = alerts.show(Alert{}, nullptr, handler);
    // Only one alert is open at a time and the others queue in order. The one kept for the next
    // scene counts as open to isOpen while it still waits.
    ASSERT_EQ(alerts.openAlerts().size(), 1u);
    ASSERT_EQ(alerts.waitingAlerts().size(), 2u);
    EXPECT_TRUE(alerts.isOpen(kept));
    EXPECT_EQ(layer->getReferenceCount(), 3u); // here, its scene and the alert

    frames(1);
    ASSERT_EQ(alerts.openAlerts().size(), 1u);
    EXPECT_EQ(alerts.openAlerts()[0].id, kept) << "the next screen's alert comes up";
    EXPECT_TRUE(alerts.waitingAlerts().empty());
    EXPECT_EQ(answered, 0) << "a closed alert is not an answer";
    EXPECT_EQ(layer->getReferenceCount(), 2u) << "the alert let go of the screen";

    // A slide-in: the outgoing scene's alerts close as the change starts, and one it asks for
    // while it slides away (a timer of its own) never comes up over the next screen.
    auto leaving = makeRef<Layer>();
    // The test still holds this scene through next, so its alerts have to close because of the
    // scene change and not because the scene is destroyed.
    next->addChild(leaving);
    auto later = makeRef<CountedScene>();
    director().replaceScene(later.get(), SceneTransition::slideInFromBottom(0.2));
    frames(1);
    EXPECT_TRUE(director().isInTransition());
    EXPECT_TRUE(alerts.openAlerts().empty());
    alerts.show(Alert{}, leaving, handler);
    EXPECT_TRUE(alerts.openAlerts().empty());
    // Twenty frames outlast the 12 of the slide, so an alert merely put off until its end would
    // show up here.
    frames(20);
    EXPECT_FALSE(director().isInTransition());
    EXPECT_TRUE(alerts.openAlerts().empty());
    EXPECT_EQ(answered, 0);
    // The handler refers to a local counter, so no alert may keep it after the test returns.
    alerts.clear();
}

} // namespace
