/*
 * Pins the collection catalogue to a literal table, then drives the gallery screen built from it
 * at chosen win counts. The catalogue tests call free functions and need no fixture. The screen
 * tests share GalleryTest: show() stores the wins, creates the scene, runs it for one frame and
 * drains the sounds, so a later sounds() returns what the test itself caused. The wins have to be
 * in place before the scene is created, because it fixes its count and placed entries then. Taps
 * and keys go in through the fixture's helpers, and results are read from the scene's accessors
 * and node tree.
 */
#include "../results/ScreenFixture.h"

#include "battle/GameLayer.h"
#include "gallery/CollectionEntry.h"
#include "gallery/CollectionGalleryScene.h"
#include "startup/AppDelegate.h"

#include <set>

namespace {

using platform::Vec2;
using Kind = CollectionEntry::Kind;

// ---------------------------------------------------------------------------------------------
// The catalogue

TEST(CollectionCatalogue, RowsAreExactlyTheArtsNames) {
    // Rows are compared with the catalogue by index, so their order is part of the check. The
    // thresholds in opensAt do not fall from one row to the next; 4, 8 and 12 occur twice, each
    // time with an item followed by a character.
    struct Row {
        const char* key;
        Kind kind;
        int opensAt;
        const char* button;
        const char* picture;
        const char* name;
    } rows[] = {
        {"isir", Kind::Character, 0, "isir1abc.png", "isir.png", "Isirabc_cn.png"},
        {"coffee", Kind::Item, 1, "coffee11abc.png", "coffee.png", "coffeeabc_cn.png"},
        {"bear", Kind::Character, 2, "rabbit1abc.png", "rabbit.png", "Gddabc_cn.png"},
        {"trophy", Kind::Item, 3, "pot1abc.png", "trophy.png", "Tripod of Trustabc_cn.png"},
        {"truck", Kind::Item, 4, "truck1abc.png", "truck.png", "DRUX Exhibition Carabc_cn.png"},
        {"4eyes", Kind::Character, 4, "4eyes1abc.png", "foureyes.png", "fourAabc_cn.png"},
        {"desk", Kind::Item, 5, "table1abc.png", "desk.png", "Triangular Tableabc_cn.png"},
        {"egg", Kind::Item, 6, "eggs1abc.png", "egg.png", "eggabc_cn.png"},
        {"cellphone", Kind::Item, 7, "iphone1abc.png", "phone.png", "Mobile Phoneabc_cn.png"},
        {"cd", Kind::Item, 8, "CD1abc.png", "cd.png", "Recording Discabc_cn.png"},
        {"girl", Kind::Character, 8, "cc1abc.png", "cici.png", "ciciabc_cn.png"},
        {"convex", Kind::Item, 9, "fdj1abc.png", "lens.png", "Magnifierabc_cn.png"},
        {"monster", Kind::Item, 10, "monster1abc.png", "monster.png", "haitaiabc_cn.png"},
        {"board", Kind::Item, 11, "board1abc.png", "board.png", "Glowing Ballotabc_cn.png"},
        {"shield", Kind::Item, 12, "shield1abc.png", "shield.png", "Shield of Justiceabc_cn.png"},
        {"gorilla", Kind::Character, 12, "gorilla11abc.png", "gorilla.png", "Big Cabc_cn.png"},
    };
    const auto& catalogue = collectionCatalogue();
    // A size mismatch has to end the test here: the loop below runs to the catalogue's size and
    // would read past the end of rows if the catalogue were longer.
    ASSERT_EQ(catalogue.size(), std::size(rows));
    for (size_t i = 0; i < catalogue.size(); ++i) {
        SCOPED_TRACE(rows[i].key);
        const CollectionEntry& e = catalogue[i];
        EXPECT_STREQ(e.key, rows[i].key);
        EXPECT_EQ(e.kind, rows[i].kind);
        EXPECT_EQ(e.opensAt, rows[i].opensAt);
        EXPECT_STREQ(e.buttonImage, rows[i].button);
        EXPECT_STREQ(e.picture, rows[i].picture);
        EXPECT_STREQ(e.nameImage, rows[i].name);
        // Compares addresses, so the lookup has to return the catalogue's own element and not an
        // equal copy. The gallery tests rely on this when they compare shownEntry() with
        // findCollectionEntry().
        EXPECT_EQ(findCollectionEntry(rows[i].key), &e);
        // The flag picks the language suffix: for "coffee", false gives "coffee-ch" and true gives
        // "coffee-en".
        EXPECT_EQ(e.descriptionKey(false), std::string(rows[i].key) + "-ch");
        EXPECT_EQ(e.descriptionKey(true), std::string(rows[i].key) + "-en");
    }
    // Lookup is case-sensitive, and a key that is not in the catalogue gives null.
    EXPECT_EQ(findCollectionEntry("Coffee"), nullptr);
}

TEST(CollectionCatalogue, UnlockFollowsTheWinCountAlone) {
    // An entry counts as open once the wins reach its opensAt. Four wins therefore open six
    // entries: isir, coffee, bear, trophy, and both truck and 4eyes, which share the threshold 4.
    // From 12 wins on, all 16 are open.
    struct Case {
        int wins;
        size_t open;
        std::set<std::string> lockedOf; // some entries still locked
    } cases[] = {
        {-3, 1, {"coffee"}}, {0, 1, {"coffee"}},  {1, 2, {"bear"}},
        {4, 6, {"desk"}},    {8, 11, {"convex"}}, {11, 14, {"shield", "gorilla"}},
        {12, 16, {}},        {40, 16, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wins);
        // Counting the open entries catches one that opens too early or too late even when
        // lockedOf does not name it; lockedOf then checks the entries right at the boundary.
        size_t open = 0;
        for (const CollectionEntry& e : collectionCatalogue()) {
            if (e.isUnlocked(c.wins)) ++open;
            if (c.lockedOf.count(e.key)) {
                EXPECT_FALSE(e.isUnlocked(c.wins)) << e.key;
            }
        }
        EXPECT_EQ(open, c.open);
        // The case of -3 wins matters here: isir has the threshold 0, yet it must stay open for a
        // negative count, so comparing the wins with opensAt is not enough for it.
        EXPECT_TRUE(findCollectionEntry("isir")->isUnlocked(c.wins));
    }
}

// Where two entries share a threshold, the one listed first in the catalogue is returned: win 4
// gives truck and not 4eyes, win 8 gives cd and not girl, win 12 gives shield and not gorilla.
TEST(CollectionCatalogue, OneEntryOpensWithEachOfTheFirstTwelveWins) {
    const char* expected[] = {"coffee",    "bear", "trophy", "truck",   "desk",  "egg",
                              "cellphone", "cd",   "convex", "monster", "board", "shield"};
    for (int wins = 1; wins <= 12; ++wins) {
        SCOPED_TRACE(wins);
        const CollectionEntry* e = entryOpenedByWin(wins);
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e->key, expected[wins - 1]);
    }
    // Outside 1 to 12 no entry is reported. Zero gives null although isir has the threshold 0,
    // because isir is open from the start and no win opens it.
    for (int wins : {-1, 0, 13, 40})
        EXPECT_EQ(entryOpenedByWin(wins), nullptr) << wins;
}

// ---------------------------------------------------------------------------------------------
// The gallery screen

class GalleryTest : public ScreenFixture {
  protected:
    // m_gallery is a counted reference. Dropping it first releases the test's hold on the scene
    // before the base fixture tears down what the scene was built on.
    void TearDown() override {
        m_gallery = nullptr;
        ScreenFixture::TearDown();
    }

    // Builds and runs the gallery for a win count. A failed creation is recorded with EXPECT and
    // reported as null, since ASSERT cannot be used in a function that returns a value; callers
    // that go on to use the pointer may check it themselves.
    CollectionGalleryScene* show(int wins) {
        setWins(wins);
        m_gallery = CollectionGalleryScene::create();
        EXPECT_NE(m_gallery, nullptr);
        if (!m_gallery) return nullptr;
        platform::Director::getInstance().runWithScene(m_gallery.get());
        // One frame lets the director bring the scene up before a test taps on it. The sounds
        // collected so far are then thrown away, so that later comparisons of the whole list hold.
        advance(1.0 / 60);
        (void)sounds();
        return m_gallery.get();
    }
    // The two digits drawn before the divider.
    std::pair<std::string, std::string> progressDigits() const {
        // Tens and units can show the same image, as at 11 wins, so the sprites are told apart by
        // position: y 445 with x 200 for the tens and x 223 for the units. If no sprite sits
        // exactly there, the string stays empty and the caller's comparison fails.
        std::string tens, units;
        for (const auto& child : m_gallery->content()->getChildren())
            if (auto* s = dynamic_cast<platform::Sprite*>(child.get())) {
                if (s->getPositionY() != 445) continue;
                if (s->getPositionX() == 320 - 120) tens = s->imageName();
                if (s->getPositionX() == 320 - 97) units = s->imageName();
            }
        return {tens, units};
    }
    // Names of the assets that were asked for but not found since the last AssetMisses::clear().
    // The list is shared by the whole process, so a test clears it before building the screen and
    // expects it to be empty afterwards.
    std::vector<std::string> misses() {
        std::vector<std::string> names;
        for (const auto& miss : platform::AssetMisses::all())
            names.push_back(miss.name);
        return names;
    }

    // Holds the scene so that the raw pointer returned by show() stays valid after the director
    // has moved to another screen. The next show() or TearDown() ends that.
    platform::RefPtr<CollectionGalleryScene> m_gallery;
};

TEST_F(GalleryTest, ShowsTheEntriesAndProgressOfTheWinCount) {
    // The digits follow the wins and not the number of entries: 4 wins read 04 although six
    // entries are placed. The number is capped at the fixed total, so 25 wins read 12. The placed
    // list must also be in catalogue order.
    struct Case {
        int wins;
        std::vector<std::string> placed;
        const char* tens;
        const char* units;
    } cases[] = {
        {0, {"isir"}, "ranking_number0.png", "ranking_number0.png"},
        {1, {"isir", "coffee"}, "ranking_number0.png", "ranking_number1.png"},
        {4,
         {"isir", "coffee", "bear", "trophy", "truck", "4eyes"},
         "ranking_number0.png",
         "ranking_number4.png"},
        {7,
         {"isir", "coffee", "bear", "trophy", "truck", "4eyes", "desk", "egg", "cellphone"},
         "ranking_number0.png",
         "ranking_number7.png"},
        {8,
         {"isir", "coffee", "bear", "trophy", "truck", "4eyes", "desk", "egg", "cellphone", "cd",
          "girl"},
         "ranking_number0.png",
         "ranking_number8.png"},
        {11,
         {"isir", "coffee", "bear", "trophy", "truck", "4eyes", "desk", "egg", "cellphone", "cd",
          "girl", "convex", "monster", "board"},
         "ranking_number1.png",
         "ranking_number1.png"},
        {12,
         {"isir", "coffee", "bear", "trophy", "truck", "4eyes", "desk", "egg", "cellphone", "cd",
          "girl", "convex", "monster", "board", "shield", "gorilla"},
         "ranking_number1.png",
         "ranking_number2.png"},
        {25,
         {"isir", "coffee", "bear", "trophy", "truck", "4eyes", "desk", "egg", "cellphone", "cd",
          "girl", "convex", "monster", "board", "shield", "gorilla"},
         "ranking_number1.png",
         "ranking_number2.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wins);
        platform::AssetMisses::clear();
        CollectionGalleryScene* gallery = show(c.wins);
        ASSERT_NE(gallery, nullptr);
        EXPECT_EQ(gallery->placedEntryKeys(), c.placed);
        EXPECT_EQ(progressDigits(), std::make_pair(std::string(c.tens), std::string(c.units)));
        // The fixed total and the divider.
        EXPECT_NE(spriteShowing(gallery->content(), "ranking_numberdivid.png"), nullptr);
        // Counts the sprites showing a 1 or a 2. The fixed total 12 accounts for two of them, and
        // each true comparison adds one for a progress digit. At 11 wins that is 2 + 1 + 1 + 0 =
        // 4; at 0 wins it is just the 2.
        EXPECT_EQ(spritesShowing(gallery->content(), "ranking_number1.png").size() +
                      spritesShowing(gallery->content(), "ranking_number2.png").size(),
                  2u + (std::string(c.tens) == "ranking_number1.png") +
                      (std::string(c.units) == "ranking_number1.png") +
                      (std::string(c.units) == "ranking_number2.png"));
        // Locked entries have no button on screen.
        for (const CollectionEntry& e : collectionCatalogue()) {
            // A button exists for locked entries too, so null would be an error here. What marks
            // an entry as locked is that its button has no parent and that groupOf() returns null.
            platform::MenuItemSprite* button = gallery->entryButton(e.key);
            ASSERT_NE(button, nullptr) << e.key;
            const bool open = e.isUnlocked(c.wins);
            EXPECT_EQ(button->getParent() != nullptr, open) << e.key;
            EXPECT_EQ(gallery->groupOf(e.key) != nullptr, open) << e.key;
        }
        EXPECT_EQ(misses(), std::vector<std::string>{});
    }
}

TEST_F(GalleryTest, ScreenLayout) {
    // Twelve wins place every entry, so one scene is enough to check all 16 positions.
    CollectionGalleryScene* gallery = show(12);
    platform::Sprite* background = spriteShowing(gallery->content(), "02.png");
    ASSERT_NE(background, nullptr);
    EXPECT_TRUE(near(background->getAnchorPoint(), {0, 0}));
    EXPECT_TRUE(near(background->getPosition(), {0, -60}));
    EXPECT_FLOAT_EQ(background->getScale(), 0.85f);
    EXPECT_EQ(background->getZOrder(), 0);
    platform::Sprite* panel = spriteShowing(gallery->content(), "collectiontext_bg.png");
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(near(panel->getPosition(), {250, 445}));
    platform::Sprite* word = spriteShowing(gallery->content(), "20131007_graphic/backtext_cn.png");
    ASSERT_NE(word, nullptr);
    EXPECT_TRUE(near(word->getPosition(), {70, 450}));
    // The word and the back button share the position (70, 450). The word has z 4 and the button's
    // group z 3, which draws the word over the button.
    EXPECT_EQ(word->getZOrder(), 4);
    ASSERT_NE(gallery->backButton(), nullptr);
    EXPECT_TRUE(near(gallery->backButton()->getPosition(), {70, 450}));
    EXPECT_EQ(normalImage(gallery->backButton()), "back_up.png");
    EXPECT_EQ(selectedImage(gallery->backButton()), "back_down.png");
    EXPECT_EQ(gallery->backGroup()->getZOrder(), 3);
    EXPECT_EQ(gallery->getBackButton(), gallery->backButton());

    // The z order belongs to the menu that holds the button, not to the button. This is why cd and
    // girl must have the same value, 6: they sit in one menu.
    struct Place {
        const char* key;
        Vec2 at;
        int groupZ;
    } places[] = {
        {"isir", {171, 195}, 5},    {"coffee", {28, 368}, 6}, {"bear", {36, 236}, 7},
        {"trophy", {288, 111}, 5},  {"truck", {227, 350}, 3}, {"4eyes", {226, 130}, 4},
        {"desk", {65, 88}, 8},      {"egg", {115, 363}, 6},   {"cellphone", {285, 195}, 5},
        {"cd", {189, 70}, 6},       {"girl", {93, 288}, 6},   {"convex", {67, 356}, 5},
        {"monster", {269, 259}, 5}, {"board", {29, 310}, 5},  {"shield", {26, 159}, 10},
        {"gorilla", {84, 173}, 4},
    };
    for (const Place& p : places) {
        SCOPED_TRACE(p.key);
        platform::MenuItemSprite* button = gallery->entryButton(p.key);
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(near(button->getPosition(), p.at));
        EXPECT_FLOAT_EQ(button->getScale(), 0.85f);
        EXPECT_EQ(normalImage(button), findCollectionEntry(p.key)->buttonImage);
        platform::Menu* group = gallery->groupOf(p.key);
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->getZOrder(), p.groupZ);
        // With the group at the origin, a button's own position is also its position in the
        // layout, so the table can give both as one pair of numbers.
        EXPECT_TRUE(near(group->getPosition(), {0, 0}));
    }
    // cd and girl open together in one group, cd first.
    platform::Menu* shared = gallery->groupOf("cd");
    EXPECT_EQ(shared, gallery->groupOf("girl"));
    // The count is asserted before the first child is read, so an empty group ends the test and is
    // not indexed.
    ASSERT_EQ(shared->getChildrenCount(), 2u);
    EXPECT_EQ(shared->getChildren()[0].get(), gallery->entryButton("cd"));
}

TEST_F(GalleryTest, ReadsTheBattlesInMemoryCount) {
    // The store may lag behind or run ahead; the gallery reads the battle's own count.
    store().setIntegerForKey("winNum", 2);
    const int saved = GameLayer::winNum;
    GameLayer::winNum = 7;
    // A null source makes collectionWinCount() read GameLayer::winNum. The store holds 2 and the
    // static 7, so the result tells which of the two was read.
    setCollectionWinCountSource(nullptr);
    EXPECT_EQ(collectionWinCount(), 7);
    m_gallery = CollectionGalleryScene::create();
    // The static is restored before the first ASSERT, so a failure cannot leak 7 into other tests.
    // It also shows that the scene took its count at creation, since winCount() is still 7 below.
    GameLayer::winNum = saved;
    ASSERT_NE(m_gallery, nullptr);
    EXPECT_EQ(m_gallery->winCount(), 7);
    // Seven wins open isir, the entries with thresholds 1 to 3, both entries at 4, and those at 5,
    // 6 and 7: nine in total.
    EXPECT_EQ(m_gallery->placedEntryKeys().size(), 9u);
}

TEST_F(GalleryTest, TallerScreensCentreTheLayout) {
    platform::Director::getInstance().setDesignResolutionSize({320, 568});
    CollectionGalleryScene* gallery = show(0);
    // The layout is 480 high, so a 568-high screen leaves 88 units over and the content moves up
    // by half of that, 44.
    EXPECT_TRUE(near(gallery->content()->getPosition(), {0, 44}));
    // The popup follows the raised layout.
    tapOn(gallery->entryButton("isir"));
    ASSERT_NE(gallery->popup(), nullptr);
    // The popup is 100 units taller than the screen: 668 for 568 here, 580 for 480 in the ordinary
    // layout. It sits at y -50 in content raised by 44, so its lower edge is at -6 and it still
    // covers the whole height.
    EXPECT_EQ(gallery->popup()->getContentSize().height, 668);
    EXPECT_TRUE(near(gallery->popup()->convertToWorldSpace({0, 0}), {0, -6}));
}

TEST_F(GalleryTest, EntryButtonsOpenTheirOwnPopups) {
    struct Case {
        const char* language;
        const char* key;
        const char* heading;
        const char* picture;
        const char* name;
        // Names of items sit 10 units lower than names of characters: 240 - 10 = 230 against 240.
        float nameY; // from the screen's middle
        // Language "2" gives English; "1", an empty value and no value at all give Chinese. The
        // language changes the heading, the name image and the text, while the picture stays the
        // same. The heading also depends on the entry's kind.
        const char* text;
    } cases[] = {
        {nullptr, "cd", "itemcollection_cn.png", "cd.png", "Recording Discabc_cn.png", -10,
         "cd 的說明"},
        {nullptr, "girl", "characollection_cn.png", "cici.png", "ciciabc_cn.png", 0, "girl 的說明"},
        {"2", "cd", "itemcollection_en.png", "cd.png", "Recording Discabc_en.png", -10, "About cd"},
        {"2", "girl", "characollection_en.png", "cici.png", "ciciabc_en.png", 0, "About girl"},
        {"2", "isir", "characollection_en.png", "isir.png", "Isirabc_en.png", 0, "About isir"},
        {"1", "gorilla", "characollection_cn.png", "gorilla.png", "Big Cabc_cn.png", 0,
         "gorilla 的說明"},
        {"", "shield", "itemcollection_cn.png", "shield.png", "Shield of Justiceabc_cn.png", -10,
         "shield 的說明"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + (c.language ? c.language : "(none)"));
        // Each case gets a new store before its language is set, so a value from the previous case
        // cannot carry over. show() has to come after this, because it is what sets the win count.
        freshStore();
        setLanguage(c.language);
        platform::AssetMisses::clear();
        CollectionGalleryScene* gallery = show(12);
        tapOn(gallery->entryButton(c.key));
        EXPECT_EQ(sounds(), std::vector<std::string>{AppDelegate::kButtonSound});
        platform::ColorLayer* popup = gallery->popup();
        ASSERT_NE(popup, nullptr);
        EXPECT_EQ(gallery->shownEntry(), findCollectionEntry(c.key));
        EXPECT_EQ(popup->getZOrder(), 98);
        EXPECT_TRUE(near(popup->getPosition(), {0, -50}));
        EXPECT_EQ(popup->getContentSize().width, 320);
        EXPECT_EQ(popup->getContentSize().height, 580);
        EXPECT_EQ(popup->getColor4B(), platform::Color4B(0, 0, 0, 127));
        // The dark layer takes no touches itself. Presses on what lies beneath are stopped by
        // disabling the menus, which the next test checks.
        EXPECT_FALSE(popup->isTouchEnabled());

        // The positions are relative to the popup and not to the screen. As the popup sits at y
        // -50, the paper at y 250 appears at 200 in the layout.
        struct Element {
            const char* image;
            Vec2 at;
        } elements[] = {{"paper_collection.png", {160, 250}},
                        {c.heading, {160, 368}},
                        {c.picture, {160, 300}},
                        {c.name, {160, 240 + c.nameY}}};
        for (const Element& e : elements) {
            SCOPED_TRACE(e.image);
            platform::Sprite* sprite = spriteShowing(popup, e.image);
            ASSERT_NE(sprite, nullptr);
            EXPECT_TRUE(near(sprite->getPosition(), e.at));
        }
        platform::Label* label = labelIn(popup);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->getString(), c.text);
        EXPECT_EQ(label->getFontName(), "Helvetica-Bold");
        EXPECT_EQ(label->getFontSize(), 16);
        EXPECT_EQ(label->getContentSize().width, 247);
        EXPECT_EQ(label->getContentSize().height, 120);
        EXPECT_EQ(label->getHorizontalAlignment(), platform::TextHAlignment::Left);
        EXPECT_TRUE(near(label->getPosition(), {160, 154}));
        EXPECT_EQ(label->getColor(), platform::Color3B(139, 90, 0));

        ASSERT_NE(gallery->closeButton(), nullptr);
        EXPECT_TRUE(near(gallery->closeButton()->getPosition(), {293, 430}));
        EXPECT_EQ(selectedImage(gallery->closeButton()), "btn_close_inverse.png");
        EXPECT_EQ(gallery->closeButton()->getParent()->getZOrder(), 99);
        EXPECT_EQ(misses(), std::vector<std::string>{});
    }
}

TEST_F(GalleryTest, WhileAPopupIsOpenOnlyItsCloseButtonAnswers) {
    // Eight wins is the smallest count at which both cd and girl are on screen, so one can be
    // opened while the other is tapped.
    CollectionGalleryScene* gallery = show(8);
    tapOn(gallery->entryButton("cd"));
    // This reference keeps the popup alive after it has been closed, so that its parent can still
    // be queried below.
    platform::RefPtr<platform::ColorLayer> first(gallery->popup());
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(gallery->backGroup()->isEnabled());
    for (const std::string& key : gallery->placedEntryKeys())
        EXPECT_FALSE(gallery->groupOf(key)->isEnabled()) << key;

    // Presses where the back button and another entry lie do nothing.
    (void)sounds();
    tapOn(gallery->entryButton("girl"));
    tapOn(gallery->backButton());
    // A change of screen would take effect with a frame, so one has to pass before the running
    // scene is compared.
    advance(1.0 / 60);
    EXPECT_TRUE(sounds().empty());
    EXPECT_EQ(gallery->popup(), first.get());
    EXPECT_EQ(gallery->shownEntry(), findCollectionEntry("cd"));
    EXPECT_EQ(running(), gallery);

    tapOn(gallery->closeButton());
    EXPECT_EQ(sounds(), std::vector<std::string>{AppDelegate::kButtonSound});
    EXPECT_EQ(gallery->popup(), nullptr);
    // Closing detaches the popup from the tree; clearing the gallery's pointer to it would not be
    // enough.
    EXPECT_EQ(first->getParent(), nullptr);
    EXPECT_TRUE(gallery->backGroup()->isEnabled());
    // The entries answer again, with the frames the buttons already show.
    tapOn(gallery->entryButton("girl"));
    ASSERT_NE(gallery->popup(), nullptr);
    EXPECT_EQ(gallery->shownEntry(), findCollectionEntry("girl"));
}

TEST_F(GalleryTest, SwitchingTouchCoversEveryGroupOnScreen) {
    CollectionGalleryScene* gallery = show(12);
    // cd and girl share a group, so the loops visit that group twice; the switch itself must reach
    // the back group as well as the entries.
    gallery->setTouchEnableFalse();
    EXPECT_FALSE(gallery->backGroup()->isEnabled());
    for (const std::string& key : gallery->placedEntryKeys())
        EXPECT_FALSE(gallery->groupOf(key)->isEnabled()) << key;
    gallery->setTouchEnableTrue();
    EXPECT_TRUE(gallery->backGroup()->isEnabled());
    for (const std::string& key : gallery->placedEntryKeys())
        EXPECT_TRUE(gallery->groupOf(key)->isEnabled()) << key;
}

TEST_F(GalleryTest, BackLeavesForANewMainMenu) {
    struct Case {
        const char* name;
        bool key;       // the phone's back key instead of the button
        bool withPopup; // a detail popup is open
    } cases[] = {
        {"back button", false, false},
        {"back key", true, false},
        {"back key over a popup", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CollectionGalleryScene* gallery = show(4);
        if (c.withPopup) {
            tapOn(gallery->entryButton("truck"));
            // Opening the popup plays the button sound too. It is drained here so that the single
            // sound expected below belongs to leaving.
            ASSERT_NE(gallery->popup(), nullptr);
            (void)sounds();
        }
        if (c.key)
            keyBack();
        else
            tapOn(gallery->backButton());
        // The press acts at once: the sound and the unloading of the sprite sheet are checked
        // before a frame has passed, while the new screen appears with the next frame.
        EXPECT_EQ(sounds(), std::vector<std::string>{AppDelegate::kButtonSound});
        EXPECT_FALSE(
            platform::SpriteFrameCache::getInstance().isSheetLoaded("collectionGallery.plist"));
        // A second press before the change of screen does nothing.
        keyBack();
        tapOn(gallery->backButton());
        // Both ways out are tried again in the gap before that frame, and neither may sound or
        // start a second change.
        EXPECT_TRUE(sounds().empty());
        advance(1.0 / 60);
        EXPECT_EQ(runningScreen(), "MainMenuScene");
        EXPECT_FALSE(platform::Director::getInstance().isInTransition());
        // Lets go of the gallery that was left and runs a frame, so the next case starts from the
        // main menu alone.
        m_gallery = nullptr;
        advance(1.0 / 60);
    }
}

TEST_F(GalleryTest, MenuKeyOnlyLogs) {
    CollectionGalleryScene* gallery = show(1);
    keyMenu();
    // The frame gives an unwanted change of screen the chance to show itself.
    advance(1.0 / 60);
    EXPECT_TRUE(logged("MENU clicked!"));
    EXPECT_EQ(running(), gallery);
    EXPECT_TRUE(sounds().empty());
}

} // namespace
