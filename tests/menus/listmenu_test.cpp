/*
 * Drives a ListMenu through touch events and checks where its items lie, which one is selected and
 * which one runs. stage() puts n items on a running scene, at() turns an item index into a world
 * point, and touches sent there go through the Director's dispatcher. Results come back two ways:
 * the items' own selected flags, read by selected(), and m_pressed, which the item callbacks fill
 * with their ids. stage() appends to m_items, so a test may call it only once.
 */
#include "../startup/GameFixture.h"

#include "menus/ListItem.h"
#include "menus/ListMenu.h"

#include "platform/core/Scene.h"
#include "platform/core/Touch.h"

#include <vector>

namespace {

using platform::Node;
using platform::RefPtr;
using platform::Vec2;

class ListMenuTest : public GameFixture {
  protected:
    // A 40 x 40 item that records its presses.
    RefPtr<ListItem> item(int id) {
        RefPtr<Node> normal = Node::create();
        normal->setContentSize({40, 40});
        RefPtr<Node> pressed = Node::create();
        pressed->setContentSize({40, 40});
        return ListItem::create(normal.get(), pressed.get(), nullptr,
                                [this, id](platform::Ref*) { m_pressed.push_back(id); });
    }
    // A menu of n items on a running scene, its first item's centre at (100, 300).
    ListMenu* stage(int n) {
        m_scene = platform::Scene::create();
        m_menu = ListMenu::create();
        for (int i = 0; i < n; ++i) {
            // The id equals the index in m_items, so m_pressed and selected() can be compared
            // against the same numbers.
            m_items.push_back(item(i));
            m_menu->addChild(m_items.back().get());
        }
        m_menu->setPosition(100, 300);
        m_scene->addChild(m_menu.get());
        platform::Director::getInstance().runWithScene(m_scene);
        return m_menu.get();
    }
    // Item positions are relative to the menu, so with the menu at (100, 300) item 1, at (43, 0),
    // is touched at (143, 300).
    Vec2 at(int i) { return m_menu->convertToWorldSpace(m_items[i]->getPosition()); }
    platform::TouchDispatcher& touch() {
        return platform::Director::getInstance().getTouchDispatcher();
    }
    // Asks the items themselves rather than the menu, so two items selected at once would show up
    // as two indices, in ascending order.
    std::vector<int> selected() {
        std::vector<int> out;
        for (size_t i = 0; i < m_items.size(); ++i)
            if (m_items[i]->isSelected()) out.push_back(static_cast<int>(i));
        return out;
    }
    void TearDown() override {
        // Left alone, these members would live until the fixture's destructor, which runs after
        // GameFixture::TearDown(). Clearing them here drops the test's references before the base
        // cleans up.
        m_items.clear();
        m_menu.reset();
        m_scene.reset();
        GameFixture::TearDown();
    }

    RefPtr<platform::Scene> m_scene;
    RefPtr<ListMenu> m_menu;
    std::vector<RefPtr<ListItem>> m_items;
    std::vector<int> m_pressed;
};

TEST_F(ListMenuTest, GridPlacesItemsInRowsGrowingDownwards) {
    stage(9);
    // With 40 x 40 items and a spacing of 3 the step is 43, and four items fill a row: item 5 is
    // in column 1 of row 1, at (43, -43).
    const Vec2 expected[] = {{0, 0},    {43, 0},   {86, 0},    {129, 0}, {0, -43},
                             {43, -43}, {86, -43}, {129, -43}, {0, -86}};
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m_items[i]->getPosition(), expected[i]);
    }

    // Without auto adjust an item stays where it was put; other spacings and columns follow.
    RefPtr<ListMenu> free = ListMenu::create();
    free->setAutoAdjust(false);
    RefPtr<ListItem> loose = item(0);
    loose->setPosition(7, 7);
    free->addChild(loose.get());
    EXPECT_EQ(loose->getPosition(), Vec2(7, 7));
    RefPtr<ListMenu> two = ListMenu::create({item(0).get(), item(1).get(), item(2).get()});
    two->setColumns(2);
    two->setSpacing(10);
    RefPtr<ListItem> fourth = item(3);
    two->addChild(fourth.get(), 0);
    // Index 3 with two columns is column 1 of row 1, and the step is now 40 + 10 = 50.
    EXPECT_EQ(fourth->getPosition(), Vec2(50, -50));
}

TEST_F(ListMenuTest, ReleaseKeepsExactlyThatItemSelectedAndRunsItOnce) {
    stage(5);
    // Goes back from 2 to 0, then on to 4 in the second row. A release leaves its item selected,
    // so each new pick has to unselect the one before.
    for (int pick : {2, 0, 4}) {
        SCOPED_TRACE(pick);
        m_pressed.clear();
        tap(at(pick).x, at(pick).y);
        EXPECT_EQ(selected(), std::vector<int>{pick});
        EXPECT_EQ(m_pressed, std::vector<int>{pick});
        EXPECT_EQ(m_menu->getSelected(), m_items[pick].get());
        EXPECT_EQ(m_menu->getLastActivated(), m_items[pick].get());
    }
}

TEST_F(ListMenuTest, SelectionFollowsTheFingerUnlessLocked) {
    stage(4);
    struct Case {
        const char* name;
        bool locked;
        std::vector<int> whileMoving;
        std::vector<int> pressed;
    };
    const Case cases[] = {{"free", false, {2}, {2}}, {"locked", true, {0}, {0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The item released in the case before is still selected, so the selection is cleared to
        // give both cases the same start.
        m_menu->setSelected(nullptr);
        m_pressed.clear();
        m_menu->lockTouchOver(c.locked);
        touch().touchBegan(1, at(0));
        touch().touchMoved(1, at(1));
        touch().touchMoved(1, at(2));
        EXPECT_EQ(selected(), c.whileMoving);
        // The lock holds the selection at the first item but not the tracking: the finger counts
        // as over item 2 in both cases.
        EXPECT_EQ(m_menu->getOverItem(), m_items[2].get());
        touch().touchEnded(1, at(2));
        EXPECT_EQ(m_pressed, c.pressed);
    }
}

TEST_F(ListMenuTest, TouchBetweenItemsSelectsNothingUntilTheFingerReachesOne) {
    stage(4);
    // Item 0 ends 20 to the right of its centre and item 1 begins at 43 - 20 = 23, so 21.5 is the
    // middle of the gap.
    const Vec2 gap = at(0) + Vec2(21.5f, 0); // in the 3-unit gap
    touch().touchBegan(1, gap);
    EXPECT_TRUE(selected().empty());
    EXPECT_EQ(m_menu->getOverItem(), nullptr);
    touch().touchMoved(1, at(1));
    EXPECT_EQ(selected(), std::vector<int>{1});
    touch().touchEnded(1, at(1));
    EXPECT_EQ(m_pressed, std::vector<int>{1});

    // A release in a gap after starting there runs nothing.
    m_pressed.clear();
    touch().touchBegan(2, gap);
    touch().touchEnded(2, gap);
    EXPECT_TRUE(m_pressed.empty());
}

TEST_F(ListMenuTest, DisabledItemsAreOverButNeverPressedAndCancelForgetsTheTouch) {
    stage(3);
    m_items[1]->setEnabled(false);
    touch().touchBegan(1, at(1));
    EXPECT_TRUE(selected().empty());
    EXPECT_EQ(m_menu->getOverItem(), m_items[1].get());
    touch().touchEnded(1, at(1));
    EXPECT_TRUE(m_pressed.empty());

    touch().touchBegan(2, at(0));
    EXPECT_EQ(selected(), std::vector<int>{0});
    touch().touchCancelled(2, at(0));
    EXPECT_TRUE(selected().empty());
    EXPECT_EQ(m_menu->getSelected(), nullptr);
    EXPECT_TRUE(m_pressed.empty());

    // An invisible menu takes no touch.
    m_menu->setVisible(false);
    touch().touchBegan(3, at(0));
    touch().touchEnded(3, at(0));
    EXPECT_TRUE(m_pressed.empty());
}

TEST_F(ListMenuTest, TouchesPassOnToHandlersBehindTheMenu) {
    stage(2);
    EXPECT_TRUE(touch().isRegistered(m_menu.get()));
    struct Behind : platform::TouchDelegate {
        bool onTouchBegan(platform::Touch*) override {
            ++began;
            return true;
        }
        int began = 0;
    } behind;
    touch().addTargetedDelegate(&behind, 5, true);
    tap(at(0).x, at(0).y);
    EXPECT_EQ(behind.began, 1);
    EXPECT_EQ(m_pressed, std::vector<int>{0});
    // behind is a local object, so the dispatcher must let go of it before the test returns.
    touch().removeDelegate(&behind);
}

TEST_F(ListMenuTest, SelectedEffectPopsAndHides) {
    stage(2);
    RefPtr<Node> glow = Node::create();
    glow->setScale(0.5f);
    m_items[0]->setSelectedEffect(glow.get());
    EXPECT_EQ(glow->getPosition(), Vec2(20, 20));
    EXPECT_FALSE(glow->isVisible());

    m_menu->setSelected(m_items[0].get());
    EXPECT_TRUE(glow->isVisible());
    // The pop starts at 1.1 times the effect's own scale, 0.5 * 1.1 = 0.55, and is back at 0.5
    // within 0.3 seconds.
    EXPECT_FLOAT_EQ(glow->getScale(), 0.55f);
    advance(0.3);
    EXPECT_FLOAT_EQ(glow->getScale(), 0.5f);
    // Selecting it again does not pop again.
    m_menu->setSelected(m_items[0].get());
    EXPECT_FLOAT_EQ(glow->getScale(), 0.5f);

    m_menu->setSelected(m_items[1].get());
    EXPECT_FALSE(glow->isVisible());
    EXPECT_EQ(selected(), std::vector<int>{1});
}

TEST_F(ListMenuTest, ItemCarriesItsObjectAndDragIcon) {
    RefPtr<ListItem> it = item(0);
    EXPECT_EQ(it->getData(), nullptr);
    EXPECT_EQ(it->getDragIcon(), nullptr);
    it->onDragStart(); // nothing to hide
    RefPtr<Node> payload = Node::create();
    it->setData(payload.get());
    EXPECT_EQ(it->getData(), payload.get());
    RefPtr<Node> icon = Node::create();
    it->setDragIcon(icon.get());
    it->onDragStart();
    EXPECT_FALSE(icon->isVisible());
    it->onDragEnd();
    EXPECT_TRUE(icon->isVisible());
}

} // namespace
