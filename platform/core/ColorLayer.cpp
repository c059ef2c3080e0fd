/*
 * The layer stores no colour of its own: the constructor splits the four channels into the node's
 * colour and opacity, and getColor4B joins them again, so a later setOpacity changes the alpha it
 * returns.
 */
#include "platform/core/ColorLayer.h"

#include "platform/core/Director.h"

namespace platform {

RefPtr<ColorLayer> ColorLayer::create(Color4B color) {
    return makeRef<ColorLayer>(color, Director::getInstance().getWinSize());
}

RefPtr<ColorLayer> ColorLayer::create(Color4B color, float width, float height) {
    return makeRef<ColorLayer>(color, Size(width, height));
}

ColorLayer::ColorLayer(Color4B color, Size size) {
    setColor({color.r, color.g, color.b});
    setOpacity(color.a);
    setContentSize(size);
}

Color4B ColorLayer::getColor4B() const {
    const Color3B c = getColor();
    return {c.r, c.g, c.b, getOpacity()};
}

} // namespace platform
