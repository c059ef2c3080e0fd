#pragma once

#include "platform/core/Menu.h"

#include <initializer_list>

// A menu that lays its items out in a grid, rows growing downwards from the first item, and
// behaves like a set of radio buttons: the item under the finger follows it while it moves,
// and the item under the finger at release stays selected while every other is deselected.
class ListMenu : public platform::Menu {
  public:
    static constexpr int kDefaultColumns = 4;
    static constexpr int kDefaultSpacing = 3;
    static constexpr int kHandlerPriority = 2;

    static platform::RefPtr<ListMenu> create();
    static platform::RefPtr<ListMenu> create(std::initializer_list<platform::MenuItem*> items);
    const char* className() const override { return "ListMenu"; }

    // Adds, then (with auto adjust on) places the child on the grid.
    void addChild(platform::Node* child) override;
    void addChild(platform::Node* child, int z) override;
    void addChild(platform::Node* child, int z, int tag) override;
    using Node::addChild;

    void setAutoAdjust(bool on) { m_autoAdjust = on; }
    void setColumns(int columns) { m_columns = columns > 0 ? columns : 1; }
    void setSpacing(int spacing) { m_spacing = spacing; }
    // While locked, moving the finger does not move the selection.
    void lockTouchOver(bool lock) { m_lockTouchOver = lock; }

    // The item being pressed or the last one released on.
    platform::MenuItem* getSelected() const { return getSelectedItem(); }
    // What the finger was last over (enabled or not), recorded on touches that start between
    // items and on every move.
    platform::MenuItem* getOverItem() const { return m_overItem.get(); }
    platform::MenuItem* getLastActivated() const { return m_lastActivated.get(); }
    // Selects exactly that child (when it is one) and deselects every other.
    void setSelected(platform::Ref* object);
    // The first visible child under the touch, enabled or not; null if none.
    platform::MenuItem* itemForTouchOver(platform::Touch* touch) const;

    void registerWithTouchDispatcher() override;
    bool onTouchBegan(platform::Touch* touch) override;
    void onTouchMoved(platform::Touch* touch) override;
    void onTouchEnded(platform::Touch* touch) override;
    void onTouchCancelled(platform::Touch* touch) override;

  private:
    void placeOnGrid(platform::Node* child);

    int m_columns = kDefaultColumns;
    int m_spacing = kDefaultSpacing;
    platform::RefPtr<platform::MenuItem> m_lastActivated;
    platform::RefPtr<platform::MenuItem> m_overItem;
    bool m_autoAdjust = true;
    bool m_lockTouchOver = false;
};
