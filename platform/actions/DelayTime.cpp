/*
 * Makes waits of a given length; a negative length becomes zero.
 */
#include "platform/actions/DelayTime.h"

namespace platform {

RefPtr<DelayTime> DelayTime::create(double duration) {
    return makeRef<DelayTime>(duration);
}

} // namespace platform
