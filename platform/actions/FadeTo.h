/*
 * An interval that takes its starting opacity from the node when it is started and keeps only the
 * end value as a parameter.
 */
#pragma once

#include "platform/actions/Action.h"

#include <cstdint>

namespace platform {

// Changes the node's opacity to a value.
class FadeTo : public ActionInterval {
  public:
    static RefPtr<FadeTo> create(double duration, uint8_t opacity);
    FadeTo(double duration, uint8_t opacity) : ActionInterval(duration), m_end(opacity) {}
    void startWithTarget(Node* target) override;
    void update(double t) override;
    RefPtr<Action> clone() const override;

  private:
    // m_start is overwritten on each start, so clone() passes on m_end alone.
    uint8_t m_end, m_start = 255;
};

} // namespace platform
