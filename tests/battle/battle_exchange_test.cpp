// Attack and defence: credits, the digit displays and the exchange tick by tick.
#include "BattleFixture.h"

#include "results/BattleScene.h"

#include <climits>

namespace battletest {
namespace {

using ExchangeTest = BattleTest;

std::string digitsOf(const std::vector<platform::RefPtr<platform::Sprite>>& digits) {
    std::string out;
    for (const auto& d : digits)
        out += d->imageName() + " ";
    return out;
}

platform::RefPtr<platform::Sprite> tile(int type) {
    auto gem = platform::Sprite::create();
    gem->setTag(type);
    return gem;
}

TEST_F(ExchangeTest, ClearedTilesCountOnlyWhileARoundRuns) {
    start();
    layer->playerNumerical(tile(1).get());
    EXPECT_EQ(layer->atk, 0) << "ready phase of round 1";
    toRunning();
    layer->defRate = 3;
    for (int i = 0; i < 3; ++i)
        layer->playerNumerical(tile(4).get());
    layer->playerNumerical(tile(6).get());
    EXPECT_EQ(layer->def, 9);
    EXPECT_EQ(layer->atk, 1);
    EXPECT_EQ(digitsOf(layer->defDigits), "def_text_0.png def_text_0.png def_text_9.png ");
    EXPECT_EQ(digitsOf(layer->atkDigits), "atk_text_0.png atk_text_0.png atk_text_1.png ");
    EXPECT_EQ(layer->defDigits[0]->getPosition(), platform::Vec2(110, 445));
    EXPECT_EQ(layer->defDigits[2]->getPosition(), platform::Vec2(130, 445));
    endRound();
    layer->playerNumerical(tile(2).get());
    EXPECT_EQ(layer->atk, 1) << "exchange";
}

// Three digits hold 999; anything larger shows 999 instead of indexing a missing picture.
TEST_F(ExchangeTest, DigitDisplaysShowAtMost999) {
    start();
    toRunning();
    struct Case {
        int value;
        const char* shown;
    } cases[] = {{7, "007"}, {42, "042"}, {999, "999"}, {1000, "999"}, {12345, "999"}};
    platform::AssetMisses::clear();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        layer->atk = c.value - 1;
        layer->playerNumerical(tile(1).get());
        std::string expected;
        for (const char* d = c.shown; *d; ++d)
            expected += std::string("atk_text_") + *d + ".png ";
        EXPECT_EQ(digitsOf(layer->atkDigits), expected);
        EXPECT_TRUE(platform::AssetMisses::all().empty());
    }
    endRound();
    layer->atk = 1500;
    layer->def = 2000;
    layer->enemyAtk = 0;
    tick();
    std::vector<std::string> shown;
    for (const auto& d : layer->fightDigits)
        shown.push_back(d->imageName());
    EXPECT_EQ(shown, std::vector<std::string>(6, "result_atk+def_9.png"));
}

// One exchange, tick by tick: the hit points lost and the tick after which it ends.
struct ExchangeCase {
    const char* name;
    int atk, def, enemyAtk, enemyHp;
    int enemyLoss, playerLoss, ticks;
};

class ExchangeTable : public BattleTest, public ::testing::WithParamInterface<ExchangeCase> {};

TEST_P(ExchangeTable, TradesPointsFiveATick) {
    const ExchangeCase c = GetParam();
    start();
    toRunning();
    endRound();
    layer->atk = c.atk;
    layer->def = c.def;
    layer->enemyAtk = c.enemyAtk;
    layer->enemyHp1 = c.enemyHp;
    const int playerBefore = layer->playerHp;
    EXPECT_EQ(exchangeTicks(), c.ticks);
    EXPECT_EQ(c.enemyHp - layer->enemyHp1, c.enemyLoss);
    EXPECT_EQ(playerBefore - layer->playerHp, c.playerLoss);
    EXPECT_FALSE(layer->fightLayer);
    EXPECT_FALSE(layer->fightEffect);
    EXPECT_TRUE(layer->pauseButton->isEnabled() || layer->readyLayer);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExchangeTable,
                         ::testing::Values(ExchangeCase{"attack12", 12, 0, 0, 100, 10, 0, 3},
                                           ExchangeCase{"defence10", 0, 10, 20, 100, 0, 10, 4},
                                           ExchangeCase{"both", 20, 5, 15, 100, 20, 10, 4},
                                           ExchangeCase{"nothing", 0, 0, 0, 100, 0, 0, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExchangeTest, EnemyReachingExactlyZeroEndsTheExchangeInThatTick) {
    store().setIntegerForKey(SaveKeys::WinNum, 2);
    GameLayer::winNum = 2;
    start();
    toRunning();
    endRound();
    layer->atk = 17;
    layer->def = 8;
    layer->enemyAtk = 40;
    layer->enemyHp1 = 10;
    tick();
    EXPECT_TRUE(layer->isScheduled("gameTimer_hp"));
    tick();
    EXPECT_FALSE(layer->isScheduled("gameTimer_hp"));
    EXPECT_EQ(layer->enemyHp1, 0);
    EXPECT_EQ(AD, 7 - 2) << "atk and def of the fatal tick, before they are cut to 0";
    EXPECT_EQ(store().getIntegerForKey(SaveKeys::WinNum), 3);
    EXPECT_EQ(layer->enemyBar->getPercentage(), 0);
    EXPECT_TRUE(layer->isScheduled("gameTimer_win"));
    EXPECT_TRUE(layer->isScheduled("gameTimer")) << "the clock runs on without a ready phase";
    EXPECT_FALSE(layer->readyLayer);
}

TEST_F(ExchangeTest, PlayerAtFiveHitPointsFallsAndLosesOneAndAHalfSecondsLater) {
    start();
    toRunning();
    endRound();
    layer->playerHp = 5;
    layer->atk = 0;
    layer->def = 0;
    layer->enemyAtk = 20;
    tick();
    EXPECT_EQ(layer->playerHp, 0);
    EXPECT_EQ(layer->playerBar->getPercentage(), 0);
    EXPECT_FALSE(layer->isScheduled("gameTimer_hp"));
    (void)sounds();
    frames(88);
    EXPECT_EQ(layer->resultBuilder->loseOverlay(), nullptr);
    frames(4);
    EXPECT_NE(layer->resultBuilder->loseOverlay(), nullptr);
    EXPECT_EQ(count(sounds(), kLoseSound), 1u);
    EXPECT_EQ(layer->resultBuilder->winOverlay(), nullptr);
}

// A battle down to its last five hit points on each side, played to its end: one swap clears
// three attack tiles and its refill three more; in the exchange's first tick the enemy's strike
// fells the player and the player's fells the enemy. That is the win, and nothing else follows.
TEST_F(ExchangeTest, BothFallingInOneTickIsTheWinAlone) {
    Constants* c = Constants::getInstance();
    c->time = 5;
    c->enemyAtkRand[1] = 1; // the enemy strikes with exactly its base attack, 20
    // Bottom row 1 1 6 1: the swap of (2, 0) and (3, 0) lines up three 1s; their refill drops
    // three 2s into the top row, and the refill of those leaves a quiet board with a move.
    scriptBoard({{0, 0, 1}, {1, 0, 1}, {3, 0, 1}}, {2, 2, 2, 5, 3, 3});
    start();
    toRunning();
    layer->playerHp = 5;
    layer->enemyHp1 = 5;
    swapTiles(2, 0, 3, 0);
    frames(90);
    ASSERT_EQ(layer->atk, 6) << "the swap's run and the cascade's";
    EXPECT_TRUE(layer->unlocked);
    ASSERT_TRUE(until("gameTimer_hp", 300));
    EXPECT_EQ(layer->enemyAtk, 20);
    (void)sounds();

    tick();
    EXPECT_EQ(layer->playerHp, 0);
    EXPECT_EQ(layer->enemyHp1, 0);
    EXPECT_FALSE(layer->isScheduled("gameTimer_hp"));
    EXPECT_EQ(GameLayer::winNum, 1);
    EXPECT_EQ(store().getIntegerForKey(SaveKeys::WinNum), 1);
    EXPECT_EQ(AD, 1 - 5) << "atk and def of the fatal tick, before they are cut to 0";
    EXPECT_TRUE(layer->isScheduled("gameTimer_win"));
    EXPECT_FALSE(layer->isScheduled("gameTimer_lost"));

    frames(88);
    EXPECT_EQ(layer->resultBuilder->winOverlay(), nullptr);
    frames(4);
    ASSERT_NE(layer->resultBuilder->winOverlay(), nullptr);
    EXPECT_EQ(store().getIntegerForKey(SaveKeys::HiScore), 500 + AD);
    EXPECT_NE(layer->resultBuilder->collectionPopup(), nullptr) << "the first win's reward";
    frames(300);
    EXPECT_EQ(layer->resultBuilder->loseOverlay(), nullptr);
    EXPECT_EQ(childrenAtZ(100).size(), 1u) << "one result overlay";
    const auto played = sounds();
    EXPECT_EQ(count(played, kWinSound), 1u);
    EXPECT_EQ(count(played, kLoseSound), 0u);
}

// The board built after an exchange clears its own runs: three 1s at once, then, over the next
// frames, the three 4s its refill drops in. Neither counts, the defence left over from the
// exchange is lost, and the digits show the points as they are at every frame: 000 into the
// next round, with a ready phase or without one (an enemy bar at 0 %).
class RebuiltBoardTest : public BattleTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RebuiltBoardTest, CountsNothingAndTheNextRoundStartsAt000) {
    const bool readyPhase = GetParam();
    Constants::getInstance()->enemyHp[1] = readyPhase ? 100 : 1000;
    start();
    toRunning();
    endRound();
    layer->enemyHp1 = 10;
    layer->atk = 5;
    layer->def = 20;
    layer->enemyAtk = 0;
    scriptBoard({{0, 7, 1}, {1, 7, 1}, {2, 7, 1}}, {4, 4, 4, 1, 2, 1});
    const size_t callsBefore = layer->replaceRoleCalls.size();
    tick();
    ASSERT_FALSE(layer->isScheduled("gameTimer_hp"));
    ASSERT_EQ(layer->enemyHp1, 5);
    ASSERT_EQ(static_cast<bool>(layer->readyLayer), readyPhase);
    for (int i = 0; i < 300; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(layer->atk, 0);
        ASSERT_EQ(layer->def, 0);
        ASSERT_EQ(digitsOf(layer->atkDigits), "atk_text_0.png atk_text_0.png atk_text_0.png ");
        ASSERT_EQ(digitsOf(layer->defDigits), "def_text_0.png def_text_0.png def_text_0.png ");
        frames(1);
    }
    EXPECT_FALSE(layer->readyLayer);
    EXPECT_TRUE(layer->isScheduled("gameTimer"));
    EXPECT_EQ(layer->replaceRoleCalls.size(), callsBefore + 2) << "both runs were cleared";
    EXPECT_EQ(layer->board[56]->getTag(), 1);
    EXPECT_EQ(layer->board[57]->getTag(), 2);

    // The player's own runs on that board count again.
    auto tile = platform::Sprite::create();
    tile->setTag(5);
    layer->playerNumerical(tile.get());
    EXPECT_EQ(layer->def, 1);
}

INSTANTIATE_TEST_SUITE_P(Exchange, RebuiltBoardTest, ::testing::Values(true, false),
                         [](const auto& info) {
                             return std::string(info.param ? "WithReadyPhase"
                                                           : "WithoutReadyPhase");
                         });

TEST_F(ExchangeTest, BarShowsZeroPercentWhileABigEnemyStillStands) {
    Constants::getInstance()->enemyHp[1] = 1000;
    start();
    EXPECT_EQ(layer->enemyHp1, 1000);
    toRunning();
    endRound();
    layer->enemyHp1 = 10;
    layer->atk = 6;
    layer->enemyAtk = 0;
    exchangeTicks();
    EXPECT_EQ(layer->enemyHp1, 5);
    EXPECT_EQ(layer->enemyBar->getPercentage(), 0);
    EXPECT_FALSE(layer->readyLayer) << "a bar at 0 % skips the ready phase";
    EXPECT_TRUE(layer->isScheduled("gameTimer"));
    EXPECT_FALSE(layer->isScheduled("gameTimer_win"));
}

TEST_F(ExchangeTest, SettingsBelowAHundredHitPointsDoNotBreakTheBars) {
    Constants::getInstance()->hp = 40;
    Constants::getInstance()->enemyHp[1] = 50;
    Constants::getInstance()->enemyAtkRand[1] = 0;
    start();
    toRunning();
    endRound();
    EXPECT_EQ(layer->enemyAtk, 20) << "no spread, no division by zero";
    layer->atk = 6;
    tick();
    EXPECT_EQ(layer->enemyBar->getPercentage(), 45);
}

TEST_F(ExchangeTest, NumbersAtTheEdgeOfTheIntRangeNeverWrap) {
    // Beyond what the settings reader lets through (it keeps every number within its limits):
    // set by hand, the roll, the credit of a tile and the tick still stay within an int.
    Constants* c = Constants::getInstance();
    c->enemyAtk[1] = INT_MAX;
    c->enemyAtkRand[1] = INT_MAX;
    c->enemyDef[1] = INT_MAX;
    c->enemyDefRand[1] = INT_MAX;
    start();
    toRunning();
    layer->atkRate = INT_MAX;
    layer->atk = INT_MAX - 1;
    layer->playerNumerical(tile(1).get());
    EXPECT_EQ(layer->atk, INT_MAX);
    endRound();
    EXPECT_EQ(layer->enemyAtk, INT_MAX);
    EXPECT_EQ(layer->enemyDef, INT_MAX);
    layer->def = INT_MAX;
    tick();
    EXPECT_EQ(layer->enemyAtk, INT_MAX - 5);
}

TEST_F(ExchangeTest, FightOverlayShowsTheNumbersAndTheFightLoopsStopAtTheEnd) {
    start();
    toRunning();
    endRound();
    ASSERT_TRUE(layer->fightLayer);
    EXPECT_EQ(layer->fightLayer->getZOrder(), 9998);
    ASSERT_TRUE(layer->fightEffect);
    EXPECT_EQ(layer->fightEffect->getPosition(), platform::Vec2(210, 350));
    EXPECT_TRUE(layer->playerAttack);
    EXPECT_TRUE(layer->enemyAttack);
    layer->atk = 27;
    layer->def = 14;
    layer->enemyAtk = 40;
    tick();
    std::string shown;
    for (const auto& d : layer->fightDigits)
        shown += d->imageName().substr(15, 1);
    EXPECT_EQ(shown, "022009");
    EXPECT_EQ(digitsOf(layer->atkDigits), "atk_text_0.png atk_text_2.png atk_text_2.png ")
        << "the digits above the board count down too";
    EXPECT_EQ(digitsOf(layer->defDigits), "def_text_0.png def_text_0.png def_text_9.png ");
    exchangeTicks();
    EXPECT_FALSE(layer->fightEffect);
    EXPECT_FALSE(layer->fightLayer);
}

} // namespace
} // namespace battletest
