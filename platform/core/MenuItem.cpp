/*
 * Keeps a pressable item's state and callback, and tests whether a point lies on it. The flags
 * only record state here; subclasses override the setters to show it.
 */
#include "platform/core/MenuItem.h"

namespace platform {

RefPtr<MenuItem> MenuItem::create(Callback callback) {
    return makeRef<MenuItem>(std::move(callback));
}

MenuItem::MenuItem(Callback callback) : m_callback(std::move(callback)) {
    setAnchorPoint({0.5f, 0.5f});
}

void MenuItem::activate() {
    if (!m_enabled || !m_callback) return;
    // The handler may remove this item (or its whole menu) from the screen.
    RefPtr<MenuItem> keep(this);
    // Runs a copy, because the handler may call setCallback() on this item and so destroy the
    // function being executed.
    Callback callback = m_callback;
    callback(this);
}

void MenuItem::selected() {
    markSceneChanged();
    m_selected = true;
}

void MenuItem::unselected() {
    markSceneChanged();
    m_selected = false;
}

void MenuItem::setEnabled(bool enabled) {
    markSceneChanged();
    m_enabled = enabled;
}

bool MenuItem::containsWorldPoint(Vec2 worldPoint) const {
    const Vec2 local = convertToNodeSpace(worldPoint);
    const Size s = getContentSize();
    return Rect(0, 0, s.width, s.height).containsPoint(local);
}

} // namespace platform
