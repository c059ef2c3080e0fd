/*
 * Advances timed and instant actions; step() returns the part of dt left unused.
 */
#include "platform/actions/Action.h"

#include "platform/core/Node.h"

#include <algorithm>

namespace platform {

void Action::startWithTarget(Node* target) {
    m_target = target;
    m_done = false;
}

void Action::stop() {
    m_target = nullptr;
}

void ActionInterval::startWithTarget(Node* target) {
    Action::startWithTarget(target);
    m_elapsed = 0;
}

double ActionInterval::step(double dt) {
    if (m_done) return dt;
    m_elapsed += dt;
    if (m_elapsed >= m_duration - kTimeEpsilon) {
        m_done = true;
        update(1.0);
        // From 0.4 of a 0.5 duration, dt 0.3 leaves 0.2; a finish within the epsilon could go
        // negative without the clamp.
        return std::max(0.0, m_elapsed - m_duration);
    }
    update(m_elapsed / m_duration);
    return 0;
}

double ActionInstant::step(double dt) {
    if (!m_done) {
        m_done = true;
        update(1.0);
    }
    // Takes no time, so all of dt is left.
    return dt;
}

} // namespace platform
