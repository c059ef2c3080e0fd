// Selecting, tapping and sliding on the board; the undo of a swap without a run; refusals.
#include "BoardFixture.h"

#include "platform/actions/MoveTo.h"

#include <functional>
#include <optional>

using namespace boardtest;

namespace {

// Fillers with a spare move in the right column.
const char* const kQuiet = ".....3/.....3/....../.....3/....../......";

class BoardTouchTest : public BoardTest {
  public:
    // These three send touch 1 through the dispatcher, as a real finger would, so a move or an end
    // reaches the layer if it claimed the begin.
    void down(platform::Vec2 p) { touches().touchBegan(1, p); }
    void move(platform::Vec2 p) { touches().touchMoved(1, p); }
    void up(platform::Vec2 p) { touches().touchEnded(1, p); }
    // Calls the layer directly and returns its answer, because the dispatcher helpers do not tell
    // whether a touch was claimed.
    bool claims(platform::Vec2 p) {
        platform::Touch touch(7, p);
        return layer->onTouchBegan(&touch);
    }
};

TEST_F(BoardTouchTest, SelectedTileSwingsAndASecondTileTwoAwayTakesTheSelection) {
    start(BoardPicture(kQuiet));
    tap(point(1, 1));
    ASSERT_EQ(layer->currentGem.get(), at(1, 1));
    EXPECT_FLOAT_EQ(at(1, 1)->getRotation(), 15);
    EXPECT_NE(at(1, 1)->getActionByTag(GameLayer::kSwingTag), nullptr);
    // The swing goes from 15 to -15 in 0.3 s and back in another 0.3 s.
    advance(0.3);
    EXPECT_NEAR(at(1, 1)->getRotation(), -15, 0.01);
    advance(0.3);
    EXPECT_NEAR(at(1, 1)->getRotation(), 15, 0.01);

    tap(point(1, 1)); // the selected tile again: nothing
    EXPECT_EQ(layer->currentGem.get(), at(1, 1));

    // Two columns away is no neighbour, so the tap moves the selection instead of trying a swap.
    // The old tile must lose its swing and stand upright again.
    tap(point(3, 1));
    EXPECT_EQ(layer->currentGem.get(), at(3, 1));
    EXPECT_EQ(at(1, 1)->getActionByTag(GameLayer::kSwingTag), nullptr);
    EXPECT_FLOAT_EQ(at(1, 1)->getRotation(), 0);
    EXPECT_FLOAT_EQ(at(1, 1)->getScale(), 1);
    EXPECT_TRUE(layer->unlocked);
}

TEST_F(BoardTouchTest, TapSwapWithoutARunMovesBackAfterOneStepAndUnlocksAfterTwo) {
    start(BoardPicture(kQuiet));
    // Held by reference so that the pictures can be followed whatever slot the list gives them.
    GameLayer::GemPtr a = at(3, 3), b = at(4, 3);
    const platform::Vec2 pa = a->getPosition(), pb = b->getPosition();
    tap(point(3, 3));
    tap(point(4, 3));

    // The board list is already back as it was; the pictures go there and back again.
    EXPECT_EQ(at(3, 3), a.get());
    EXPECT_EQ(at(4, 3), b.get());
    EXPECT_EQ(layer->currentGem, nullptr);
    EXPECT_FLOAT_EQ(a->getRotation(), 0);
    EXPECT_FALSE(layer->unlocked);
    // Without a run no batch is cleared, so no combo is reported.
    EXPECT_TRUE(comboLines().empty());

    // One step is 0.2 s: the tiles reach each other's places at 0.2 s and are home again at 0.4 s.
    advance(0.2 - kFrame);
    EXPECT_NE(a->getPosition(), pb);
    advance(kFrame);
    EXPECT_EQ(a->getPosition(), pb);
    EXPECT_EQ(b->getPosition(), pa);
    advance(0.1);
    EXPECT_FALSE(claims(point(0, 0))) << "locked while the tiles move back";
    advance(0.1 - kFrame);
    // One frame before 0.4 s the board is still locked; the unlock comes with the frame that
    // brings the tiles home.
    EXPECT_FALSE(layer->unlocked);
    advance(kFrame);
    EXPECT_TRUE(layer->unlocked);
    EXPECT_EQ(a->getPosition(), pa);
    EXPECT_EQ(b->getPosition(), pb);
}

TEST_F(BoardTouchTest, ASwapThatLeavesNoMoveKeepsTheRebuiltBoardIntact) {
    // The only move is the column (0,0) (0,1) (0,3); swapping (0,0) away leaves none, so the
    // move check of the failed swap builds a new board, which the undo must leave alone.
    start(BoardPicture("....../....../1...../....../1...../1....."));
    // The copy keeps the old tiles alive, so a new tile cannot reuse an old address and be
    // mistaken for one in the search below.
    const GameLayer::GemList old = layer->board;
    // Queued before the taps, since the second tap already runs the move check and the rebuild.
    queue(BoardPicture::quietWithMove(6).types);
    tap(point(0, 0));
    tap(point(1, 0));

    ASSERT_EQ(platform::Alerts::getInstance().openAlerts().size(), 1u);
    const auto fresh = BoardPicture::quietWithMove(6).types;
    for (int i = 0; i < 36; ++i) {
        // An undo working on the rebuilt list would bring back one of the two swapped tiles or
        // exchange two new ones; identity and type together catch both.
        EXPECT_EQ(std::find(old.begin(), old.end(), layer->board[i]), old.end()) << "slot " << i;
        EXPECT_EQ(layer->board[i]->getTag(), fresh[i]) << "slot " << i;
        EXPECT_EQ(layer->board[i]->getParent(), layer->gemLayer());
    }
    EXPECT_EQ(layer->currentGem, nullptr);
    // Slot 0 held the selected tile. Its swing must be stopped even though it is no longer on the
    // board.
    EXPECT_FLOAT_EQ(old[0]->getRotation(), 0);
    // Well past the 0.4 s of a swap and its undo, so a late move aimed at the old places would
    // show in the new positions.
    advance(1.0);
    EXPECT_TRUE(layer->unlocked);
    for (int i = 0; i < 36; ++i)
        EXPECT_EQ(layer->board[i]->getPosition(), layer->slotPosition(i % 6, i / 6));
}

// The 1 at (2, 2) moves up to (2, 3) and completes the row with (0, 3) and (1, 3), so this swap
// stays.
TEST_F(BoardTouchTest, SlideOntoTheUpperNeighbourSwapsWhileTheFingerIsDown) {
    start(BoardPicture(".....3/.....3/11..../..1..3/....../......"));
    GameLayer::GemPtr slid = at(2, 2), other = at(2, 3);
    down(point(2, 2));
    EXPECT_EQ(layer->currentGem, slid);
    // The swap happens on the move itself, before the finger is lifted.
    move(point(2, 3));
    EXPECT_EQ(at(2, 3), slid.get());
    EXPECT_EQ(at(2, 2), other.get());
    EXPECT_EQ(layer->currentGem, nullptr);
    EXPECT_EQ(comboLines(), std::vector<std::string>{"type : 1,combo :3"});

    // Sliding on: nothing is selected any more.
    const GameLayer::GemList board = layer->board;
    // (2, 4) is next to where the tile now lies, so a selection that survived the swap would
    // trigger a second one.
    move(point(2, 4));
    up(point(2, 4));
    EXPECT_EQ(layer->board, board);
    EXPECT_EQ(layer->currentGem, nullptr);
}

TEST_F(BoardTouchTest, SlidesThatMayNotSwap) {
    struct Case {
        const char* name;
        std::function<void(BoardTouchTest&)> prepare; // runs after selecting (2, 2)
        // The target is a function of the fixture because positions can be asked for only once the
        // case's board has been started.
        std::function<platform::Vec2(BoardTouchTest&)> to;
        int framePixels;
        bool swaps;
    } cases[] = {
        {"plain neighbour", [](BoardTouchTest&) {}, [](BoardTouchTest& t) { return t.point(2, 3); },
         70, true},
        {"neighbour still falling",
         [](BoardTouchTest& t) {
             // Moving to its own position changes nothing on screen, but the tile has a running
             // action, just as a falling one does.
             t.at(2, 3)->runAction(platform::MoveTo::create(1.0, t.at(2, 3)->getPosition()));
         },
         [](BoardTouchTest& t) { return t.point(2, 3); }, 70, false},
        {"neighbour marked", [](BoardTouchTest& t) { t.at(2, 3)->setScale(1.01f); },
         [](BoardTouchTest& t) { return t.point(2, 3); }, 70, false},
        {"neighbour in a run", [](BoardTouchTest& t) { t.layer->matched.push_back(t.at(2, 3)); },
         [](BoardTouchTest& t) { return t.point(2, 3); }, 70, false},
        {"diagonal tile", [](BoardTouchTest&) {}, [](BoardTouchTest& t) { return t.point(3, 3); },
         70, false},
        {"gap between tiles", [](BoardTouchTest&) {},
         [](BoardTouchTest& t) { return t.point(2, 2) + platform::Vec2(0, 17.5f); }, 60, false},
        {"beside the board", [](BoardTouchTest&) {},
         [](BoardTouchTest& t) { return t.point(5, 2) + platform::Vec2(60, 0); }, 70, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Tiles are half as wide in units as their frame in pixels: 70 gives 35 and fills the
        // pitch, 60 gives 30 and leaves gaps of 5. The point 17.5 above a centre then lies between
        // two tiles, as each reaches only 15 from its centre.
        start(BoardPicture(kQuiet), "", c.framePixels);
        GameLayer::GemPtr selected = at(2, 2);
        down(point(2, 2));
        ASSERT_EQ(layer->currentGem, selected);
        // Runs after the selection, so the obstacle affects the slide and not the first touch.
        c.prepare(*this);
        const GameLayer::GemList board = layer->board;
        move(c.to(*this));
        if (c.swaps) {
            // The dropped selection is the sign of a swap here. The board list would not show it,
            // because a swap without a run is undone in the list at once.
            EXPECT_EQ(layer->currentGem, nullptr);
        } else {
            EXPECT_EQ(layer->board, board);
            EXPECT_EQ(layer->currentGem, selected) << "the selection stays";
            EXPECT_TRUE(layer->unlocked);
        }
        up(c.to(*this));
        platform::Director::getInstance().reset();
    }
}

// The band lies between y = 10 and y = 330 with both limits excluded: 329 and 10.5 select, 330 and
// 10 do not, although a tile is drawn there.
TEST_F(BoardTouchTest, OnlyTouchesInsideTheBandSelect) {
    struct Case {
        int size, framePixels;
        platform::Vec2 at;
        std::optional<GameLayer::Cell> selects;
    } cases[] = {
        // Ten rows of 35 reach above the band; the top row's tile spans 327.5 to 362.5.
        {10, 70, {20, 329}, GameLayer::Cell{0, 9}},
        {10, 70, {20, 330}, std::nullopt},
        {10, 70, {20, 350}, std::nullopt},
        // Tiles of 50 units reach below it; the bottom one spans 5 to 55.
        {6, 100, {20, 10.5f}, GameLayer::Cell{0, 0}},
        {6, 100, {20, 10}, std::nullopt},
        {6, 100, {20, 6}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " " << c.at.y);
        start(BoardPicture::fillers(c.size), "", c.framePixels);
        tap(c.at);
        // An empty optional means that the tap must leave nothing selected.
        if (c.selects)
            EXPECT_EQ(layer->currentGem.get(), at(c.selects->col, c.selects->row));
        else
            EXPECT_EQ(layer->currentGem, nullptr);
        platform::Director::getInstance().reset();
    }
}

TEST_F(BoardTouchTest, ANeighbourOutsideTheBandIsNotSwapped) {
    start(BoardPicture::fillers(10));
    // Row 8 sits at y = 30 + 8 * 35 = 310, inside the band, so this tile can be selected.
    tap(point(0, 8));
    const GameLayer::GemList board = layer->board;
    tap({20, 335}); // on the tile of (0, 9), above the band
    EXPECT_EQ(layer->board, board);
    // A swap attempt would have cleared the selection, so its staying shows that none was made.
    EXPECT_EQ(layer->currentGem.get(), at(0, 8));
    // The same target is tried by sliding, which reaches the swap through the move and not through
    // a second tap.
    down(point(0, 8));
    move({20, 335});
    EXPECT_EQ(layer->board, board);
}

TEST_F(BoardTouchTest, ALockedBoardDoesNotClaimTouches) {
    start(BoardPicture(kQuiet));
    layer->unlocked = false;
    EXPECT_FALSE(claims(point(1, 1)));
    // The refused touch must not have selected the tile on its way out.
    EXPECT_EQ(layer->currentGem, nullptr);
    layer->unlocked = true;
    EXPECT_TRUE(claims(point(1, 1)));
    EXPECT_TRUE(claims({160, 400})) << "unlocked: claimed even off the board";
}

TEST_F(BoardTouchTest, WithoutTheShieldTouchesAreClaimedButChangeNothing) {
    start(BoardPicture(kQuiet));
    tap(point(1, 1));
    shieldTouch = false;
    // Locked on purpose: with the shield off the touch is claimed all the same, so this case is
    // decided before the lock counts.
    layer->unlocked = false;
    EXPECT_TRUE(claims(point(2, 1)));
    // The start point is stored even here; the tutorial needs it to tell the direction of a slide.
    EXPECT_EQ(layer->touchStart, point(2, 1));
    layer->unlocked = true;
    const GameLayer::GemList board = layer->board;
    // A whole touch on the neighbour of the selected tile, with the board unlocked: just the
    // missing shield keeps it from swapping.
    down(point(2, 1));
    move(point(2, 1));
    up(point(2, 1));
    EXPECT_EQ(layer->board, board);
    EXPECT_EQ(layer->currentGem.get(), at(1, 1));
}

// The page follows the distance from touch start to touch end: 100 to 101.2 is 1.2 to the right
// and goes from page 3 to 2, while 0.5 counts as a tap and goes to 4. A slide to the left goes
// forward too.
TEST_F(BoardTouchTest, TutorialPagesTurnWithTheTouchEnd) {
    struct Case {
        int page;
        float fromX, toX;
        int after;
        bool open;
    } cases[] = {
        {1, 100, 150, 1, true},    // to the right on page 1: stays
        {3, 100, 101.2f, 2, true}, // to the right: back
        {3, 100, 100.5f, 4, true}, // less than one unit counts as a tap: forward
        {3, 150, 100, 4, true},    {6, 100, 100, 7, false}, // forward from the last page closes it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.page << ": " << c.fromX << " -> " << c.toX);
        start(BoardPicture(kQuiet));
        shieldTouch = false; // the pause overlay is open under the tutorial
        layer->tutorialOpen = true;
        layer->tutorialPage = c.page;
        const GameLayer::GemList board = layer->board;
        // At y = 200 the finger is over the tiles, so the unchanged board below shows that the
        // tutorial keeps the touch from them.
        down({c.fromX, 200});
        move({c.toX, 200});
        up({c.toX, 200});
        EXPECT_EQ(layer->tutorialPage, c.after);
        EXPECT_EQ(layer->tutorialOpen, c.open);
        EXPECT_EQ(layer->board, board);
        platform::Director::getInstance().reset();
    }
}

} // namespace
