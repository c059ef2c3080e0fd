#pragma once

#include "platform/core/Director.h"
#include "platform/core/Scene.h"

#include <functional>

// The screens that others open by name, so that no screen's file includes the screens it
// leads to (ScreenWiring registers the factories at launch).
enum class ScreenId { MainMenu, Briefing, Battle };

namespace Screens {

using Factory = std::function<platform::RefPtr<platform::Scene>()>;

// Registers (or, with nullptr, removes) the factory of a screen.
void set(ScreenId id, Factory factory);
// A new scene of the screen; null when no factory is registered or it built nothing.
platform::RefPtr<platform::Scene> make(ScreenId id);
// Replaces the running scene with a new one of the screen; false (logged) when none was made.
bool show(ScreenId id, platform::SceneTransition transition = platform::SceneTransition::none());

} // namespace Screens
