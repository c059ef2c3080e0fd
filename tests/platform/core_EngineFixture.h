#pragma once

// A fresh director for every engine test, a running scene to put nodes in, and frames of
// 1/60 s on demand.

#include "platform/core/Director.h"
#include "platform/core/Scene.h"

#include <gtest/gtest.h>

namespace enginetest {

inline constexpr double kFrame = 1.0 / 60.0;

// A scene that counts how many of its kind are alive, to see the director destroy them.
class CountedScene : public platform::Scene {
  public:
    static inline int alive = 0;
    CountedScene() { ++alive; }
    ~CountedScene() override { --alive; }
};

class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::Director::getInstance().reset();
        scene = platform::makeRef<CountedScene>();
        director().runWithScene(scene.get());
    }
    void TearDown() override {
        scene.reset();
        platform::Director::getInstance().reset();
        EXPECT_EQ(CountedScene::alive, 0) << "a scene outlived the director's reset";
    }
    static platform::Director& director() { return platform::Director::getInstance(); }
    static void frames(int n, double dt = kFrame) {
        for (int i = 0; i < n; ++i)
            director().mainLoop(dt);
    }

    platform::RefPtr<CountedScene> scene;
};

} // namespace enginetest
