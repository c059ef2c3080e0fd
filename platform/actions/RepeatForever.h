#pragma once

#include "platform/actions/Action.h"

namespace platform {

// Restarts an action whenever it ends, until stopped. A zero-length action runs once a
// frame.
class RepeatForever : public Action {
  public:
    static RefPtr<RepeatForever> create(RefPtr<FiniteTimeAction> action);
    explicit RepeatForever(RefPtr<FiniteTimeAction> action) : m_inner(std::move(action)) {}

    void startWithTarget(Node* target) override;
    double step(double dt) override;
    bool isDone() const override { return false; }
    void stop() override;
    RefPtr<Action> clone() const override;
    FiniteTimeAction* getInnerAction() const { return m_inner.get(); }

  private:
    RefPtr<FiniteTimeAction> m_inner;
};

} // namespace platform
