/*
 * Shows one of up to three child images to match the item's state. State changes and newly set
 * images lead to updateImagesVisibility(), which shows the image getShownImage() picks and hides
 * the others.
 */
#include "platform/core/MenuItemSprite.h"

namespace platform {

RefPtr<MenuItemSprite> MenuItemSprite::create(Node* normal, Node* selected, Node* disabled,
                                              Callback callback) {
    if (!normal) return nullptr;
    auto item = makeRef<MenuItemSprite>();
    item->setNormalImage(normal);
    item->setSelectedImage(selected);
    item->setDisabledImage(disabled);
    item->setCallback(std::move(callback));
    return item;
}

MenuItemSprite::MenuItemSprite() = default;

void MenuItemSprite::replaceImage(RefPtr<Node>& slot, Node* image) {
    // Setting the same image again must stop here, or it would be removed and set up anew.
    if (slot.get() == image) return;
    if (slot) removeChild(slot.get(), true);
    // The slot takes its reference before the image leaves its old parent, which may have held the
    // only other one.
    slot = image;
    if (image) {
        if (image->getParent()) image->removeFromParent(false);
        image->setAnchorPoint({0, 0});
        addChild(image);
    }
    updateImagesVisibility();
}

void MenuItemSprite::setNormalImage(Node* image) {
    replaceImage(m_normal, image);
    if (image) setContentSize(image->getContentSize());
}

void MenuItemSprite::setSelectedImage(Node* image) {
    replaceImage(m_selectedImage, image);
}

void MenuItemSprite::setDisabledImage(Node* image) {
    replaceImage(m_disabled, image);
}

Node* MenuItemSprite::getShownImage() const {
    // Disabled wins over selected, so an item disabled under the finger changes its look at once.
    if (!isEnabled()) return m_disabled ? m_disabled.get() : m_normal.get();
    if (isSelected() && m_selectedImage) return m_selectedImage.get();
    return m_normal.get();
}

void MenuItemSprite::updateImagesVisibility() {
    Node* shown = getShownImage();
    for (Node* image : {m_normal.get(), m_selectedImage.get(), m_disabled.get()})
        if (image) image->setVisible(image == shown);
}

void MenuItemSprite::selected() {
    // The base call comes first, because the choice of image reads the flag it sets.
    MenuItem::selected();
    updateImagesVisibility();
}

void MenuItemSprite::unselected() {
    MenuItem::unselected();
    updateImagesVisibility();
}

void MenuItemSprite::setEnabled(bool enabled) {
    MenuItem::setEnabled(enabled);
    updateImagesVisibility();
}

} // namespace platform
