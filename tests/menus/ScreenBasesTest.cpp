/*
 * Exercises the key handling of the two screen base classes and the making of image buttons.
 * BackLayer and BackScene record what reaches them, so the tests can count callbacks and inspect
 * the sender. Keys and taps enter through GameFixture and the director's dispatchers, and effects
 * are read from the log, the played sounds and the recorded clicks. A LayerBase listens while it
 * is on screen, whereas a SceneBase listens from creation to destruction, and the tests differ in
 * their set-up for that reason.
 */
#include "menus/ImageButton.h"
#include "menus/LayerBase.h"
#include "menus/SceneBase.h"
#include "startup/AppDelegate.h"
#include "startup/GameFixture.h"

#include "platform/core/Menu.h"
#include "platform/core/Scene.h"

namespace {

class BackLayer : public LayerBase {
  public:
    const char* className() const override { return "BackLayer"; }
    // Not an override: the test hands this method to setCallBack() as a member pointer, and it
    // runs only through that.
    void onBtnClick2(platform::Ref* sender) {
        ++backs;
        lastSender = sender;
    }
    int backs = 0;
    // Starts as a non-null marker that is compared but not dereferenced. The callback is expected
    // to pass null, and a null start value could not show whether the argument had arrived.
    platform::Ref* lastSender = reinterpret_cast<platform::Ref*>(1);
};

class BackScene : public SceneBase {
  public:
    const char* className() const override { return "BackScene"; }
    // Overrides the base class handler. The sound it plays lets a test see that one key press ran
    // the handler once.
    void onBtnClick(platform::Ref* sender) override {
        clicks.push_back(sender);
        platform::Audio::getInstance().playEffect(AppDelegate::kButtonSound);
    }
    std::vector<platform::Ref*> clicks;
};

class ScreenBasesTest : public GameFixture {
  protected:
    // Clears the log after the first frame, so that a test can compare the complete log with the
    // lines its own keys produced.
    void run(platform::Scene* scene) {
        platform::Director::getInstance().runWithScene(scene);
        advance(1.0 / 60);
        clearLog();
    }
};

TEST_F(ScreenBasesTest, LayerBaseBackKeyRunsTheRecordedCallback) {
    auto scene = platform::Scene::create();
    auto layer = platform::makeRef<BackLayer>();
    scene->addChild(layer.get());
    run(scene.get());

    keyBack(); // nothing recorded yet
    // The line ending in 3 is missing here and appears further down once a callback is recorded.
    // It marks the branch that runs the callback, between the two lines that are logged in either
    // case.
    EXPECT_EQ(log(), (std::vector<std::string>{"BACK clicked!", "BACK clicked!5"}));
    EXPECT_EQ(layer->backs, 0);

    layer->setCallBack(layer.get(), &BackLayer::onBtnClick2);
    clearLog();
    keyBack();
    EXPECT_EQ(log(),
              (std::vector<std::string>{"BACK clicked!", "BACK clicked!3", "BACK clicked!5"}));
    EXPECT_EQ(layer->backs, 1);
    // The back key has no button behind it, so the callback receives null. A handler recorded this
    // way must not rely on its sender.
    EXPECT_EQ(layer->lastSender, nullptr);

    clearLog();
    keyMenu();
    EXPECT_EQ(log(), std::vector<std::string>{"MENU clicked!"});
    EXPECT_EQ(layer->backs, 1);
}

TEST_F(ScreenBasesTest, LayerBaseHearsKeysOnlyWhileOnScreen) {
    auto layer = platform::makeRef<BackLayer>();
    layer->setCallBack(layer.get(), &BackLayer::onBtnClick2);
    // The callback is already recorded, so the count of zero comes from the layer being off screen
    // and not from having nothing to call.
    keyBack(); // not in a running scene yet
    EXPECT_EQ(layer->backs, 0);

    auto scene = platform::Scene::create();
    scene->addChild(layer.get());
    run(scene.get());
    keyBack();
    EXPECT_EQ(layer->backs, 1);

    platform::Director::getInstance().replaceScene(platform::Scene::create());
    // The replacement takes effect with this frame. The test still holds both the layer and its
    // scene, so the silence afterwards comes from leaving the screen and not from destruction.
    advance(1.0 / 60);
    keyBack();
    EXPECT_EQ(layer->backs, 1);
}

TEST_F(ScreenBasesTest, SceneBaseBackKeyPressesTheBackButtonOnce) {
    auto scene = platform::makeRef<BackScene>();
    // Keys reach it from creation, before it is shown; with no back button they only log.
    keyBack();
    EXPECT_EQ(log(), std::vector<std::string>{"BACK clicked!"});
    EXPECT_TRUE(scene->clicks.empty());

    auto button = ImageButton::create("back_up.png", scene.get(), &BackScene::onBtnClick);
    ASSERT_TRUE(button);
    auto menu = platform::Menu::create({button.get()});
    scene->addChild(menu.get());
    // Names the button that the back key is to press. Without this the key is just logged, as the
    // first press in this test shows.
    scene->setClickDelegate(scene.get(), button.get());
    run(scene.get());

    keyBack();
    ASSERT_EQ(scene->clicks.size(), 1u);
    // The handler receives the button itself, exactly as after a tap, unlike the null that
    // LayerBase passes.
    EXPECT_EQ(scene->clicks[0], button.get());
    EXPECT_EQ(platform::Audio::getInstance().takePlayedEffects(),
              std::vector<std::string>{AppDelegate::kButtonSound});

    // A second press while the screen is still there does nothing at all.
    clearLog();
    // After the back button has been pressed the scene ignores both keys, so not even the usual
    // log lines appear.
    keyBack();
    keyMenu();
    EXPECT_EQ(scene->clicks.size(), 1u);
    EXPECT_TRUE(log().empty());
}

TEST_F(ScreenBasesTest, SceneBaseMenuKeyLogsAndDestructionUnregisters) {
    auto& keys = platform::Director::getInstance().getKeyDispatcher();
    // The count is compared with its earlier value because other delegates may already be
    // registered.
    size_t before = keys.delegateCount();
    {
        auto scene = platform::makeRef<BackScene>();
        EXPECT_EQ(keys.delegateCount(), before + 1);
        keyMenu();
        EXPECT_EQ(log(), std::vector<std::string>{"MENU clicked!"});
    }
    EXPECT_EQ(keys.delegateCount(), before);
    keyBack(); // must not reach the destroyed scene
}

class ImageButtonTest : public GameFixture {
  protected:
    // Loads the sheet that supplies the frames. Tests that use names outside it, such as
    // plain_cn.png, get a file instead.
    void SetUp() override {
        GameFixture::SetUp();
        ASSERT_TRUE(
            platform::SpriteFrameCache::getInstance().addSpriteFramesWithFile("sheet.plist"));
    }
    // The language has to be stored before the launch, and the app is kept in a member so that it
    // lives until TearDown().
    void useLanguage(const char* language) {
        store().setStringForKey("Language", language);
        app = std::make_unique<AppDelegate>(GameOptions{});
        ASSERT_TRUE(app->applicationDidFinishLaunching()); // installs the image-name rule
    }
    // An unchecked cast: the node passed in must really be a sprite.
    static platform::Sprite* image(platform::Node* node) {
        return static_cast<platform::Sprite*>(node);
    }
    void TearDown() override {
        app.reset();
        GameFixture::TearDown();
    }
    std::unique_ptr<AppDelegate> app;
};

TEST_F(ImageButtonTest, PrefersALoadedFrameOverAFileOfTheSameName) {
    // Proves that the file exists as well, so showing the frame is a preference and not the one
    // choice left.
    ASSERT_TRUE(platform::FileUtils::getInstance().isResourcePresent("back_up.png"));
    auto button = ImageButton::create("back_up.png", [](platform::Ref*) {});
    ASSERT_TRUE(button);
    platform::SpriteFrame* frame =
        platform::SpriteFrameCache::getInstance().getSpriteFrameByName("back_up.png");
    EXPECT_TRUE(image(button->getNormalImage())->isFrameDisplayed(frame));
    EXPECT_TRUE(image(button->getSelectedImage())->isFrameDisplayed(frame));
    // No disabled image is supplied, which is why a disabled button falls back to its normal one
    // in the last test.
    EXPECT_EQ(button->getDisabledImage(), nullptr);
}

TEST_F(ImageButtonTest, PressedImageIsEnlargedAroundTheSameCentre) {
    struct Case {
        const char* name;
    } cases[] = {{"back_up.png"}, {"plain_cn.png"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto button = ImageButton::create(c.name, [](platform::Ref*) {});
        ASSERT_TRUE(button);
        platform::Node* normal = button->getNormalImage();
        platform::Node* pressed = button->getSelectedImage();
        platform::Size size = pressed->getContentSize();
        EXPECT_FLOAT_EQ(normal->getScaleX(), 1.0f);
        EXPECT_FLOAT_EQ(pressed->getScaleX(), 1.2f);
        EXPECT_FLOAT_EQ(pressed->getScaleY(), 1.2f);
        // Scaling by 1.2 from the lower left corner adds 0.2 of the size on the far side, and
        // moving back by 0.1 halves that between both sides. An image 100 wide then spans -10 to
        // 110, with its centre still at 50.
        EXPECT_FLOAT_EQ(pressed->getPositionX(), -0.1f * size.width);
        EXPECT_FLOAT_EQ(pressed->getPositionY(), -0.1f * size.height);
        // Both images share a centre.
        platform::Rect a = normal->boundingBox(), b = pressed->boundingBox();
        EXPECT_NEAR(a.origin.x + a.size.width / 2, b.origin.x + b.size.width / 2, 1e-4);
        EXPECT_NEAR(a.origin.y + a.size.height / 2, b.origin.y + b.size.height / 2, 1e-4);
        // The button keeps the size of the normal image; the enlarged one does not widen it.
        EXPECT_EQ(button->getContentSize().width, normal->getContentSize().width);
    }
}

TEST_F(ImageButtonTest, FollowsTheLanguageForFramesAndFiles) {
    useLanguage("2");
    // Both "(chi)" and "_cn" are swapped for their English forms, in a subfolder too.
    // lonely(chi).png keeps its name, because the Chinese image is used where no English one is
    // found.
    struct Case {
        const char* name;
        const char* shown;
    } cases[] = {
        {"ranking(chi).png", "ranking(eng).png"},
        {"lonely(chi).png", "lonely(chi).png"},
        {"plain_cn.png", "plain_en.png"},
        {"sub/skip_cn.png", "sub/skip_en.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto button = ImageButton::create(c.name, [](platform::Ref*) {});
        ASSERT_TRUE(button);
        EXPECT_EQ(image(button->getNormalImage())->imageName(), c.shown);
        EXPECT_EQ(image(button->getSelectedImage())->imageName(), c.shown);
    }
    // Only a Chinese file: a Chinese button rather than none (a screen would lose its way out).
    auto chinese = ImageButton::create("only_cn.png", [](platform::Ref*) {});
    ASSERT_TRUE(chinese);
    EXPECT_EQ(image(chinese->getNormalImage())->imageName(), "only_cn.png");
}

TEST_F(ImageButtonTest, MissingImageGivesNoButton) {
    // A missing image yields an empty reference and no half-built button, so callers have to test
    // the result.
    EXPECT_FALSE(ImageButton::create("no_such_image.png", [](platform::Ref*) {}));
}

TEST_F(ImageButtonTest, TapCallsTheHandlerWithTheButtonAndDisabledShowsNormalImage) {
    auto scene = platform::makeRef<BackScene>();
    auto button = ImageButton::create("plain_cn.png", scene.get(), &BackScene::onBtnClick);
    ASSERT_TRUE(button);
    button->setPosition(100, 100);
    auto menu = platform::Menu::create({button.get()});
    // With the menu at the origin, the button's position is also the point to touch.
    menu->setPosition(0, 0);
    scene->addChild(menu.get());
    platform::Director::getInstance().runWithScene(scene);
    advance(1.0 / 60);

    auto& touch = platform::Director::getInstance().getTouchDispatcher();
    touch.touchBegan(1, {100, 100});
    EXPECT_TRUE(button->getSelectedImage()->isVisible());
    EXPECT_FALSE(button->getNormalImage()->isVisible());
    // Releasing over the button is what calls the handler; the touch down just swaps the images.
    touch.touchEnded(1, {100, 100});
    ASSERT_EQ(scene->clicks.size(), 1u);
    EXPECT_EQ(scene->clicks[0], button.get());

    button->setEnabled(false);
    EXPECT_TRUE(button->getNormalImage()->isVisible());
    EXPECT_FALSE(button->getSelectedImage()->isVisible());
    tap(100, 100);
    // The count is still 1, so the tap on the disabled button did not reach the handler.
    EXPECT_EQ(scene->clicks.size(), 1u);
}

} // namespace
