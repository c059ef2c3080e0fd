#pragma once

#include "platform/actions/Action.h"

#include <functional>

namespace platform {

// Calls a function once, when reached (at the end of what comes before it in a sequence).
class CallFunc : public ActionInstant {
  public:
    static RefPtr<CallFunc> create(std::function<void()> fn);
    // Calls a member function of a target object: CallFunc::create(this, &GameLayer::unlock).
    template <class T> static RefPtr<CallFunc> create(T* target, void (T::*fn)()) {
        return create([target, fn] { (target->*fn)(); });
    }
    explicit CallFunc(std::function<void()> fn) : m_fn(std::move(fn)) {}
    void update(double t) override;
    RefPtr<Action> clone() const override { return makeRef<CallFunc>(m_fn); }

  private:
    std::function<void()> m_fn;
};

} // namespace platform
