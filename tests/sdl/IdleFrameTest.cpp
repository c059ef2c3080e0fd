// A still screen draws nothing: the window draws a frame only when the picture would change.
#include "SdlTestSupport.h"

#include "platform/actions/DelayTime.h"
#include "platform/actions/MoveBy.h"
#include "platform/actions/RotateBy.h"
#include "platform/core/ColorLayer.h"
#include "platform/core/Label.h"
#include "platform/core/ProgressBar.h"
#include "platform/core/Sprite.h"

using namespace platform;
using namespace sdltest;

namespace {

class IdleFrameTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        scene = Scene::create();
        sprite = Sprite::create("white.png");
        sprite->setPosition(100, 100);
        scene->addChild(sprite.get());
        label = Label::create("12", "Helvetica", 14);
        label->setPosition(200, 200);
        scene->addChild(label.get());
        Director::getInstance().runWithScene(scene.get());
    }
    // One frame of the player's loop: the game's timers, then a picture if one is due.
    bool tick() {
        Director::getInstance().mainLoop(1.0 / 60);
        window->syncDesignSize();
        if (!window->needsFrame()) return false;
        window->renderFrame();
        return true;
    }
    int framesIn(int ticks) {
        int drawn = 0;
        for (int i = 0; i < ticks; ++i)
            drawn += tick() ? 1 : 0;
        return drawn;
    }
    RefPtr<Scene> scene;
    RefPtr<Sprite> sprite;
    RefPtr<Label> label;
};

TEST_F(IdleFrameTest, StillScreenDrawsOnceThenNothing) {
    EXPECT_EQ(framesIn(1), 1);
    EXPECT_EQ(framesIn(120), 0);
    // A timer that runs but moves nothing does not count; one that changes a label does.
    scene->schedule(
        "poll", [](float) {}, 0);
    EXPECT_EQ(framesIn(60), 0);
    int n = 0;
    scene->schedule(
        "clock", [&](float) { label->setString(std::to_string(++n / 60)); }, 0);
    // "12" becomes "0" at once, then "1" and "2" a second apart: three pictures in two
    // seconds (the label is set to the same text in between, which is no change).
    EXPECT_EQ(framesIn(120), 3);
}

TEST_F(IdleFrameTest, EveryKindOfChangeAsksForAFrame) {
    framesIn(1);
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    auto child = Sprite::create("white.png");
    const std::vector<Case> cases = {
        {"moved", [&] { sprite->setPosition(101, 100); }},
        {"scaled", [&] { sprite->setScale(1.5f); }},
        {"turned", [&] { sprite->setRotation(10); }},
        {"faded", [&] { sprite->setOpacity(100); }},
        {"tinted", [&] { sprite->setColor(Color3B(1, 2, 3)); }},
        {"hidden", [&] { sprite->setVisible(false); }},
        {"flipped", [&] { sprite->setFlipX(true); }},
        {"child added", [&] { scene->addChild(child.get()); }},
        {"child reordered", [&] { scene->reorderChild(child.get(), 5); }},
        {"child removed", [&] { child->removeFromParent(); }},
        {"text", [&] { label->setString("13"); }},
        {"alert", [&] { Alerts::getInstance().messageBox("t", "m"); }},
        {"alert answered", [&] { Alerts::getInstance().answer(0); }},
    };
    for (const Case& c : cases) {
        c.change();
        EXPECT_TRUE(tick()) << c.what;
        EXPECT_FALSE(tick()) << c.what << ": and then nothing more";
    }
    // Setting what is already there is no change.
    sprite->setPosition(101, 100);
    sprite->setVisible(false);
    label->setString("13");
    EXPECT_FALSE(tick());
}

TEST_F(IdleFrameTest, RunningActionsDrawEveryFrameUntilTheyEnd) {
    framesIn(1);
    sprite->runAction(MoveBy::create(0.5, {50, 0}));
    const int during = framesIn(30);
    EXPECT_GE(during, 29);
    EXPECT_EQ(framesIn(30), 0) << "the move is over";
    // A wait is an action too, but it moves nothing.
    sprite->runAction(DelayTime::create(1));
    EXPECT_EQ(framesIn(30), 0);
}

TEST_F(IdleFrameTest, BusyIndicatorTurnsAndInputAndResizeRedraw) {
    framesIn(1);
    Alerts::getInstance().showBusy();
    EXPECT_EQ(framesIn(10), 10);
    Alerts::getInstance().hideBusy();
    EXPECT_EQ(framesIn(2), 1);
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_a;
    window->handleEvent(e, nullptr, false);
    EXPECT_EQ(framesIn(2), 1);
    window->invalidate();
    EXPECT_EQ(framesIn(2), 1);
}

} // namespace

namespace {

// Pictures of a screen that is gone give their pixels back after a few seconds of the game's
// time, and come back intact when drawn again; a still screen keeps what it shows.
TEST_F(WindowTest, PicturesNotDrawnForAWhileAreLetGoAndComeBackWhenDrawnAgain) {
    auto first = Scene::create();
    auto quadrants = Sprite::create("quadrants.png");
    quadrants->setPosition(160, 240);
    first->addChild(quadrants.get());
    Surface before = draw(first.get());
    platform::sdl::TextureStore& store = window->textures();
    ASSERT_EQ(store.liveCount(), 1u);
    EXPECT_EQ(store.liveBytes(), 64u * 32 * 4);

    // Another screen, without the picture, for four seconds of game time.
    auto second = Scene::create();
    second->addChild(ColorLayer::create(Color4B(0, 0, 255, 255), 320, 480).get());
    Director& d = Director::getInstance();
    d.replaceScene(second.get());
    for (int i = 0; i < 240; ++i) {
        d.mainLoop(1.0 / 60);
        if (i % 60 == 0) frame();
    }
    frame();
    EXPECT_EQ(store.liveCount(), 0u);
    EXPECT_EQ(store.liveBytes(), 0u);

    // Back: decoded again, the same picture.
    d.replaceScene(first.get());
    d.mainLoop(1.0 / 60);
    Surface after = frame();
    EXPECT_EQ(store.liveCount(), 1u);
    for (auto [x, y] : {std::pair{150.0f, 245.0f}, {170.0f, 245.0f}, {150.0f, 235.0f}})
        EXPECT_TRUE(at(after.get(), x, y).near(at(before.get(), x, y))) << x << "," << y;

    // Left alone for a long time without a single frame drawn: nothing is let go.
    for (int i = 0; i < 600; ++i)
        d.mainLoop(1.0 / 60);
    EXPECT_EQ(store.liveCount(), 1u);
}

} // namespace
