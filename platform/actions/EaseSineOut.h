#pragma once

#include "platform/actions/Action.h"

namespace platform {

// Runs an action fast at first and slowing towards its end (a quarter sine).
class EaseSineOut : public ActionInterval {
  public:
    static RefPtr<EaseSineOut> create(RefPtr<FiniteTimeAction> action);
    explicit EaseSineOut(RefPtr<FiniteTimeAction> action)
        : ActionInterval(action->getDuration()), m_inner(std::move(action)) {}

    void startWithTarget(Node* target) override;
    void update(double t) override;
    void stop() override;
    RefPtr<Action> clone() const override;

  private:
    RefPtr<FiniteTimeAction> m_inner;
};

} // namespace platform
