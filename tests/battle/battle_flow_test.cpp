// The phases of a battle on the virtual clock: set-up, ready, the clock, rounds and results.
#include "BattleFixture.h"

#include "results/BattleScene.h"

#include "platform/services/Alerts.h"

namespace battletest {
namespace {

using FlowTest = BattleTest;

TEST_F(FlowTest, SetUpStartsTheFirstReadyPhaseWithTheEnemyAndTheStartValues) {
    // Raised beforehand so that the false checks after start() prove the battle's set-up lowers
    // these flags, rather than passing on a value they already had.
    shieldTouch = true;
    kaiguan = true;
    bool_1 = true;
    start();
    EXPECT_EQ(platform::Audio::getInstance().music().file,
              "20131007_graphic/08_game_battle/bg_3_battle.mp3");
    EXPECT_TRUE(platform::Audio::getInstance().music().loop);
    ASSERT_TRUE(layer->enemySprite1);
    EXPECT_FALSE(layer->enemySprite2 || layer->enemySprite3);
    EXPECT_EQ(layer->enemySprite1->getPosition(), platform::Vec2(410, 342));
    EXPECT_EQ(layer->enemySprite1->getZOrder(), 99);
    EXPECT_GT(layer->enemySprite1->numberOfRunningActions(), 0u); // idle loop
    EXPECT_EQ(layer->round, 1);
    // Both figures come from the fixture's settings: hp is 150 and enemyHp[1] is 100, with
    // LastEnemyID set to 1.
    EXPECT_EQ(layer->playerHp, 150);
    EXPECT_EQ(layer->enemyHp1, 100);
    EXPECT_FALSE(shieldTouch);
    EXPECT_FALSE(kaiguan);
    EXPECT_FALSE(bool_1);
    EXPECT_TRUE(returnTouch);
    ASSERT_TRUE(layer->readyLayer);
    EXPECT_EQ(layer->readyLayer->getZOrder(), 9999);
    EXPECT_FALSE(layer->pauseButton->isEnabled());
    EXPECT_EQ(layer->board.size(), 64u);

    // At 60 frames a second 1.8 s is 108 frames, so the phase must still be on after 107 and over
    // after 109. The frame of slack on either side absorbs rounding in the summed frame times.
    frames(107);
    EXPECT_TRUE(layer->isScheduled("gameTimer_ready")) << "the first ready phase lasts 1.8 s";
    frames(2);
    EXPECT_FALSE(layer->isScheduled("gameTimer_ready"));
    EXPECT_TRUE(layer->isScheduled("gameTimer"));
    EXPECT_FALSE(layer->readyLayer);
    // The flags that set-up lowered are raised again by the end of the ready phase, together with
    // the pause button.
    EXPECT_TRUE(shieldTouch && kaiguan && bool_1);
    EXPECT_TRUE(layer->pauseButton->isEnabled());
    ASSERT_TRUE(layer->isir) << "the player figure is placed at the first round's start";
    EXPECT_EQ(layer->isir->getPosition(), platform::Vec2(47, 415));
}

TEST_F(FlowTest, ClockCountsDownAndTheRedClockBlinksInTheLastNineSeconds) {
    start();
    // Joins the image names of the two clock digits, tens first, so one comparison covers both.
    auto digits = [&] {
        return imageOf(layer->clockDigits[0].get()) + imageOf(layer->clockDigits[1].get());
    };
    EXPECT_EQ(digits(), "time_txt_6.pngtime_txt_0.png");
    toRunning();
    (void)sounds();
    EXPECT_EQ(layer->timeLeft, 60);
    frames(60);
    EXPECT_EQ(layer->timeLeft, 59);
    EXPECT_EQ(digits(), "time_txt_5.pngtime_txt_9.png");

    std::vector<int> redAt;
    size_t timeOver = 0;
    // Each pass runs one second and samples the clock once, starting from 59. The sounds are
    // counted before the break so that those of the last second, in which the exchange is
    // scheduled, are not missed.
    while (layer->isScheduled("gameTimer")) {
        frames(60);
        timeOver += count(sounds(), kTimeOverSound);
        if (layer->isScheduled("gameTimer_hp")) break;
        if (platform::Node* red = layer->getChildByTag(GameLayer::kRedClockTag)) {
            EXPECT_EQ(imageOf(red), "20131007_graphic/10_clock/clock_red.png");
            EXPECT_EQ(red->getPosition(), platform::Vec2(160, 460));
            redAt.push_back(layer->timeLeft);
        }
    }
    // The red clock is there on odd seconds and gone on even ones, while the warning sound plays
    // nine times in all, blink or no blink.
    EXPECT_EQ(redAt, (std::vector<int>{9, 7, 5, 3, 1}));
    EXPECT_EQ(timeOver, 9u);
    EXPECT_EQ(layer->getChildByTag(GameLayer::kRedClockTag), nullptr);
    // The round counter and the clock are already set for the next round when the exchange is
    // scheduled, before its first tick. The win and lose tests therefore see a counter one above
    // the exchange being fought.
    EXPECT_EQ(layer->round, 2);
    EXPECT_EQ(layer->timeLeft, 60);
    EXPECT_TRUE(layer->fightLayer);
    EXPECT_FALSE(layer->pauseButton->isEnabled());
    EXPECT_EQ(layer->gemLayer()->getChildrenCount(), 0u);
    EXPECT_EQ(layer->roundLights[0]->getParent(), nullptr);
    EXPECT_EQ(layer->roundLights[1]->getParent(), layer);
}

TEST_F(FlowTest, EnemyRollStaysInItsRange) {
    start();
    toRunning();
    endRound();
    // The spread setting is the number of possible values, not the largest addition: attack 20
    // with spread 21 gives 20 to 40, defence 10 with spread 6 gives 10 to 15.
    EXPECT_GE(layer->enemyAtk, 20);
    EXPECT_LE(layer->enemyAtk, 40);
    EXPECT_GE(layer->enemyDef, 10);
    EXPECT_LE(layer->enemyDef, 15);
}

// The enemy falls in exchange n; the round counter handed to the win overlay is n + 1, and it
// decides the score the overlay records (bonus + 500 / 300 / 100).
struct FallCase {
    int exchange;
    int round;
    int score;
};

class WinRoundTest : public BattleTest, public ::testing::WithParamInterface<FallCase> {};

TEST_P(WinRoundTest, RoundCounterHandedToTheWinOverlay) {
    const FallCase c = GetParam();
    store().setIntegerForKey(SaveKeys::WinNum, 0);
    start();
    // Quiet rounds cost neither side hit points, so they only move the round counter on. For
    // exchange 1 the loop does not run.
    for (int i = 1; i < c.exchange; ++i)
        quietRound();
    toRunning();
    endRound();
    // Set after endRound(), because the enemy's roll has been made by then and would otherwise
    // replace enemyAtk. One tick takes 5 points: the enemy goes from 5 to 0 and atk from 10 to 5,
    // which leaves AD at 5.
    layer->enemyHp1 = 5;
    layer->atk = 10;
    layer->def = 0;
    layer->enemyAtk = 0;
    tick();
    EXPECT_FALSE(layer->isScheduled("gameTimer_hp")) << "the exchange ends in the fatal tick";
    EXPECT_EQ(layer->enemyHp1, 0);
    EXPECT_EQ(AD, 5);
    EXPECT_EQ(GameLayer::winNum, 1);
    EXPECT_EQ(store().getIntegerForKey(SaveKeys::WinNum), 1);
    (void)sounds();

    // The overlay is due 1.5 s after the fatal tick, about 90 frames: absent after 88, present
    // after 92.
    frames(88);
    EXPECT_EQ(layer->resultBuilder->winOverlay(), nullptr);
    frames(4);
    ASSERT_NE(layer->resultBuilder->winOverlay(), nullptr);
    EXPECT_EQ(layer->resultBuilder->winOverlay()->getParent(), layer);
    EXPECT_EQ(layer->resultBuilder->winOverlay()->getPosition(), platform::Vec2(160, 240));
    EXPECT_EQ(layer->resultBuilder->winOverlay()->getZOrder(), 100);
    EXPECT_EQ(layer->round, c.round);
    EXPECT_EQ(store().getIntegerForKey(SaveKeys::HiScore), c.score);
    EXPECT_EQ(count(sounds(), kWinSound), 1u);
    EXPECT_FALSE(returnTouch);
    EXPECT_FALSE(shieldTouch);
    EXPECT_EQ(layer->background->getZOrder(), 2);
}

// Each score is the round's bonus plus the AD of 5, for example 500 + 5 for a win in the first
// exchange.
INSTANTIATE_TEST_SUITE_P(Exchanges, WinRoundTest,
                         ::testing::Values(FallCase{1, 2, 505}, FallCase{2, 3, 305},
                                           FallCase{3, 4, 105}));

TEST_F(FlowTest, SavedWinCountGrowsByOneFromWhereItWas) {
    store().setIntegerForKey(SaveKeys::WinNum, 6);
    // The static counter is set to match the stored one, as the two are kept side by side.
    GameLayer::winNum = 6;
    start();
    toRunning();
    endRound();
    layer->enemyHp1 = 5;
    layer->atk = 7;
    tick();
    EXPECT_EQ(store().getIntegerForKey(SaveKeys::WinNum), 7);
    relaunchProcess();
    EXPECT_EQ(store().getIntegerForKey(SaveKeys::WinNum), 7) << "the win count is flushed";
}

// Without a fall the battle is lost after the third exchange, 2.0 s later, with round 4. A
// LastEnemyID outside 1..3 gives a battle without an enemy that ends the same way.
TEST_F(FlowTest, EnemyStandingAfterTheThirdRoundLosesTwoSecondsLater) {
    for (int id : {1, 0, 4}) {
        SCOPED_TRACE(id);
        // Ends the previous pass's battle before the next one is opened with another enemy ID.
        platform::Director::getInstance().reset();
        store().setIntegerForKey(SaveKeys::LastEnemyID, id);
        start();
        if (id != 1) {
            EXPECT_FALSE(layer->enemySprite1 || layer->enemySprite2 || layer->enemySprite3);
        }
        quietRound();
        quietRound();
        toRunning();
        endRound();
        if (id != 1) {
            EXPECT_EQ(layer->enemyAtk, 0) << "no enemy, no roll";
            EXPECT_EQ(layer->enemyDef, 0);
        }
        // Six ticks of 5 take an enemy that is present from 100 to 70; without one, enemyHp1 stays
        // at 100.
        layer->atk = 30; // hurts only an enemy that is there
        layer->enemyAtk = 0;
        exchangeTicks();
        EXPECT_EQ(layer->round, 4);
        EXPECT_EQ(layer->enemyHp1, id == 1 ? 70 : 100);
        ASSERT_TRUE(layer->isScheduled("gameTimer_lost"));
        (void)sounds();
        // Two seconds are 120 frames, bracketed here by 118 and 122.
        frames(118);
        EXPECT_EQ(layer->resultBuilder->loseOverlay(), nullptr);
        frames(4);
        EXPECT_NE(layer->resultBuilder->loseOverlay(), nullptr);
        EXPECT_EQ(count(sounds(), kLoseSound), 1u);
        EXPECT_EQ(GameLayer::winNum, 0);
    }
}

TEST_F(FlowTest, NextReadyPhaseAfterAnExchangeLastsThreeSecondsWithANewBoard) {
    start();
    toRunning();
    endRound();
    // Less than one 5-point strike, so the enemy is unhurt and the exchange ends with both sides
    // standing, which leads to another ready phase.
    layer->atk = 3;
    layer->enemyAtk = 0;
    const auto oldFirst = layer->board.front();
    exchangeTicks();
    EXPECT_NE(layer->board.front(), oldFirst);
    EXPECT_EQ(layer->gemLayer()->getChildrenCount(), 64u);
    EXPECT_EQ(imageOf(layer->atkDigits[2].get()), "atk_text_0.png");
    ASSERT_TRUE(layer->readyLayer);
    EXPECT_FALSE(layer->firstRound);
    // Unlike in the first ready phase, these two flags are up while the overlay shows; the pause
    // button is still disabled.
    EXPECT_TRUE(shieldTouch && kaiguan);
    EXPECT_FALSE(layer->pauseButton->isEnabled());
    // Three seconds are 180 frames, bracketed by 178 and 181.
    frames(178);
    EXPECT_TRUE(layer->isScheduled("gameTimer_ready"));
    frames(3);
    EXPECT_FALSE(layer->isScheduled("gameTimer_ready"));
    EXPECT_TRUE(layer->isScheduled("gameTimer"));
}

TEST_F(FlowTest, RetryBuildsAFreshBattleAgainstTheSameEnemy) {
    store().setIntegerForKey(SaveKeys::LastEnemyID, 2);
    start();
    // Kept for comparing addresses only. The fixture's layer still points at the old battle after
    // the retry, so the checks below go through fresh, and helpers that use layer must not be
    // called.
    GameLayer* old = layer;
    layer->onBtnClick_lost(nullptr);
    EXPECT_TRUE(returnTouch);
    frames(1);
    GameLayer* fresh = GameLayer::sharedGame();
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, old);
    EXPECT_TRUE(fresh->enemySprite2);
    EXPECT_EQ(fresh->enemyHp2, 110);
    // Lets the new battle run on for half a second, to show that the old one's end clears neither
    // the shared pointer nor the sprite sheets.
    frames(30);
    EXPECT_EQ(GameLayer::sharedGame(), fresh);
    EXPECT_TRUE(platform::SpriteFrameCache::getInstance().isSheetLoaded("battleGamePlay.plist"))
        << "the old battle's end must not take the new battle's sheets";
}

TEST_F(FlowTest, NextCaseOpensTheBriefing) {
    start();
    // Lowered by hand, the state the win overlay leaves it in, so the check below shows that the
    // button raises it.
    returnTouch = false;
    layer->onBtnClick_win(nullptr);
    EXPECT_TRUE(returnTouch);
    frames(2);
    EXPECT_EQ(GameLayer::sharedGame(), nullptr);
    EXPECT_STREQ(platform::Director::getInstance().getRunningScene()->getChildren()[0]->className(),
                 "BossInfoScene");
}

TEST_F(FlowTest, BoardMessageBoxNeverReachesTheHandlerThatEndsTheProgram) {
    start();
    // A board without a move: the board says so in a message box and builds a new one.
    for (int slot = 0; slot < 64; ++slot)
        scripted.push_back(static_cast<uint32_t>((slot % 8 + slot / 8) % 3 + 4));
    (void)layer->checkValidGem(); // the current board has its move
    // Uses up the 64 scripted tiles, then rebuilds from the quiet pattern, which has a move, so
    // exactly one box opens.
    layer->initSprite();
    const auto& open = platform::Alerts::getInstance().openAlerts();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].alert.title, "not match");
    // Answer 0 is the one that ends the program when it reaches alertAnswered(), so it is the
    // telling answer to give to the board's box.
    ASSERT_TRUE(platform::Alerts::getInstance().answer(0));
    EXPECT_FALSE(platform::Director::getInstance().isEnded());

    // Calls the handler directly to show that it does tell the answers apart: 1 keeps the program
    // running, 0 ends it. The ending answer has to come last.
    layer->alertAnswered(1, "");
    EXPECT_FALSE(platform::Director::getInstance().isEnded());
    layer->alertAnswered(0, "");
    EXPECT_TRUE(platform::Director::getInstance().isEnded());
}

} // namespace
} // namespace battletest
