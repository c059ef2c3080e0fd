#pragma once

#include "platform/core/MenuItem.h"

namespace platform {

// A menu item drawn with images: the normal one, the selected one while the finger is on it,
// and the disabled one (or the normal one when there is none) while disabled. The images are
// child nodes placed by their lower-left corner where the caller put them.
class MenuItemSprite : public MenuItem {
  public:
    static RefPtr<MenuItemSprite> create(Node* normal, Node* selected, Node* disabled = nullptr,
                                         Callback callback = {});
    template <class T>
    static RefPtr<MenuItemSprite> create(Node* normal, Node* selected, T* target,
                                         void (T::*handler)(Ref*)) {
        auto item = create(normal, selected, nullptr);
        if (item) item->setTarget(target, handler);
        return item;
    }
    template <class T>
    static RefPtr<MenuItemSprite> create(Node* normal, Node* selected, Node* disabled, T* target,
                                         void (T::*handler)(Ref*)) {
        auto item = create(normal, selected, disabled);
        if (item) item->setTarget(target, handler);
        return item;
    }
    MenuItemSprite();

    // Replacing an image keeps the other two; the item takes the normal image's size.
    void setNormalImage(Node* image);
    void setSelectedImage(Node* image);
    void setDisabledImage(Node* image);
    Node* getNormalImage() const { return m_normal.get(); }
    Node* getSelectedImage() const { return m_selectedImage.get(); }
    Node* getDisabledImage() const { return m_disabled.get(); }
    // The image shown now.
    Node* getShownImage() const;

    void selected() override;
    void unselected() override;
    void setEnabled(bool enabled) override;

  private:
    void replaceImage(RefPtr<Node>& slot, Node* image);
    void updateImagesVisibility();

    RefPtr<Node> m_normal, m_selectedImage, m_disabled;
};

} // namespace platform
