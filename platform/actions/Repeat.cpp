/*
 * Runs one inner action a fixed number of times, restarting it on the same node after each run.
 * Time left over from one run goes into the next, so frame length does not stretch the total. When
 * progress is set from outside, update turns it into a time step and goes through the same loop.
 */
#include "platform/actions/Repeat.h"

#include <algorithm>

namespace platform {

RefPtr<Repeat> Repeat::create(RefPtr<FiniteTimeAction> action, unsigned times) {
    if (!action) return nullptr;
    return makeRef<Repeat>(std::move(action), times);
}

Repeat::Repeat(RefPtr<FiniteTimeAction> action, unsigned times)
    : ActionInterval(action->getDuration() * times), m_inner(std::move(action)), m_times(times) {}

void Repeat::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    m_count = 0;
    if (m_times > 0) m_inner->startWithTarget(target);
}

double Repeat::step(double dt) {
    if (m_done) return dt;
    m_elapsed += dt;
    if (m_times == 0) {
        m_done = true;
        return dt;
    }
    Node* target = m_target;
    double left = dt;
    for (;;) {
        // With a 0.3 s inner action, a step of 0.5 leaves 0.2 for the second run.
        left = m_inner->step(left);
        // A callback in the inner step may have stopped or rebound this action; restarting the
        // inner one would then be wrong.
        if (m_target != target || m_done) return 0;
        if (!m_inner->isDone()) return 0;
        m_inner->stop();
        if (++m_count >= m_times) {
            m_done = true;
            return left;
        }
        m_inner->startWithTarget(target);
    }
}

void Repeat::update(double t) {
    const double wanted = std::min(1.0, t) * m_duration;
    if (t >= 1.0) {
        // The added tolerance keeps each pass moving even when rounding leaves no time to step,
        // until the last run is done.
        while (!m_done && m_target)
            step(std::max(wanted - m_elapsed, 0.0) + kTimeEpsilon);
        return;
    }
    // Time only goes forward: a smaller t than before does nothing.
    if (wanted > m_elapsed) step(wanted - m_elapsed);
}

void Repeat::stop() {
    if (m_inner->getTarget()) m_inner->stop();
    ActionInterval::stop();
}

RefPtr<Action> Repeat::clone() const {
    return makeRef<Repeat>(cloneOf<FiniteTimeAction>(*m_inner), m_times);
}

} // namespace platform
