/*
 * Places the node on the line between its position at the start and a fixed end point, overwriting
 * moves made by others meanwhile.
 */
#include "platform/actions/MoveTo.h"

#include "platform/core/Node.h"

namespace platform {

RefPtr<MoveTo> MoveTo::create(double duration, Vec2 position) {
    return makeRef<MoveTo>(duration, position);
}

void MoveTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    m_start = target->getPosition();
    m_delta = m_end - m_start;
}

void MoveTo::update(double t) {
    if (!m_target) return;
    // Written directly, because start plus delta can miss the end by float rounding.
    if (t >= 1.0)
        m_target->setPosition(m_end);
    else
        m_target->setPosition(m_start + m_delta * static_cast<float>(t));
}

RefPtr<Action> MoveTo::clone() const {
    return makeRef<MoveTo>(m_duration, m_end);
}

} // namespace platform
