// The table view's glide after a drag and its bounce at the ends, on the director's fixed
// frames (no window needed: the same code runs under both backends).
#include "platform/core/Director.h"
#include "platform/core/Scene.h"
#include "platform/core/TableView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace platform;

namespace {

constexpr double kFrame = 1.0 / 60.0;

// Rows of 70 units in a view of 270.
class Rows : public TableViewDataSource, public TableViewDelegate {
  public:
    unsigned count = 30;
    std::vector<unsigned> touched;
    Size cellSizeForTable(TableView*) override { return {300, 70}; }
    unsigned numberOfCellsInTableView(TableView*) override { return count; }
    TableViewCell* tableCellAtIndex(TableView* table, unsigned) override {
        TableViewCell* cell = table->dequeueCell();
        return cell ? cell : new TableViewCell();
    }
    void tableCellTouched(TableView*, TableViewCell* cell) override {
        touched.push_back(cell->getIdx());
    }
};

class TableScrollTest : public ::testing::Test {
  protected:
    void SetUp() override {
        director().reset();
        scene = Scene::create();
        director().runWithScene(scene.get());
        makeTable();
    }
    void TearDown() override {
        table.reset();
        scene.reset();
        director().reset();
    }
    void makeTable() {
        if (table) table->removeFromParent();
        table = TableView::create(&rows, {300, 270});
        table->setDelegate(&rows);
        table->setPosition(15, 5);
        scene->addChild(table);
    }
    static Director& director() { return Director::getInstance(); }
    static void frames(int n, double dt = kFrame) {
        for (int i = 0; i < n; ++i)
            director().mainLoop(dt);
    }
    float offset() const { return table->getContentOffset().y; }
    // A finger moving `step` units up every frame for `moves` frames, lifted right after the
    // last move (or after `rest` more frames).
    void flick(float step, int moves, float fromY = 50, int rest = 0, double dt = kFrame) {
        auto& t = director().getTouchDispatcher();
        Vec2 p(100, fromY);
        t.touchBegan(1, p);
        for (int i = 0; i < moves; ++i) {
            frames(1, dt);
            p.y += step;
            t.touchMoved(1, p);
        }
        frames(rest, dt);
        t.touchEnded(1, p);
    }
    // Runs frames until the rows rest (at most `limit` seconds); returns the frames run and
    // the furthest the rows went past each end.
    struct Run {
        int frames = 0;
        float pastTop = 0, pastBottom = 0;
        bool slowedSteadily = true;
    };
    Run settle(double limit = 5, double dt = kFrame) {
        Run run;
        float lastSpeed = std::fabs(table->getScrollSpeed());
        while (table->isScrolling() && run.frames * dt < limit) {
            frames(1, dt);
            ++run.frames;
            const float y = offset();
            run.pastBottom = std::max(run.pastBottom, y - table->maxContainerOffset().y);
            run.pastTop = std::max(run.pastTop, table->minContainerOffset().y - y);
            const float speed = std::fabs(table->getScrollSpeed());
            const bool inside =
                y >= table->minContainerOffset().y && y <= table->maxContainerOffset().y;
            if (inside && speed > lastSpeed + 1e-3f) run.slowedSteadily = false;
            lastSpeed = speed;
        }
        return run;
    }

    Rows rows;
    RefPtr<Scene> scene;
    RefPtr<TableView> table;
};

TEST_F(TableScrollTest, AReleasedDragGlidesSlowingDownAndStopsInsideTheList) {
    const float start = offset();
    flick(20, 4); // 1200 units a second
    const float released = offset();
    EXPECT_FLOAT_EQ(released, start + 80);
    ASSERT_TRUE(table->isScrolling());
    EXPECT_NEAR(table->getScrollSpeed(), 1200, 1);
    const Run run = settle();
    EXPECT_FALSE(table->isScrolling()) << "still gliding after 5 s";
    EXPECT_TRUE(run.slowedSteadily);
    EXPECT_EQ(run.pastTop, 0);
    EXPECT_EQ(run.pastBottom, 0);
    // The glide went on well beyond the finger's own travel, and the rows it uncovered exist.
    EXPECT_GT(offset(), released + 200);
    const auto cells = table->visibleCells();
    ASSERT_FALSE(cells.empty());
    for (TableViewCell* c : cells) {
        const float top = c->getPositionY() + offset() + 70;
        EXPECT_GT(top, 0);
        EXPECT_LT(c->getPositionY() + offset(), 270);
    }
}

TEST_F(TableScrollTest, AFlickPastAnEndBouncesBackToItUnlessBouncingIsOff) {
    struct Case {
        const char* name;
        bool bounceable;
        float step; // per frame; positive: towards the last row
        bool towardsLast;
    } cases[] = {
        {"bounce at the last row", true, 40, true},
        {"bounce at the first row", true, -40, false},
        {"stop at the last row", false, 40, true},
        {"stop at the first row", false, -40, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeTable();
        table->setBounceable(c.bounceable);
        // Near the end the flick heads for, so that the glide reaches it fast.
        const float nearEnd = c.towardsLast ? table->maxContainerOffset().y - 150
                                            : table->minContainerOffset().y + 150;
        table->setContentOffset({0, nearEnd});
        flick(c.step, 3);
        ASSERT_TRUE(table->isScrolling());
        const Run run = settle();
        EXPECT_FALSE(table->isScrolling());
        const float past = c.towardsLast ? run.pastBottom : run.pastTop;
        const float otherSide = c.towardsLast ? run.pastTop : run.pastBottom;
        if (c.bounceable) {
            EXPECT_GT(past, 5) << "the rows did not travel past the end";
            EXPECT_LE(past, TableView::kMaxOverscroll * 270 + 1e-3f);
        } else {
            EXPECT_EQ(past, 0);
        }
        EXPECT_EQ(otherSide, 0) << "the spring threw the rows back past the end";
        // At rest exactly on the end, with the end row in place.
        const float end =
            c.towardsLast ? table->maxContainerOffset().y : table->minContainerOffset().y;
        EXPECT_FLOAT_EQ(offset(), end);
        EXPECT_TRUE(table->cellAtIndex(c.towardsLast ? rows.count - 1 : 0));
    }
}

TEST_F(TableScrollTest, AShortListBouncesBackToTheTop) {
    rows.count = 2;
    table->reloadData();
    const float top = offset();
    table->setContentOffset({0, top}); // already there
    auto& t = director().getTouchDispatcher();
    // The drag itself holds the short list at the top; the release throws it past the edge.
    t.touchBegan(1, {100, 100});
    frames(1);
    t.touchMoved(1, {100, 130});
    t.touchEnded(1, {100, 130});
    const Run run = settle();
    EXPECT_FALSE(table->isScrolling());
    EXPECT_FLOAT_EQ(offset(), top);
    EXPECT_EQ(run.pastTop, 0);
}

TEST_F(TableScrollTest, NoGlideAfterAFingerThatRestedOrMovedSlowly) {
    struct Case {
        const char* name;
        float step;
        int moves;
        int rest; // frames the finger rests before lifting
    } cases[] = {
        {"rested before lifting", 20, 4, 12},
        {"slow drag", 0.05f, 200, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeTable();
        flick(c.step, c.moves, 20, c.rest);
        const float released = offset();
        EXPECT_FALSE(table->isScrolling());
        frames(30);
        EXPECT_FLOAT_EQ(offset(), released);
    }
}

TEST_F(TableScrollTest, ATouchCatchesGlidingRowsAndIsNotATap) {
    flick(20, 4);
    frames(5);
    ASSERT_TRUE(table->isScrolling());
    auto& t = director().getTouchDispatcher();
    t.touchBegan(2, {100, 100});
    EXPECT_FALSE(table->isScrolling());
    const float caught = offset();
    frames(10);
    EXPECT_FLOAT_EQ(offset(), caught);
    t.touchEnded(2, {100, 100});
    EXPECT_TRUE(rows.touched.empty()) << "the touch that stopped the rows picked one";
    // The next touch is a tap again.
    t.touchBegan(3, {100, 100});
    t.touchEnded(3, {100, 100});
    EXPECT_EQ(rows.touched.size(), 1u);
}

TEST_F(TableScrollTest, SettingTheOffsetOrReloadingStopsTheGlide) {
    flick(20, 4);
    frames(3);
    ASSERT_TRUE(table->isScrolling());
    table->setContentOffset({0, -1000});
    EXPECT_FALSE(table->isScrolling());
    frames(10);
    EXPECT_FLOAT_EQ(offset(), -1000);

    flick(20, 4);
    frames(3);
    ASSERT_TRUE(table->isScrolling());
    table->reloadData();
    EXPECT_FALSE(table->isScrolling());
    frames(10);
    EXPECT_FLOAT_EQ(offset(), table->minContainerOffset().y);
}

TEST_F(TableScrollTest, TheGlideAndBounceDoNotDependOnTheFrameRate) {
    struct Case {
        const char* name;
        float fromEnd; // start this far from the last row's end
    } cases[] = {{"glide", 1200}, {"bounce", 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float rested[2];
        int i = 0;
        for (double dt : {1.0 / 60.0, 1.0 / 24.0}) {
            makeTable();
            table->setContentOffset({0, table->maxContainerOffset().y - c.fromEnd});
            // The same finger speed (1200 units a second) on either frame rate.
            flick(static_cast<float>(1200 * dt), 3, 50, 0, dt);
            ASSERT_NEAR(table->getScrollSpeed(), 1200, 1);
            const float released = offset();
            settle(5, dt);
            EXPECT_FALSE(table->isScrolling());
            // The glide's own travel (the finger travels further on longer frames).
            rested[i++] = offset() - (c.fromEnd > 500 ? released : 0);
        }
        EXPECT_NEAR(rested[0], rested[1], 2.0f);
    }
}

} // namespace
