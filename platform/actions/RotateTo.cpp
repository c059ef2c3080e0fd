/*
 * Picks the shorter turn when started, then blends along it.
 */
#include "platform/actions/RotateTo.h"

#include "platform/core/Node.h"

#include <cmath>

namespace platform {

RefPtr<RotateTo> RotateTo::create(double duration, float degrees) {
    return makeRef<RotateTo>(duration, degrees);
}

void RotateTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    m_start = target->getRotation();
    // From 350 to 10 the difference is -340, which becomes 20, so the node turns on towards 370
    // and the last update writes 10. A difference of exactly 180 keeps its sign.
    float diff = std::fmod(m_end - m_start, 360.0f);
    if (diff > 180) diff -= 360;
    if (diff < -180) diff += 360;
    m_diff = diff;
}

void RotateTo::update(double t) {
    if (!m_target) return;
    m_target->setRotation(t >= 1.0 ? m_end : m_start + m_diff * static_cast<float>(t));
}

RefPtr<Action> RotateTo::clone() const {
    return makeRef<RotateTo>(m_duration, m_end);
}

} // namespace platform
