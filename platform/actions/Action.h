#pragma once

#include "platform/core/Ref.h"

#include <cstdint>

namespace platform {

class Node;

// Time within this of an action's or timer's end counts as the end, so that twelve frames of
// 1/60 s complete a 0.2 s move even though the sum of the frame times falls just short.
inline constexpr double kTimeEpsilon = 1e-6;

// Something that changes a node over time. An action runs on one node at a time; run a
// clone() to give another node the same action.
class Action : public Ref {
  public:
    static constexpr int kInvalidTag = -1;

    // Binds the action to a node and resets it to its beginning.
    virtual void startWithTarget(Node* target);
    // Advances by dt seconds; once the action is done, returns the part of dt it did not use
    // (what the next action of a sequence gets in the same frame), else 0.
    virtual double step(double dt) = 0;
    virtual bool isDone() const { return m_done; }
    // Detaches from the node; called when the action ends or is stopped.
    virtual void stop();
    // A new action with the same parameters, not started.
    virtual RefPtr<Action> clone() const = 0;

    Node* getTarget() const { return m_target; }
    int getTag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

    // Frame in which the action manager received the action; it steps from the next one.
    uint64_t addedTick = 0;

  protected:
    Action() = default;
    Node* m_target = nullptr;
    bool m_done = false;

  private:
    int m_tag = kInvalidTag;
};

// An action with a known length.
class FiniteTimeAction : public Action {
  public:
    double getDuration() const { return m_duration; }
    // Applies the state at progress t (0 start, 1 end).
    virtual void update(double t) = 0;

  protected:
    explicit FiniteTimeAction(double duration) : m_duration(duration < 0 ? 0 : duration) {}
    double m_duration;
};

// An action that spreads over its duration: progress = elapsed / duration, and it ends with
// update(1) exactly.
class ActionInterval : public FiniteTimeAction {
  public:
    void startWithTarget(Node* target) override;
    double step(double dt) override;
    double getElapsed() const { return m_elapsed; }

  protected:
    explicit ActionInterval(double duration) : FiniteTimeAction(duration) {}
    double m_elapsed = 0;
};

// An action that happens at once (on its first step).
class ActionInstant : public FiniteTimeAction {
  public:
    double step(double dt) override;

  protected:
    ActionInstant() : FiniteTimeAction(0) {}
};

// clone() with the static type kept: cloneOf(*move) is a RefPtr<MoveTo>.
template <class T> RefPtr<T> cloneOf(const T& action) {
    RefPtr<Action> copy = action.clone();
    return RefPtr<T>(static_cast<T*>(copy.get()));
}

} // namespace platform
