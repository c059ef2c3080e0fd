#pragma once

#include "platform/core/Scene.h"

// Stands in for the intro story as the first screen until that screen exists.
class PlaceholderScene : public platform::Scene {
  public:
    static platform::RefPtr<platform::Scene> scene();
    const char* className() const override { return "PlaceholderScene"; }
};
