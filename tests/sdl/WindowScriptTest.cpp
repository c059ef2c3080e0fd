/*
 * Runs the SDL window loop from text scripts and judges it by its return code, its output and the
 * screenshots it writes. ShowcaseApp supplies two linked screens and an alert, drawn from the
 * images that WindowTest generates. ScriptedWindowTest::run feeds a script to the loop and
 * collects both output streams. The scripts tap at fixed design coordinates, so a button moved in
 * the app needs the same change in the script.
 */
#include "SdlTestSupport.h"

#include "platform/backends/sdl/SdlWindow.h"
#include "platform/core/Application.h"
#include "platform/core/ColorLayer.h"
#include "platform/core/GradientLayer.h"
#include "platform/core/Label.h"
#include "platform/core/Menu.h"
#include "platform/core/MenuItemSprite.h"
#include "platform/core/ProgressBar.h"
#include "platform/core/Sprite.h"
#include "platform/services/Alerts.h"

#include <sstream>

using namespace platform;
using namespace sdltest;

namespace {

// A small app of engine nodes standing in for the game's screens: a title screen whose button
// slides in a second screen, whose button opens an alert.
class ShowcaseApp : public Application {
  public:
    explicit ShowcaseApp(bool chinese) : m_chinese(chinese) {}
    bool applicationDidFinishLaunching() override {
        Director& d = Director::getInstance();
        // Keeps the width at 320 units and lets the height follow the frame's shape: 640 x 960
        // gives 320 / 640 * 960 = 480. The frame size must already be known, since its width is
        // the divisor.
        d.setDesignResolutionSize({320, 320.0f / d.getFrameSize().width * d.getFrameSize().height});
        // Must precede titleScreen(), which looks up "turned.png" by its frame name.
        SpriteFrameCache::getInstance().addSpriteFramesWithFile("sheet.plist");
        d.runWithScene(titleScreen());
        return true;
    }
    void applicationDidEnterBackground() override { Director::getInstance().stopAnimation(); }
    void applicationWillEnterForeground() override { Director::getInstance().startAnimation(); }

  private:
    RefPtr<Scene> titleScreen() {
        auto scene = Scene::create();
        scene->addChild(GradientLayer::create({30, 60, 160, 255}, {10, 10, 40, 255}));
        // The band spans y 300 to 360, so the title at 330 sits in its middle. The walk-through
        // test samples a pixel of this band to tell the screens apart.
        auto band = ColorLayer::create({255, 200, 40, 160}, 320, 60);
        band->setPosition(0, 300);
        scene->addChild(band);
        auto title = Label::create(m_chinese ? "拼圖對戰" : "Puzzle Battle", "Helvetica-Bold", 30);
        title->setPosition(160, 330);
        scene->addChild(title);
        // Tiles stand at x 40, 100, 160, 220 and 280, turned by 0 to 80 degrees. Even ones use the
        // frame stored turned in the sheet and odd ones the plain file, so both ways of loading
        // appear in one picture.
        for (int i = 0; i < 5; ++i) {
            auto tile = i % 2 ? Sprite::create("quadrants.png")
                              : Sprite::createWithSpriteFrameName("turned.png");
            tile->setPosition(40 + i * 60, 220);
            tile->setRotation(i * 20.0f);
            tile->setScale(1.2f);
            scene->addChild(tile);
        }
        auto bar = ProgressBar::create(Sprite::create("white.png").get());
        bar->setMidpoint({0, 0});
        // A change rate of 1 in x and 0 in y lets the percentage act on the width alone.
        bar->setBarChangeRate({1, 0});
        bar->setPercentage(60);
        bar->setScaleX(8);
        bar->setColor({255, 80, 80});
        bar->setPosition(160, 160);
        scene->addChild(bar);
        // Tinting a white image yields the tint itself, so one file serves both button states.
        auto normal = Sprite::create("white.png");
        normal->setColor({80, 200, 80});
        auto pressed = Sprite::create("white.png");
        pressed->setColor({40, 120, 40});
        // The callback captures this, so the app has to outlive any scene whose button can still
        // be tapped. The second screen is built at the tap, not in advance.
        auto item = MenuItemSprite::create(normal.get(), pressed.get(), nullptr, [this](Ref*) {
            Director::getInstance().replaceScene(secondScreen(),
                                                 SceneTransition::slideInFromBottom(0.2));
        });
        item->setScale(4);
        // The script's "tap 160 80" aims here. The menu sits at (0, 0), so the item's position is
        // also its place on the screen.
        item->setPosition(160, 80);
        auto menu = Menu::create({item.get()});
        menu->setPosition(0, 0);
        scene->addChild(menu);
        auto hint = Label::create(m_chinese ? "開始" : "Start", "Helvetica", 14);
        hint->setColor({0, 0, 0});
        hint->setPosition(160, 80);
        // The higher z-order puts the label over the button, which would otherwise not be assured
        // by its position alone.
        scene->addChild(hint, 1);
        return scene;
    }
    RefPtr<Scene> secondScreen() {
        auto scene = Scene::create();
        scene->addChild(ColorLayer::create({60, 20, 60, 255}));
        // The text is longer than one line of the 260-unit box, so this screen also exercises
        // wrapping in both languages.
        auto text = Label::create(m_chinese ? "請下載「DRUX」應用程式，登記成為會員獲取積分。"
                                            : "Please download the application and register as "
                                              "a member to earn member points.",
                                  "Helvetica", 16, Size(260, 120), TextHAlignment::Center,
                                  TextVAlignment::Center);
        text->setPosition(160, 300);
        scene->addChild(text);
        auto normal = Sprite::create("quadrants.png");
        // Has neither a pressed nor a disabled picture, unlike the title button, which covers the
        // item's handling of null sprites.
        auto item = MenuItemSprite::create(normal.get(), nullptr, nullptr, [this](Ref*) {
            Alert a;
            a.title = m_chinese ? "登入" : "Login";
            a.message = m_chinese ? "請輸入密碼" : "Please enter your password";
            a.buttons = {m_chinese ? "確定" : "OK", m_chinese ? "取消" : "Cancel"};
            // Asks for a masked input field, so the alert picture shows more than text and
            // buttons.
            a.field = AlertField::Masked;
            Alerts::getInstance().show(a);
        });
        item->setScale(2);
        // Target of the script's "tap 160 120".
        item->setPosition(160, 120);
        auto menu = Menu::create({item.get()});
        menu->setPosition(0, 0);
        scene->addChild(menu);
        return scene;
    }
    bool m_chinese;
};

class ScriptedWindowTest : public WindowTest {
  protected:
    // The base class is still needed for the driver variables, the fixture images and the resource
    // root; only its window is given up.
    void SetUp() override {
        WindowTest::SetUp();
        // runWindow opens its own window.
        window.reset();
        // Screenshots go to a directory named by the build, not to the temporary root, so TearDown
        // leaves them in place.
        std::filesystem::create_directories(PB_SCREENSHOT_DIR);
    }
    // Returns the window loop's own code. Both texts are filled in whatever that code is, so a
    // failed check can print them. The final picture is requested through the options, not through
    // the script.
    int run(Application& app, const std::string& script, std::string& out, std::string& err,
            const std::string& finalShot = {}) {
        sdl::WindowOptions o;
        o.hidden = true;
        o.forceSoftware = true;
        o.screenshot = finalShot;
        std::istringstream in(script);
        std::ostringstream os, es;
        const int rc = sdl::runWindow(app, o, &in, os, es);
        out = os.str();
        err = es.str();
        return rc;
    }
    // Gives a null surface if the file cannot be read, which the caller has to test.
    static Surface load(const std::string& path) { return Surface(IMG_Load(path.c_str())); }
};

TEST_F(ScriptedWindowTest, WalkThroughTheScreensAndScreenshotEach) {
    struct Lang {
        const char* tag;
        bool chinese;
    } langs[] = {{"en", false}, {"zh", true}};
    for (const Lang& l : langs) {
        SCOPED_TRACE(l.tag);
        // Drops the scene left by the previous language before a new app starts.
        Director::getInstance().reset();
        const std::string dir = PB_SCREENSHOT_DIR;
        const std::string title = dir + "/showcase-title-" + l.tag + ".png";
        const std::string second = dir + "/showcase-second-" + l.tag + ".png";
        const std::string alert = dir + "/showcase-alert-" + l.tag + ".png";
        ShowcaseApp app(l.chinese);
        std::string out, err;
        // The 0.5 s after the first tap outlasts the 0.2 s slide, so the second picture shows the
        // screen at rest. The script takes no picture of the alert; that path goes to run() as the
        // final screenshot.
        const std::string script = "launch\nadvance 0.1\nscreenshot " + title +
                                   "\ntap 160 80\nadvance 0.5\nscreenshot " + second +
                                   "\ntap 160 120\nadvance 0.1\ndump\n";
        // Fatal, because everything below reads files that only a successful run produces.
        ASSERT_EQ(run(app, script, out, err, alert), 0) << err;
        // The dump went to the output, one JSON object on its line.
        EXPECT_EQ(out.rfind("{", 0), 0u) << out;
        EXPECT_NE(out.find("\"alerts\":[{"), std::string::npos) << out;
        std::vector<Surface> shots;
        for (const std::string& f : {title, second, alert}) {
            SCOPED_TRACE(f);
            Surface s = load(f);
            // Fatal as well, since the next lines use the surface.
            ASSERT_TRUE(s) << IMG_GetError();
            EXPECT_EQ(s->w, 640);
            EXPECT_EQ(s->h, 960);
            // A blank or one-colour picture means the screen was not drawn.
            EXPECT_GT(distinctColours(s.get()), 8);
            shots.push_back(std::move(s));
        }
        // The title screen and the second one differ where the title band is.
        Surface a(SDL_ConvertSurfaceFormat(shots[0].get(), SDL_PIXELFORMAT_ARGB8888, 0));
        // pixel() reads 32-bit values, so both pictures are first brought to the same 32-bit
        // format.
        Surface b(SDL_ConvertSurfaceFormat(shots[1].get(), SDL_PIXELFORMAT_ARGB8888, 0));
        // Design height 330 is pixel row 2 * (480 - 330) = 300, inside the band. Column 20 is 10
        // units from the left edge, clear of the second screen's text box, which starts at 160 -
        // 130 = 30. At least one channel must differ by more than 12.
        EXPECT_FALSE(pixel(a.get(), 20, 2 * (480 - 330)).near(pixel(b.get(), 20, 2 * (480 - 330))));
        // The alert opened by the script is still up, and the shared Alerts object would carry it
        // into the next language.
        Alerts::getInstance().clear();
    }
}

TEST_F(ScriptedWindowTest, ScriptErrorsNameTheLine) {
    struct Case {
        const char* name;
        std::string script;
        // Expected return code: 2 when a command cannot be carried out as written, 3 when a
        // picture cannot be saved.
        int rc;
        const char* message;
    } cases[] = {
        {"unknown command", "launch\nfly 1 2\n", 2, "script line 2"},
        {"alert without one", "launch\nalert 0\n", 2, "no alert is open"},
        {"unwritable screenshot", "launch\nscreenshot /nonexistent-dir/x.png\n", 3, "screenshot"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Director::getInstance().reset();
        ShowcaseApp app(false);
        std::string out, err;
        // Not fatal, so one failing case does not hide the others.
        EXPECT_EQ(run(app, c.script, out, err), c.rc);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
}

} // namespace
