#include "platform/core/FixedStep.h"

#include <cmath>

namespace platform {

namespace {
// A frame of exactly one tick measured by a real clock (or handed over as 1/60 by the page)
// lands a hair under or over the tick; within this much it counts as a whole one, so that
// 60 frames a second give one tick each instead of now none and now two.
constexpr double kSlack = 1e-6;
} // namespace

int FixedStep::take(double seconds) {
    if (!(seconds > 0)) return 0; // also NaN
    m_pending += seconds;
    if (m_pending > kMaxCatchUp + kTickSeconds) {
        m_dropped += m_pending - kMaxCatchUp;
        m_pending = kMaxCatchUp;
    }
    int ticks = 0;
    while (ticks < kMaxTicksPerCall && m_pending >= kTickSeconds - kSlack) {
        m_pending -= kTickSeconds;
        ++ticks;
    }
    if (m_pending < 0) m_pending = 0;
    return ticks;
}

} // namespace platform
