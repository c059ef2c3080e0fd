// The player's window on a real X server (ctest runs these under xvfb-run with a 1366 x 768
// screen; elsewhere they skip): the first window fits the screen, a resized window shows the
// whole picture scaled with bars and a click lands on the button drawn under it, F11 and
// Alt+Enter toggle fullscreen, and the placement comes back on the next start.
#include "SdlTestSupport.h"

#include "platform/backends/sdl/SdlWindow.h"
#include "platform/core/ColorLayer.h"
#include "platform/core/Menu.h"
#include "platform/core/MenuItemSprite.h"
#include "platform/core/Sprite.h"

#ifdef PB_HAVE_X11
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

using namespace platform;
using namespace sdltest;

namespace {

bool onRealDisplay() {
    const char* want = std::getenv("PB_REAL_WINDOW");
    return want && *want == '1' && std::getenv("DISPLAY");
}

class RealWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!onRealDisplay()) GTEST_SKIP() << "needs PB_REAL_WINDOW=1 and an X display";
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        m_root = std::filesystem::temp_directory_path() /
                 ("pb-real-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        writeFixtureImages(m_root.string());
        FileUtils::getInstance().setResourceRoot(m_root.string());
        Director::getInstance().reset();
        setContentScaleFactor(2.0f);
    }
    void TearDown() override {
        Director::getInstance().reset();
        SpriteFrameCache::getInstance().removeAllSpriteFrames();
        TextureCache::getInstance().removeAllTextures();
        window.reset();
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }
    void open(std::optional<sdl::WindowPlacement> placement = std::nullopt) {
        sdl::WindowOptions o;
        o.forceSoftware = true;
        o.resizable = true;
        o.fitToDisplay = true;
        o.placement = placement;
        std::string error;
        window = sdl::WindowBackend::create(o, &error);
        ASSERT_TRUE(window) << error;
        ASSERT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
        Director& d = Director::getInstance();
        d.setFrameSize({640, 960});
        d.setDesignResolutionSize({320, 480});
        window->syncDesignSize();
        settle();
    }
    // Lets the X server and SDL agree on the window's geometry (there is no window manager
    // under Xvfb, so changes take effect at once, but their events arrive later).
    void settle() {
        for (int i = 0; i < 20; ++i) {
            SDL_Event e;
            while (SDL_PollEvent(&e))
                window->handleEvent(e, nullptr, false);
            SDL_Delay(10);
        }
    }
    SDL_Point windowSize() const {
        SDL_Point s{};
        SDL_GetWindowSize(window->video().window(), &s.x, &s.y);
        return s;
    }
    Surface frame() {
        window->syncDesignSize();
        window->renderFrame();
        std::string error;
        Surface s(sdl::readFrame(window->video().renderer(), &error));
        EXPECT_TRUE(s) << error;
        return s;
    }
    // A click through SDL's own event queue, in window coordinates.
    void click(int x, int y) {
        for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
            SDL_Event e{};
            e.type = type;
            e.button.button = SDL_BUTTON_LEFT;
            e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            e.button.x = x;
            e.button.y = y;
            e.button.windowID = SDL_GetWindowID(window->video().window());
            SDL_PushEvent(&e);
        }
        settle();
    }
    void key(SDL_Keycode k, Uint16 mod = KMOD_NONE) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = k;
        e.key.keysym.mod = mod;
        window->handleEvent(e, nullptr, false);
        settle();
    }

    std::unique_ptr<sdl::WindowBackend> window;
    std::filesystem::path m_root;
};

TEST_F(RealWindowTest, FirstWindowFitsTheScreenWithTheDesignAspect) {
    open();
    SDL_Rect usable{};
    ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &usable), 0);
    const SDL_Point s = windowSize();
    EXPECT_LE(s.y, usable.h - 40) << "room is left for the title bar";
    EXPECT_GE(s.y, usable.h - 100) << "but the window is not needlessly small";
    EXPECT_NEAR(static_cast<double>(s.x) / s.y, 640.0 / 960.0, 0.01);
    int x = 0, y = 0;
    SDL_GetWindowPosition(window->video().window(), &x, &y);
    EXPECT_GE(y, usable.y) << "the top edge is on the screen";
    EXPECT_LE(y + s.y, usable.y + usable.h) << "so is the bottom";
}

// A red button at the design point (80, 120) on a blue background; the click must reach it
// wherever the resized window draws it, and miss it where an unscaled picture would have it.
TEST_F(RealWindowTest, ResizedWindowScalesThePictureAndClicksLandOnTheButtonDrawnThere) {
    open();
    auto scene = Scene::create();
    auto bg = ColorLayer::create(Color4B(0, 0, 255, 255), 320, 480);
    scene->addChild(bg.get());
    int pressed = 0;
    auto up = Sprite::create("white.png"); // 16 x 16 design units
    auto down = Sprite::create("white.png");
    up->setColor(Color3B(255, 0, 0));
    down->setColor(Color3B(255, 0, 0));
    auto item = MenuItemSprite::create(up.get(), down.get());
    item->setCallback([&](Ref*) { ++pressed; });
    item->setScale(2); // 32 x 32 design units
    item->setPosition(80, 120);
    auto menu = Menu::create({item.get()});
    menu->setPosition(0, 0);
    scene->addChild(menu.get());
    Director::getInstance().runWithScene(scene.get());

    // Wider than the design aspect: bars left and right, the picture 600 high.
    SDL_SetWindowSize(window->video().window(), 700, 600);
    settle();
    ASSERT_EQ(windowSize().x, 700);
    ASSERT_EQ(windowSize().y, 600);
    Surface s = frame();
    ASSERT_TRUE(s);
    ASSERT_EQ(s->w, 700);
    ASSERT_EQ(s->h, 600);
    // 600 high means 1.25 pixels a design unit and a 400-wide picture from x = 150.
    const SDL_Rect& vp = window->video().viewport();
    EXPECT_EQ(vp.x, 150);
    EXPECT_EQ(vp.w, 400);
    EXPECT_EQ(vp.h, 600);
    EXPECT_TRUE(pixel(s.get(), 10, 300).near(kBlack)) << "left bar";
    EXPECT_TRUE(pixel(s.get(), 690, 300).near(kBlack)) << "right bar";
    EXPECT_TRUE(pixel(s.get(), 160, 10).near(kBlue)) << "the design area's corner";
    EXPECT_TRUE(pixel(s.get(), 540, 590).near(kBlue)) << "the opposite corner";
    // The button's centre: x 150 + 80 * 1.25, y (480 - 120) * 1.25.
    const int bx = 150 + 100, by = 450;
    EXPECT_TRUE(pixel(s.get(), bx, by).near(kRed)) << pixel(s.get(), bx, by);
    window->present();

    // Where the button would be in an unscaled 640 x 960 picture: nothing there.
    click(160, 720 > 599 ? 599 : 720);
    EXPECT_EQ(pressed, 0);
    click(bx, by);
    EXPECT_EQ(pressed, 1);
    // A click on the bar beside the picture is not a touch of the game's left edge.
    click(5, by);
    EXPECT_EQ(pressed, 1);
}

TEST_F(RealWindowTest, F11AndAltEnterToggleDesktopFullscreen) {
    open();
    const SDL_Point windowed = windowSize();
    SDL_Rect screen{};
    ASSERT_EQ(SDL_GetDisplayBounds(0, &screen), 0);
    key(SDLK_F11);
    EXPECT_TRUE(window->video().isFullscreen());
    EXPECT_EQ(windowSize().x, screen.w);
    EXPECT_EQ(windowSize().y, screen.h);
    // The picture fills the screen's height, centred between bars.
    Surface s = frame();
    ASSERT_TRUE(s);
    EXPECT_EQ(window->video().viewport().h, screen.h);
    EXPECT_EQ(window->video().viewport().x, (screen.w - screen.h * 2 / 3) / 2);
    EXPECT_TRUE(window->video().placement().fullscreen);
    EXPECT_EQ(window->video().placement().width, windowed.x) << "the windowed size is kept";
    key(SDLK_RETURN, KMOD_LALT);
    EXPECT_FALSE(window->video().isFullscreen());
    EXPECT_EQ(windowSize().x, windowed.x);
    EXPECT_EQ(windowSize().y, windowed.y);
}

TEST_F(RealWindowTest, PlacementComesBackOnTheNextStartAndAStrayOneIsIgnored) {
    const std::string file = (m_root / "window.txt").string();
    ASSERT_TRUE(sdl::savePlacement(file, {100, 80, 300, 450, false}));
    open(sdl::loadPlacement(file));
    int x = 0, y = 0;
    SDL_GetWindowPosition(window->video().window(), &x, &y);
    EXPECT_EQ(windowSize().x, 300);
    EXPECT_EQ(windowSize().y, 450);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 80);
    window.reset();
    // A monitor that is gone: the window opens on this screen, fitted, instead.
    open(sdl::WindowPlacement{5000, 4000, 300, 450, false});
    SDL_GetWindowPosition(window->video().window(), &x, &y);
    SDL_Rect usable{};
    SDL_GetDisplayUsableBounds(0, &usable);
    EXPECT_LT(x, usable.w);
    EXPECT_LT(y, usable.h);
    EXPECT_GT(windowSize().y, 450);
}

TEST_F(RealWindowTest, TitleFollowsTheLanguageAndTheIconComesFromThePictures) {
    open();
    sdl::WindowOptions o;
    std::string language = "Chinese";
    o.titleFor = [&] { return language == "Chinese" ? std::string("\u62fc\u5716") : "Puzzle"; };
    sdl::updateTitle(*window, o);
    EXPECT_STREQ(SDL_GetWindowTitle(window->video().window()), "\u62fc\u5716");
    language = "English";
    sdl::updateTitle(*window, o);
    EXPECT_STREQ(SDL_GetWindowTitle(window->video().window()), "Puzzle");
    o.iconFile = (m_root / "quadrants.png").string();
    EXPECT_TRUE(sdl::setIcon(*window, o));
    o.iconFile = (m_root / "missing.png").string();
    EXPECT_FALSE(sdl::setIcon(*window, o));
}

#ifdef PB_HAVE_X11
// A frame drawn only where it changed is sent to the X server only where it changed: what
// the screen shows afterwards must be the whole picture drawn, in a window with bars too.
TEST_F(RealWindowTest, TheScreenShowsThePictureAfterFramesSentInParts) {
    open();
    SDL_SetWindowSize(window->video().window(), 500, 560); // bars above and below
    settle();
    auto scene = Scene::create();
    scene->addChild(ColorLayer::create(Color4B(30, 60, 90, 255), 320, 480).get());
    auto moving = Sprite::create("quadrants.png");
    moving->setPosition(60, 100);
    scene->addChild(moving.get());
    auto still = Sprite::create("white.png");
    still->setPosition(250, 400);
    scene->addChild(still.get());
    Director::getInstance().runWithScene(scene.get());
    frame();
    window->present();
    for (int i = 1; i <= 6; ++i) {
        if (i == 5) {
            // Two frames before one present: the present must send what both drew.
            moving->setPosition(40, 420);
            frame();
        }
        moving->setPosition(60 + 25.0f * i, 100 + 40.0f * i);
        if (i == 3) still->setVisible(false);
        frame();
        ASSERT_FALSE(window->lastDamage().whole) << i;
        window->present();
    }
    Surface drawn = frame();
    ASSERT_FALSE(window->lastDamage().whole);
    EXPECT_EQ(window->lastDamage().pixels, 0) << "nothing moved since";
    window->present();

    SDL_SysWMinfo wm;
    SDL_VERSION(&wm.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(window->video().window(), &wm));
    ASSERT_EQ(wm.subsystem, SDL_SYSWM_X11);
    Display* display = wm.info.x11.display;
    XSync(display, False);
    XImage* shown =
        XGetImage(display, wm.info.x11.window, 0, 0, drawn->w, drawn->h, AllPlanes, ZPixmap);
    ASSERT_TRUE(shown);
    int differing = 0;
    for (int y = 0; y < drawn->h; ++y)
        for (int x = 0; x < drawn->w; ++x) {
            const unsigned long v = XGetPixel(shown, x, y);
            const Rgb screen{static_cast<int>((v >> 16) & 255), static_cast<int>((v >> 8) & 255),
                             static_cast<int>(v & 255)};
            const Rgb want = pixel(drawn.get(), x, y);
            if (screen.r != want.r || screen.g != want.g || screen.b != want.b) {
                if (differing++ == 0)
                    ADD_FAILURE() << "first at " << x << "," << y << ": " << screen << " shown, "
                                  << want << " drawn";
            }
        }
    XDestroyImage(shown);
    EXPECT_EQ(differing, 0);
}
#endif

} // namespace

// Reading the remembered placement needs no display.
TEST(WindowPlacementFile, KeepsWhatWasWrittenAndRefusesDamagedFiles) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("pb-placement-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "window.txt").string();
    ASSERT_TRUE(sdl::savePlacement(file, {-20, 40, 480, 720, true}));
    auto p = sdl::loadPlacement(file);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->x, -20);
    EXPECT_EQ(p->y, 40);
    EXPECT_EQ(p->width, 480);
    EXPECT_EQ(p->height, 720);
    EXPECT_TRUE(p->fullscreen);
    const char* damaged[] = {"", "x 1\ny 2\nwidth 3\n", "x 1 y 2 width 0 height 5",
                             "x 1\ny 2\nwidth 300\nheight 9999999999\n", "garbage"};
    for (const char* text : damaged) {
        std::ofstream(file, std::ios::trunc) << text;
        EXPECT_FALSE(sdl::loadPlacement(file)) << text;
    }
    std::filesystem::remove(file);
    EXPECT_FALSE(sdl::loadPlacement(file)) << "a missing file";
    std::filesystem::remove_all(dir);
}
