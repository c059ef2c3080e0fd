#pragma once

#include "platform/core/Node.h"

namespace platform {

// The root of a screen. It covers the window and is placed by its lower-left corner.
class Scene : public Node {
  public:
    static RefPtr<Scene> create();
    Scene();
    const char* className() const override { return "Scene"; }
};

} // namespace platform
