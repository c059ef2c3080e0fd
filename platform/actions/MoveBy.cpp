/*
 * Moves a node by an offset while keeping whatever others add to its position between updates.
 */
#include "platform/actions/MoveBy.h"

#include "platform/core/Node.h"

namespace platform {

RefPtr<MoveBy> MoveBy::create(double duration, Vec2 delta) {
    return makeRef<MoveBy>(duration, delta);
}

void MoveBy::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    m_start = m_previous = target->getPosition();
}

void MoveBy::update(double t) {
    if (!m_target) return;
    const Vec2 current = m_target->getPosition();
    // With delta 10 from 0, t = 0.5 writes 5; if another move makes it 8, the start becomes 3 and
    // the end 13.
    m_start = m_start + (current - m_previous);
    const Vec2 next = m_start + m_delta * static_cast<float>(t);
    m_target->setPosition(next);
    m_previous = next;
}

RefPtr<Action> MoveBy::clone() const {
    return makeRef<MoveBy>(m_duration, m_delta);
}

} // namespace platform
