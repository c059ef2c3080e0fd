/*
 * Places children on a grid as they are added and turns one finger's touch into a single
 * selection. onTouchBegan records the item and starts tracking, without which the later touch
 * handlers return at once. Moves hand the selection from item to item, release activates the
 * recorded one, and a cancelled touch clears it.
 */
#include "menus/ListMenu.h"

#include "platform/core/Director.h"
#include "platform/core/Touch.h"

using namespace platform;

RefPtr<ListMenu> ListMenu::create() {
    return makeRef<ListMenu>();
}

RefPtr<ListMenu> ListMenu::create(std::initializer_list<MenuItem*> items) {
    RefPtr<ListMenu> menu = create();
    for (MenuItem* item : items)
        if (item) menu->addChild(item);
    return menu;
}

void ListMenu::addChild(Node* child) {
    Menu::addChild(child);
    placeOnGrid(child);
}

void ListMenu::addChild(Node* child, int z) {
    Menu::addChild(child, z);
    placeOnGrid(child);
}

void ListMenu::addChild(Node* child, int z, int tag) {
    Menu::addChild(child, z, tag);
    placeOnGrid(child);
}

void ListMenu::placeOnGrid(Node* child) {
    if (!m_autoAdjust || !child) return;
    // n counts the children after this addition.
    const int index = static_cast<int>(getChildrenCount()) - 1;
    // The step comes from this child's own size, so the grid is even only for items of equal size.
    // With 4 columns, spacing 3 and items of 50 by 40, the sixth child (index 5) lands at (53,
    // -43).
    const Size size = child->getContentSize();
    const float x = (m_spacing + size.width) * static_cast<float>(index % m_columns);
    const float y = -(m_spacing + size.height) * static_cast<float>(index / m_columns);
    child->setPosition(x, y);
}

void ListMenu::setSelected(Ref* object) {
    for (const RefPtr<Node>& child : getChildren()) {
        auto* item = dynamic_cast<MenuItem*>(child.get());
        if (!item) continue;
        if (item == object) {
            if (!item->isSelected()) item->selected();
        } else {
            // An object that is no child of this menu, null included, leaves every item
            // deselected.
            item->unselected();
        }
    }
}

MenuItem* ListMenu::itemForTouchOver(Touch* touch) const {
    if (!touch) return nullptr;
    for (const RefPtr<Node>& child : getChildren()) {
        auto* item = dynamic_cast<MenuItem*>(child.get());
        if (item && item->isVisible() && item->containsWorldPoint(touch->getLocation()))
            return item;
    }
    return nullptr;
}

void ListMenu::registerWithTouchDispatcher() {
    Director::getInstance().getTouchDispatcher().addTargetedDelegate(this, kHandlerPriority, false);
}

bool ListMenu::onTouchBegan(Touch* touch) {
    if (isTracking() || !isEnabled() || !isRunning() || !isShownOnScreen()) return false;
    MenuItem* item = itemForTouch(touch);
    setSelectedItem(item);
    setTracking(true);
    if (item)
        item->selected();
    else
        m_overItem = itemForTouchOver(touch);
    // The touch is claimed even between items, so that a finger can slide onto one and select it
    // in onTouchMoved.
    return true;
}

void ListMenu::onTouchMoved(Touch* touch) {
    if (!isTracking()) return;
    MenuItem* item = itemForTouch(touch);
    // With no item under the finger the selection stays, so lifting it outside the items still
    // activates the last one touched.
    if (item && item != getSelectedItem() && !m_lockTouchOver) {
        if (MenuItem* current = getSelectedItem()) current->unselected();
        item->selected();
        setSelectedItem(item);
    }
    m_overItem = itemForTouchOver(touch);
}

void ListMenu::onTouchEnded(Touch*) {
    if (!isTracking()) return;
    setTracking(false);
    RefPtr<MenuItem> current(getSelectedItem());
    if (!current) return;
    // The action may take the menu off the screen.
    RefPtr<ListMenu> keep(this);
    for (const RefPtr<Node>& child : getChildren()) {
        auto* item = dynamic_cast<MenuItem*>(child.get());
        if (item && item != current.get() && item->isVisible() && item->isEnabled())
            item->unselected();
    }
    current->activate();
    // Recorded after the action, so during the callback getLastActivated() still returns the
    // previous item.
    m_lastActivated = current;
}

void ListMenu::onTouchCancelled(Touch*) {
    if (!isTracking()) return;
    setTracking(false);
    if (MenuItem* current = getSelectedItem()) current->unselected();
    setSelectedItem(nullptr);
}
