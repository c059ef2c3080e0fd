/*
 * Restarts one inner action on the same node each time it ends, carrying unused time over so the
 * rhythm does not drift with the frame rate.
 */
#include "platform/actions/RepeatForever.h"

namespace platform {

RefPtr<RepeatForever> RepeatForever::create(RefPtr<FiniteTimeAction> action) {
    if (!action) return nullptr;
    return makeRef<RepeatForever>(std::move(action));
}

void RepeatForever::startWithTarget(Node* target) {
    Action::startWithTarget(target);
    m_inner->startWithTarget(target);
}

double RepeatForever::step(double dt) {
    Node* target = m_target;
    if (!target) return 0;
    double left = dt;
    for (;;) {
        // With a 0.25 s inner action, a step of 0.6 completes two runs and goes 0.1 s into the
        // third.
        left = m_inner->step(left);
        // A callback in the inner step may have stopped this action, so the inner one must not be
        // started again.
        if (m_target != target) return 0;
        if (!m_inner->isDone()) return 0;
        m_inner->stop();
        m_inner->startWithTarget(target);
        // Without this a zero-length action would restart forever within one frame.
        if (m_inner->getDuration() <= kTimeEpsilon) return 0;
    }
}

void RepeatForever::stop() {
    if (m_inner->getTarget()) m_inner->stop();
    Action::stop();
}

RefPtr<Action> RepeatForever::clone() const {
    return makeRef<RepeatForever>(cloneOf<FiniteTimeAction>(*m_inner));
}

} // namespace platform
