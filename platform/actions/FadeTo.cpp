/*
 * Blends opacity between the value found at the start and the requested one.
 */
#include "platform/actions/FadeTo.h"

#include "platform/core/Node.h"

#include <cmath>

namespace platform {

RefPtr<FadeTo> FadeTo::create(double duration, uint8_t opacity) {
    return makeRef<FadeTo>(duration, opacity);
}

void FadeTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    // Read at start, not at creation, so changes made by earlier actions count.
    m_start = target->getOpacity();
}

void FadeTo::update(double t) {
    if (!m_target) return;
    // Worked in double so it can also fall: 200 to 100 at t = 0.25 gives 175.
    const double v = m_start + (static_cast<double>(m_end) - m_start) * t;
    m_target->setOpacity(t >= 1.0 ? m_end : static_cast<uint8_t>(std::lround(v)));
}

RefPtr<Action> FadeTo::clone() const {
    return makeRef<FadeTo>(m_duration, m_end);
}

} // namespace platform
