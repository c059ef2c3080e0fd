#pragma once

#include "platform/core/MenuItemSprite.h"

// An image item of a ListMenu. It can carry a user object and an effect node that pops in
// while the item is selected.
class ListItem : public platform::MenuItemSprite {
  public:
    static platform::RefPtr<ListItem> create(platform::Node* normal, platform::Node* selected,
                                             platform::Node* disabled = nullptr,
                                             Callback callback = {});
    const char* className() const override { return "ListItem"; }

    // Selecting an item that already is selected does nothing (the effect does not pop again).
    void selected() override;
    void unselected() override;

    // The node shown, centred on the item, while it is selected; its current scale is the one
    // it settles back to after each pop.
    void setSelectedEffect(platform::Node* effect);
    platform::Node* getSelectedEffect() const { return m_effect.get(); }

    // The user object is not owned.
    virtual platform::Ref* getData() const { return m_data; }
    virtual void setData(platform::Ref* object) { m_data = object; }
    // The icon hidden while the item is dragged; null unless one is set.
    virtual platform::Node* getDragIcon() const { return m_dragIcon.get(); }
    void setDragIcon(platform::Node* icon) { m_dragIcon = icon; }
    void onDragStart();
    void onDragEnd();

  private:
    platform::RefPtr<platform::Node> m_effect;
    float m_effectScale = 1.0f;
    platform::RefPtr<platform::Node> m_dragIcon;
    platform::Ref* m_data = nullptr;
};
