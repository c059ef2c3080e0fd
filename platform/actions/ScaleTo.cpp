/*
 * Blends the x and y scales separately from their values at the start to the requested ones. Both
 * axes share the same progress, so they finish together.
 */
#include "platform/actions/ScaleTo.h"

#include "platform/core/Node.h"

namespace platform {

RefPtr<ScaleTo> ScaleTo::create(double duration, float scale) {
    return makeRef<ScaleTo>(duration, scale, scale);
}

RefPtr<ScaleTo> ScaleTo::create(double duration, float scaleX, float scaleY) {
    return makeRef<ScaleTo>(duration, scaleX, scaleY);
}

void ScaleTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    m_startX = target->getScaleX();
    m_startY = target->getScaleY();
}

void ScaleTo::update(double t) {
    if (!m_target) return;
    // The end values are written as given, free of rounding from the blend.
    if (t >= 1.0) {
        m_target->setScaleX(m_endX);
        m_target->setScaleY(m_endY);
        return;
    }
    const float k = static_cast<float>(t);
    // From 1 to 3, t = 0.25 gives 1.5.
    m_target->setScaleX(m_startX + (m_endX - m_startX) * k);
    m_target->setScaleY(m_startY + (m_endY - m_startY) * k);
}

RefPtr<Action> ScaleTo::clone() const {
    return makeRef<ScaleTo>(m_duration, m_endX, m_endY);
}

} // namespace platform
