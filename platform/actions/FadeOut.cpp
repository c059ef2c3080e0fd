/*
 * Derives opacity from the progress still to go, so it needs no start value.
 */
#include "platform/actions/FadeOut.h"

#include "platform/core/Node.h"

#include <cmath>

namespace platform {

RefPtr<FadeOut> FadeOut::create(double duration) {
    return makeRef<FadeOut>(duration);
}

void FadeOut::update(double t) {
    // At t = 0.25, 255 * 0.75 = 191.25 rounds to 191.
    if (m_target)
        m_target->setOpacity(static_cast<uint8_t>(std::lround(255.0 * (1.0 - std::min(1.0, t)))));
}

RefPtr<Action> FadeOut::clone() const {
    return makeRef<FadeOut>(m_duration);
}

} // namespace platform
