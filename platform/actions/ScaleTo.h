#pragma once

#include "platform/actions/Action.h"

namespace platform {

// Scales the node to the given x and y scale.
class ScaleTo : public ActionInterval {
  public:
    static RefPtr<ScaleTo> create(double duration, float scale);
    static RefPtr<ScaleTo> create(double duration, float scaleX, float scaleY);
    ScaleTo(double duration, float sx, float sy)
        : ActionInterval(duration), m_endX(sx), m_endY(sy) {}
    void startWithTarget(Node* target) override;
    void update(double t) override;
    RefPtr<Action> clone() const override;

  private:
    float m_endX, m_endY, m_startX = 1, m_startY = 1;
};

} // namespace platform
