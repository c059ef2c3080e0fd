#pragma once

#include "platform/core/Layer.h"
#include "platform/core/MenuItem.h"

#include <initializer_list>
#include <vector>

namespace platform {

// Holds menu items and presses them: the item under a new touch is selected, the selection
// follows the finger, and the item under the finger when it lifts is activated. Menus take
// touches before layers (priority -128) and keep the touches they take.
class Menu : public Layer {
  public:
    static constexpr int kHandlerPriority = -128;

    static RefPtr<Menu> create();
    static RefPtr<Menu> create(std::initializer_list<MenuItem*> items);
    static RefPtr<Menu> createWithArray(const std::vector<MenuItem*>& items);
    Menu();
    const char* className() const override { return "Menu"; }

    // A disabled menu claims no touch.
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isEnabled() const { return m_enabled; }
    // The item being pressed, or null.
    MenuItem* getSelectedItem() const { return m_selected.get(); }
    bool isTracking() const { return m_tracking; }

    // The topmost visible, enabled item under a point in window coordinates.
    MenuItem* itemForTouch(Touch* touch) const;
    MenuItem* itemAtWorldPoint(Vec2 worldPoint) const;

    void registerWithTouchDispatcher() override;
    bool onTouchBegan(Touch* touch) override;
    void onTouchMoved(Touch* touch) override;
    void onTouchEnded(Touch* touch) override;
    void onTouchCancelled(Touch* touch) override;
    void onExit() override;

  protected:
    // Whether the menu and all its ancestors are visible.
    bool isShownOnScreen() const;
    void setSelectedItem(MenuItem* item) { m_selected = item; }
    void setTracking(bool tracking) { m_tracking = tracking; }

  private:
    RefPtr<MenuItem> m_selected;
    bool m_enabled = true;
    bool m_tracking = false;
};

} // namespace platform
