/*
 * Plays the intro on a virtual clock and checks its volumes, images, timing and ways of ending.
 * SetUp() writes small images of known size, stores the switches and installs a factory that
 * counts how often the next scene is asked for. start() builds and runs the intro and keeps its
 * layer, so that it can be inspected after it has left the screen. The intro ends by its text
 * rising past a limit, by a tap, or at once if an image is missing, and in all three cases the
 * factory must be called exactly once.
 */
#include "menus/introScene.h"

#include "../platform/services_TestFiles.h"
#include "../startup/GameFixture.h"

#include "platform/core/Scene.h"
#include "platform/core/Touch.h"

#include <string>
#include <vector>

namespace {

const std::string kDir = "20131007_graphic/09_intro/";
const char* const kMusic = "20131007_graphic/09_intro/bg_1_intro.mp3";

// Receives whatever the intro lets through.
class Recorder : public platform::TouchDelegate {
  public:
    // Returning true claims the touch, but the count goes up first, so it records whether the
    // touch arrived at all.
    bool onTouchBegan(platform::Touch*) override {
        ++began;
        return true;
    }
    int began = 0;
};

class IntroTest : public GameFixture {
  protected:
    void SetUp() override {
        GameFixture::SetUp();
        // With two pixels to a design unit, a text 202 pixels tall measures 101 units. The
        // expected heights below depend on this.
        platform::Director::getInstance().setContentScaleFactor(2.0f);
        introScene::resetForTesting();
        // The audio state outlives a test; start from silence.
        platform::Audio::getInstance().stopBackgroundMusic();
        // The next scene is an empty one, so these tests need no main menu resources. The lambda
        // captures this fixture, and TearDown() resets the intro before the fixture goes away.
        introScene::setNextSceneFactory([this] {
            ++m_menus;
            return platform::Scene::create();
        });
        // Pixels are twice the design units. The texts are 101 and 100 units tall, so the end
        // height is not a multiple of the 5-unit step.
        image("bg.png", 100, 140);
        image("frnt.png", 100, 140);
        for (const char* skip : {"skip_cn.png", "skip_en.png"})
            image(skip, 40, 8);
        for (const char* first : {"cn_txt_01.png", "eng_txt_01.png"})
            image(first, 40, 202);
        for (const char* second : {"cn_txt_02.png", "eng_txt_02.png"})
            image(second, 40, 200);
        store().setStringForKey("Language", "1");
        store().setStringForKey("Music", "1");
        store().setStringForKey("sound", "1");
    }
    void TearDown() override {
        // Drops the layer while the platform is still up, before the base fixture takes it down.
        m_layer = nullptr;
        introScene::resetForTesting();
        GameFixture::TearDown();
    }

    // Writes a blank PNG of the given pixel size under the iphoneHD folder, the same place from
    // which the last test deletes one.
    void image(const std::string& name, uint32_t w, uint32_t h) {
        writeResource("iphoneHD/" + kDir + name, testfiles::makePng(w, h));
    }

    // Starts the intro as start-up does and keeps its layer for inspection.
    introScene* start() {
        platform::RefPtr<platform::Scene> scene = introScene::scene();
        // An empty scene is recorded as a failure and returned as null, because front() on an
        // empty list would be undefined.
        EXPECT_FALSE(scene->getChildren().empty());
        if (scene->getChildren().empty()) return nullptr;
        m_layer = dynamic_cast<introScene*>(scene->getChildren().front().get());
        platform::Director::getInstance().runWithScene(scene);
        return m_layer.get();
    }
    // The intro counts as running when the scene has one child and that child is an introScene.
    // The scene from the factory has no children, so it cannot be mistaken for it.
    bool introRunning() const {
        platform::Scene* running = platform::Director::getInstance().getRunningScene();
        return running && running->getChildrenCount() == 1 &&
               dynamic_cast<introScene*>(running->getChildren().front().get()) != nullptr;
    }
    const platform::Audio::MusicState& music() { return platform::Audio::getInstance().music(); }

    platform::RefPtr<introScene> m_layer;
    int m_menus = 0;
};

TEST_F(IntroTest, VolumesFollowTheSavedSwitches) {
    struct Case {
        const char* music;
        const char* sound;
        float musicVolume, effectsVolume;
    };
    const Case cases[] = {
        {"1", "1", 1.0f, 1.0f}, {"2", "1", 0.0f, 1.0f}, {"1", "2", 1.0f, 0.0f},
        {"2", "2", 0.0f, 0.0f}, {"", "", 0.0f, 0.0f}, // never set
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("Music=") + c.music + " sound=" + c.sound);
        // Both volumes start at 0.5, a value that no case expects, so a result of 0 or 1 proves
        // that creating the intro set it.
        platform::Audio::getInstance().setBackgroundMusicVolume(0.5f);
        platform::Audio::getInstance().setEffectsVolume(0.5f);
        store().setStringForKey("Music", c.music);
        store().setStringForKey("sound", c.sound);
        // Creating the layer is enough to set the volumes and start the music; it does not have to
        // be run.
        ASSERT_NE(introScene::create(), nullptr);
        EXPECT_EQ(platform::Audio::getInstance().getBackgroundMusicVolume(), c.musicVolume);
        EXPECT_EQ(platform::Audio::getInstance().getEffectsVolume(), c.effectsVolume);
        // The music starts whatever its volume.
        EXPECT_EQ(music().file.find(kMusic) != std::string::npos, true) << music().file;
        EXPECT_TRUE(music().playing);
        EXPECT_TRUE(music().loop);
    }
}

TEST_F(IntroTest, LanguageChoosesTheTextAndSkipImages) {
    struct Case {
        const char* language;
        const char* skip;
        const char* first;
        const char* second;
    };
    const Case cases[] = {
        {"1", "skip_cn.png", "cn_txt_01.png", "cn_txt_02.png"},
        {"2", "skip_en.png", "eng_txt_01.png", "eng_txt_02.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("Language=") + c.language);
        store().setStringForKey("Language", c.language);
        platform::RefPtr<introScene> intro = introScene::create();
        ASSERT_NE(intro, nullptr);
        EXPECT_EQ(intro->skipHint()->imageName().find(c.skip) != std::string::npos, true)
            << intro->skipHint()->imageName();
        EXPECT_NE(intro->firstText()->imageName().find(c.first), std::string::npos);
        EXPECT_NE(intro->secondText()->imageName().find(c.second), std::string::npos);
        EXPECT_NE(intro->background()->imageName().find("bg.png"), std::string::npos);
        EXPECT_NE(intro->frontPicture()->imageName().find("frnt.png"), std::string::npos);
    }
}

TEST_F(IntroTest, PictureStartsWithTheTextsBelowTheScreenAndTheFrontDark) {
    introScene* intro = start();
    ASSERT_NE(intro, nullptr);
    // Drawn in this order, all at z 0.
    const std::vector<platform::Node*> order = {intro->background(), intro->skipHint(),
                                                intro->frontPicture(), intro->firstText(),
                                                intro->secondText()};
    ASSERT_EQ(intro->getChildrenCount(), order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(intro->getChildren()[i].get(), order[i]);
        EXPECT_EQ(order[i]->getZOrder(), 0);
    }
    EXPECT_EQ(intro->background()->getPosition(), platform::Vec2(160, 300));
    EXPECT_EQ(intro->skipHint()->getPosition(), platform::Vec2(160, 150));
    EXPECT_EQ(intro->frontPicture()->getPosition(), platform::Vec2(160, 300));
    EXPECT_FLOAT_EQ(intro->background()->getScale(), 0.85f);
    EXPECT_FLOAT_EQ(intro->frontPicture()->getScale(), 0.85f);
    EXPECT_EQ(intro->frontPicture()->getColor(), platform::Color3B(0, 0, 0));

    for (platform::Sprite* text : {intro->firstText(), intro->secondText()}) {
        // The anchor is at the top centre, so y is the upper edge of a text. At y 0 the first text
        // lies wholly below the screen.
        EXPECT_EQ(text->getAnchorPoint(), platform::Vec2(0.5f, 1.0f));
        // The texts stand a little right of the middle: 160 + 320 / 25 = 172.8.
        EXPECT_FLOAT_EQ(text->getPositionX(), 160 + 320 / 25.0f);
        EXPECT_FLOAT_EQ(text->getScale(), 0.9f);
        ASSERT_NE(text->getTexture(), nullptr);
        EXPECT_TRUE(text->getTexture()->isAliased());
    }
    EXPECT_FLOAT_EQ(intro->firstText()->getPositionY(), 0);
    // The second text begins where the first ends: 101 units at scale 0.9 put its top at -90.9.
    EXPECT_FLOAT_EQ(intro->secondText()->getPositionY(), -101 * 0.9f);
}

TEST_F(IntroTest, FrontPictureBrightensOnTheThirdTickThenEverySecondTick) {
    introScene* intro = start();
    ASSERT_NE(intro, nullptr);
    struct Step {
        double until; // virtual seconds since the start
        int red;
    };
    // Ticks come every 0.1 s, and the samples lie halfway between them so that rounding cannot
    // move a tick across one. The third tick, at 0.3 s, gives 1, the fifth gives 2 and the seventh
    // gives 3.
    const Step steps[] = {{0.25, 0}, {0.35, 1}, {0.45, 1}, {0.55, 2}, {0.65, 2}, {0.75, 3}};
    double now = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.until);
        advance(s.until - now);
        now = s.until;
        EXPECT_EQ(intro->frontPicture()->getColor(), platform::Color3B(s.red, s.red, s.red));
    }
}

TEST_F(IntroTest, BrighteningStopsAtFullColour) {
    // Steps run by hand, with no frames in between, so the texts never reach the end height.
    platform::RefPtr<introScene> intro = introScene::create();
    ASSERT_NE(intro, nullptr);
    // At one level on ticks 3, 5, 7 and so on, level 255 is reached on tick 2 * 255 + 1 = 511. The
    // remaining 89 calls show that the colour stays there and does not wrap round to 0.
    for (int i = 0; i < 600; ++i)
        intro->dtMove(0.1f);
    EXPECT_EQ(intro->frontPicture()->getColor(), platform::Color3B(255, 255, 255));
}

TEST_F(IntroTest, EndsWhenTheTextHasRisenPastTheWindowHeight) {
    struct Case {
        platform::Size frame;
        float designHeight;
        // The text rises 5 units a tick. The end height is both unscaled text heights plus half
        // the screen height. On the 480-high screen y is 440 after 88 steps, just short of 441, so
        // it takes the 89th. Tick 90 falls at 9.0 s, which 8.85 and 9.15 bracket; tick 99 falls at
        // 9.9 s.
        double stillRunning, endedBy; // the end comes at the tick after y passes the end height
    };
    // 480 high: end height 201 + 240 = 441, passed by y = 445 after 89 steps, so tick 90.
    // 1280 x 720 pixels: 568.9 high, end height 485.4, passed at y = 490, so tick 99.
    const Case cases[] = {
        {{640, 960}, 480, 8.85, 9.15},
        {{720, 1280}, 320.0f / 720 * 1280, 9.75, 10.05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.designHeight);
        // One test body plays the intro twice, so the platform, the intro and the counter are put
        // back before each run, and the factory is installed again after the reset.
        resetPlatform();
        introScene::resetForTesting();
        m_menus = 0;
        introScene::setNextSceneFactory([this] {
            ++m_menus;
            return platform::Scene::create();
        });
        platform::Director::getInstance().setFrameSize(c.frame);
        platform::Director::getInstance().setDesignResolutionSize({320, c.designHeight});

        introScene* intro = start();
        ASSERT_NE(intro, nullptr);
        // Tall screens get no shift: the picture stays where it is on the 480-high one.
        EXPECT_EQ(intro->background()->getPosition(), platform::Vec2(160, 300));

        advance(c.stillRunning);
        EXPECT_TRUE(introRunning());
        EXPECT_EQ(m_menus, 0);
        EXPECT_TRUE(music().playing);

        advance(c.endedBy - c.stillRunning);
        EXPECT_FALSE(introRunning());
        EXPECT_EQ(m_menus, 1);
        EXPECT_FALSE(music().playing);
        EXPECT_FALSE(m_layer->isScheduled("dtMove"));
        // The end does not wait for the picture: it is still mostly dark.
        EXPECT_LT(m_layer->frontPicture()->getColor().r, 255);

        // Another second shows that the end is not triggered again.
        advance(1.0);
        EXPECT_EQ(m_menus, 1);
    }
}

TEST_F(IntroTest, TapAnywhereSkipsOnRelease) {
    // Two opposite corners and the place of the skip hint: the hint is a picture and not a button,
    // and the whole screen takes the tap.
    const platform::Vec2 points[] = {{5, 5}, {160, 150}, {315, 475}};
    for (platform::Vec2 p : points) {
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
        resetPlatform();
        introScene::resetForTesting();
        m_menus = 0;
        introScene::setNextSceneFactory([this] {
            ++m_menus;
            return platform::Scene::create();
        });
        ASSERT_NE(start(), nullptr);
        Recorder behind;
        auto& touches = platform::Director::getInstance().getTouchDispatcher();
        // Registered at priority 2 and without swallowing, so it counts a touch only if the intro
        // lets it through.
        touches.addTargetedDelegate(&behind, 2, false);
        advance(1.0);

        touches.touchBegan(1, p);
        advance(0.5);
        EXPECT_TRUE(introRunning()) << "a finger held down does not skip";
        EXPECT_EQ(behind.began, 0) << "the intro keeps the touches it takes";
        // touchBool is true while the intro holds a finger, and the release clears it.
        EXPECT_TRUE(touchBool);

        touches.touchEnded(1, p);
        EXPECT_FALSE(touchBool);
        EXPECT_FALSE(music().playing);
        // Release stops the music, the ticking and the touch handling at once. Only the change of
        // scene waits for the next frame, so a late tick or tap has nothing left to act on.
        EXPECT_FALSE(m_layer->isScheduled("dtMove"));
        EXPECT_FALSE(touches.isRegistered(m_layer.get()));
        advance(1.0 / 60);
        EXPECT_FALSE(introRunning());
        EXPECT_EQ(m_menus, 1);
        // The recorder is a local object and the dispatcher was given its address, so it has to be
        // removed before the loop body ends.
        touches.removeDelegate(&behind);
    }
}

TEST_F(IntroTest, TwoQuickTapsGiveOneMainMenu) {
    ASSERT_NE(start(), nullptr);
    advance(0.5);
    tap(100, 100);
    // No frame has run since the first tap, so the intro is still the running scene. Its touch
    // handling is already gone, and the factory is not called a second time.
    tap(200, 300); // before the replacement has been applied
    advance(1.0 / 60);
    tap(150, 150); // on whatever came next
    advance(0.5);
    EXPECT_EQ(m_menus, 1);
    EXPECT_FALSE(touchBool);
}

TEST_F(IntroTest, MissingImageGoesStraightToTheNextScene) {
    // The stored language is "1", so this is one of the images the intro needs. Removing an
    // English one would not be noticed.
    std::filesystem::remove(resourcePath("iphoneHD/" + kDir + "cn_txt_02.png"));
    platform::RefPtr<platform::Scene> scene = introScene::scene();
    ASSERT_NE(scene, nullptr);
    // The factory has been called before a frame has run, so the fallback happens inside scene()
    // itself, which still returns a usable scene.
    EXPECT_EQ(m_menus, 1);
    EXPECT_TRUE(logMentions("cn_txt_02.png"));
    EXPECT_FALSE(music().playing);
}

} // namespace
