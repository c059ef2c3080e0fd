/*
 * Runs the main menu headless, presses its buttons and checks the stored counters, the next scene,
 * the alerts, the images and the animations. The start and gallery screens are replaced by
 * TargetScene through factories, while ranking and settings open their real scenes. A test sets
 * the store first, because the menu reads it as it is built or pressed, then calls showMenu(),
 * taps, and steps time with advance(). A scene change takes effect only after such a step.
 */
#include "mainmenu_fixture.h"

#include "menus/SettingScene.h"
#include "online/RankingScene.h"

#include "startup/AppDelegate.h"

#include <cmath>
#include <cstring>

namespace {

using platform::Director;
using platform::SceneTransition;

// A screen the menu leads to through a factory, with its class name for the dump.
class TargetScene : public platform::Scene {
  public:
    // Keeps the pointer and not a copy, so name has to outlive the scene; the callers pass string
    // literals.
    explicit TargetScene(const char* name) : m_name(name) {}
    const char* className() const override { return m_name; }

  private:
    const char* m_name;
};

class MainMenuTest : public MenuFixture {
  protected:
    void SetUp() override {
        MenuFixture::SetUp();
        // Set after the base SetUp() and cleared again by MenuFixture::TearDown(), which also
        // drops the sink below with its captured this.
        MainMenuScene::setBriefingFactory(
            [] { return platform::RefPtr<platform::Scene>(new TargetScene("BossInfoScene")); });
        MainMenuScene::setGalleryFactory([] {
            return platform::RefPtr<platform::Scene>(new TargetScene("CollectionGalleryScene"));
        });
        MainMenuScene::setWinNumSink([this](int wins) { m_sunkWins.push_back(wins); });
    }

    // The five buttons in menu order: start, gallery, ranking, settings, login.
    enum Button { Start, Gallery, Ranking, Settings, Login };
    platform::MenuItemSprite* button(MainMenuScene* menu, Button which) {
        // The enum value is used as the index, so its order must match the menu's. EXPECT_EQ does
        // not stop the test, so the size is checked again before indexing and a wrong count gives
        // null.
        std::vector<platform::MenuItemSprite*> all = buttons(menu);
        EXPECT_EQ(all.size(), 5u);
        return all.size() == 5 ? all[which] : nullptr;
    }

    std::vector<int> m_sunkWins;
};

TEST_F(MainMenuTest, FirstPressSavesTheCountersAndEveryPressCopiesTheWinCount) {
    struct Case {
        Button button;
        const char* name;
        size_t clicks; // the settings screen clicks once more as it opens
    };
    const Case cases[] = {{Start, "start", 1},
                          {Gallery, "gallery", 1},
                          {Ranking, "ranking", 1},
                          {Settings, "settings", 2},
                          {Login, "login", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // First use of the game: the first-press mark is not set yet.
        store().setBoolForKey("bool", false);
        // A count other than 0 shows the reset: the first press turns 5 into 0 in the store, and
        // the sink receives that 0, not the 5.
        store().setIntegerForKey("winNum", 5);
        m_sunkWins.clear();
        MainMenuScene* menu = showMenu();
        ASSERT_NE(menu, nullptr);
        tapOn(button(menu, c.button));
        EXPECT_TRUE(store().getBoolForKey("bool"));
        EXPECT_EQ(store().getIntegerForKey("winNum"), 0);
        EXPECT_EQ(m_sunkWins, std::vector<int>{0});
        // The parentheses build c.clicks copies of the sound name. Sounds from opening the menu
        // are not among them, because showMenu() has already taken those out.
        EXPECT_EQ(sounds(), std::vector<std::string>(c.clicks, AppDelegate::kButtonSound));
        // Alerts and transitions outlast the press, so both are finished off here; otherwise an
        // open alert would carry over into the next case.
        platform::Alerts::getInstance().clear();
        advance(0.5);
    }
}

TEST_F(MainMenuTest, LaterPressesLeaveTheSavedWinCountAndCopyIt) {
    store().setBoolForKey("bool", true);
    store().setIntegerForKey("winNum", 7);
    MainMenuScene* menu = showMenu();
    // Login is used because it leaves the menu running, so the same button can be pressed twice.
    tapOn(button(menu, Login));
    platform::Alerts::getInstance().clear();
    store().setIntegerForKey("winNum", 8); // a battle won meanwhile
    tapOn(button(menu, Login));
    EXPECT_EQ(store().getIntegerForKey("winNum"), 8);
    // The sink gets 7 and then 8, so the count is read from the store at each press and not once
    // when the menu is built.
    EXPECT_EQ(m_sunkWins, (std::vector<int>{7, 8}));
    EXPECT_EQ(MainMenuScene::loadedWinNum(), 8);
}

TEST_F(MainMenuTest, EachButtonOpensItsScreen) {
    struct Case {
        Button button;
        const char* screen;
        SceneTransition::Kind transition;
        double duration;
        bool touchHandlersCleared;
    };
    const Case cases[] = {
        {Start, "BossInfoScene", SceneTransition::Kind::SlideInFromBottom, 0.2, false},
        {Gallery, "CollectionGalleryScene", SceneTransition::Kind::None, 0, true},
        {Ranking, "RankingScene", SceneTransition::Kind::None, 0, false},
        {Settings, "SettingScene", SceneTransition::Kind::None, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        MainMenuScene* menu = showMenu();
        ASSERT_NE(menu, nullptr);
        // Holding a reference keeps the old scene's address from being reused by the new one, so
        // the pointer comparisons below stay meaningful.
        platform::RefPtr<platform::Scene> before(running());
        platform::TouchDispatcher& touch = Director::getInstance().getTouchDispatcher();
        tapOn(button(menu, c.button));
        // The change waits for the end of the frame.
        EXPECT_EQ(running(), before.get());
        EXPECT_TRUE(Director::getInstance().hasPendingScene());
        // Checked before the next frame, while the old scene still runs. A false value in the
        // table asserts nothing about the handlers.
        if (c.touchHandlersCleared) {
            EXPECT_EQ(touch.delegateCount(), 0u);
        }
        advance(1.0 / 60);
        ASSERT_NE(running(), before.get());
        EXPECT_STREQ(running()->className(), c.screen);
        EXPECT_EQ(Director::getInstance().getTransition().kind, c.transition);
        EXPECT_NEAR(Director::getInstance().getTransition().duration, c.duration, 1e-9);
        // Lets the 0.2 second slide of the start screen end before the next case runs a new menu.
        advance(0.5);
        platform::Alerts::getInstance().clear();
    }
}

TEST_F(MainMenuTest, BackKeyAsksBeforeQuitting) {
    MainMenuScene* menu = showMenu();
    platform::RefPtr<platform::Scene> scene(running());
    keyBack();
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(topAlert()->title, "退出遊戲");
    EXPECT_EQ(topAlert()->message, "");
    // The order matters as much as the words: answer(0) below means "確定" and answer(1) means "取消".
    EXPECT_EQ(topAlert()->buttons, (std::vector<std::string>{"確定", "取消"}));
    EXPECT_EQ(menu->openAlertKind(), MainMenuScene::AlertKind::Quit);

    // "取消": the menu keeps running as it was.
    ASSERT_TRUE(answer(1));
    advance(0.1);
    EXPECT_FALSE(Director::getInstance().isEnded());
    EXPECT_EQ(running(), scene.get());
    EXPECT_TRUE(alerts().empty());

    // "確定" ends the program.
    keyBack();
    ASSERT_TRUE(answer(0));
    EXPECT_TRUE(Director::getInstance().isEnded());
}

TEST_F(MainMenuTest, QuitAnswerIsNeverTakenForALoginAnswerNorTheOtherWayRound) {
    MainMenuScene* menu = showMenu();
    // A login prompt cancelled, the question, and a login message while it is open.
    tapOn(button(menu, Login));
    answer(1); // cancel the e-mail prompt
    keyBack();
    // Opens its message while the quit question is still unanswered, so two alerts of different
    // kinds exist at once.
    menu->login(); // as a late accepted reply would
    // One alert at a time: the message waits for the question.
    ASSERT_EQ(alerts().size(), 1u);
    ASSERT_EQ(topAlert()->title, "退出遊戲");
    // The kind follows the alert asked for last, not the one on screen: the question is shown
    // while the kind already says Login. An answer therefore can't be matched by this value alone.
    EXPECT_EQ(menu->openAlertKind(), MainMenuScene::AlertKind::Login);
    ASSERT_TRUE(answer(1)); // stay
    // The message's button closes only the message.
    ASSERT_EQ(alerts().size(), 1u);
    ASSERT_NE(topAlert()->title, "退出遊戲");
    // Index 0 is also the quit button of the question, so an answer sent to the wrong alert would
    // end the program here.
    ASSERT_TRUE(answer(0));
    EXPECT_FALSE(Director::getInstance().isEnded());
    // A question asked again still quits.
    keyBack();
    ASSERT_EQ(topAlert()->title, "退出遊戲");
    ASSERT_TRUE(answer(0));
    EXPECT_TRUE(Director::getInstance().isEnded());
}

TEST_F(MainMenuTest, ButtonsFollowTheLanguageAndTheSignedInMark) {
    struct Case {
        const char* language;
        bool loggedIn;
        const char* start;
        const char* ranking;
        const char* login;
    };
    const Case cases[] = {
        {"1", false, "20131007_graphic/02_cover/start_cn.png", "ranking(chi).png",
         "20131007_graphic/02_cover/login_cn.png"},
        {"1", true, "20131007_graphic/02_cover/start_cn.png", "ranking(chi).png",
         "20131007_graphic/02_cover/logout_cn.png"},
        {"2", false, "20131007_graphic/02_cover/start_en.png", "ranking(eng).png",
         "20131007_graphic/02_cover/login_en.png"},
        {"2", true, "20131007_graphic/02_cover/start_en.png", "ranking(eng).png",
         "20131007_graphic/02_cover/logout_en.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + (c.loggedIn ? " in" : " out"));
        // Both values are stored before showMenu(), since the menu picks its images while it is
        // being built. "1" gives the cn and chi names, "2" the en and eng ones.
        store().setStringForKey("Language", c.language);
        store().setBoolForKey("loginCheck", c.loggedIn);
        MainMenuScene* menu = showMenu();
        EXPECT_EQ(shownImage(button(menu, Start)), c.start);
        EXPECT_EQ(shownImage(button(menu, Ranking)), c.ranking);
        EXPECT_EQ(shownImage(button(menu, Login)), c.login);
        EXPECT_EQ(menu->loginFlow().isLoggedIn(), c.loggedIn);
        std::set<std::string> images = imagesUnder(menu);
        EXPECT_EQ(images.count(std::string("20131007_graphic/02_cover/logo_") +
                               (std::string(c.language) == "2" ? "en" : "cn") + ".png"),
                  1u);
    }
}

TEST_F(MainMenuTest, CloudRingHoldsNineteenCloudsAndTurnsOnceInAHundredSeconds) {
    MainMenuScene* menu = showMenu();
    platform::Node* ring = nullptr;
    // The ring is recognised by its shape: a plain Node with exactly 19 children. A change in the
    // number of clouds must be made here too.
    for (const auto& child : menu->getChildren())
        if (child->getChildrenCount() == 19 && std::strcmp(child->className(), "Node") == 0)
            ring = child.get();
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->getPosition(), platform::Vec2(160, -120));
    const auto& clouds = ring->getChildren();
    // The four fixed ones, then fifteen on radii 575..624 at their angles (with 3.14 for pi).
    EXPECT_EQ(clouds[0]->getPosition(), platform::Vec2(0, -600));
    EXPECT_FLOAT_EQ(clouds[0]->getRotation(), 180);
    EXPECT_FLOAT_EQ(clouds[3]->getRotation(), -90);
    // Must stay in the order in which the clouds are added, as angles[i] is compared with child 4
    // + i.
    const float angles[] = {60, 30, 45, 100, 120, 140, 160, 200, 220, 240, 250, 290, 310, 320, 340};
    for (int i = 0; i < 15; ++i) {
        SCOPED_TRACE(i);
        const platform::Node* cloud = clouds[4 + i].get();
        platform::Vec2 p = cloud->getPosition();
        float r = std::sqrt(p.x * p.x + p.y * p.y);
        EXPECT_GE(r, 575 - 0.01f);
        EXPECT_LT(r, 625);
        EXPECT_FLOAT_EQ(cloud->getRotation(), angles[i]);
        // Angles run clockwise from straight up, hence sin for x. The rough 3.14 matters: at 30
        // degrees and radius 600 it gives about 299.86 where the exact pi gives 300, which is
        // outside the tolerance of 0.01.
        EXPECT_NEAR(p.x, r * std::sin(angles[i] * 3.14f / 180), 0.01);
        EXPECT_EQ(cloud->getZOrder(), 1);
    }
    const float start = ring->getRotation();
    advance(25);
    // 25 of 100 seconds is a quarter turn, 90 degrees. At 3.6 degrees a second the tolerance of
    // 0.5 allows for about 0.14 seconds.
    EXPECT_NEAR(ring->getRotation() - start, 90, 0.5);
}

TEST_F(MainMenuTest, CharactersDropInAndFrontCloudsPopOnATallerWindow) {
    struct Case {
        float height; // design units
    };
    for (Case c : {Case{480}, Case{568}}) {
        SCOPED_TRACE(c.height);
        // The frame is in pixels, twice the design units: 568 units need 640 x 1136. Both sizes
        // are set before the menu is built, as its position depends on the height.
        Director::getInstance().setFrameSize({640, c.height * 2});
        Director::getInstance().setDesignResolutionSize({320, c.height});
        MainMenuScene* menu = showMenu();
        // Half of the extra height centres the 480 unit layout: 0 for the first case, (568 - 480)
        // / 2 = 44 for the second.
        const float raise = (c.height - 480) / 2;
        EXPECT_FLOAT_EQ(menu->getPositionY(), raise);
        std::vector<platform::Node*> characters;
        for (const auto& child : menu->getChildren())
            if (child->getZOrder() == 3) characters.push_back(child.get());
        ASSERT_EQ(characters.size(), 4u);
        // Above the visible top at first, in window terms too.
        for (platform::Node* ch : characters)
            EXPECT_GT(ch->convertToWorldSpace({0, 0}).y, c.height);
        platform::Node* left = menu->getChildByTag(101);
        ASSERT_NE(left, nullptr);
        EXPECT_FLOAT_EQ(left->getScale(), 0);
        advance(1.0);
        // These are positions inside the layer, so they hold for both heights; the raise moves
        // only the layer. They rely on the order in which the characters were added.
        const platform::Vec2 ends[] = {{50, 270}, {80, 200}, {250, 220}, {160, 230}};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(characters[i]->getPosition(), ends[i]);
        EXPECT_FLOAT_EQ(left->getScale(), 1);
        EXPECT_EQ(left->getOpacity(), 255);
        // The buttons keep their place in the centred frame.
        platform::Vec2 start = centreOf(button(menu, Start));
        // On the taller window the start button's centre is at 115 + 44 = 159.
        EXPECT_NEAR(start.y, 115 + raise, 0.01);
    }
}

TEST_F(MainMenuTest, MenuMusicStartsAgainWithEveryNewMenu) {
    // SetUp() has stopped the music, so a playing track can only come from this menu.
    showMenu();
    const auto& music = platform::Audio::getInstance().music();
    EXPECT_EQ(music.file, "20131007_graphic/02_cover/bg_2_menu.mp3");
    EXPECT_TRUE(music.playing);
    EXPECT_TRUE(music.loop);
}

} // namespace
