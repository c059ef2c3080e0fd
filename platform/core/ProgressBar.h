#pragma once

#include "platform/core/Node.h"
#include "platform/core/Sprite.h"

namespace platform {

// A bar-type progress indicator: shows the part of a sprite that the percentage uncovers.
// The midpoint is where the bar grows from (0..1 of the sprite in each direction) and the
// change rate says which directions it grows in ((1,0): horizontally only).
class ProgressBar : public Node {
  public:
    static RefPtr<ProgressBar> create(Sprite* sprite);
    explicit ProgressBar(Sprite* sprite);
    const char* className() const override { return "ProgressBar"; }

    Sprite* getSprite() const { return m_sprite.get(); }
    void setSprite(Sprite* sprite);
    // Clamped to 0..100.
    void setPercentage(float percent);
    float getPercentage() const { return m_percentage; }
    void setMidpoint(Vec2 midpoint);
    Vec2 getMidpoint() const { return m_midpoint; }
    void setBarChangeRate(Vec2 rate);
    Vec2 getBarChangeRate() const { return m_rate; }

    // The shown part as fractions (0..1) of the sprite, y up.
    Rect visibleFraction() const;
    // The shown part in the bar's own design units.
    Rect visibleRect() const;

  private:
    RefPtr<Sprite> m_sprite;
    float m_percentage = 0;
    Vec2 m_midpoint{0.5f, 0.5f};
    Vec2 m_rate{1, 1};
};

} // namespace platform
