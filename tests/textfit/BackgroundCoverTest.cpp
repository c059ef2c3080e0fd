// Every screen's background covers the whole design area at the three frame sizes the game is
// looked at in, where the screen really puts it: the real asset set and the screens' own
// placement (raised 480-unit layouts, scales, anchors), so a taller frame never shows black
// rows beyond the layout. The window's bars lie outside the design area and are not looked at.
#include "../startup/GameFixture.h"

#include "battle/GameLayer.h"
#include "briefing/BossInfoScene.h"
#include "gallery/CollectionEntry.h"
#include "gallery/CollectionGalleryScene.h"
#include "menus/MainMenuScene.h"
#include "menus/SettingScene.h"
#include "menus/introScene.h"
#include "online/RankingScene.h"
#include "startup/AppDelegate.h"
#include "startup/SaveKeys.h"

#include "platform/backends/sdl/SdlWindowBackend.h"
#include "platform/core/Scene.h"
#include "platform/core/Sprite.h"

#include <cmath>
#include <functional>
#include <sstream>

using namespace platform;

namespace {

struct FrameSize {
    int width, height;
    float designHeight; // what the design area must be for this frame
};
// The design area is 320 units wide and at least 480 high. A 720 x 1280 frame gives 1280 * 320 /
// 720 = 568.889, 640 x 960 gives exactly 480, and 768 x 1024 would give 426.667, so it is held at
// 480.
constexpr FrameSize kSizes[] = {{640, 960, 480}, {768, 1024, 480}, {720, 1280, 568.889f}};

// GoogleTest finds this by argument-dependent lookup and prints the parameter as, say, 640x960
// instead of its raw bytes.
void PrintTo(const FrameSize& s, std::ostream* os) {
    *os << s.width << "x" << s.height;
}

struct Box {
    float x0, y0, x1, y1;
};
std::ostream& operator<<(std::ostream& os, const Box& b) {
    return os << "(" << b.x0 << ", " << b.y0 << ")-(" << b.x1 << ", " << b.y1 << ")";
}

// Transforms all four corners and keeps the extremes, so x0 <= x1 and y0 <= y1 hold even when a
// scale is negative. A 100 x 50 node at scale 2 with its lower left corner at (10, 0) gives (10,
// 0)-(210, 100).
Box worldBounds(const Node* node) {
    const Size s = node->getContentSize();
    const AffineTransform t = node->nodeToWorldTransform();
    // Starts inside out, so the first corner replaces all four limits.
    Box b{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (Vec2 c : {Vec2(0, 0), Vec2(s.width, 0), Vec2(0, s.height), Vec2(s.width, s.height)}) {
        const Vec2 p = t.apply(c);
        b = {std::min(b.x0, p.x), std::min(b.y0, p.y), std::max(b.x1, p.x), std::max(b.y1, p.y)};
    }
    return b;
}

// Walks the tree depth first and matches the whole image name, hidden nodes included. The pointers
// collected are not owning, so the scene must outlive them.
void collectShowing(Node* node, const std::string& name, std::vector<Sprite*>& out) {
    if (auto* s = dynamic_cast<Sprite*>(node); s && s->imageName() == name) out.push_back(s);
    for (const auto& child : node->getChildren())
        collectShowing(child.get(), name, out);
}

class BackgroundCover : public GameFixture, public ::testing::WithParamInterface<FrameSize> {
  protected:
    void SetUp() override {
        GameFixture::SetUp();
        platform::FileUtils::getInstance().setResourceRoot(PB_RESOURCE_ROOT);
        const FrameSize size = GetParam();
        sdl::WindowOptions options;
        options.frameWidth = size.width;
        options.frameHeight = size.height;
        options.hidden = true;
        options.forceSoftware = true;
        std::string error;
        m_window = sdl::WindowBackend::create(options, &error);
        ASSERT_TRUE(m_window) << error;
        SaveStore::getInstance().setStringForKey(SaveKeys::Language, "2");
        Director::getInstance().setFrameSize(
            Size(static_cast<float>(size.width), static_cast<float>(size.height)));
        m_app = std::make_unique<AppDelegate>(GameOptions{});
        ASSERT_TRUE(m_app->applicationDidFinishLaunching());
        m_window->syncDesignSize();
        Constants::getInstance()->init();
        setCollectionWinCountSource([] { return kCollectionWinsTotal; });
    }
    // Runs even when an ASSERT in SetUp stopped it early; resetting an empty unique_ptr does
    // nothing. The Director is reset while the application and window still exist, and the
    // application goes before the window it was started after.
    void TearDown() override {
        // The source is set through a free function and outlives the fixture object, so it is
        // cleared here to keep it from reaching the next test.
        setCollectionWinCountSource(nullptr);
        Director::getInstance().reset();
        m_app.reset();
        m_window.reset();
        GameFixture::TearDown();
    }

    std::unique_ptr<sdl::WindowBackend> m_window;
    std::unique_ptr<AppDelegate> m_app;
};

TEST_P(BackgroundCover, EveryScreensBackgroundCoversTheDesignArea) {
    const Size win = Director::getInstance().getWinSize();
    EXPECT_FLOAT_EQ(win.width, 320);
    EXPECT_NEAR(win.height, GetParam().designHeight, 1e-3);

    struct Screen {
        const char* name;
        // A factory and not a finished scene, so each screen is built only when the loop reaches
        // it.
        std::function<RefPtr<Scene>()> make;
        std::vector<const char*> backgrounds; // every one of them covers the area
    };
    const Screen screens[] = {
        {"intro",
         [] { return introScene::scene(); },
         {"20131007_graphic/09_intro/bg.png", "20131007_graphic/09_intro/frnt.png"}},
        {"menu", [] { return MainMenuScene::scene(); }, {"bg3.jpg", "bg1.png"}},
        {"settings",
         []() -> RefPtr<Scene> { return SettingScene::create(); },
         {"20131007_graphic/09_intro/setting_kw.png"}},
        {"gallery", []() -> RefPtr<Scene> { return CollectionGalleryScene::create(); }, {"02.png"}},
        {"ranking", []() -> RefPtr<Scene> { return RankingScene::create(); }, {"bg.png"}},
        {"briefing", [] { return BossInfoScene::scene(); }, {"target_background.png"}},
        {"battle", [] { return GameLayer::scene(); }, {"bg_game.png", "bg_game_help.png"}},
    };
    for (const Screen& screen : screens) {
        SCOPED_TRACE(screen.name);
        RefPtr<Scene> scene = screen.make();
        ASSERT_TRUE(scene);
        Director::getInstance().replaceScene(scene);
        // Gives the Director time to make the replacement take effect; the check that follows
        // fails if it has not, or if the screen has already moved on to another.
        advance(0.1);
        ASSERT_EQ(Director::getInstance().getRunningScene(), scene.get());
        for (const char* name : screen.backgrounds) {
            std::vector<Sprite*> found;
            collectShowing(scene.get(), name, found);
            // No match would leave nothing to measure, and two would make found[0] an arbitrary
            // choice. This ends the whole test, while a background that falls short is only
            // recorded and the loop goes on.
            ASSERT_EQ(found.size(), 1u) << name;
            const Box b = worldBounds(found[0]);
            // Allows for float rounding in the transforms: with a height of 568.889, a top edge at
            // 568.88 still counts as covering.
            constexpr float kSlack = 0.01f;
            EXPECT_TRUE(b.x0 <= kSlack && b.y0 <= kSlack && b.x1 >= win.width - kSlack &&
                        b.y1 >= win.height - kSlack)
                << name << " covers " << b << " of the area (0, 0)-(" << win.width << ", "
                << win.height << ")";
        }
    }
}

// Supplies the last part of each test's name, such as 720x1280. GoogleTest accepts only letters,
// digits and underscores there, and the names must differ, so two entries of kSizes may not share
// both width and height.
std::string nameOf(const ::testing::TestParamInfo<FrameSize>& info) {
    std::ostringstream s;
    s << info.param.width << "x" << info.param.height;
    return s.str();
}

INSTANTIATE_TEST_SUITE_P(FrameSizes, BackgroundCover, ::testing::ValuesIn(kSizes), nameOf);

} // namespace
