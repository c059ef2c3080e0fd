#pragma once

#include "platform/actions/Action.h"

namespace platform {

// Fades from opaque to transparent, whatever the opacity was before.
class FadeOut : public ActionInterval {
  public:
    static RefPtr<FadeOut> create(double duration);
    explicit FadeOut(double duration) : ActionInterval(duration) {}
    void update(double t) override;
    RefPtr<Action> clone() const override;
};

} // namespace platform
