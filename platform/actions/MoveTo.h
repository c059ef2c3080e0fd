#pragma once

#include "platform/actions/Action.h"
#include "platform/core/Geometry.h"

namespace platform {

// Moves the node in a straight line to a point; it ends exactly there.
class MoveTo : public ActionInterval {
  public:
    static RefPtr<MoveTo> create(double duration, Vec2 position);
    MoveTo(double duration, Vec2 position) : ActionInterval(duration), m_end(position) {}
    void startWithTarget(Node* target) override;
    void update(double t) override;
    RefPtr<Action> clone() const override;

  private:
    Vec2 m_end, m_start, m_delta;
};

} // namespace platform
