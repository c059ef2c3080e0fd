#pragma once

#include "platform/actions/Action.h"

#include <initializer_list>
#include <vector>

namespace platform {

// Runs actions at the same time; it lasts as long as the longest.
class Spawn : public ActionInterval {
  public:
    static RefPtr<Spawn> create(std::initializer_list<RefPtr<FiniteTimeAction>> actions);
    static RefPtr<Spawn> create(std::vector<RefPtr<FiniteTimeAction>> actions);
    explicit Spawn(std::vector<RefPtr<FiniteTimeAction>> actions);

    void startWithTarget(Node* target) override;
    double step(double dt) override;
    void update(double t) override;
    void stop() override;
    RefPtr<Action> clone() const override;

  private:
    std::vector<RefPtr<FiniteTimeAction>> m_actions;
};

} // namespace platform
