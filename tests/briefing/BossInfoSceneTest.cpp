/*
 * Drives the briefing screen with touches, the back key and stepped frames, then checks what it
 * draws, stores, plays and opens next. The tests get their layer from show(), which seeds the
 * random generator, makes a new scene the running one and discards earlier sounds. Because the
 * seed is set just before the scene is built, a test can repeat the draw, rand31() % 3 + 1, and
 * know which enemy to expect. A scene change takes effect only on the next frame, so tests that
 * leave the screen call advance() before looking at the running scene.
 */
#include "../startup/GameFixture.h"

#include "battle/GameLayer.h"
#include "briefing/BossInfoScene.h"
#include "startup/AppDelegate.h"
#include "startup/LocalisedNames.h"

#include "platform/core/Label.h"
#include "platform/core/Scene.h"
#include "platform/services/Random.h"

#include <set>

namespace {

class BriefingTest : public GameFixture {
  protected:
    // The base set-up runs first because the copy below goes on top of the resources it shares.
    // The settings are loaded last, once the briefing's own document is in place.
    void SetUp() override {
        GameFixture::SetUp();
        // Our own images, sheet and settings document on top of the shared ones.
        std::filesystem::copy(std::string(PB_SOURCE_DIR) + "/tests/briefing/fixtures/resources",
                              m_resources,
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
        // The image-name rule the game installs at launch.
        platform::Sprite::setNameRule([](const std::string& name, platform::Sprite::NameKind kind) {
            return kind == platform::Sprite::NameKind::File
                       ? imageFileForCurrentLanguage(name)
                       : frameCandidateForCurrentLanguage(name);
        });
        Constants::getInstance()->init();
        // Stops here if the texts did not load. Otherwise the language test could compare an empty
        // label with an empty expected text and pass.
        ASSERT_FALSE(Constants::getInstance()->text("enemyinfo_3_ch").empty());
    }
    void TearDown() override {
        // The factory is static, so it outlives a test. One test installs a lambda that captures
        // its own locals by reference, and that must not stay callable once the test has ended.
        BossInfoScene::setMainMenuFactory(nullptr);
        GameFixture::TearDown();
    }

    // A seed whose first draw gives that enemy.
    static uint64_t seedFor(int enemy) {
        // Tries seeds upwards from 1 with the same formula the tests expect of the screen: a draw
        // of 7 gives 7 % 3 + 1 = 2. The loop has no upper bound, so enemy must be 1, 2 or 3. The
        // search leaves the generator already advanced, which is harmless because show() seeds it
        // again.
        for (uint64_t seed = 1;; ++seed) {
            platform::Random::seed(seed);
            if (platform::Random::rand31() % 3 + 1 == enemy) return seed;
        }
    }

    // Shows a new briefing as the running screen.
    BossInfoScene* show(uint64_t seed = 7) {
        // Nothing may draw a number between this line and the scene's own draw, or the enemy would
        // no longer match the seed.
        platform::Random::seed(seed);
        m_scene = BossInfoScene::scene();
        EXPECT_EQ(m_scene->getChildrenCount(), 1u);
        platform::Director::getInstance().runWithScene(m_scene);
        // One frame puts the scene on screen. The effects played up to then are thrown away, so
        // that sounds() later reports only what the test itself caused.
        advance(1.0 / 60);
        (void)platform::Audio::getInstance().takePlayedEffects();
        // An empty scene or a first child of another type gives null, which is why callers assert
        // on the result before using it.
        return m_scene->getChildrenCount()
                   ? dynamic_cast<BossInfoScene*>(m_scene->getChildren().front().get())
                   : nullptr;
    }

    // Only direct children are looked at, so images nested deeper are not listed, and the set
    // merges repeated names.
    static std::set<std::string> imageNames(const platform::Node* node) {
        std::set<std::string> names;
        for (const auto& child : node->getChildren())
            if (auto* sprite = dynamic_cast<const platform::Sprite*>(child.get()))
                names.insert(sprite->imageName());
        return names;
    }
    // Gives the first label among the direct children, or null if there is none.
    static platform::Label* label(const platform::Node* node) {
        for (const auto& child : node->getChildren())
            if (auto* found = dynamic_cast<platform::Label*>(child.get())) return found;
        return nullptr;
    }
    // The bounding box is in the coordinates of the button's parent, so the parent has to do the
    // conversion. With the layer raised by 44, a centre at y 65 becomes 109 on the screen.
    static platform::Vec2 centreOf(const platform::Node* button) {
        platform::Rect box = button->boundingBox();
        platform::Vec2 local(box.origin.x + box.size.width / 2, box.origin.y + box.size.height / 2);
        return button->getParent()->convertToWorldSpace(local);
    }
    void tapOn(const platform::Node* button) {
        platform::Vec2 at = centreOf(button);
        tap(at.x, at.y);
    }
    // A touch that starts and ends away from the buttons.
    void swipe(float dx, float dy = 0) {
        // Start point and touch id are fixed, so only the offset tells gestures apart: swipe(0) is
        // a tap, a positive dx a move to the right.
        auto& touch = platform::Director::getInstance().getTouchDispatcher();
        touch.touchBegan(1, {150, 300});
        touch.touchEnded(1, {150 + dx, 300 + dy});
    }
    // Reading also empties the list, so each call reports the effects played since the previous
    // one. Tests call it just to discard sounds they do not want to count.
    std::vector<std::string> sounds() { return platform::Audio::getInstance().takePlayedEffects(); }
    platform::Scene* running() { return platform::Director::getInstance().getRunningScene(); }

    // Holding a reference keeps the briefing scene alive after it has been replaced. Comparing
    // running() with its address therefore stays meaningful, as no new scene can be given the same
    // address.
    platform::RefPtr<platform::Scene> m_scene;
};

TEST_F(BriefingTest, DrawIsRecordedForTheBattleAndEveryVisitDrawsAnew) {
    std::set<int> seen;
    for (uint64_t seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE(seed);
        platform::Random::seed(seed);
        const int expected = platform::Random::rand31() % 3 + 1;
        // Zero is not a possible enemy number, so a value left by the previous pass cannot satisfy
        // the check below.
        store().setIntegerForKey("LastEnemyID", 0);
        BossInfoScene* layer = show(seed);
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer->enemyId(), expected);
        EXPECT_EQ(store().getIntegerForKey("LastEnemyID"), expected);
        seen.insert(expected);
    }
    // Confirms that the thirty seeds really covered all three enemies.
    EXPECT_EQ(seen, (std::set<int>{1, 2, 3}));

    // The same enemy may come twice in a row: nothing excludes the previous one.
    const uint64_t seed = seedFor(2);
    EXPECT_EQ(show(seed)->enemyId(), 2);
    EXPECT_EQ(show(seed)->enemyId(), 2);
}

// Only the saved value "2" leads to the English set. "1", "3" and no saved value all expect the
// Chinese one. Image names end in _cn while the matching text keys end in _ch, so the two columns
// must not be derived from each other.
TEST_F(BriefingTest, ShowsTheDrawnEnemyInTheSavedLanguage) {
    struct Case {
        const char* language; // null: no saved value
        int enemy;
        const char* title;
        const char* portrait;
        const char* text;
        const char* suffix; // of the localised images
    } cases[] = {
        // First, while the store has never held a language.
        {nullptr, 3, "inspectorabc_cn.png", "enemy3-1.png", "enemyinfo_3_ch", "_cn.png"},
        {"2", 1, "companyownabc_en.png", "enemy1-1.png", "enemyinfo_1_en", "_en.png"},
        {"2", 2, "businessabc_en.png", "enemy2-1.png", "enemyinfo_2_en", "_en.png"},
        {"2", 3, "inspectorabc_en.png", "enemy3-1.png", "enemyinfo_3_en", "_en.png"},
        {"1", 1, "companyownabc_cn.png", "enemy1-1.png", "enemyinfo_1_ch", "_cn.png"},
        {"1", 2, "businessabc_cn.png", "enemy2-1.png", "enemyinfo_2_ch", "_cn.png"},
        {"1", 3, "inspectorabc_cn.png", "enemy3-1.png", "enemyinfo_3_ch", "_cn.png"},
        {"3", 2, "businessabc_cn.png", "enemy2-1.png", "enemyinfo_2_ch", "_cn.png"},
    };
    // The rows share one store, and a null language writes nothing. Such a row would therefore
    // inherit the language of the row before it, so it works only in first place.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language ? c.language : "(none)") + " enemy " +
                     std::to_string(c.enemy));
        if (c.language) store().setStringForKey("Language", c.language);
        BossInfoScene* layer = show(seedFor(c.enemy));
        ASSERT_NE(layer, nullptr);
        ASSERT_EQ(layer->enemyId(), c.enemy);

        const std::string s = c.suffix;
        const std::set<std::string> names = imageNames(layer);
        // Checks presence only: a further image on the layer would not fail the test. The names
        // compared are the resolved ones, for example txt_target_en.png in a row with "2".
        for (const std::string& name : std::vector<std::string>{
                 std::string(c.title), std::string(c.portrait), "target_background.png",
                 "txt_target" + s, "btn_go" + s, "btn_icon_back.png", "btn_icon_instruction.png",
                 "20131007_graphic/backtext" + s,
                 "20131007_graphic/05_instruction/btn_text_instruction" + s,
                 "20131007_graphic/09_intro/btn_icon_next.png"})
            EXPECT_TRUE(names.count(name)) << name;

        platform::Label* text = label(layer);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->getString(), Constants::getInstance()->text(c.text));
        EXPECT_EQ(text->getFontName(), "Helvetica-Bold");
        EXPECT_EQ(text->getFontSize(), 12);
        EXPECT_EQ(text->getColor(), platform::Color3B(139, 90, 0));
        EXPECT_EQ(text->getHorizontalAlignment(), platform::TextHAlignment::Left);

        // The tutorial follows the same language as the screen, so a row with "2" expects its
        // first page to be tutorial1_en.png.
        tapOn(layer->instructionButton());
        ASSERT_NE(layer->tutorialImage(), nullptr);
        EXPECT_EQ(layer->tutorialImage()->imageName(),
                  "20131007_graphic/08_tutorial/tutorial1" + s);
    }
}

TEST_F(BriefingTest, ButtonsUseTheirOwnPressedFramesAndSitUnderTheirCaptions) {
    BossInfoScene* layer = show();
    ASSERT_NE(layer, nullptr);
    struct Case {
        platform::MenuItemSprite* button;
        const char* normal;
        const char* pressed;
    } cases[] = {
        {layer->backButton(), "btn_tag_yellow.png", "btn_tag_yellow_push.png"},
        {layer->instructionButton(), "btn_tag_yellow.png", "btn_tag_yellow_push.png"},
        {layer->goButton(), "btn_tag_pink.png", "btn_tag_pink_push.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pressed);
        ASSERT_NE(c.button, nullptr);
        // The casts rely on both button images being sprites. Back and instruction share the
        // yellow pair of frames, and only go uses the pink one.
        EXPECT_EQ(static_cast<platform::Sprite*>(c.button->getNormalImage())->imageName(),
                  c.normal);
        EXPECT_EQ(static_cast<platform::Sprite*>(c.button->getSelectedImage())->imageName(),
                  c.pressed);
    }
    EXPECT_EQ(layer->buttonMenu()->getZOrder(), BossInfoScene::kButtonsZ);
    // The six icons and words are drawn above the buttons.
    int captions = 0;
    // Each match adds 1, so a further child placed at the caption depth would change this count
    // even if it were no caption.
    for (const auto& child : layer->getChildren())
        captions += child->getZOrder() == BossInfoScene::kCaptionZ;
    EXPECT_EQ(captions, 6);
}

// A touch turns one page forward unless it moves to the right by a unit or more, which turns back
// and stops at page 1. For "right swipe turns back", two taps go from page 1 to 3 and the move of
// 25 returns to 2. Five taps reach page 6, and a sixth closes the tutorial.
TEST_F(BriefingTest, TutorialTurnsPagesByTouches) {
    struct Step {
        float dx, dy;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int page; // 0: closed
    } cases[] = {
        {"right swipe on page 1 stays on page 1", {{40, 0}}, 1},
        {"tap turns forward", {{0, 0}}, 2},
        {"left swipe turns forward", {{-40, 0}}, 2},
        {"vertical swipe turns forward", {{0, 80}}, 2},
        {"less than a unit to the right is a tap", {{0.9f, 0}}, 2},
        {"right swipe turns back", {{0, 0}, {0, 0}, {25, 5}}, 2},
        {"fifth tap shows the last page", {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}, 6},
        {"tap on the last page closes", {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BossInfoScene* layer = show();
        ASSERT_NE(layer, nullptr);
        // Taken before the tutorial opens, this count exposes leftover pages: one child more while
        // a page is shown, exactly the same number after closing.
        const size_t childrenBefore = layer->getChildrenCount();
        swipe(0); // a touch while the tutorial is closed changes nothing
        EXPECT_FALSE(layer->isTutorialOpen());

        tapOn(layer->instructionButton());
        // This read also clears the button's sound, so the check for silence at the end concerns
        // the page turns alone.
        EXPECT_EQ(sounds(), std::vector<std::string>{AppDelegate::kButtonSound});
        ASSERT_TRUE(layer->isTutorialOpen());
        for (const Step& step : c.steps)
            swipe(step.dx, step.dy);

        if (c.page == 0) {
            EXPECT_FALSE(layer->isTutorialOpen());
            EXPECT_EQ(layer->tutorialImage(), nullptr);
            // A page carries its own number as its tag, so looking up 1 to 6 finds any page that
            // was not removed.
            for (int tag = 1; tag <= 6; ++tag)
                EXPECT_EQ(layer->getChildByTag(tag), nullptr) << tag;
            EXPECT_EQ(layer->getChildrenCount(), childrenBefore);
            continue;
        }
        EXPECT_TRUE(layer->isTutorialOpen());
        EXPECT_EQ(layer->tutorialPage(), c.page);
        platform::Sprite* page = layer->tutorialImage();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->imageName(),
                  "20131007_graphic/08_tutorial/tutorial" + std::to_string(c.page) + "_cn.png");
        EXPECT_EQ(layer->getChildByTag(c.page), page);
        EXPECT_EQ(page->getZOrder(), BossInfoScene::kTutorialZ);
        EXPECT_FLOAT_EQ(page->getScaleX(), 0.85f);
        // Exactly one page on show.
        EXPECT_EQ(layer->getChildrenCount(), childrenBefore + 1);
        EXPECT_TRUE(sounds().empty()); // pages turn silently
    }
}

// A tap on a button while the tutorial is open must neither press the button nor turn the page,
// although the same tap elsewhere would turn it.
TEST_F(BriefingTest, ButtonsDoNothingWhileTheTutorialIsOpenAndWorkAgainAfterIt) {
    BossInfoScene* layer = show();
    ASSERT_NE(layer, nullptr);
    tapOn(layer->instructionButton());
    swipe(0); // page 2
    (void)sounds();
    for (platform::MenuItemSprite* button :
         {layer->backButton(), layer->instructionButton(), layer->goButton()}) {
        tapOn(button);
        EXPECT_EQ(layer->tutorialPage(), 2);
        EXPECT_TRUE(layer->isTutorialOpen());
    }
    EXPECT_TRUE(sounds().empty());
    EXPECT_FALSE(platform::Director::getInstance().hasPendingScene());

    // From page 2, four taps reach page 6 and the fifth closes the tutorial. Opening it again
    // starts at page 1, not at the page last seen.
    for (int i = 0; i < 5; ++i)
        swipe(0);
    ASSERT_FALSE(layer->isTutorialOpen());
    tapOn(layer->instructionButton());
    EXPECT_TRUE(layer->isTutorialOpen());
    EXPECT_EQ(layer->tutorialPage(), 1);
}

// Key and button lead to the same menu, but only the button makes a sound. The key also leaves
// directly from an open tutorial page, without closing it first.
TEST_F(BriefingTest, BackKeyAndBackButtonLeaveForTheMainMenu) {
    struct Case {
        const char* name;
        bool button;
        int tutorialTaps; // -1: tutorial never opened
        bool sound;
    } cases[] = {
        {"back key", false, -1, false},
        {"back key on a tutorial page", false, 2, false},
        {"back button", true, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto menu = platform::Scene::create();
        int built = 0;
        // Returns one prepared scene, so that the running scene can be compared by address, and
        // counts the calls to show that the menu is built only once.
        BossInfoScene::setMainMenuFactory([&] {
            ++built;
            return menu;
        });
        BossInfoScene* layer = show(seedFor(3));
        ASSERT_NE(layer, nullptr);
        if (c.tutorialTaps >= 0) {
            tapOn(layer->instructionButton());
            // With two taps the key is pressed on page 3. The sounds of opening the tutorial are
            // discarded afterwards, leaving only those of the way out to be counted.
            for (int i = 0; i < c.tutorialTaps; ++i)
                swipe(0);
            (void)sounds();
        }
        if (c.button)
            tapOn(layer->backButton());
        else
            keyBack();
        // The factory has already run by the time the tap or key returns. The running scene
        // changes only with the frame below.
        EXPECT_EQ(built, 1);
        EXPECT_EQ(sounds().size(), c.sound ? 1u : 0u);
        advance(1.0 / 60);
        EXPECT_EQ(running(), menu.get());
        EXPECT_FALSE(platform::Director::getInstance().isInTransition());
        // The drawn enemy stays recorded.
        EXPECT_EQ(store().getIntegerForKey("LastEnemyID"), 3);
    }
}

// A factory that returns no scene and no factory at all must end alike: the briefing is left for
// an empty scene rather than staying on screen.
TEST_F(BriefingTest, WithoutAMainMenuTheBackKeyStillLeaves) {
    BossInfoScene::setMainMenuFactory([] { return platform::RefPtr<platform::Scene>(); });
    show();
    keyBack();
    advance(1.0 / 60);
    ASSERT_NE(running(), m_scene.get());
    EXPECT_EQ(running()->getChildrenCount(), 0u);

    BossInfoScene::setMainMenuFactory(nullptr);
    show();
    keyBack();
    advance(1.0 / 60);
    ASSERT_NE(running(), m_scene.get());
    EXPECT_EQ(running()->getChildrenCount(), 0u);
}

TEST_F(BriefingTest, GoOpensTheBattleSlidingInFromTheBottom) {
    BossInfoScene* layer = show(seedFor(2));
    ASSERT_NE(layer, nullptr);
    tapOn(layer->goButton());
    // The battle's own set-up may play sounds after the button's.
    const std::vector<std::string> played = sounds();
    ASSERT_FALSE(played.empty());
    EXPECT_EQ(played.front(), AppDelegate::kButtonSound);
    ASSERT_TRUE(platform::Director::getInstance().hasPendingScene());
    // The first frame starts the transition, and running() already gives the incoming battle scene
    // while it lasts. The later step of 0.25 seconds is longer than the 0.2 of the slide, so the
    // transition must be over then.
    advance(1.0 / 60);
    auto& director = platform::Director::getInstance();
    ASSERT_TRUE(director.isInTransition());
    EXPECT_EQ(director.getTransition().kind, platform::SceneTransition::Kind::SlideInFromBottom);
    EXPECT_DOUBLE_EQ(director.getTransition().duration, 0.2);
    ASSERT_EQ(running()->getChildrenCount(), 1u);
    EXPECT_STREQ(running()->getChildren().front()->className(), "GameLayer");
    EXPECT_EQ(store().getIntegerForKey("LastEnemyID"), 2);
    advance(0.25);
    EXPECT_FALSE(director.isInTransition());
}

// On a screen 568 high the layer moves up by 44. Taps must follow that shift, which centreOf()
// takes care of by converting to screen coordinates.
TEST_F(BriefingTest, TallScreenCentresTheLayoutAndButtonsStillAnswer) {
    platform::Director::getInstance().setDesignResolutionSize({320, 568});
    BossInfoScene* layer = show();
    ASSERT_NE(layer, nullptr);
    EXPECT_FLOAT_EQ(layer->getPositionY(), 44);
    EXPECT_FLOAT_EQ(centreOf(layer->instructionButton()).y, 65 + 44);
    tapOn(layer->instructionButton());
    EXPECT_TRUE(layer->isTutorialOpen());
    // Swipes are measured in the layer's own coordinates.
    swipe(30);
    // The move to the right on page 1 has nothing to go back to, so the page stays. The move to
    // the left then turns to page 2.
    EXPECT_EQ(layer->tutorialPage(), 1);
    swipe(-30);
    EXPECT_EQ(layer->tutorialPage(), 2);
}

} // namespace
