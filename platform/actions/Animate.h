#pragma once

#include "platform/actions/Action.h"
#include "platform/actions/Animation.h"

namespace platform {

class Sprite;
class SpriteFrame;

// Shows an animation's frames on a sprite, each for the animation's delay. Frame k appears
// when k delays have passed (within the time tolerance).
class Animate : public ActionInterval {
  public:
    static RefPtr<Animate> create(RefPtr<Animation> animation);
    explicit Animate(RefPtr<Animation> animation);

    void startWithTarget(Node* target) override;
    void update(double t) override;
    void stop() override;
    RefPtr<Action> clone() const override;
    Animation* getAnimation() const { return m_animation.get(); }

  private:
    RefPtr<Animation> m_animation;
    Sprite* m_sprite = nullptr;
    RefPtr<SpriteFrame> m_original;
    long m_shown = -1;
};

} // namespace platform
