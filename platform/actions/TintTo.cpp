/*
 * Blends the node's colour from the one it had at the start to the target colour, channel by
 * channel, as `update` receives progress.
 */
#include "platform/actions/TintTo.h"

#include "platform/core/Node.h"

#include <cmath>

namespace platform {

RefPtr<TintTo> TintTo::create(double duration, uint8_t r, uint8_t g, uint8_t b) {
    return makeRef<TintTo>(duration, Color3B(r, g, b));
}

void TintTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    m_start = target->getColor();
}

void TintTo::update(double t) {
    if (!m_target) return;
    // The end colour is set directly, so progress above 1 cannot overshoot it.
    if (t >= 1.0) {
        m_target->setColor(m_end);
        return;
    }
    auto mix = [t](uint8_t a, uint8_t b) {
        // Rounds to nearest: from 200 to 100 at 0.25 gives 175.
        return static_cast<uint8_t>(std::lround(a + (static_cast<double>(b) - a) * t));
    };
    m_target->setColor({mix(m_start.r, m_end.r), mix(m_start.g, m_end.g), mix(m_start.b, m_end.b)});
}

RefPtr<Action> TintTo::clone() const {
    return makeRef<TintTo>(m_duration, m_end);
}

} // namespace platform
