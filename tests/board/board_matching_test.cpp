// Run search, neighbours, the move check with its hints, and the rebuild of a board without
// moves.
#include "BoardFixture.h"

#include "platform/core/Scene.h"
#include "platform/services/Random.h"

using namespace boardtest;

namespace {

class BoardMatchingTest : public BoardTest {
  protected:
    // Hint pictures on the battle layer: their positions, in the order they were added.
    std::vector<platform::Vec2> hintPositions() const {
        // The parent check is a non-fatal EXPECT, so a misplaced picture is reported and its
        // position still lands in the list.
        std::vector<platform::Vec2> out;
        for (const auto& hint : layer->hints) {
            EXPECT_EQ(hint->getParent(), layer);
            out.push_back(hint->getPosition());
        }
        return out;
    }
    // Looks through the layer's direct children, skips those that are not sprites, and returns a
    // borrowed pointer or null. Ask again after advancing time, because the picture may be gone by
    // then.
    const platform::Node* noMovePicture() const {
        for (const auto& child : layer->getChildren())
            if (auto* sprite = dynamic_cast<platform::Sprite*>(child.get()))
                if (sprite->imageName() == "20131007_graphic/05_pause/nomoremove_cn.png")
                    return sprite;
        return nullptr;
    }
};

// Pictures are written top row first, so the last group is row 0 and a slot is col + row * 6.
// Higher slots are met first: the bottom row "111..." is recorded as 2, 1, 0.
TEST_F(BoardMatchingTest, ScanRecordsRunsFromTheirRightmostOrHighestTileAndMarksThem) {
    struct Case {
        const char* name;
        const char* picture;
        std::vector<int> slots; // `matched` in discovery order
    } cases[] = {
        {"row of three", "....../....../....../....../....../111...", {2, 1, 0}},
        {"column of three", "....../....../....../1...../1...../1.....", {12, 6, 0}},
        // The vertical line is met first (its top tile has the higher index); the row adds
        // only its two outer tiles.
        {"cross of five", "....../....../..1.../.111../..1.../......", {20, 14, 8, 15, 13}},
        {"line of four", "....../....../....../....../....../1111..", {3, 2, 1, 0}},
        {"two runs", "....../222.../....../....../....../111...", {26, 25, 24, 2, 1, 0}},
        {"no run", "....../....../....../....../....../11.1..", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(BoardPicture(c.picture));
        layer->findAllRuns();
        // Order and count both matter: the line of four holds two overlapping threes, yet its
        // middle tiles must be listed once.
        EXPECT_EQ(slotsOf(layer, layer->matched), c.slots);
        for (int i = 0; i < 36; ++i) {
            const bool marked = std::find(c.slots.begin(), c.slots.end(), i) != c.slots.end();
            // The mark is a scale of 1.01. Going over the whole board also catches a tile marked
            // without being in a run, such as the 1 at slot 3 in "no run".
            EXPECT_FLOAT_EQ(layer->board[i]->getScale(), marked ? 1.01f : 1.0f) << "slot " << i;
        }
        // Tears down the scene with its layer, so the next case does not inherit marks or matched
        // tiles.
        platform::Director::getInstance().reset();
    }
}

TEST_F(BoardMatchingTest, GridCellsAndNeighbours) {
    start(BoardPicture::fillers(6));
    struct GridCase {
        platform::Vec2 point;
        GameLayer::Cell cell;
    } grid[] = {{{20, 30}, {0, 0}},
                {{54.9f, 30}, {0, 0}},
                {{55, 30}, {1, 0}},
                {{19.9f, 29.9f}, {-1, -1}},
                {{195, 205}, {5, 5}}};
    // Cells start at (20, 30) and repeat every 35 units, lower edge included: (54.9 - 20) / 35 is
    // just below 1 and gives column 0, while 55 gives exactly 1. Points left of or below the
    // origin must round down to -1; cutting -0.1 / 35 toward zero would wrongly hit cell 0.
    for (const GridCase& g : grid) {
        SCOPED_TRACE(testing::Message() << g.point.x << "," << g.point.y);
        EXPECT_EQ(layer->getGridByPostion(g.point), g.cell);
    }

    struct NearCase {
        int col, row;
        bool near;
    } near[] = {{3, 2, true},  {1, 2, true},  {2, 3, true}, {2, 1, true},
                {3, 3, false}, {4, 2, false}, {2, 2, false}};
    EXPECT_FALSE(layer->isGemNearBy(at(2, 3))) << "nothing selected";
    layer->currentGem = at(2, 2);
    // Near means one step along a row or a column from (2, 2). The diagonal (3, 3), the tile two
    // columns away and the selected tile itself do not count.
    for (const NearCase& n : near) {
        SCOPED_TRACE(testing::Message() << n.col << "," << n.row);
        EXPECT_EQ(layer->isGemNearBy(at(n.col, n.row)), n.near);
    }
    // A tile is still selected here, so the false comes from the null argument.
    EXPECT_FALSE(layer->isGemNearBy(nullptr));
}

// A hint names two tiles already in line and the third that one swap brings to them. In pattern 1
// the pair is (1, 1) and (2, 1), and (3, 0) completes the row by moving up to (3, 1).
TEST_F(BoardMatchingTest, MovePatternsFoundInOrderShowTheirHint) {
    struct Case {
        const char* name;
        const char* picture;
        // The tile the pattern starts from, then its first and second other tile.
        std::vector<std::pair<int, int>> hint;
    } cases[] = {
        {"pattern 1", "....../....../....../....../.11.../...1..", {{1, 1}, {2, 1}, {3, 0}}},
        {"pattern 16", "....../....../....../.1..../.1..../..1...", {{1, 1}, {1, 2}, {2, 0}}},
        {"pattern 17", "....../....../....../.1..../.1..../1.....", {{1, 1}, {1, 2}, {0, 0}}},
        {"pattern 3", "....../....../....../....../....../11.1..", {{0, 0}, {1, 0}, {3, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(BoardPicture(c.picture));
        // Raised by hand because the check is called directly here and not through SX_Bool.
        layer->hintShown = true;
        layer->timeLeft = 60;
        EXPECT_TRUE(layer->checkValidGem());
        // No alert means the check found the move and did not rebuild the board.
        EXPECT_TRUE(platform::Alerts::getInstance().openAlerts().empty());
        std::vector<platform::Vec2> expected;
        for (auto [col, row] : c.hint)
            expected.push_back(layer->slotPosition(col, row));
        // Compared in order, so this also pins which tile the pattern starts from.
        EXPECT_EQ(hintPositions(), expected);
        ASSERT_EQ(layer->hints.size(), 3u);
        EXPECT_EQ(layer->hints[0]->imageName(), "puzzle1_hints.png");
        platform::Director::getInstance().reset();
    }
}

TEST_F(BoardMatchingTest, HintsNeedMoreThanThreeSecondsOnTheClock) {
    struct Case {
        int timeLeft;
        bool hintFromTimer;
    } cases[] = {{60, true}, {4, true}, {3, false}, {0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timeLeft);
        start(BoardPicture::quietWithMove(6));
        layer->timeLeft = c.timeLeft;
        // The move check itself finds the move but shows nothing at 3 s or less.
        layer->hintShown = true;
        // The result tells whether a move exists, whatever the clock says: it is true even with 0
        // s left.
        EXPECT_TRUE(layer->checkValidGem());
        EXPECT_EQ(layer->hints.size(), c.timeLeft > 3 ? 3u : 0u);
        // Both the pictures and the flag are put back, otherwise leftovers of the direct check
        // would pass for the work of SX_Bool below.
        layer->clearHints();
        layer->hintShown = false;

        layer->SX_Bool();
        // The limit is strict: 4 s still raises the flag, 3 s leaves it down.
        EXPECT_EQ(layer->hintShown, c.hintFromTimer);
        EXPECT_EQ(layer->hints.size(), c.hintFromTimer ? 3u : 0u);
        platform::Director::getInstance().reset();
    }
}

TEST_F(BoardMatchingTest, FirstHintAfterFourSecondsStaysOnTheBattleLayerUntilTheNextSwap) {
    start(BoardPicture::quietWithMove(6));
    // Stopping one frame short and then adding that frame pins the delay to the exact frame.
    advance(4.0 - kFrame);
    EXPECT_TRUE(layer->hints.empty());
    advance(kFrame);
    EXPECT_TRUE(layer->hintShown);
    ASSERT_EQ(layer->hints.size(), 3u);

    // Removing the tiles (a round's end) leaves the hint pictures where they are.
    layer->gemLayer()->removeAllChildren();
    // The pictures are children of the battle layer and not of the gem layer, which the helper
    // checks again for each one.
    EXPECT_EQ(hintPositions().size(), 3u);

    // A swap attempt takes them away and re-arms the timer for 3 s.
    layOut(BoardPicture::quietWithMove(6));
    // Set explicitly so that the false expected after the swap is a real change.
    layer->hintShown = true;
    layer->currentGem = at(4, 4);
    layer->swapGem(at(5, 4));
    EXPECT_FALSE(layer->hintShown);
    EXPECT_TRUE(layer->hints.empty());
    // The 3 s count from the swap attempt, not from the first hint.
    advance(3.0 - kFrame);
    EXPECT_FALSE(layer->hintShown);
    advance(kFrame);
    EXPECT_TRUE(layer->hintShown);
    EXPECT_EQ(layer->hints.size(), 3u);
}

TEST_F(BoardMatchingTest, BoardWithoutMovesIsRebuiltAndThePictureGoesAfterOneSecond) {
    start(BoardPicture::fillers(6));
    const GameLayer::GemList before = layer->board; // kept alive, so identities stay distinct
    // Must be queued before the check, which draws the new tiles while it runs.
    queue(BoardPicture::quietWithMove(6).types);    // the new board

    // The answer is about the board as it was: it stays false although the new board has a move.
    EXPECT_FALSE(layer->checkValidGem());

    const auto& alerts = platform::Alerts::getInstance().openAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].alert.title, "not match");
    EXPECT_EQ(alerts[0].alert.message, "");
    EXPECT_FALSE(alerts[0].onAnswer) << "the box must not answer into the battle";

    // The old tiles are gone from the screen; the new board is up and settled.
    EXPECT_EQ(layer->gemLayer()->getChildrenCount(), 36u);
    for (int i = 0; i < 36; ++i) {
        EXPECT_NE(layer->board[i], before[i]);
        EXPECT_EQ(before[i]->getParent(), nullptr);
        EXPECT_EQ(layer->board[i]->getParent(), layer->gemLayer());
    }
    // The expected text has the top row first, types separated by spaces and a line break after
    // each row, to match picture().
    EXPECT_EQ(picture(), [] {
        std::string s;
        const auto p = BoardPicture::quietWithMove(6);
        for (int r = 5; r >= 0; --r) {
            for (int c = 0; c < 6; ++c)
                s += std::to_string(p.types[c + r * 6]) + (c < 5 ? " " : "");
            s += "\n";
        }
        return s;
    }());
    EXPECT_TRUE(layer->unlocked);
    // A step time of 0.2 shows that the new board came without runs; a fill with runs would start
    // at 0 to clear them instantly.
    EXPECT_FLOAT_EQ(layer->stepTime, 0.2f);

    const platform::Node* shown = noMovePicture();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->getPosition(), platform::Vec2(160, 240));
    EXPECT_EQ(shown->getZOrder(), 0);
    advance(1.0 - kFrame);
    EXPECT_NE(noMovePicture(), nullptr);
    advance(kFrame);
    EXPECT_EQ(noMovePicture(), nullptr);

    // Answering the box changes nothing for the battle.
    EXPECT_TRUE(platform::Alerts::getInstance().answer(0));
    // With no answer handler on the box, closing it must not end the game.
    EXPECT_FALSE(platform::Director::getInstance().isEnded());
}

TEST_F(BoardMatchingTest, ABoardTooNarrowForAnyMoveIsNotRebuiltForever) {
    // Two columns fit no move pattern; rebuilding would never end.
    sheet = std::make_unique<BoardSheet>();
    platform::FileUtils::getInstance().setResourceRoot(sheet->root);
    ConstantsTestAccess::setBoard(2, 35);
    // Four tiles fill the 2 x 2 board, and their types all differ, so there is neither a run nor a
    // move.
    queue(typesOf("1 2 3 4"));
    platform::Director::getInstance().runWithScene(GameLayer::scene());
    layer = GameLayer::sharedGame();
    ASSERT_NE(layer, nullptr);
    EXPECT_FALSE(layer->checkValidGem());
    // The result is false as on any board without a move, but here neither the box nor a new board
    // may follow.
    EXPECT_TRUE(platform::Alerts::getInstance().openAlerts().empty());
    EXPECT_EQ(layer->board.size(), 4u);
}

// The battle opens over the screen before it, as in the game: the first board is built while
// that screen still runs.
class FirstBoardTest : public BoardMatchingTest {
  protected:
    void openBattle(int cells) {
        sheet = std::make_unique<BoardSheet>();
        platform::FileUtils::getInstance().setResourceRoot(sheet->root);
        ConstantsTestAccess::setBoard(cells, 35);
        ConstantsTestAccess::setTime(60);
        platform::Director& director = platform::Director::getInstance();
        director.runWithScene(platform::Scene::create().get());
        director.replaceScene(GameLayer::scene().get());
        layer = GameLayer::sharedGame();
        ASSERT_NE(layer, nullptr);
        director.mainLoop(kFrame); // the battle's scene replaces the one before
    }
    std::vector<std::string> openTitles() const {
        std::vector<std::string> out;
        for (const auto& open : platform::Alerts::getInstance().openAlerts())
            out.push_back(open.alert.title);
        return out;
    }
};

TEST_F(FirstBoardTest, AFirstBoardWithoutMovesShowsTheBoxAsALaterOneDoes) {
    // 3 x 3: fillers only (no run, no move), then a board whose bottom row has a move.
    queue(BoardPicture::fillers(3).types);
    queue(BoardPicture("...\n..1\n11.").types);
    openBattle(3);
    EXPECT_EQ(openTitles(), std::vector<std::string>{"not match"});
    EXPECT_NE(noMovePicture(), nullptr);
    EXPECT_EQ(picture(), "6 4 5\n5 6 1\n1 1 6\n");
    // The box goes with its screen like any other.
    EXPECT_TRUE(platform::Alerts::getInstance().answer(0));
    EXPECT_FALSE(platform::Director::getInstance().isEnded());

    // A first board with its move shows neither.
    platform::Director::getInstance().reset();
    platform::Alerts::getInstance().clear();
    queue(BoardPicture("...\n..1\n11.").types);
    openBattle(3);
    EXPECT_TRUE(openTitles().empty());
    EXPECT_EQ(noMovePicture(), nullptr);
}

TEST_F(FirstBoardTest, SeededThreeWideBattlesShowTheBoxWheneverThePictureIsShown) {
    GameLayer::setTileSource(nullptr); // the game's own tiles
    int withoutMove = 0;
    for (uint64_t seed = 1; seed <= 11; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        platform::Director::getInstance().reset();
        platform::Alerts::getInstance().clear();
        platform::Random::seed(seed);
        openBattle(3);
        const bool shown = noMovePicture() != nullptr;
        withoutMove += shown;
        const std::vector<std::string> titles = openTitles();
        if (shown) {
            ASSERT_FALSE(titles.empty());
            EXPECT_EQ(titles.front(), "not match");
        } else {
            EXPECT_TRUE(titles.empty());
        }
    }
    EXPECT_GT(withoutMove, 0) << "no seed gave a first board without a move";
}

} // namespace
