/*
 * Keeps one factory per ScreenId and opens screens through it: show() asks make() for a scene, and
 * only a non-null one reaches the Director.
 */
#include "startup/Screens.h"

#include "platform/services/Log.h"

#include <array>

namespace {

// The enum value is the index, so the size must grow with ScreenId.
std::array<Screens::Factory, 3>& factories() {
    static std::array<Screens::Factory, 3> all;
    return all;
}

} // namespace

namespace Screens {

void set(ScreenId id, Factory factory) {
    factories()[static_cast<size_t>(id)] = std::move(factory);
}

platform::RefPtr<platform::Scene> make(ScreenId id) {
    const Factory& f = factories()[static_cast<size_t>(id)];
    return f ? f() : platform::RefPtr<platform::Scene>();
}

bool show(ScreenId id, platform::SceneTransition transition) {
    platform::RefPtr<platform::Scene> scene = make(id);
    if (!scene) {
        platform::logWarning("no screen to open (" + std::to_string(static_cast<int>(id)) + ")");
        return false;
    }
    platform::Director::getInstance().replaceScene(scene, transition);
    return true;
}

} // namespace Screens
