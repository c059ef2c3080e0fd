/*
 * Sizes a new root to the window once, at construction, and pins it by its corner.
 */
#include "platform/core/Scene.h"

#include "platform/core/Director.h"

namespace platform {

RefPtr<Scene> Scene::create() {
    return makeRef<Scene>();
}

Scene::Scene() {
    ignoreAnchorPointForPosition(true);
    setAnchorPoint({0, 0});
    setContentSize(Director::getInstance().getWinSize());
}

} // namespace platform
