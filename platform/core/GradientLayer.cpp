/*
 * Splits each Color4B into a colour and an opacity that can later be set separately, leaving the
 * node's own colour and opacity alone. The window size is read once, at creation.
 */
#include "platform/core/GradientLayer.h"

#include "platform/core/Director.h"

namespace platform {

RefPtr<GradientLayer> GradientLayer::create(Color4B start, Color4B end) {
    return makeRef<GradientLayer>(start, end, Director::getInstance().getWinSize());
}

RefPtr<GradientLayer> GradientLayer::create(Color4B start, Color4B end, float width, float height) {
    return makeRef<GradientLayer>(start, end, Size(width, height));
}

GradientLayer::GradientLayer(Color4B start, Color4B end, Size size)
    : m_startColor(start.r, start.g, start.b), m_endColor(end.r, end.g, end.b),
      m_startOpacity(start.a), m_endOpacity(end.a) {
    setContentSize(size);
}

} // namespace platform
