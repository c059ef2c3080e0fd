#pragma once

#include "platform/actions/Action.h"
#include "platform/core/Geometry.h"

namespace platform {

// Moves the node by an offset. Moves made meanwhile by others (another MoveBy, a direct
// setPosition) carry over, so relative moves on one node add up.
class MoveBy : public ActionInterval {
  public:
    static RefPtr<MoveBy> create(double duration, Vec2 delta);
    MoveBy(double duration, Vec2 delta) : ActionInterval(duration), m_delta(delta) {}
    void startWithTarget(Node* target) override;
    void update(double t) override;
    RefPtr<Action> clone() const override;

  private:
    Vec2 m_delta, m_start, m_previous;
};

} // namespace platform
