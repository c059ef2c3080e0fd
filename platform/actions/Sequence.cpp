/*
 * Plays its parts in order by handing each one the time its predecessor left over. `step` does the
 * work; `update` turns progress into the seconds still missing and calls `step`, so both share
 * `m_elapsed`, `m_index` and `m_done`. `m_index` names the running part and reaches the part count
 * once the last one has ended, which tells `stop` that no part is left to stop.
 */
#include "platform/actions/Sequence.h"

#include <algorithm>

namespace platform {

namespace {
double sumOf(const std::vector<RefPtr<FiniteTimeAction>>& actions) {
    double d = 0;
    for (const auto& a : actions)
        d += a->getDuration();
    return d;
}
} // namespace

RefPtr<Sequence> Sequence::create(std::initializer_list<RefPtr<FiniteTimeAction>> actions) {
    return create(std::vector<RefPtr<FiniteTimeAction>>(actions));
}

RefPtr<Sequence> Sequence::create(std::vector<RefPtr<FiniteTimeAction>> actions) {
    // Null entries are dropped first, because `sumOf` and `step` dereference the parts unchecked.
    std::erase_if(actions, [](const RefPtr<FiniteTimeAction>& a) { return !a; });
    return makeRef<Sequence>(std::move(actions));
}

// The base is initialised before `m_actions`, so `sumOf` reads the list before it is moved from.
Sequence::Sequence(std::vector<RefPtr<FiniteTimeAction>> actions)
    : ActionInterval(sumOf(actions)), m_actions(std::move(actions)) {}

void Sequence::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    m_index = 0;
    if (!m_actions.empty()) m_actions[0]->startWithTarget(target);
}

double Sequence::step(double dt) {
    if (m_done) return dt;
    m_elapsed += dt;
    if (m_actions.empty()) {
        m_done = true;
        return dt;
    }
    Node* target = m_target;
    double left = dt;
    // With parts of 0.3 s and 0.5 s, a step of 0.4 ends the first, and the 0.1 it returns goes to
    // the second in the same call.
    for (;;) {
        FiniteTimeAction* current = m_actions[m_index].get();
        left = current->step(left);
        // Stopped from inside (a callback stopping the node's actions): leave it be.
        if (m_target != target || m_done) return 0;
        if (!current->isDone()) return 0;
        current->stop();
        if (++m_index >= m_actions.size()) {
            m_done = true;
            return left;
        }
        m_actions[m_index]->startWithTarget(target);
    }
}

void Sequence::update(double t) {
    const double wanted = std::min(1.0, t) * m_duration;
    if (t >= 1.0) {
        // Finish every remaining part, zero-length ones included.
        while (!m_done && m_target)
            step(std::max(wanted - m_elapsed, 0.0) + kTimeEpsilon);
        return;
    }
    // Progress behind `m_elapsed` is ignored, since parts that have ended are not rewound.
    if (wanted > m_elapsed) step(wanted - m_elapsed);
}

void Sequence::stop() {
    if (m_target && m_index < m_actions.size() && m_actions[m_index]->getTarget())
        m_actions[m_index]->stop();
    ActionInterval::stop();
}

RefPtr<Action> Sequence::clone() const {
    std::vector<RefPtr<FiniteTimeAction>> copies;
    for (const auto& a : m_actions)
        copies.push_back(cloneOf<FiniteTimeAction>(*a));
    return makeRef<Sequence>(std::move(copies));
}

} // namespace platform
