/*
 * Turns a node by an angle while keeping rotation that others add between updates.
 */
#include "platform/actions/RotateBy.h"

#include "platform/core/Node.h"

namespace platform {

RefPtr<RotateBy> RotateBy::create(double duration, float degrees) {
    return makeRef<RotateBy>(duration, degrees);
}

void RotateBy::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    m_start = m_previous = target->getRotation();
}

void RotateBy::update(double t) {
    if (!m_target) return;
    // Only the change since this action's last write is added, so its own turning is not counted
    // twice.
    m_start += m_target->getRotation() - m_previous;
    const float next = m_start + m_delta * static_cast<float>(t);
    m_target->setRotation(next);
    m_previous = next;
}

RefPtr<Action> RotateBy::clone() const {
    return makeRef<RotateBy>(m_duration, m_delta);
}

} // namespace platform
