#pragma once

#include "platform/actions/Action.h"

namespace platform {

// Turns the node by an angle (degrees clockwise); turns made meanwhile by others carry over.
class RotateBy : public ActionInterval {
  public:
    static RefPtr<RotateBy> create(double duration, float degrees);
    RotateBy(double duration, float degrees) : ActionInterval(duration), m_delta(degrees) {}
    void startWithTarget(Node* target) override;
    void update(double t) override;
    RefPtr<Action> clone() const override;

  private:
    float m_delta, m_start = 0, m_previous = 0;
};

} // namespace platform
