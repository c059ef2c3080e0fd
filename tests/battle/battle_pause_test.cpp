// Pause, resume, quit and the tutorial, from the back key, the pause button and the lifecycle.
#include "BattleFixture.h"

#include "startup/ScreenWiring.h"

namespace battletest {
namespace {

class PauseTest : public BattleTest {
  protected:
    // A node's position is relative to its parent, so the parent does the conversion; the node
    // must be attached to one.
    platform::Vec2 onScreen(platform::Node* node) {
        return node->getParent()->convertToWorldSpace(node->getPosition());
    }
    void press(platform::Node* button) {
        const platform::Vec2 p = onScreen(button);
        tap(p.x, p.y);
    }
    // A single finger moves horizontally at height y; x1 below x0 is a leftward swipe, which turns
    // the tutorial forward.
    void swipe(float x0, float x1, float y) {
        auto& touch = platform::Director::getInstance().getTouchDispatcher();
        touch.touchBegan(1, {x0, y});
        touch.touchMoved(1, {x1, y});
        touch.touchEnded(1, {x1, y});
    }
    // The pause overlay sits at z-order 1000 and the quit confirmation at 1001. Counting, rather
    // than testing for presence, exposes a second overlay stacked on the first.
    size_t pauseOverlays() const { return childrenAtZ(1000).size(); }
    // Gives the lowest page number present, or 0 when the tutorial is closed.
    int shownPage() const {
        for (int page = 1; page <= 6; ++page)
            if (layer->getChildByTag(GameLayer::kTutorialTagBase + page)) return page;
        return 0;
    }
};

TEST_F(PauseTest, BackKeyDuringTheReadyPhasePausesItAndResumeLetsItRunOn) {
    start();
    press(layer->pauseButton.get());
    EXPECT_EQ(pauseOverlays(), 0u) << "the pause button is disabled in a ready phase";
    // The ready phase lasts 1.8 s, or 108 frames. These 30 and the 76 after the resume make 106,
    // so it must still be open; 3 more pass the end. The 300 paused frames must count for nothing.
    frames(30);
    keyBack();
    ASSERT_EQ(pauseOverlays(), 1u);
    EXPECT_FALSE(returnTouch);
    EXPECT_FALSE(shieldTouch);
    EXPECT_TRUE(layer->isSchedulerAndActionsPaused());
    frames(300);
    EXPECT_TRUE(layer->readyLayer) << "the ready phase stands still while paused";
    EXPECT_EQ(layer->enemySprite1->isSchedulerAndActionsPaused(), false)
        << "only the layer's own timers and actions stop";

    press(layer->resumeButton.get());
    EXPECT_EQ(pauseOverlays(), 0u);
    EXPECT_TRUE(returnTouch);
    EXPECT_FALSE(shieldTouch) << "the first ready phase takes no touches";
    EXPECT_FALSE(layer->pauseButton->isEnabled());
    EXPECT_FALSE(layer->isScheduled("gameTimer")) << "no clock before the ready phase is over";
    frames(76);
    EXPECT_TRUE(layer->readyLayer) << "the ready phase has its 1.8 s in all";
    EXPECT_EQ(layer->timeLeft, 60);
    frames(3);
    EXPECT_FALSE(layer->readyLayer);
    EXPECT_TRUE(shieldTouch && layer->pauseButton->isEnabled());
    frames(60);
    EXPECT_EQ(layer->timeLeft, 59);
}

// With a round shorter than the exchange, a clock started by resume would run out inside the
// exchange and start a second fight. Resume lets the exchange run to its end instead; the next
// round then has its ready phase and its whole clock.
TEST_F(PauseTest, ResumeDuringTheExchangeLetsItRunToItsEnd) {
    Constants::getInstance()->time = 2;
    start();
    toRunning();
    endRound();
    layer->atk = 0;
    layer->def = 150;
    // Damage goes in steps of 5, so 150 takes 30 ticks. The equal defence absorbs it, and playerHp
    // is still 150 at the end.
    layer->enemyAtk = 150; // 30 ticks, 3 s
    tick();
    keyBack();
    ASSERT_EQ(pauseOverlays(), 1u);
    frames(60);
    press(layer->resumeButton.get());
    EXPECT_FALSE(shieldTouch);
    EXPECT_FALSE(layer->pauseButton->isEnabled());
    // Starts at 1 for the tick run before the pause, so a total of 30 shows that pausing neither
    // lost nor repeated a step. The limit of 100 ends the loop if the exchange never finishes.
    int ticks = 1;
    while (layer->isScheduled("gameTimer_hp") && ticks < 100) {
        ASSERT_FALSE(layer->isScheduled("gameTimer"));
        tick();
        ++ticks;
    }
    EXPECT_EQ(ticks, 30);
    EXPECT_EQ(layer->round, 2);
    // The lights are indexed from 0, so index 1 belongs to round 2; it stays on the layer until
    // that round is played.
    EXPECT_EQ(layer->roundLights[1]->getParent(), layer) << "round 2 is still to be played";
    EXPECT_EQ(layer->playerHp, 150);
    ASSERT_TRUE(layer->readyLayer);
    EXPECT_FALSE(layer->isScheduled("gameTimer"));
    ASSERT_TRUE(untilRunning());
    EXPECT_EQ(layer->timeLeft, 2);
    frames(60);
    EXPECT_EQ(layer->timeLeft, 1);
    EXPECT_EQ(layer->round, 2);
}

TEST_F(PauseTest, BackKeyTwiceOpensOnePauseOverlay) {
    start();
    toRunning();
    keyBack();
    // The overlay is already open when this press arrives, so it must add nothing.
    keyBack();
    EXPECT_EQ(pauseOverlays(), 1u);
    EXPECT_FALSE(layer->isScheduled("gameTimer"));
}

TEST_F(PauseTest, PauseButtonOpensThePauseWhileTheRoundRuns) {
    start();
    toRunning();
    press(layer->pauseButton.get());
    EXPECT_EQ(pauseOverlays(), 1u);
    EXPECT_FALSE(layer->pauseButton->isEnabled());
}

TEST_F(PauseTest, BackKeyDuringTheExchangeHoldsIt) {
    start();
    toRunning();
    endRound();
    // An attack of 30 needs six steps of 5, so the pause falls after the first with 25 still to
    // deal. The 120 paused frames would be long enough for all of it.
    layer->atk = 30;
    layer->enemyAtk = 0;
    tick();
    EXPECT_EQ(layer->enemyHp1, 95);
    keyBack();
    EXPECT_EQ(pauseOverlays(), 1u);
    frames(120);
    EXPECT_EQ(layer->enemyHp1, 95);
    press(layer->resumeButton.get());
    tick();
    EXPECT_EQ(layer->enemyHp1, 90);
}

TEST_F(PauseTest, GoingToTheBackgroundPausesARunningClockUntilResume) {
    wireScreens();
    start();
    toRunning();
    frames(120);
    ASSERT_EQ(layer->timeLeft, 58);
    app->applicationDidEnterBackground();
    // Coming back to the foreground does not resume by itself: the overlay stays and the clock
    // holds at 58 until the button is pressed.
    app->applicationWillEnterForeground();
    EXPECT_EQ(pauseOverlays(), 1u);
    frames(300);
    EXPECT_EQ(layer->timeLeft, 58);
    press(layer->resumeButton.get());
    frames(60);
    EXPECT_EQ(layer->timeLeft, 57);
}

TEST_F(PauseTest, NoPauseWhileTheResultIsShown) {
    wireScreens();
    start();
    toRunning();
    endRound();
    // Five hit points against an attack of 5 fall in the first step, and the 95 frames then bring
    // up the win overlay.
    layer->enemyHp1 = 5;
    layer->atk = 5;
    layer->enemyAtk = 0;
    tick();
    frames(95);
    ASSERT_NE(layer->resultBuilder->winOverlay(), nullptr);
    // Both ways into a pause that bypass the button are tried, the key and the lifecycle.
    keyBack();
    app->applicationDidEnterBackground();
    app->applicationWillEnterForeground();
    EXPECT_EQ(pauseOverlays(), 0u);
}

TEST_F(PauseTest, ResumeWhileAHelperIsActiveContinuesItsTimer) {
    GameLayer::winNum = 4;
    start();
    toRunning();
    layer->timeLeft = 50;
    layer->replaceRole(4);
    // Twenty helper ticks of five frames add 0.1 each, giving 2.0; ten more after the resume must
    // give 3.0, not start again from 0.
    frames(5 * 20);
    const float before = time_help;
    EXPECT_NEAR(before, 2.0f, 1e-4);
    keyBack();
    frames(300);
    // Exact float equality is right here, since no tick may touch the value during the pause.
    EXPECT_EQ(time_help, before);
    press(layer->resumeButton.get());
    frames(5 * 10);
    EXPECT_NEAR(time_help, 3.0f, 1e-4);
    EXPECT_FALSE(bool_eye);
}

TEST_F(PauseTest, TutorialShowsPagesOneToSixAndATapOnSixClosesIt) {
    start();
    toRunning();
    keyBack();
    press(layer->instructionButton.get());
    EXPECT_TRUE(layer->tutorialOpen);
    // Asserted, not merely expected, because the page looked up by tag below is dereferenced.
    ASSERT_EQ(shownPage(), 1);
    platform::Node* page = layer->getChildByTag(GameLayer::kTutorialTagBase + 1);
    EXPECT_EQ(imageOf(page), "20131007_graphic/08_tutorial/tutorial1_cn.png");
    EXPECT_EQ(page->getZOrder(), 9999);
    EXPECT_FLOAT_EQ(page->getScale(), 0.85f);
    EXPECT_EQ(page->getPosition(), platform::Vec2(160, 240));

    swipe(100, 200, 400);
    EXPECT_EQ(shownPage(), 1) << "a right swipe on page 1 stays on page 1";
    std::vector<int> seen;
    for (int i = 0; i < 5; ++i) {
        tap(160, 400);
        seen.push_back(shownPage());
    }
    EXPECT_EQ(seen, (std::vector<int>{2, 3, 4, 5, 6}));
    // There is no page after 6, so going forward closes the tutorial and uncovers the pause
    // overlay, which was open all along.
    swipe(200, 100, 400); // leftwards: forward
    EXPECT_EQ(shownPage(), 0);
    EXPECT_FALSE(layer->tutorialOpen);
    EXPECT_EQ(pauseOverlays(), 1u);
    EXPECT_EQ(layer->timeLeft, 60) << "the board and clock stayed still meanwhile";
}

TEST_F(PauseTest, PauseButtonsAnswerUnderATutorialPage) {
    start();
    toRunning();
    keyBack();
    press(layer->instructionButton.get());
    tap(160, 400);
    ASSERT_EQ(shownPage(), 2);
    // The touch must reach the button and not the page as well: a page that also took it would
    // move on to 3.
    press(layer->backButton.get());
    EXPECT_EQ(childrenAtZ(1001).size(), 1u) << "the quit confirmation opens";
    EXPECT_EQ(shownPage(), 2);
}

TEST_F(PauseTest, CrossReturnsToThePauseAndTickQuitsToTheMainMenu) {
    start();
    toRunning();
    keyBack();
    press(layer->backButton.get());
    ASSERT_EQ(childrenAtZ(1001).size(), 1u);
    EXPECT_FALSE(layer->pauseMenu->isEnabled());
    press(layer->resumeButton.get());
    EXPECT_EQ(pauseOverlays(), 1u) << "the pause menu takes no touches under the quit overlay";

    // The cross removes only the confirmation and enables the pause menu again, which lets the
    // back button work a second time.
    press(layer->crossButton.get());
    EXPECT_EQ(childrenAtZ(1001).size(), 0u);
    EXPECT_TRUE(layer->pauseMenu->isEnabled());

    press(layer->backButton.get());
    press(layer->tickButton.get());
    EXPECT_TRUE(shieldTouch);
    // The scene change takes effect in the main loop, not inside the press. The battle is gone
    // afterwards, so layer must not be used below this line.
    frames(2);
    EXPECT_EQ(GameLayer::sharedGame(), nullptr);
    platform::Scene* running = platform::Director::getInstance().getRunningScene();
    // These two checks stop the test before it would dereference a null scene or index an empty
    // child list.
    ASSERT_NE(running, nullptr);
    ASSERT_FALSE(running->getChildren().empty());
    EXPECT_STREQ(running->getChildren()[0]->className(), "MainMenuScene");
}

} // namespace
} // namespace battletest
