#pragma once

#include "platform/actions/Action.h"

namespace platform {

// Turns the node to an angle (degrees clockwise) the short way round; it ends exactly at
// the given angle.
class RotateTo : public ActionInterval {
  public:
    static RefPtr<RotateTo> create(double duration, float degrees);
    RotateTo(double duration, float degrees) : ActionInterval(duration), m_end(degrees) {}
    void startWithTarget(Node* target) override;
    void update(double t) override;
    RefPtr<Action> clone() const override;

  private:
    float m_end, m_start = 0, m_diff = 0;
};

} // namespace platform
