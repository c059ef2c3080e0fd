/*
 * Turns one finger's touch into a press of a menu item. A touch that begins on an item starts
 * tracking, moves change the selection, and lifting or cancelling ends it; only lifting activates.
 */
#include "platform/core/Menu.h"

#include "platform/core/Director.h"
#include "platform/core/Touch.h"

namespace platform {

RefPtr<Menu> Menu::create() {
    return makeRef<Menu>();
}

RefPtr<Menu> Menu::create(std::initializer_list<MenuItem*> items) {
    return createWithArray(std::vector<MenuItem*>(items));
}

RefPtr<Menu> Menu::createWithArray(const std::vector<MenuItem*>& items) {
    auto menu = makeRef<Menu>();
    for (MenuItem* item : items)
        if (item) menu->addChild(item);
    return menu;
}

Menu::Menu() {
    setTouchEnabled(true);
}

void Menu::registerWithTouchDispatcher() {
    Director::getInstance().getTouchDispatcher().addTargetedDelegate(this, kHandlerPriority, true);
}

bool Menu::isShownOnScreen() const {
    // A node's own flag says nothing of its ancestors, so the whole chain is walked.
    for (const Node* n = this; n; n = n->getParent())
        if (!n->isVisible()) return false;
    return true;
}

MenuItem* Menu::itemAtWorldPoint(Vec2 worldPoint) const {
    const auto& children = getChildren();
    // Drawing order reversed: the item drawn on top gets the touch.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        auto* item = dynamic_cast<MenuItem*>(it->get());
        if (item && item->isVisible() && item->isEnabled() && item->containsWorldPoint(worldPoint))
            return item;
    }
    return nullptr;
}

MenuItem* Menu::itemForTouch(Touch* touch) const {
    return touch ? itemAtWorldPoint(touch->getLocation()) : nullptr;
}

bool Menu::onTouchBegan(Touch* touch) {
    // Refusing while tracking keeps a second finger from taking over the press.
    if (m_tracking || !m_enabled || !isRunning() || !isShownOnScreen()) return false;
    MenuItem* item = itemForTouch(touch);
    if (!item) return false;
    m_selected = item;
    m_tracking = true;
    item->selected();
    return true;
}

void Menu::onTouchMoved(Touch* touch) {
    if (!m_tracking) return;
    MenuItem* item = itemForTouch(touch);
    // Staying on the same item changes nothing. Off every item the selection is null but tracking
    // goes on, so the finger may slide back and still press.
    if (item == m_selected.get()) return;
    if (m_selected) m_selected->unselected();
    m_selected = item;
    if (item) item->selected();
}

void Menu::onTouchEnded(Touch*) {
    if (!m_tracking) return;
    // The state is cleared before the handler runs: if it takes the menu off the scene, onExit()
    // finds no press to undo, and the local reference keeps the item alive.
    m_tracking = false;
    RefPtr<MenuItem> item = std::move(m_selected);
    m_selected.reset();
    if (item) {
        // The handler may close the screen part holding this menu.
        RefPtr<Menu> keep(this);
        item->unselected();
        item->activate();
    }
}

void Menu::onTouchCancelled(Touch*) {
    if (!m_tracking) return;
    m_tracking = false;
    RefPtr<MenuItem> item = std::move(m_selected);
    m_selected.reset();
    if (item) item->unselected();
}

void Menu::onExit() {
    // Ends the press without activating. If tracking stayed on, onTouchBegan() would refuse every
    // touch after the menu came back.
    if (m_tracking) {
        if (m_selected) m_selected->unselected();
        m_selected.reset();
        m_tracking = false;
    }
    Layer::onExit();
}

} // namespace platform
