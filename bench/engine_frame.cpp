// One director frame of a busy screen: 1,000 sprites, each moving and running a looping
// frame animation.

#include "platform/actions/Animate.h"
#include "platform/actions/Animation.h"
#include "platform/actions/MoveBy.h"
#include "platform/actions/MoveTo.h"
#include "platform/actions/RepeatForever.h"
#include "platform/actions/Sequence.h"
#include "platform/core/Director.h"
#include "platform/core/Scene.h"
#include "platform/core/Sprite.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace platform;

namespace {

// Each call makes a separate 80 x 80 texture object, and the frame's rectangle covers all of it.
RefPtr<SpriteFrame> frame(const std::string& name) {
    auto f = makeRef<SpriteFrame>(makeRef<Texture>(name, name, 80, 80), Rect(0, 0, 80, 80), false,
                                  Vec2(), Size(80, 80));
    f->setName(name);
    return f;
}

// The library may call this function several times while it settles on an iteration count, so each
// call resets the shared director first and rebuilds the scene.
void BM_DirectorFrame1000Sprites(benchmark::State& state) {
    Director& director = Director::getInstance();
    director.reset();
    auto scene = Scene::create();
    director.runWithScene(scene.get());
    // One animation serves every sprite; four frames at 0.1 s give a 0.4 s loop.
    auto animation = Animation::createWithSpriteFrames(
        {frame("gem1.png"), frame("gem2.png"), frame("gem3.png"), frame("gem4.png")}, 0.1);
    for (int i = 0; i < 1000; ++i) {
        auto sprite = Sprite::createWithSpriteFrame(animation->getFrames()[0].get());
        // Integer division fills rows of 40: sprite 999 lands in column 39, row 24, at (312, 384).
        sprite->setPosition(static_cast<float>(i % 40) * 8, static_cast<float>(i / 40) * 16);
        scene->addChild(sprite);
        // Long moves there and back so every frame is mid-move.
        if (i % 2)
            sprite->runAction(RepeatForever::create(Sequence::create(
                {MoveTo::create(1.0, {300, 400}), MoveTo::create(1.0, {10, 10})})));
        else
            sprite->runAction(RepeatForever::create(
                Sequence::create({MoveBy::create(1.0, {40, 0}), MoveBy::create(1.0, {-40, 0})})));
        // A second action beside the move, so 2,000 top-level actions run in each frame.
        sprite->runAction(RepeatForever::create(Animate::create(animation)));
    }
    // The step is fixed, so 60 iterations advance the actions by one second however long they
    // take.
    for (auto _ : state)
        director.mainLoop(1.0 / 60.0);
    // Written by hand, not counted: it must change with the loop bound above.
    state.counters["sprites"] = 1000;
    director.reset();
}
BENCHMARK(BM_DirectorFrame1000Sprites)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
