// Clearing runs by batches, combo levels, the fall and refill, and cascades.
#include "BoardFixture.h"

using namespace boardtest;

namespace {

const char* const kClearSound = "20131007_graphic/08_game_battle/sfx_4_game-play_puzzle.mp3";

class BoardTurnTest : public BoardTest {};

// The right column keeps a spare move (3s at rows 5, 4 and 2) so that the end-of-turn move
// check never has to rebuild these boards.
TEST_F(BoardTurnTest, OneRunOfThreeClearsAsOneBatchOfComboThree) {
    start(BoardPicture(".....3/.....3/....../.....3/....../222..."));
    GameLayer::GemList run = {at(2, 0), at(1, 0), at(0, 0)};
    layer->turnEnd();

    EXPECT_FALSE(layer->unlocked);
    EXPECT_EQ(comboLines(), std::vector<std::string>{"type : 2,combo :3"});
    EXPECT_EQ(takeSounds(), std::vector<std::string>{kClearSound});
    EXPECT_EQ(layer->replaceRoleCalls, std::vector<int>{3});
    EXPECT_EQ(layer->atk, 3);
    EXPECT_EQ(layer->def, 0);
    for (const auto& gem : run) {
        EXPECT_EQ(gem->imageName(), "puzzle2_3combo.png");
        EXPECT_EQ(gem->numberOfRunningActions(), 1u);
    }
    EXPECT_TRUE(layer->batches.empty());

    // The swell peaks at 0.2 s, when the tiles go; the next look finds nothing at 0.6 s.
    advance(0.2 - kFrame);
    EXPECT_NEAR(run[0]->getScale(), 1.2f, 0.02f);
    EXPECT_EQ(run[0]->getParent(), layer->gemLayer());
    advance(kFrame);
    for (const auto& gem : run)
        EXPECT_EQ(gem->getParent(), nullptr);
    advance(0.4);
    EXPECT_TRUE(layer->unlocked);
    EXPECT_TRUE(comboLines().empty());
    EXPECT_TRUE(platform::Alerts::getInstance().openAlerts().empty());
}

TEST_F(BoardTurnTest, ClearedTilesCountOnlyWhileTheSwitchIsOn) {
    struct Case {
        const char* picture;
        bool counting;
        int atk, def;
    } cases[] = {
        {".....3/.....3/....../.....3/....../222...", true, 3, 0},
        {".....3/.....3/....../.....3/....../111.2.", true, 3, 0},
        {".....3/.....3/....../.....3/....../......", true, 0, 0},
        {".....3/.....3/....../.....3/....../222...", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture);
        start(BoardPicture(c.picture));
        kaiguan = c.counting;
        layer->turnEnd();
        EXPECT_EQ(layer->atk, c.atk);
        EXPECT_EQ(layer->def, c.def);
        platform::Director::getInstance().reset();
    }
}

TEST_F(BoardTurnTest, DefenceTilesCountForDefenceWithTheirRate) {
    // Type 4 is a defence tile; the filler below is of types 4..6 too, so the run sits where
    // no filler of its type touches it.
    start(BoardPicture(".....3/.....3/....../.....3/....../..444."));
    layer->defRate = 3;
    layer->turnEnd();
    EXPECT_EQ(layer->def, 9);
    EXPECT_EQ(layer->atk, 0);
}

TEST_F(BoardTurnTest, RunsOfTwoTypesClearHigherTypeFirst) {
    start(BoardPicture(".....3/.....3/....../.....3/....../222111"));
    layer->turnEnd();
    EXPECT_EQ(comboLines(), (std::vector<std::string>{"type : 2,combo :3", "type : 1,combo :3"}));
    EXPECT_EQ(takeSounds(), (std::vector<std::string>{kClearSound, kClearSound}));
    EXPECT_EQ(layer->replaceRoleCalls, (std::vector<int>{3, 3}));
}

TEST_F(BoardTurnTest, TwoSeparateRunsOfOneTypeAreOneBatchOfComboSix) {
    start(BoardPicture(".....3/.....3/....../222..3/....../222..."));
    GameLayer::GemList tiles = {at(0, 0), at(1, 0), at(2, 0), at(0, 2), at(1, 2), at(2, 2)};
    layer->turnEnd();
    EXPECT_EQ(comboLines(), std::vector<std::string>{"type : 2,combo :6"});
    EXPECT_EQ(layer->replaceRoleCalls, std::vector<int>{6});
    for (const auto& gem : tiles)
        EXPECT_EQ(gem->imageName(), "puzzle2_5combo.png");
}

// The straight-five rule works on slot distances, so it depends on the board width: on a
// width of 8 both straight lines get 6; elsewhere only the horizontal one does.
TEST_F(BoardTurnTest, ComboLevelOfABatchByShapeAndBoardWidth) {
    struct Case {
        const char* name;
        int width;
        std::vector<std::pair<int, int>> cells; // the type-1 tiles
        int combo;
        std::vector<std::string> images; // in `matched` order
    } cases[] = {
        {"line of four", 8, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, 4, {}},
        {"row of five, width 8", 8, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}, 6, {}},
        {"column of five, width 8", 8, {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}}, 6, {}},
        {"L of five, width 8", 8, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {0, 2}}, 5, {}},
        {"T of five, width 8", 8, {{0, 2}, {1, 2}, {2, 2}, {1, 1}, {1, 0}}, 5, {}},
        {"row of five, width 7", 7, {{2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}}, 6, {}},
        {"column of five, width 7", 7, {{3, 0}, {3, 1}, {3, 2}, {3, 3}, {3, 4}}, 5, {}},
        {"L of five, width 7", 7, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {0, 2}}, 5, {}},
        {"row of six, width 7", 7, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}, 6, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> rows(c.width, std::string(c.width, '.'));
        for (auto [col, row] : c.cells)
            rows[c.width - 1 - row][col] = '1';
        std::string text;
        for (const auto& r : rows)
            text += r + "\n";
        start(BoardPicture(text));
        layer->findAllRuns();
        ASSERT_EQ(layer->matched.size(), c.cells.size());
        const GameLayer::GemList tiles = layer->matched;
        layer->turnEnd();
        EXPECT_EQ(comboLines(),
                  std::vector<std::string>{"type : 1,combo :" + std::to_string(c.combo)});
        // The image level is capped at 5 and taken before a straight line lifts the level.
        const int level = std::min<int>(static_cast<int>(c.cells.size()), 5);
        for (const auto& gem : tiles)
            EXPECT_EQ(gem->imageName(), "puzzle1_" + std::to_string(level) + "combo.png");
        platform::Director::getInstance().reset();
    }
}

TEST_F(BoardTurnTest, TilesAboveAClearedBottomTileFallOneRowAndTheRefillTakesTheTop) {
    start(BoardPicture("....3/....3/...../....3/222.."), "1 2 1");
    const GameLayer::GemList above = {at(0, 1), at(0, 2), at(0, 3), at(0, 4)};
    layer->turnEnd();
    advance(0.2);

    // The board list has the fall already; the pictures are on their way.
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(at(0, row), above[row].get()) << row;
    GameLayer::Gem* fresh = at(0, 4);
    EXPECT_EQ(fresh->getTag(), 1); // refills go by `matched` order: columns 2, 1, then 0
    EXPECT_EQ(at(1, 4)->getTag(), 2);
    EXPECT_EQ(at(2, 4)->getTag(), 1);
    EXPECT_EQ(fresh->getParent(), layer->gemLayer());
    EXPECT_NEAR(fresh->getPositionY(), 30 + 10 * 35, 35.0 / 12 + 0.01);
    EXPECT_FALSE(layer->unlocked);

    advance(0.2);
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ(at(0, row)->getPosition(), layer->slotPosition(0, row)) << row;
    EXPECT_FALSE(layer->unlocked);
    advance(0.2);
    EXPECT_TRUE(layer->unlocked);
    EXPECT_EQ(scriptedLeft(), 0u);
}

TEST_F(BoardTurnTest, ARefillThatMakesARunIsClearedSixTenthsAfterThePreviousStep) {
    // The three refills land in the top row as a new run of type 1; the next ones do not.
    start(BoardPicture("....3/....3/...../....3/222.."), "1 1 1 2 3 2");
    layer->turnEnd();
    EXPECT_EQ(comboLines().size(), 1u);
    advance(0.6 - kFrame);
    EXPECT_TRUE(comboLines().empty());
    advance(kFrame);
    EXPECT_EQ(comboLines(), std::vector<std::string>{"type : 1,combo :3"});
    EXPECT_FALSE(layer->unlocked);
    advance(0.6);
    EXPECT_TRUE(comboLines().empty());
    EXPECT_TRUE(layer->unlocked);
    layer->findAllRuns();
    EXPECT_TRUE(layer->matched.empty());
}

TEST_F(BoardTurnTest, ANewBoardDropsTheStepsStillPendingForTheOldOne) {
    start(BoardPicture(".....3/.....3/....../.....3/....../222..."));
    layer->turnEnd();
    EXPECT_TRUE(layer->isScheduled("processBatchesEnd"));
    layer->gemLayer()->removeAllChildren();
    queue(BoardPicture::quietWithMove(6).types);
    layer->initSprite();
    EXPECT_FALSE(layer->isScheduled("processBatchesEnd"));
    const GameLayer::GemList fresh = layer->board;
    advance(1.0);
    EXPECT_EQ(layer->board, fresh);
    EXPECT_TRUE(layer->unlocked);
}

} // namespace
