#include "platform/actions/EaseSineOut.h"

#include <cmath>

namespace platform {

RefPtr<EaseSineOut> EaseSineOut::create(RefPtr<FiniteTimeAction> action) {
    if (!action) return nullptr;
    return makeRef<EaseSineOut>(std::move(action));
}

void EaseSineOut::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    m_inner->startWithTarget(target);
}

void EaseSineOut::update(double t) {
    // The end is passed as exactly 1 so the wrapped action lands on its target.
    m_inner->update(t >= 1.0 ? 1.0 : std::sin(t * 3.14159265358979323846 / 2));
}

void EaseSineOut::stop() {
    if (m_inner->getTarget()) m_inner->stop();
    ActionInterval::stop();
}

RefPtr<Action> EaseSineOut::clone() const {
    return makeRef<EaseSineOut>(cloneOf<FiniteTimeAction>(*m_inner));
}

} // namespace platform
