#pragma once

#include "platform/actions/Action.h"

namespace platform {

// Fades from transparent to opaque, whatever the opacity was before.
class FadeIn : public ActionInterval {
  public:
    static RefPtr<FadeIn> create(double duration);
    explicit FadeIn(double duration) : ActionInterval(duration) {}
    void update(double t) override;
    RefPtr<Action> clone() const override;
};

} // namespace platform
