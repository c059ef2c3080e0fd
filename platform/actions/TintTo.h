/*
 * Declares a tint action that is given only its end colour and takes the start colour from the
 * node when it starts.
 */
#pragma once

#include "platform/actions/Action.h"
#include "platform/core/Geometry.h"

namespace platform {

// Changes the node's colour tint to a colour.
class TintTo : public ActionInterval {
  public:
    static RefPtr<TintTo> create(double duration, uint8_t r, uint8_t g, uint8_t b);
    TintTo(double duration, Color3B color) : ActionInterval(duration), m_end(color) {}
    void startWithTarget(Node* target) override;
    void update(double t) override;
    RefPtr<Action> clone() const override;

  private:
    // `m_start` holds no meaningful colour until `startWithTarget` has run.
    Color3B m_end, m_start;
};

} // namespace platform
