/*
 * An interval that leaves its node untouched, so its only effect is the time it takes up.
 */
#pragma once

#include "platform/actions/Action.h"

namespace platform {

// Waits; used inside sequences.
class DelayTime : public ActionInterval {
  public:
    static RefPtr<DelayTime> create(double duration);
    explicit DelayTime(double duration) : ActionInterval(duration) {}
    void update(double) override {}
    // Only the length is copied; elapsed time starts at zero.
    RefPtr<Action> clone() const override { return makeRef<DelayTime>(m_duration); }
};

} // namespace platform
