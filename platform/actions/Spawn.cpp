/*
 * Runs all its parts side by side by giving each unfinished one the full frame time. `step` stops
 * a part as soon as it ends and finishes the whole once none is running; `update` converts
 * progress to elapsed seconds and goes through `step` too. What is left over is worked out from
 * `m_elapsed` and the longest duration, not from what the parts return.
 */
#include "platform/actions/Spawn.h"

#include <algorithm>

namespace platform {

namespace {
double longestOf(const std::vector<RefPtr<FiniteTimeAction>>& actions) {
    double d = 0;
    for (const auto& a : actions)
        d = std::max(d, a->getDuration());
    return d;
}
} // namespace

RefPtr<Spawn> Spawn::create(std::initializer_list<RefPtr<FiniteTimeAction>> actions) {
    return create(std::vector<RefPtr<FiniteTimeAction>>(actions));
}

RefPtr<Spawn> Spawn::create(std::vector<RefPtr<FiniteTimeAction>> actions) {
    std::erase_if(actions, [](const RefPtr<FiniteTimeAction>& a) { return !a; });
    return makeRef<Spawn>(std::move(actions));
}

Spawn::Spawn(std::vector<RefPtr<FiniteTimeAction>> actions)
    : ActionInterval(longestOf(actions)), m_actions(std::move(actions)) {}

void Spawn::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    for (auto& a : m_actions)
        a->startWithTarget(target);
}

double Spawn::step(double dt) {
    if (m_done) return dt;
    m_elapsed += dt;
    Node* target = m_target;
    bool allDone = true;
    for (auto& a : m_actions) {
        if (!a->isDone()) {
            a->step(dt);
            // A part's callback may have stopped or retargeted this action, so the remaining parts
            // are left alone.
            if (m_target != target || m_done) return 0;
            if (a->isDone()) a->stop();
        }
        // This is read after `stop()`, so it relies on a stopped part still reporting that it is
        // done.
        allDone = allDone && a->isDone();
    }
    if (!allDone) return 0;
    m_done = true;
    // With a duration of 2 s, a step from 1.9 to 2.2 returns 0.2 for whatever follows.
    return std::max(0.0, m_elapsed - m_duration);
}

void Spawn::update(double t) {
    const double wanted = std::min(1.0, t) * m_duration;
    if (t >= 1.0) {
        while (!m_done && m_target)
            step(std::max(wanted - m_elapsed, 0.0) + kTimeEpsilon);
        return;
    }
    if (wanted > m_elapsed) step(wanted - m_elapsed);
}

void Spawn::stop() {
    for (auto& a : m_actions)
        if (a->getTarget()) a->stop();
    ActionInterval::stop();
}

RefPtr<Action> Spawn::clone() const {
    std::vector<RefPtr<FiniteTimeAction>> copies;
    for (const auto& a : m_actions)
        copies.push_back(cloneOf<FiniteTimeAction>(*a));
    return makeRef<Spawn>(std::move(copies));
}

} // namespace platform
