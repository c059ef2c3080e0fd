// Board geometry, tile making and how a new board is built.
#include "BoardFixture.h"

#include "platform/services/Random.h"

using namespace boardtest;

namespace {

class BoardModelTest : public BoardTest {};

TEST_F(BoardModelTest, SlotsSitAtTheirPositionsOnAnEightByEightBoard) {
    start(BoardPicture::fillers(8));
    struct Case {
        int index;
        float x, y;
    } cases[] = {{0, 20, 30}, {7, 265, 30}, {8, 20, 65}, {63, 265, 275}};
    // Position is (20 + col * 35, 30 + row * 35) with col = index % 8 and row = index / 8. Index 7
    // ends the bottom row at x = 20 + 7 * 35 = 265, and index 8 wraps to column 0 of row 1 at y =
    // 65.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(layer->board[c.index]->getPosition(), platform::Vec2(c.x, c.y));
        EXPECT_EQ(layer->board[c.index]->getParent(), layer->gemLayer());
    }
    EXPECT_EQ(layer->board.size(), 64u);
}

// The largest value guards the unsigned arithmetic: 4294967295 % 6 is 3, so the type is 4. Read as
// a signed -1 it would leave the range 1 to 6.
TEST_F(BoardModelTest, TileTypeIsTheRandomNumberModuloSixPlusOne) {
    start(BoardPicture::quietWithMove(4));
    struct Case {
        uint32_t r;
        int type;
    } cases[] = {{0, 1}, {5, 6}, {6, 1}, {11, 6}, {0xFFFFFFFFu, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.r);
        // Replaced after start(), so the board is already laid out and just the tile made below
        // uses it. The value is captured by copy, since the source outlives this pass of the loop.
        GameLayer::setTileSource([r = c.r] { return r; });
        GameLayer::GemPtr gem = layer->getRandomGem(3, GameLayer::kRefillRow);
        EXPECT_EQ(gem->getTag(), c.type);
        EXPECT_EQ(gem->imageName(), "puzzle" + std::to_string(c.type) + ".png");
        // Refills are made above the board and not yet added anywhere.
        EXPECT_EQ(gem->getPosition(), platform::Vec2(20 + 3 * 35, 30 + 10 * 35));
        EXPECT_EQ(gem->getParent(), nullptr);
    }
}

TEST_F(BoardModelTest, BoardLayersAreTheBackdropAndTheInvisibleGemLayer) {
    start(BoardPicture::quietWithMove(4));
    struct Case {
        int tag;
        uint8_t opacity;
        platform::Vec2 position;
        platform::Size size;
    } cases[] = {{GameLayer::kBackdropTag, 180, {0, 10}, {320, 340}},
                 {GameLayer::kGemLayerTag, 0, {0, 0}, {320, 330}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        // The cast yields null both for a missing child and for one that is not a color layer, so
        // the ASSERT below covers the two cases.
        auto* node = dynamic_cast<platform::ColorLayer*>(layer->getChildByTag(c.tag));
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->getColor4B(), platform::Color4B(255, 255, 255, c.opacity));
        EXPECT_EQ(node->getPosition(), c.position);
        EXPECT_EQ(node->getContentSize(), c.size);
        EXPECT_EQ(node->getZOrder(), 0);
    }
}

TEST_F(BoardModelTest, UpdatingPositionsOfABoardAtRestStartsNothingButStillLocks) {
    start(BoardPicture::quietWithMove(5));
    layer->updateGemPositionsAfterSwap();
    // The call locks the board even when no tile has to move, and does not unlock it again before
    // returning. Code that calls it must have something later that unlocks.
    EXPECT_FALSE(layer->unlocked);
    for (const auto& gem : layer->board)
        EXPECT_EQ(gem->numberOfRunningActions(), 0u);
}

// A random fill clears its own runs (instantly, stepTime 0) before anyone can touch it.
class FreshBoardTest : public BoardTest, public ::testing::WithParamInterface<uint64_t> {};

TEST_P(FreshBoardTest, NeverShowsARunAndRefusesTouchesUntilItsRunsAreGone) {
    sheet = std::make_unique<BoardSheet>();
    platform::FileUtils::getInstance().setResourceRoot(sheet->root);
    ConstantsTestAccess::setBoard(8, 35);
    ConstantsTestAccess::setTime(60);
    // A null source drops the scripted tiles in favour of the platform's random numbers. The seed
    // has to be set before the scene is made, because the board is filled while it is being
    // created.
    GameLayer::setTileSource(nullptr);
    platform::Random::seed(GetParam());
    platform::Director::getInstance().runWithScene(GameLayer::scene());
    layer = GameLayer::sharedGame();
    ASSERT_NE(layer, nullptr);
    shieldTouch = true; // as in a running round: the ready phase would claim every touch

    // Whether a seed yields runs is not fixed here, so the step time decides: 0 means the fill is
    // still clearing itself.
    const bool hadRuns = layer->stepTime == 0;
    if (hadRuns) {
        EXPECT_FALSE(layer->unlocked);
        platform::Touch touch(1, point(0, 0));
        EXPECT_FALSE(layer->onTouchBegan(&touch));
    }
    advance(0.5);
    EXPECT_FLOAT_EQ(layer->stepTime, 0.2f);
    EXPECT_TRUE(layer->unlocked);
    // Scans afresh rather than relying on what the clearing left in `matched`; a run created by a
    // refill would show up here.
    layer->findAllRuns();
    EXPECT_TRUE(layer->matched.empty()) << picture();
    // Exactly 64 children means that cleared tiles have left the layer and that each gap was
    // refilled.
    EXPECT_EQ(layer->gemLayer()->getChildrenCount(), 64u);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(layer->board[i]->getParent(), layer->gemLayer());
        EXPECT_EQ(layer->board[i]->getPosition(), layer->slotPosition(i % 8, i / 8));
        EXPECT_FLOAT_EQ(layer->board[i]->getScale(), 1.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, FreshBoardTest, ::testing::Values(1u, 2u, 3u, 7u, 42u));

} // namespace

namespace {

TEST_F(BoardModelTest, SharedLayerTakesTouchesWhileOnScreenAndIsForgottenWhenDestroyed) {
    start(BoardPicture::quietWithMove(4));
    EXPECT_TRUE(touches().isRegistered(layer));
    EXPECT_STREQ(layer->className(), "GameLayer");
    // Destroys the layer, so the raw pointer `layer` must not be used after this.
    platform::Director::getInstance().reset();
    EXPECT_EQ(GameLayer::sharedGame(), nullptr);
}

} // namespace

namespace {

TEST_F(BoardModelTest, RunsOfANewBoardClearWithinFramesWhileTheBoardRefusesTouches) {
    start(BoardPicture::quietWithMove(6));
    BoardPicture withRun = BoardPicture::quietWithMove(6);
    // Puts three 1s at the left of the top row, slots 30 to 32, into a board that otherwise has no
    // run.
    for (int col = 0; col < 3; ++col)
        withRun.types[col + 5 * 6] = 1;
    // initSprite is called by hand on a running layer, so the old tiles are taken off first; the
    // count of 36 below would otherwise include them.
    layer->gemLayer()->removeAllChildren();
    queue(withRun.types);
    layer->initSprite();

    EXPECT_FLOAT_EQ(layer->stepTime, 0);
    EXPECT_FALSE(layer->unlocked);
    platform::Touch touch(1, point(0, 0));
    EXPECT_FALSE(layer->onTouchBegan(&touch));
    // The line is there before any time has passed, so the first batch is cleared within
    // initSprite itself.
    EXPECT_EQ(comboLines(), std::vector<std::string>{"type : 1,combo :3"});

    // With a step time of 0 the clear, fall and next look take a few frames instead of 0.6 s.
    advance(5 * kFrame);
    EXPECT_TRUE(layer->unlocked);
    EXPECT_FLOAT_EQ(layer->stepTime, 0.2f);
    layer->findAllRuns();
    EXPECT_TRUE(layer->matched.empty());
    EXPECT_EQ(layer->gemLayer()->getChildrenCount(), 36u);
    for (int i = 0; i < 36; ++i)
        EXPECT_EQ(layer->board[i]->getPosition(), layer->slotPosition(i % 6, i / 6));
}

} // namespace

namespace {

TEST_F(BoardModelTest, TheTileSheetStaysWhileAnotherBattleLayerStillLives) {
    // A retry builds the new battle before the old one is destroyed.
    start(BoardPicture::quietWithMove(4));
    queue(BoardPicture::quietWithMove(4).types);
    // The reference keeps this second layer alive without a scene, so the reset below destroys
    // just the first one.
    platform::RefPtr<GameLayer> next = GameLayer::create();
    ASSERT_TRUE(next);
    platform::Director::getInstance().reset(); // the old battle goes
    GameLayer::setTileSource([] { return 0u; });
    // Source value 0 gives type 1. Making the tile needs the sheet's frames, which must have
    // survived the first layer's end.
    EXPECT_EQ(next->getRandomGem(0, 0)->imageName(), "puzzle1.png");
    // The last layer goes, and the frames must leave the cache with it.
    next.reset();
    EXPECT_EQ(platform::SpriteFrameCache::getInstance().getSpriteFrameByName("puzzle1.png"),
              nullptr);
}

} // namespace
