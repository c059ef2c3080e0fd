#pragma once

#include "platform/actions/Action.h"

#include <initializer_list>
#include <vector>

namespace platform {

// Runs actions one after another. Time an action does not use in the frame it ends goes to
// the next one, so a sequence lasts exactly the sum of its parts.
class Sequence : public ActionInterval {
  public:
    static RefPtr<Sequence> create(std::initializer_list<RefPtr<FiniteTimeAction>> actions);
    static RefPtr<Sequence> create(std::vector<RefPtr<FiniteTimeAction>> actions);
    explicit Sequence(std::vector<RefPtr<FiniteTimeAction>> actions);

    void startWithTarget(Node* target) override;
    double step(double dt) override;
    // Jumps to progress t (for eases wrapped around a sequence); only moves forward.
    void update(double t) override;
    void stop() override;
    RefPtr<Action> clone() const override;

  private:
    std::vector<RefPtr<FiniteTimeAction>> m_actions;
    size_t m_index = 0;
};

} // namespace platform
