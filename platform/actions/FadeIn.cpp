/*
 * Derives opacity from progress alone, so it needs no start value.
 */
#include "platform/actions/FadeIn.h"

#include "platform/core/Node.h"

#include <cmath>

namespace platform {

RefPtr<FadeIn> FadeIn::create(double duration) {
    return makeRef<FadeIn>(duration);
}

void FadeIn::update(double t) {
    // Halfway, 127.5 rounds to 128; the cap keeps t above 1 from overflowing the byte.
    if (m_target) m_target->setOpacity(static_cast<uint8_t>(std::lround(255.0 * std::min(1.0, t))));
}

RefPtr<Action> FadeIn::clone() const {
    return makeRef<FadeIn>(m_duration);
}

} // namespace platform
