/*
 * Advances actions first and then timers on each update. Timers sit in one list and are visited in
 * the order they were added. Removal only flags an entry, and compact() erases flagged entries
 * outside the timer loop, so callbacks may schedule and cancel while it runs. Scheduling retires
 * the old entry first, which leaves at most one live timer per key and target.
 */
#include "platform/core/Scheduler.h"

#include "platform/actions/Action.h"

#include <algorithm>

namespace platform {

Scheduler::Scheduler() = default;
Scheduler::~Scheduler() = default;

Scheduler::Timer* Scheduler::find(const std::string& key, const Node* target) const {
    for (const auto& t : m_timers)
        if (!t->removed && t->target == target && t->key == key) return t.get();
    return nullptr;
}

void Scheduler::markRemoved(Timer& t) {
    t.removed = true;
    m_needsCompact = true;
}

void Scheduler::schedule(const std::string& key, Node* target, TimerCallback fn, double interval,
                         unsigned repeat, double delay) {
    if (Timer* old = find(key, target)) markRemoved(*old);
    auto t = std::make_unique<Timer>();
    t->key = key;
    t->target = target;
    t->fn = std::move(fn);
    t->interval = std::max(0.0, interval);
    t->delay = std::max(0.0, delay);
    t->repeat = repeat;
    t->waitingForDelay = delay > 0;
    // A timer added by a timer callback carries the current tick and waits for the next update.
    // One added by an action, before the loop starts, already advances in this update.
    t->addedTick = m_updating ? m_tick : m_tick - 1;
    m_timers.push_back(std::move(t));
    compact();
}

void Scheduler::unschedule(const std::string& key, const Node* target) {
    if (Timer* t = find(key, target)) markRemoved(*t);
    compact();
}

void Scheduler::unscheduleAllForTarget(const Node* target) {
    for (auto& t : m_timers)
        if (!t->removed && t->target == target) markRemoved(*t);
    compact();
}

void Scheduler::unscheduleAll() {
    for (auto& t : m_timers)
        if (!t->removed) markRemoved(*t);
    compact();
}

bool Scheduler::isScheduled(const std::string& key, const Node* target) const {
    return find(key, target) != nullptr;
}

size_t Scheduler::timerCount() const {
    return static_cast<size_t>(
        std::count_if(m_timers.begin(), m_timers.end(), [](const auto& t) { return !t->removed; }));
}

void Scheduler::update(double dt) {
    ++m_tick;
    m_actions.update(dt, m_tick);

    m_updating = true;
    // An index survives callbacks that grow the list, and each Timer stays put behind its
    // unique_ptr.
    for (size_t i = 0; i < m_timers.size(); ++i) {
        Timer* t = m_timers[i].get();
        if (t->removed || t->addedTick == m_tick) continue;
        // A paused timer keeps its elapsed time; one without a target is not held back.
        if (t->target && !t->target->isAdvancing()) continue;
        t->elapsed += dt;
        const double due = t->waitingForDelay ? t->delay : t->interval;
        if (t->elapsed < due - kTimeEpsilon) continue;
        const float firedAfter = static_cast<float>(t->elapsed);
        // The overshoot is dropped: interval 0.5 with steps of 0.3 fires at 0.6, then 1.2.
        t->elapsed = 0;
        t->waitingForDelay = false;
        // With repeat 2, the third firing makes 3 > 2 and retires the timer.
        ++t->fired;
        // The last firing retires the timer before the callback runs, so the callback can
        // schedule the same key afresh.
        if (t->repeat != kRepeatForever && t->fired > t->repeat) markRemoved(*t);
        // The callback may remove or destroy its own node; the node stays alive until the
        // callback returns, and the timer object until the end of this frame.
        RefPtr<Node> holdTarget(t->target);
        t->fn(firedAfter);
    }
    m_updating = false;
    compact();
}

void Scheduler::compact() {
    if (!m_needsCompact || m_updating) return;
    m_needsCompact = false;
    std::erase_if(m_timers, [](const std::unique_ptr<Timer>& t) { return t->removed; });
}

} // namespace platform
