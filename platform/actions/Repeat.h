#pragma once

#include "platform/actions/Action.h"

namespace platform {

// Runs an action a number of times in a row.
class Repeat : public ActionInterval {
  public:
    static RefPtr<Repeat> create(RefPtr<FiniteTimeAction> action, unsigned times);
    Repeat(RefPtr<FiniteTimeAction> action, unsigned times);

    void startWithTarget(Node* target) override;
    double step(double dt) override;
    void update(double t) override;
    void stop() override;
    RefPtr<Action> clone() const override;

  private:
    RefPtr<FiniteTimeAction> m_inner;
    unsigned m_times;
    unsigned m_count = 0;
};

} // namespace platform
