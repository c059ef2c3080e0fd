#pragma once

#include "platform/core/Layer.h"

namespace platform {

// A layer shaded from a start colour and opacity at its top to an end colour and opacity at
// its bottom.
class GradientLayer : public Layer {
  public:
    // Covers the window.
    static RefPtr<GradientLayer> create(Color4B start, Color4B end);
    static RefPtr<GradientLayer> create(Color4B start, Color4B end, float width, float height);
    GradientLayer(Color4B start, Color4B end, Size size);
    const char* className() const override { return "GradientLayer"; }

    Color3B getStartColor() const { return m_startColor; }
    Color3B getEndColor() const { return m_endColor; }
    uint8_t getStartOpacity() const { return m_startOpacity; }
    uint8_t getEndOpacity() const { return m_endOpacity; }
    void setStartColor(Color3B c) {
        markSceneChanged();
        m_startColor = c;
    }
    void setEndColor(Color3B c) {
        markSceneChanged();
        m_endColor = c;
    }
    void setStartOpacity(uint8_t o) {
        markSceneChanged();
        m_startOpacity = o;
    }
    void setEndOpacity(uint8_t o) {
        markSceneChanged();
        m_endOpacity = o;
    }

  private:
    Color3B m_startColor, m_endColor;
    uint8_t m_startOpacity, m_endOpacity;
};

} // namespace platform
