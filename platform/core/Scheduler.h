#pragma once

#include "platform/actions/ActionManager.h"
#include "platform/core/Node.h"

#include <memory>
#include <string>
#include <vector>

namespace platform {

// The frame's clock work: each frame it steps the actions first, then the timers in the
// order they were scheduled. A timer fires when the time accumulated since its last firing
// reaches its interval; it fires at most once a frame and then counts from 0 again.
class Scheduler {
  public:
    Scheduler();
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // Schedules fn under (target, key); target may be null for a timer of the app that never
    // pauses. repeat counts the firings after the first (kRepeatForever: until cancelled);
    // delay postpones the first firing. An existing timer of the same key is replaced.
    void schedule(const std::string& key, Node* target, TimerCallback fn, double interval,
                  unsigned repeat = kRepeatForever, double delay = 0);
    // Safe inside the timer's own callback: it will not fire again.
    void unschedule(const std::string& key, const Node* target);
    void unscheduleAllForTarget(const Node* target);
    void unscheduleAll();
    bool isScheduled(const std::string& key, const Node* target) const;
    size_t timerCount() const;

    // One frame: actions, then timers. Timers and actions added during it start counting
    // with the next frame.
    void update(double dt);
    uint64_t tick() const { return m_tick; }

    ActionManager& actionManager() { return m_actions; }

  private:
    struct Timer {
        std::string key;
        Node* target = nullptr;
        TimerCallback fn;
        double interval = 0;
        double delay = 0;
        double elapsed = 0;
        unsigned repeat = 0;
        unsigned fired = 0;
        bool waitingForDelay = false;
        bool removed = false;
        uint64_t addedTick = 0;
    };
    Timer* find(const std::string& key, const Node* target) const;
    void markRemoved(Timer& t);
    void compact();

    ActionManager m_actions;
    std::vector<std::unique_ptr<Timer>> m_timers;
    uint64_t m_tick = 0;
    bool m_updating = false;
    bool m_needsCompact = false;
};

} // namespace platform
