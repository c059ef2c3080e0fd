#pragma once

#include "platform/core/Node.h"

#include <functional>

namespace platform {

// Something a menu can press. activate() calls the callback with the item as the sender.
class MenuItem : public Node {
  public:
    using Callback = std::function<void(Ref* sender)>;
    static RefPtr<MenuItem> create(Callback callback = {});
    explicit MenuItem(Callback callback = {});
    const char* className() const override { return "MenuItem"; }

    void setCallback(Callback callback) { m_callback = std::move(callback); }
    // Binds a target object and its handler: item->setTarget(this, &MainMenuScene::onBtnClick).
    template <class T> void setTarget(T* target, void (T::*handler)(Ref*)) {
        m_callback = [target, handler](Ref* sender) { (target->*handler)(sender); };
    }

    // Runs the callback when the item is enabled.
    virtual void activate();
    // The finger is on the item / has left it.
    virtual void selected();
    virtual void unselected();
    bool isSelected() const { return m_selected; }
    virtual void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }

    // Whether a point in window coordinates lies on the item (its content, scaled and
    // turned as drawn).
    bool containsWorldPoint(Vec2 worldPoint) const;
    // The item's rectangle in its parent's space.
    Rect rect() const { return boundingBox(); }

  private:
    Callback m_callback;
    bool m_selected = false;
    bool m_enabled = true;
};

} // namespace platform
