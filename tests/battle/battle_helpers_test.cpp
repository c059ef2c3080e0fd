// The helper characters: calling rule, multipliers, panel, time on stage and early leave.
#include "BattleFixture.h"

#include <cmath>

namespace battletest {
namespace {

class HelperTest : public BattleTest {
  protected:
    // A running round with this win count, 50 s on the clock.
    void running(int wins) {
        // Set before start(), so the layer is built with this count. The clock is changed after
        // toRunning(), and the sounds made so far are dropped so that a test counts those of its
        // own call.
        GameLayer::winNum = wins;
        start();
        toRunning();
        layer->timeLeft = 50;
        (void)sounds();
    }
    // Which helper is active: "eye", "girl", "gorilla" or "".
    static std::string active() {
        // The flags read inverted: false means that helper is on duty. The first false flag wins,
        // so a girl left active beside an active eye would be reported as "eye".
        if (!bool_eye) return "eye";
        if (!bool_girl) return "girl";
        if (!bool_gorilla) return "gorilla";
        return "";
    }
    // One tick of the helper's timer (0.083 s rounds up to five frames).
    void helperTicks(int n) { frames(5 * n); }
    std::vector<std::string> panelImages() const {
        std::vector<std::string> out;
        for (const auto& child : layer->helpPanel->getChildren())
            out.push_back(imageOf(child.get()));
        return out;
    }
};

struct CallCase {
    int wins;
    int combo;
    const char* helper;
    int atkRate, defRate;
    // Null marks a case in which nobody may come; the loop then checks that no panel opened and
    // skips the figure.
    const char* firstFrame;
};

TEST_F(HelperTest, WinCountsAndComboLevelsDecideWhoIsCalled) {
    // The pairs straddle each threshold: combo 4 needs 4 wins, combo 5 needs 8 and combo 6 needs
    // 12. The combo picks the helper and the wins only permit it: combo 5 with 7 wins calls nobody
    // rather than the eye, and combo 4 with 12 wins still calls the eye.
    const CallCase cases[] = {
        {3, 4, "", 1, 1, nullptr},         {4, 4, "eye", 1, 2, "4eye1.png"},
        {4, 5, "", 1, 1, nullptr},         {7, 5, "", 1, 1, nullptr},
        {8, 5, "girl", 3, 2, "girl1.png"}, {8, 6, "", 1, 1, nullptr},
        {11, 6, "", 1, 1, nullptr},        {12, 6, "gorilla", 4, 3, "gorilla1.png"},
        {12, 4, "eye", 1, 2, "4eye1.png"}, {12, 3, "", 1, 1, nullptr},
    };
    for (const CallCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.wins) + " wins, combo " + std::to_string(c.combo));
        platform::Director::getInstance().reset();
        running(c.wins);
        layer->replaceRole(c.combo);
        EXPECT_EQ(active(), c.helper);
        EXPECT_EQ(layer->atkRate, c.atkRate);
        EXPECT_EQ(layer->defRate, c.defRate);
        if (!c.firstFrame) {
            EXPECT_FALSE(layer->helpPanel);
            continue;
        }
        // Picks the sprite by the flag that is false, in the same order as active().
        platform::Sprite* figure = !bool_eye    ? layer->eye.get()
                                   : !bool_girl ? layer->girl.get()
                                                : layer->gorilla.get();
        ASSERT_NE(figure, nullptr);
        EXPECT_EQ(figure->getPosition(), platform::Vec2(47, 415));
        EXPECT_EQ(figure->getZOrder(), 99);
        EXPECT_EQ(layer->isir->getZOrder(), -99) << "the player figure is retired";
        EXPECT_EQ(layer->helpBackground->getZOrder(), -1);
        EXPECT_EQ(count(sounds(), "20131007_graphic/08_game_battle/sfx_5_game-play_special.mp3"),
                  1u);
        ASSERT_TRUE(layer->helpPanel);
        EXPECT_EQ(layer->helpPanel->getZOrder(), 4);
        const auto images = panelImages();
        // The picture name carries the defence multiplier, so the gorilla's 3 asks for
        // txt_help_num3.png.
        EXPECT_NE(std::find(images.begin(), images.end(),
                            "txt_help_num" + std::to_string(c.defRate) + ".png"),
                  images.end());
        // Each tile is now worth the helper's multiplier.
        auto defence = platform::Sprite::create();
        // A tile with tag 4 counts towards defence. The total stands at 0 in the fresh round, so
        // one tile under the girl must leave exactly 2.
        defence->setTag(4);
        layer->playerNumerical(defence.get());
        EXPECT_EQ(layer->def, c.defRate);
    }
}

TEST_F(HelperTest, NobodyIsCalledInTheRoundsFirstSecondOrItsLastTwo) {
    // 59 and 3 are the outermost seconds that accept a call, and 60 and 2 are their refused
    // neighbours. The wins and combo would bring the eye in every row, so the clock alone decides.
    const struct {
        int timeLeft;
        bool called;
    } cases[] = {{60, false}, {59, true}, {3, true}, {2, false}, {1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timeLeft);
        platform::Director::getInstance().reset();
        running(4);
        layer->timeLeft = c.timeLeft;
        layer->replaceRole(4);
        EXPECT_EQ(active() == "eye", c.called);
    }
}

TEST_F(HelperTest, NobodyIsCalledBeforeTheFirstRoundStarts) {
    GameLayer::winNum = 12;
    start();
    // 12 wins and combo 6 bring the gorilla in a running round; here toRunning() was not called,
    // so the refusal comes from the phase the battle is in.
    layer->replaceRole(6);
    EXPECT_EQ(active(), "");
}

TEST_F(HelperTest, SecondCallRestartsTheTimerWithoutANewFigure) {
    running(4);
    layer->replaceRole(4);
    platform::Sprite* eye = layer->eye.get();
    // The counted reference keeps the old panel alive after the layer drops it. Its parent can
    // then still be read, and a new panel cannot reuse its address and pass for the old one.
    platform::RefPtr<platform::Layer> panel = layer->helpPanel;
    helperTicks(30);
    // Each tick adds 0.1 to time_help and takes one percent off the bar, so 30 ticks give 3.0 and
    // 70 %.
    EXPECT_NEAR(time_help, 3.0f, 1e-4);
    EXPECT_EQ(layer->helpBar->getPercentage(), 70);
    layer->replaceRole(4);
    EXPECT_EQ(time_help, 0.0f);
    EXPECT_EQ(layer->eye.get(), eye);
    EXPECT_NE(layer->helpPanel, panel);
    EXPECT_EQ(panel->getParent(), nullptr);
    EXPECT_EQ(layer->helpBar->getPercentage(), 100);
    EXPECT_TRUE(layer->isScheduled("replaceRole_Timer"));
}

TEST_F(HelperTest, GirlReplacesTheEye) {
    running(8);
    layer->replaceRole(4);
    helperTicks(10);
    // The replaced figure is parked at -99 and listed in retiredFigures rather than destroyed at
    // once, so this pointer can still be read after the swap.
    platform::Sprite* eye = layer->eye.get();
    layer->replaceRole(5);
    EXPECT_EQ(active(), "girl");
    EXPECT_TRUE(bool_eye);
    EXPECT_EQ(eye->getZOrder(), -99);
    EXPECT_NE(std::find(layer->retiredFigures.begin(), layer->retiredFigures.end(), eye),
              layer->retiredFigures.end());
    EXPECT_EQ(layer->atkRate, 3);
    EXPECT_EQ(layer->defRate, 2);
    EXPECT_EQ(time_help, 0.0f);
    const auto images = panelImages();
    // Attack 3 and defence 2 appear once each. Were the eye's panel content kept, its own 2 would
    // raise the second count to two.
    EXPECT_EQ(std::count(images.begin(), images.end(), "txt_help_num3.png"), 1);
    EXPECT_EQ(std::count(images.begin(), images.end(), "txt_help_num2.png"), 1);
}

TEST_F(HelperTest, HelperLeavesAfterItsHundredthTick) {
    running(4);
    layer->replaceRole(4);
    platform::Sprite* eye = layer->eye.get();
    // One tick short of the end: time_help is just under 10 and the bar shows 100 - 99 = 1. The
    // next tick must undo the whole call: figure, panel, timer, layer orders and both multipliers.
    helperTicks(99);
    EXPECT_EQ(active(), "eye");
    EXPECT_LT(time_help, 10.0f);
    EXPECT_EQ(layer->helpBar->getPercentage(), 1);
    helperTicks(1);
    EXPECT_EQ(active(), "");
    EXPECT_FALSE(layer->isScheduled("replaceRole_Timer"));
    EXPECT_FALSE(layer->helpPanel);
    EXPECT_EQ(eye->getParent(), nullptr);
    EXPECT_EQ(layer->helpBackground->getZOrder(), -6);
    EXPECT_EQ(layer->isir->getParent(), layer);
    EXPECT_EQ(layer->isir->getZOrder(), 99);
    EXPECT_EQ(layer->atkRate, 1);
    EXPECT_EQ(layer->defRate, 1);
}

// The board built after an exchange clears a line of four in the ready phase (a round of 30 s
// lets it call) and calls the eye. The end of the ready phase starts the eye's stay again, and
// its bar with it: at every frame the bar shows what is left of the stay, and the eye leaves
// 100 ticks after the ready phase, as its bar reaches 0 %.
TEST_F(HelperTest, HelperCalledInTheReadyPhaseLeavesAsItsBarEmpties) {
    Constants::getInstance()->time = 30;
    GameLayer::winNum = 4;
    start();
    toRunning();
    endRound();
    // With no strength on either side the exchange deals no damage, so the battle goes on to the
    // next ready phase. It also makes any attack credited by the new board visible as a value
    // other than 0.
    layer->atk = layer->def = 0;
    layer->enemyAtk = 0;
    scriptBoard({{0, 7, 1}, {1, 7, 1}, {2, 7, 1}, {3, 7, 1}}, {2, 3, 2, 3});
    exchangeTicks();
    ASSERT_TRUE(layer->readyLayer);
    ASSERT_EQ(active(), "eye");
    EXPECT_EQ(layer->atk, 0) << "the new board's own line counts for nothing";

    auto agree = [&] {
        // Rounding turns the elapsed time back into a tick count in spite of float drift:
        // 2.9999998 gives 30, so the bar must show 70.
        const int ticks = static_cast<int>(std::lround(time_help * 10));
        return static_cast<int>(layer->helpBar->getPercentage()) == 100 - ticks;
    };
    while (layer->readyLayer) {
        ASSERT_TRUE(agree()) << "in the ready phase, at " << time_help;
        frames(1);
    }
    int framesOnStage = 0;
    float lastShown = 100;
    // The limit, twice the expected 500 frames, ends the loop if the eye never leaves.
    while (active() == "eye" && framesOnStage < 1000) {
        ASSERT_TRUE(agree()) << "in the round, at " << time_help;
        lastShown = layer->helpBar->getPercentage();
        frames(1);
        ++framesOnStage;
    }
    EXPECT_EQ(active(), "");
    EXPECT_EQ(lastShown, 1) << "the bar's last step before it leaves";
    // The helper's timer may be partway through a five-frame tick when the ready phase ends, so
    // the stay may be up to one tick short of 500 frames.
    EXPECT_GE(framesOnStage, 99 * 5);
    EXPECT_LE(framesOnStage, 100 * 5) << "100 ticks of 0.083 s after the ready phase";
    EXPECT_FALSE(layer->helpPanel);
    EXPECT_EQ(layer->defRate, 1);
}

TEST_F(HelperTest, SinglePrecisionSumReachesTenAtTheHundredthTick) {
    float sum = 0;
    int ticks = 0;
    while (sum < 10) {
        // The addition is done in double and rounded to float at each step. A sum rounded to just
        // below 10 at step 100 would need one more tick, and the 100-tick stays tested above would
        // no longer hold.
        sum = static_cast<float>(static_cast<double>(sum) + 0.1);
        ++ticks;
    }
    EXPECT_EQ(ticks, 100);
}

TEST_F(HelperTest, EarlyLeaveAtTwoSecondsKeepsTheMultipliersForTheNextRound) {
    running(4);
    layer->timeLeft = 3;
    layer->replaceRole(4);
    ASSERT_EQ(active(), "eye");
    // One second takes the clock from 3, the last value that accepts a call, to 2, where the
    // helper is sent off.
    frames(60);
    EXPECT_EQ(layer->timeLeft, 2);
    EXPECT_FALSE(layer->helpPanel);
    EXPECT_FALSE(layer->isScheduled("replaceRole_Timer"));
    EXPECT_EQ(layer->eye->getParent(), nullptr);
    EXPECT_EQ(layer->isir->getParent(), layer);
    EXPECT_EQ(layer->helpBackground->getZOrder(), -6);
    // Only the stage is cleared: bool_eye stays false and defRate stays 2, which is what carries
    // the multiplier over.
    EXPECT_EQ(active(), "eye");
    EXPECT_EQ(layer->defRate, 2);

    frames(120); // the round ends
    layer->atk = layer->def = 0;
    layer->enemyAtk = 0;
    exchangeTicks();
    toRunning();
    auto defence = platform::Sprite::create();
    defence->setTag(5);
    layer->playerNumerical(defence.get());
    EXPECT_EQ(layer->def, 2) << "the eye's multiplier counts in the next round";

    // Calling it again shows the panel and runs the timer, but brings no figure back.
    platform::Sprite* eye = layer->eye.get();
    // The new round's full clock would refuse the call, so it is moved into the accepted range.
    layer->timeLeft = 50;
    layer->replaceRole(4);
    EXPECT_EQ(layer->eye.get(), eye);
    EXPECT_EQ(eye->getParent(), nullptr);
    EXPECT_TRUE(layer->helpPanel);
    // The eye still counts as active, so the call above only restarted its timer. Running that
    // timer out is what finally resets the flag and the multiplier.
    helperTicks(100);
    EXPECT_EQ(active(), "");
    EXPECT_EQ(layer->defRate, 1);
}

} // namespace
} // namespace battletest
