#pragma once

#include "platform/core/Layer.h"

namespace platform {

// A layer filled with one colour; its opacity is the colour's alpha.
class ColorLayer : public Layer {
  public:
    // Covers the window.
    static RefPtr<ColorLayer> create(Color4B color);
    static RefPtr<ColorLayer> create(Color4B color, float width, float height);
    ColorLayer(Color4B color, Size size);
    const char* className() const override { return "ColorLayer"; }

    Color4B getColor4B() const;
};

} // namespace platform
