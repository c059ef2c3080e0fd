/*
 * Checks the size, content and touch behaviour of sprites, labels, progress bars and table views
 * without looking at drawn pixels. The sprite tests load small images written to a temporary
 * folder, and the label and bar tests compare computed sizes and fractions with tables of cases.
 * The table tests feed a data source that logs what it is asked, then send touches through the
 * director's dispatcher and read back which rows are shown. Name rule, text measurer, resource
 * paths and recorded misses are shared by the whole process, so tests that change them put them
 * back.
 */
#include "core_EngineFixture.h"
#include "services_TestFiles.h"

#include "platform/core/ContentScale.h"
#include "platform/core/FileUtils.h"
#include "platform/core/Label.h"
#include "platform/core/ProgressBar.h"
#include "platform/core/Sprite.h"
#include "platform/core/SpriteFrameCache.h"
#include "platform/core/TableView.h"
#include "platform/core/TextureCache.h"
#include "platform/services/AssetMisses.h"

#include <string>
#include <vector>

using namespace platform;
using enginetest::EngineTest;

namespace {

// Points the file lookup at a folder holding two images of its own. The previous paths are saved
// first and restored at the end, because later tests in the same process use the same FileUtils
// instance.
class SpriteTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        previousRoot = FileUtils::getInstance().resourceRoot();
        previousDir = FileUtils::getInstance().resourceDirectory();
        testfiles::writeFile(dir / "bg_game.png", testfiles::makePng(64, 32));
        testfiles::writeFile(dir / "logo_en.png", testfiles::makePng(8, 8));
        FileUtils::getInstance().setResourceRoot(dir.path());
        FileUtils::getInstance().setResourceDirectory("");
        // Tests here count the recorded misses, so entries left by earlier tests have to go.
        AssetMisses::clear();
    }
    void TearDown() override {
        // The rule is static and would go on renaming the files of every later sprite.
        Sprite::setNameRule(nullptr);
        TextureCache::getInstance().removeAllTextures();
        FileUtils::getInstance().setResourceRoot(previousRoot);
        FileUtils::getInstance().setResourceDirectory(previousDir);
        AssetMisses::clear();
        EngineTest::TearDown();
    }
    // A member of the fixture, so the folder is deleted only after TearDown has pointed the lookup
    // elsewhere.
    testfiles::TempDir dir;
    std::string previousRoot, previousDir;
};

TEST_F(SpriteTest, ImageFilesBecomeCentredSpritesMeasuredInDesignUnits) {
    auto sprite = Sprite::create("bg_game.png");
    ASSERT_TRUE(sprite);
    EXPECT_EQ(sprite->imageName(), "bg_game.png");
    // Content scale 2: 64 x 32 pixels are 32 x 16 design units.
    EXPECT_EQ(sprite->getContentSize(), Size(64 / contentScaleFactor(), 32 / contentScaleFactor()));
    EXPECT_EQ(sprite->getAnchorPoint(), Vec2(0.5f, 0.5f));
}

// A missing file and a missing frame are recorded under different kinds, in the order they were
// asked for.
TEST_F(SpriteTest, MissingImagesAndFramesGiveNoSpriteAndARecordedMiss) {
    EXPECT_FALSE(Sprite::create("nothere.png"));
    EXPECT_FALSE(Sprite::createWithSpriteFrameName("nothere_frame.png"));
    const auto& misses = AssetMisses::all();
    ASSERT_EQ(misses.size(), 2u);
    EXPECT_EQ(misses[0].kind, "image");
    EXPECT_EQ(misses[1].kind, "frame");
    EXPECT_EQ(misses[1].name, "nothere_frame.png");
}

TEST_F(SpriteTest, TheNameRuleChangesFileNamesAndFallsBackToTheOriginal) {
    Sprite::setNameRule([](const std::string& name, Sprite::NameKind) {
        std::string s = name;
        // The 7 is the length of "_cn.png", so logo_cn.png turns into logo_en.png. A name without
        // that ending, such as bg_game.png, passes through unchanged.
        if (auto at = s.find("_cn.png"); at != std::string::npos) s.replace(at, 7, "_en.png");
        return s;
    });
    auto logo = Sprite::create("logo_cn.png");
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->imageName(), "logo_en.png");
    // The rule asks for bg_en.png, which isn't there, and the original bg_cn.png has not been
    // written yet either.
    EXPECT_FALSE(Sprite::create("bg_cn.png")) << "neither file: no sprite";
    testfiles::writeFile(dir / "bg_cn.png", testfiles::makePng(8, 8));
    // The same name failed a moment ago; now that the original exists it must load, so a failed
    // lookup may not be remembered as final.
    auto bg = Sprite::create("bg_cn.png");
    ASSERT_TRUE(bg) << "no English file: the original is shown";
    EXPECT_EQ(bg->imageName(), "bg_cn.png");
    EXPECT_TRUE(Sprite::create("bg_game.png"));
}

TEST(LabelMeasure, TheEstimateCountsWideCharactersAsOneEm) {
    struct Case {
        const char* text;
        float size;
        Size expected;
    } cases[] = {
        {"", 14, {0, 0}},        {"abcd", 10, {22, 12}},     {"你的成績", 14, {56, 16.8f}},
        {"a\nbb", 10, {11, 24}}, {"\xff\xfe", 10, {11, 12}}, // malformed bytes count one each
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Size s = Label::estimateTextSize(c.text, c.size);
        EXPECT_NEAR(s.width, c.expected.width, 1e-3);
        EXPECT_NEAR(s.height, c.expected.height, 1e-3);
    }
}

TEST(LabelMeasure, BoxesAndInstalledMeasurersDecideTheSize) {
    auto boxed = Label::create("long text", "Helvetica", 12, {100, 40});
    // A label given a box takes the size of the box, whatever its text would need.
    EXPECT_EQ(boxed->getContentSize(), Size(100, 40));
    // A measurer with easy sums: characters times font size wide, one font size high. "abc" at 16
    // gives 48 by 16.
    Label::setTextMeasurer([](const std::string& t, const std::string&, float size) {
        return Size(static_cast<float>(t.size()) * size, size);
    });
    auto label = Label::create("abc", "Helvetica-Bold", 16);
    EXPECT_EQ(label->getContentSize(), Size(48, 16));
    // Changing the text measures it again: 4 x 16 = 64.
    label->setString("abcd");
    EXPECT_EQ(label->getContentSize(), Size(64, 16));
    EXPECT_EQ(label->getString(), "abcd");
    // The measurer is shared by all labels, so leaving it installed would change the sizes in
    // other tests.
    Label::setTextMeasurer(nullptr);
}

// On an axis with rate 1 the visible length is the percentage and the rest is split by the
// midpoint: start = midpoint x (1 - length). At 50 percent from the middle that is 0.5 x 0.5 =
// 0.25, at 25 percent from the right 1 x 0.75 = 0.75. An axis with rate 0 stays fully visible.
TEST(ProgressBarTest, TheVisiblePartFollowsPercentageMidpointAndRate) {
    struct Case {
        const char* what;
        Vec2 midpoint, rate;
        float percent;
        Rect expected; // in fractions of the sprite
    } cases[] = {
        {"grows from the left", {0, 0}, {1, 0}, 40, {0, 0, 0.4f, 1}},
        {"grows from the middle", {0.5f, 0.5f}, {1, 0}, 50, {0.25f, 0, 0.5f, 1}},
        {"grows from the right", {1, 0}, {1, 0}, 25, {0.75f, 0, 0.25f, 1}},
        {"vertical", {0, 0}, {0, 1}, 10, {0, 0, 1, 0.1f}},
        {"clamped above 100", {0, 0}, {1, 0}, 250, {0, 0, 1, 1}},
        {"clamped below 0", {0, 0}, {1, 0}, -5, {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto sprite = Sprite::create();
        sprite->setContentSize({100, 10});
        auto bar = ProgressBar::create(sprite.get());
        bar->setMidpoint(c.midpoint);
        bar->setBarChangeRate(c.rate);
        bar->setPercentage(c.percent);
        // The percentage itself is kept within bounds, not just the rectangle worked out from it.
        EXPECT_GE(bar->getPercentage(), 0);
        EXPECT_LE(bar->getPercentage(), 100);
        const Rect f = bar->visibleFraction();
        EXPECT_NEAR(f.minX(), c.expected.minX(), 1e-5);
        EXPECT_NEAR(f.minY(), c.expected.minY(), 1e-5);
        EXPECT_NEAR(f.size.width, c.expected.size.width, 1e-5);
        EXPECT_NEAR(f.size.height, c.expected.size.height, 1e-5);
    }
}

// A list of rows of 70 units in a view of 270: about four rows visible at a time.
class Rows : public TableViewDataSource, public TableViewDelegate {
  public:
    unsigned count = 10;
    // Every index the table asked for, in order, so a test can tell a fresh request from a cell
    // that was kept.
    std::vector<unsigned> asked;
    std::vector<unsigned> touched;
    int scrolled = 0;
    Size cellSizeForTable(TableView*) override { return {300, 70}; }
    unsigned numberOfCellsInTableView(TableView*) override { return count; }
    TableViewCell* tableCellAtIndex(TableView* table, unsigned idx) override {
        asked.push_back(idx);
        // A cell that scrolled out of view is used again before a new one is made. No index is set
        // here; the one that getIdx() returns later has to come from the table.
        TableViewCell* cell = table->dequeueCell();
        if (!cell) cell = new TableViewCell();
        return cell;
    }
    void tableCellTouched(TableView*, TableViewCell* cell) override {
        touched.push_back(cell->getIdx());
    }
    void scrollViewDidScroll(TableView*) override { ++scrolled; }
};

// Puts a 300 by 270 view at (15, 5), so in touch coordinates it covers x from 15 to 315 and y from
// 5 to 275. One object serves as both data source and delegate.
class TableViewTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        table = TableView::create(&rows, {300, 270});
        table->setDelegate(&rows);
        table->setPosition(15, 5);
        scene->addChild(table);
    }
    void TearDown() override {
        // The table was given plain pointers to rows, so it is let go while rows still exists.
        table.reset();
        EngineTest::TearDown();
    }
    std::vector<unsigned> shown() const {
        std::vector<unsigned> v;
        for (auto* c : table->visibleCells())
            v.push_back(c->getIdx());
        return v;
    }
    // Sends a whole gesture in one step, with a single move from start to end. Points are in scene
    // coordinates, with y growing upwards.
    void drag(Vec2 from, Vec2 to) {
        auto& t = director().getTouchDispatcher();
        t.touchBegan(1, from);
        t.touchMoved(1, to);
        t.touchEnded(1, to);
    }
    Rows rows;
    RefPtr<TableView> table;
};

TEST_F(TableViewTest, OnlyTheVisibleRowsExistFilledFromTheTop) {
    // 270 / 70 is a little under 4, so the fourth row shows only 60 of its 70 units but still
    // needs a cell.
    EXPECT_EQ(shown(), (std::vector<unsigned>{0, 1, 2, 3}));
    // Row 0 touches the top of the view.
    TableViewCell* first = table->cellAtIndex(0);
    ASSERT_TRUE(first);
    EXPECT_FLOAT_EQ(first->getPositionY() + table->getContentOffset().y + 70, 270);
}

TEST_F(TableViewTest, DraggingScrollsWithinTheContentAndReusesCells) {
    drag({100, 100}, {100, 240}); // finger up by 140: two rows further down the list
    EXPECT_EQ(shown(), (std::vector<unsigned>{2, 3, 4, 5}));
    EXPECT_GT(rows.scrolled, 0);
    EXPECT_TRUE(rows.touched.empty()) << "a drag is not a tap";
    drag({100, 20}, {100, 270});
    drag({100, 20}, {100, 270});
    // Together the drags ask for 140 + 3 x 250 = 890 units, more than the 10 x 70 - 270 = 430
    // there are to scroll.
    drag({100, 20}, {100, 270});
    EXPECT_EQ(shown(), (std::vector<unsigned>{6, 7, 8, 9}));
    // The offset starts at 270 - 700 = -430 with row 0 at the top and rises to 0 at the end of the
    // list.
    EXPECT_FLOAT_EQ(table->getContentOffset().y, table->minContainerOffset().y + 430);
    EXPECT_FLOAT_EQ(table->getContentOffset().y, 0) << "clamped at the last row";
}

TEST_F(TableViewTest, ATapTouchesTheCellUnderTheFinger) {
    auto& t = director().getTouchDispatcher();
    // The view's top edge is at 275, so y = 240 is 35 units down, inside row 0. The second tap at
    // y = 100 is 175 units down, inside row 2.
    t.touchBegan(1, {100, 240});
    t.touchMoved(1, {102, 243}); // within the tap slop
    t.touchEnded(1, {102, 243});
    t.touchBegan(2, {100, 100});
    t.touchEnded(2, {100, 100});
    t.touchBegan(3, {400, 100}); // beside the view
    t.touchEnded(3, {400, 100});
    EXPECT_EQ(rows.touched, (std::vector<unsigned>{0, 2}));
}

TEST_F(TableViewTest, ReloadAsksAgainAndAShortListStaysAtTheTop) {
    rows.count = 2;
    rows.asked.clear();
    table->reloadData();
    EXPECT_EQ(rows.asked, (std::vector<unsigned>{0, 1}));
    // Two rows fill 140 of the 270 units, so there is nothing to scroll and the drag must leave
    // the list where it is.
    drag({100, 100}, {100, 200});
    EXPECT_EQ(shown(), (std::vector<unsigned>{0, 1}));
    // The lower edge of row 0 lies at 270 - 70 = 200: a short list hangs from the top and doesn't
    // sink to the bottom.
    EXPECT_FLOAT_EQ(table->cellAtIndex(0)->getPositionY() + table->getContentOffset().y, 200);
    rows.count = 0;
    table->reloadData();
    EXPECT_TRUE(shown().empty());
}

} // namespace
