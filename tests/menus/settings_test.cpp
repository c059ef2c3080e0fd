/*
 * Drives the settings screen by tapping its buttons and compares the result with four things: the
 * images shown, the marker on the chosen button, the strings in the store and the audio volumes. A
 * test that needs a certain starting state writes it to the store before show() opens the screen.
 * Taps change the store and the volumes straight away, while a change of screen is looked for only
 * after one more frame has been run with advance(). Where lasting storage matters,
 * relaunchProcess() comes between the write and the read.
 */
#include "mainmenu_fixture.h"

#include "menus/SettingScene.h"
#include "startup/AppDelegate.h"

namespace {

using platform::Director;
using platform::MenuItemSprite;

// Adds to the menu fixture a way to open the screen, a test for the marker and a table that lets
// one loop body check different rows.
class SettingsTest : public MenuFixture {
  protected:
    // Runs a fresh settings screen.
    SettingScene* show() {
        // The local reference ends with this method and the caller gets a plain pointer, so the
        // screen lives only as long as the director or another holder keeps it. A test that needs
        // the screen after a scene change must take its own RefPtr first.
        platform::RefPtr<SettingScene> scene = SettingScene::create();
        EXPECT_TRUE(scene);
        if (!scene) return nullptr;
        Director::getInstance().runWithScene(scene);
        advance(1.0 / 60);
        return scene.get();
    }
    // Null when another kind of scene is running, so callers check it before use.
    SettingScene* current() { return dynamic_cast<SettingScene*>(running()); }
    // True only if the button itself has a child with this tag, that child is a sprite, and the
    // sprite shows select.png. The button must not be null.
    static bool hasMarker(const MenuItemSprite* button, int tag) {
        const platform::Node* marker = button->getChildByTag(tag);
        // The dynamic_cast has to come first: it proves the type that the static_cast after it
        // relies on.
        return marker && dynamic_cast<const platform::Sprite*>(marker) &&
               static_cast<const platform::Sprite*>(marker)->imageName() == "select.png";
    }
    // One row's buttons and marker tag.
    struct Row {
        const char* key;
        // Getters are stored instead of buttons because each show() makes new buttons; the pointer
        // is applied to whichever screen is current.
        MenuItemSprite* (SettingScene::*left)() const;
        MenuItemSprite* (SettingScene::*right)() const;
        // Music and Language both use 98. They do not clash, because hasMarker() looks only among
        // the children of one button.
        int tag;
        const char* leftOn;   // left image when the value is "1"
        const char* leftOff;  // ... otherwise
        const char* rightOn;  // right image when the value is "1"
        const char* rightOff; // ... otherwise
    };
    // The index is not checked and must be 0 to 2, in the order sound, Music, Language.
    static const Row& row(int i) {
        static const Row rows[] = {
            {"sound", &SettingScene::soundOnButton, &SettingScene::soundOffButton, 99,
             "onoff_on_cn.png", "onoff_on_dim_cn.png", "onoff_off_dim_cn.png", "onoff_off_cn.png"},
            {"Music", &SettingScene::musicOnButton, &SettingScene::musicOffButton, 98,
             "onoff_on_cn.png", "onoff_on_dim_cn.png", "onoff_off_dim_cn.png", "onoff_off_cn.png"},
            {"Language", &SettingScene::chineseButton, &SettingScene::englishButton, 98, "cnen.png",
             "cnen_dim.png", "cnen_dim_en.png", "cnen_en.png"},
        };
        return rows[i];
    }
};

TEST_F(SettingsTest, RowsShowTheSavedChoiceAndOnlyTheOtherOptionCanBePressed) {
    for (int r = 0; r < 2; ++r) { // the language row changes every image; it has its own test
        // With Music at "2", for example, the left button shows onoff_on_dim_cn.png and can be
        // pressed, while the right one shows onoff_off_cn.png, carries the marker and is disabled.
        for (const char* value : {"1", "2"}) {
            const Row& row = SettingsTest::row(r);
            SCOPED_TRACE(std::string(row.key) + "=" + value);
            // Stored before show(), so that the new screen is built from this value.
            store().setStringForKey(row.key, value);
            SettingScene* screen = show();
            ASSERT_NE(screen, nullptr);
            const bool on = std::string(value) == "1";
            MenuItemSprite* left = (screen->*row.left)();
            MenuItemSprite* right = (screen->*row.right)();
            EXPECT_EQ(shownImage(left), on ? row.leftOn : row.leftOff);
            EXPECT_EQ(shownImage(right), on ? row.rightOn : row.rightOff);
            EXPECT_EQ(hasMarker(left, row.tag), on);
            EXPECT_EQ(hasMarker(right, row.tag), !on);
            EXPECT_EQ(left->isEnabled(), !on);
            EXPECT_EQ(right->isEnabled(), on);
            // Puts the row back to "1", so that the next row is tested with this one switched on.
            store().setStringForKey(row.key, "1");
        }
    }
}

TEST_F(SettingsTest, EmptyValuesAreRepairedToOne) {
    for (const char* key : {"sound", "Music", "Language"})
        store().setStringForKey(key, "");
    // What the start-up made of the empty values: both silent.
    platform::Audio& audio = platform::Audio::getInstance();
    // Both volumes start at 0, so a 1 found after show() can only come from opening the screen.
    audio.setBackgroundMusicVolume(0);
    audio.setEffectsVolume(0);
    SettingScene* screen = show();
    // The rows now say "on", and on is what the player hears.
    EXPECT_FLOAT_EQ(audio.getBackgroundMusicVolume(), 1);
    EXPECT_FLOAT_EQ(audio.getEffectsVolume(), 1);
    ASSERT_NE(screen, nullptr);
    // Opening the screen is enough to write "1" over each empty value; no button has been tapped.
    for (const char* key : {"sound", "Music", "Language"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(store().getStringForKey(key), "1");
    }
    EXPECT_TRUE(hasMarker(screen->soundOnButton(), 99));
    EXPECT_TRUE(hasMarker(screen->chineseButton(), 98));

    // Repaired on disk too.
    relaunchProcess();
    // Read after the relaunch, so the value has to come from what was saved and not from memory.
    EXPECT_EQ(store().getStringForKey("Music"), "1");

    // A value that was never lost is no repair: an "off" stays silent.
    store().setStringForKey("Music", "2");
    // Volume 0 goes with the stored "2". If opening the screen set the volume without looking at
    // the value, the check below would find 1.
    audio.setBackgroundMusicVolume(0);
    show();
    EXPECT_FLOAT_EQ(audio.getBackgroundMusicVolume(), 0);
}

TEST_F(SettingsTest, OpeningClicksOnceAndSwitchesChangeVolumesAtOnce) {
    platform::Audio& audio = platform::Audio::getInstance();
    // Music must be playing before the first tap, or the checks below that it goes on with the
    // same file would have nothing to observe.
    audio.playBackgroundMusic("20131007_graphic/02_cover/bg_2_menu.mp3", true);
    SettingScene* screen = show();
    // Reading sounds() also empties the list. The opening click is taken out here and does not
    // count in the total after the loop.
    EXPECT_EQ(sounds(), std::vector<std::string>{AppDelegate::kButtonSound});

    // One tap, the string it must store and both volumes expected afterwards.
    struct Case {
        MenuItemSprite* (SettingScene::*button)() const;
        const char* key;
        const char* value;
        float musicVolume, effectsVolume;
    };
    // The order matters, as each case starts from the state the one before left. The volumes for
    // music and effects go 1/0, 0/0, 1/0, 1/1, which also shows that neither switch touches the
    // other's volume. Each tap goes to the option not chosen at that moment, since the chosen one
    // is disabled.
    const Case cases[] = {
        {&SettingScene::soundOffButton, "sound", "2", 1, 0},
        {&SettingScene::musicOffButton, "Music", "2", 0, 0},
        {&SettingScene::musicOnButton, "Music", "1", 1, 0},
        {&SettingScene::soundOnButton, "sound", "1", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        tapOn((screen->*c.button)());
        EXPECT_EQ(store().getStringForKey(c.key), c.value);
        EXPECT_FLOAT_EQ(audio.music().volume, c.musicVolume);
        EXPECT_FLOAT_EQ(audio.getEffectsVolume(), c.effectsVolume);
        // The chosen option is now the one that cannot be pressed, and carries the marker.
        EXPECT_FALSE((screen->*c.button)()->isEnabled());
        EXPECT_TRUE(hasMarker((screen->*c.button)(), std::string(c.key) == "sound" ? 99 : 98));
        // Music switched off keeps playing, silently; on again it is not restarted.
        EXPECT_TRUE(audio.music().playing);
        EXPECT_EQ(audio.music().file, "20131007_graphic/02_cover/bg_2_menu.mp3");
    }
    // One click for each of the four taps.
    EXPECT_EQ(sounds().size(), 4u);
    // Saved at once.
    relaunchProcess();
    EXPECT_EQ(store().getStringForKey("sound"), "1");
    EXPECT_EQ(store().getStringForKey("Music"), "1");
}

TEST_F(SettingsTest, LanguageSwitchRebuildsTheScreenInTheNewLanguage) {
    SettingScene* screen = show();
    // Holds the old screen through the switch. If it were freed, the new screen could be given the
    // same address and the comparison of the two pointers would prove nothing.
    platform::RefPtr<SettingScene> first(screen);
    EXPECT_EQ(imagesUnder(screen).count("sound_cn.png"), 1u);
    tapOn(screen->englishButton());
    EXPECT_EQ(store().getStringForKey("Language"), "2");
    // The tap has already stored the language; the rebuilt screen is looked up after this frame.
    advance(1.0 / 60);
    SettingScene* english = current();
    ASSERT_NE(english, nullptr);
    ASSERT_NE(english, first.get());
    first.reset();
    std::set<std::string> images = imagesUnder(english);
    for (const char* name :
         {"20131007_graphic/02_cover/title_setting_en.png", "sound_en.png", "bgmusic_en.png",
          "lang_en.png", "click_en.png", "20131007_graphic/backtext_en.png",
          "20131007_graphic/02_cover/terms_en.png", "20131007_graphic/02_cover/login_en.png",
          "onoff_on_en.png", "onoff_off_dim_en.png"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(images.count(name), 1u);
    }
    // Searches for the whole ending "_cn.png", so cnen_en.png and cnen_dim.png pass although their
    // names contain "cn".
    for (const std::string& name : images)
        EXPECT_EQ(name.find("_cn.png"), std::string::npos) << name;
    EXPECT_EQ(shownImage(english->englishButton()), "cnen_en.png");
    EXPECT_EQ(shownImage(english->chineseButton()), "cnen_dim.png");
    EXPECT_TRUE(hasMarker(english->englishButton(), 98));
    EXPECT_FALSE(english->englishButton()->isEnabled());

    // And back.
    tapOn(english->chineseButton());
    // The tap replaces the English screen, so from here on only the pointer from current() is
    // used.
    advance(1.0 / 60);
    SettingScene* chinese = current();
    ASSERT_NE(chinese, nullptr);
    EXPECT_EQ(store().getStringForKey("Language"), "1");
    images = imagesUnder(chinese);
    EXPECT_EQ(images.count("sound_cn.png"), 1u);
    // cnen_dim_en.png is the one "_en.png" name allowed, because it is the image of the English
    // button while Chinese is chosen.
    for (const std::string& name : images)
        EXPECT_EQ(name.find("_en.png") == std::string::npos || name == "cnen_dim_en.png", true)
            << name;
    EXPECT_TRUE(hasMarker(chinese->chineseButton(), 98));
}

// Opens the terms in each language and compares title, button and text with the resource file, so
// the wording has one source.
TEST_F(SettingsTest, DisclaimerInTheSavedLanguage) {
    struct Case {
        const char* language;
        const char* title;
        const char* button;
        const char* file;
        size_t paragraphs;
    };
    const Case cases[] = {
        {"1", "免責聲明", "確認", "disclaimer_zh.txt", 4},
        {"2", "Disclaimer", "Accept", "disclaimer_en.txt", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        store().setStringForKey("Language", c.language);
        SettingScene* screen = show();
        tapOn(screen->termsButton());
        // Exactly one alert also means that the one from the previous case was closed.
        ASSERT_EQ(alerts().size(), 1u);
        EXPECT_EQ(topAlert()->title, c.title);
        EXPECT_EQ(topAlert()->buttons, std::vector<std::string>{c.button});
        std::string text = readFile(std::string(PB_SOURCE_DIR) + "/resources/text/" + c.file);
        // Newlines at the end of the file are not part of the message, so they are cut before
        // comparing.
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        EXPECT_EQ(topAlert()->message, text);
        size_t breaks = 0;
        // Counts blank lines between paragraphs. Moving on by 2 steps past the pair just found,
        // without which the loop would find it again for ever. Two breaks in the English text give
        // 2 + 1 = 3 paragraphs.
        for (size_t at = 0; (at = text.find("\n\n", at)) != std::string::npos; at += 2)
            ++breaks;
        EXPECT_EQ(breaks + 1, c.paragraphs);
        // Closing it changes nothing.
        platform::RefPtr<platform::Scene> before(running());
        ASSERT_TRUE(answer(0));
        // Gives a scene change time to show itself; the reference in before keeps the old address
        // from being used again.
        advance(0.1);
        EXPECT_EQ(running(), before.get());
        EXPECT_EQ(store().getStringForKey("Language"), c.language);
    }
}

TEST_F(SettingsTest, BackKeyActsLikeTheBackButton) {
    struct Case {
        const char* name;
        bool useKey;
    };
    for (Case c : {Case{"button", false}, Case{"key", true}}) {
        SCOPED_TRACE(c.name);
        SettingScene* screen = show();
        (void)sounds();
        if (c.useKey) {
            keyBack();
            keyBack(); // a second press before the change does nothing more
        } else {
            tapOn(screen->backButton());
        }
        // One click in both cases, even though the key was pressed twice. The click from opening
        // the screen was emptied out above.
        EXPECT_EQ(sounds(), std::vector<std::string>{AppDelegate::kButtonSound});
        // Checked before the next frame: the touch delegates and the sprite sheet must be gone as
        // soon as back is pressed, not when the menu appears.
        EXPECT_EQ(Director::getInstance().getTouchDispatcher().delegateCount(), 0u);
        EXPECT_FALSE(platform::SpriteFrameCache::getInstance().isSheetLoaded("setting.plist"));
        advance(1.0 / 60);
        EXPECT_NE(menuLayer(), nullptr);
        EXPECT_EQ(Director::getInstance().getTransition().kind,
                  platform::SceneTransition::Kind::None);
    }
}

// The layout is 480 high and centred. A 640x960 frame gives h = 480 and dy = 0; 768x1024 gives
// about 426.67 and -26.67, so the screen is lowered; 720x1280 gives about 568.89 and 44.44.
TEST_F(SettingsTest, ScreenIsRaisedByHalfTheExtraHeightAndItsBackButtonWorks) {
    struct Case {
        float frameW, frameH;
    } cases[] = {{640, 960}, {768, 1024}, {720, 1280}};
    for (const Case& c : cases) {
        const float h = 320 / c.frameW * c.frameH;
        SCOPED_TRACE(std::to_string(h));
        // Both sizes are set before show(), so that the screen is placed for the new window.
        Director::getInstance().setFrameSize({c.frameW, c.frameH});
        Director::getInstance().setDesignResolutionSize({320, h});
        SettingScene* screen = show();
        ASSERT_NE(screen, nullptr);
        const float dy = (h - 480) / 2;
        EXPECT_FLOAT_EQ(screen->getPosition().y, dy) << "kept while the screen runs";
        const platform::Vec2 back = centreOf(screen->backButton());
        EXPECT_NEAR(back.y, 450 + dy, 0.01);
        EXPECT_LT(back.y, h) << "the back button lies inside the window";
        // Taps at the computed point, so the check covers where the button really is in the
        // window.
        tap(back.x, back.y);
        advance(1.0 / 60);
        EXPECT_NE(menuLayer(), nullptr) << "the back button took the player to the main menu";
    }
}

// The button offers the opposite of the current state: logout when loginCheck is true, login when
// it is false. The login flow must agree with the image.
TEST_F(SettingsTest, LoginButtonFollowsTheSignedInMark) {
    for (bool in : {false, true}) {
        SCOPED_TRACE(in);
        store().setBoolForKey("loginCheck", in);
        SettingScene* screen = show();
        EXPECT_EQ(shownImage(screen->loginButton()), in ? "20131007_graphic/02_cover/logout_cn.png"
                                                        : "20131007_graphic/02_cover/login_cn.png");
        EXPECT_EQ(screen->loginFlow().isLoggedIn(), in);
    }
}

} // namespace
