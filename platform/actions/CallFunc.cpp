#include "platform/actions/CallFunc.h"

namespace platform {

RefPtr<CallFunc> CallFunc::create(std::function<void()> fn) {
    return makeRef<CallFunc>(std::move(fn));
}

void CallFunc::update(double) {
    if (m_fn) {
        // The function may stop this action (or destroy what holds it); call a copy.
        std::function<void()> fn = m_fn;
        fn();
    }
}

} // namespace platform
