#include "platform/core/ProgressBar.h"

#include "platform/core/Revision.h"

#include <algorithm>
#include <cmath>

namespace platform {

RefPtr<ProgressBar> ProgressBar::create(Sprite* sprite) {
    return makeRef<ProgressBar>(sprite);
}

ProgressBar::ProgressBar(Sprite* sprite) {
    setAnchorPoint({0.5f, 0.5f});
    setSprite(sprite);
}

void ProgressBar::setSprite(Sprite* sprite) {
    markSceneChanged();
    m_sprite = sprite;
    setContentSize(sprite ? sprite->getContentSize() : Size());
}

void ProgressBar::setPercentage(float percent) {
    markSceneChanged();
    if (!std::isfinite(percent)) percent = 0;
    m_percentage = std::clamp(percent, 0.0f, 100.0f);
}

void ProgressBar::setMidpoint(Vec2 midpoint) {
    markSceneChanged();
    m_midpoint = {std::clamp(midpoint.x, 0.0f, 1.0f), std::clamp(midpoint.y, 0.0f, 1.0f)};
}

void ProgressBar::setBarChangeRate(Vec2 rate) {
    markSceneChanged();
    m_rate = {std::clamp(rate.x, 0.0f, 1.0f), std::clamp(rate.y, 0.0f, 1.0f)};
}

Rect ProgressBar::visibleFraction() const {
    const float alpha = m_percentage / 100.0f;
    // In a direction the bar does not grow in (rate 0) it is always whole; in one it grows
    // in fully (rate 1) its extent is the percentage, centred on the midpoint and pushed
    // back inside the sprite where it would stick out.
    auto span = [alpha](float mid, float rate, float& lo, float& hi) {
        const float extent = (1.0f - rate) + alpha * rate;
        lo = mid - extent * 0.5f;
        hi = mid + extent * 0.5f;
        if (lo < 0) {
            hi -= lo;
            lo = 0;
        }
        if (hi > 1) {
            lo -= hi - 1;
            hi = 1;
        }
        lo = std::max(lo, 0.0f);
    };
    float x0, x1, y0, y1;
    span(m_midpoint.x, m_rate.x, x0, x1);
    span(m_midpoint.y, m_rate.y, y0, y1);
    return {x0, y0, x1 - x0, y1 - y0};
}

Rect ProgressBar::visibleRect() const {
    const Rect f = visibleFraction();
    const Size s = getContentSize();
    return {f.minX() * s.width, f.minY() * s.height, f.size.width * s.width,
            f.size.height * s.height};
}

} // namespace platform
