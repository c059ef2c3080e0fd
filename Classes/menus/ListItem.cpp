/*
 * Gives a menu item an optional effect node: setSelectedEffect hangs it hidden on the item and
 * stores its scale, selected() shows it and lets it settle back to that scale, unselected() hides
 * it again.
 */
#include "menus/ListItem.h"

#include "platform/actions/ScaleTo.h"

using namespace platform;

RefPtr<ListItem> ListItem::create(Node* normal, Node* selected, Node* disabled, Callback callback) {
    RefPtr<ListItem> item = makeRef<ListItem>();
    if (normal) item->setNormalImage(normal);
    if (selected) item->setSelectedImage(selected);
    if (disabled) item->setDisabledImage(disabled);
    item->setCallback(std::move(callback));
    return item;
}

void ListItem::selected() {
    if (isSelected()) return;
    MenuItemSprite::selected();
    if (!m_effect) return;
    m_effect->setVisible(true);
    m_effect->stopAllActions();
    m_effect->setScale(1.1f * m_effectScale);
    // The pop starts a tenth too large and shrinks in 0.2 seconds: a stored scale of 0.5 runs from
    // 0.55 to 0.5. Stopping older actions first keeps two scalings from competing.
    m_effect->runAction(ScaleTo::create(0.2, m_effectScale));
}

void ListItem::unselected() {
    MenuItemSprite::unselected();
    if (m_effect) m_effect->setVisible(false);
}

void ListItem::setSelectedEffect(Node* effect) {
    if (m_effect) m_effect->removeFromParent();
    m_effect = effect;
    if (!effect) return;
    Size size = getContentSize();
    effect->setPosition(size.width / 2, size.height / 2);
    addChild(effect);
    effect->setVisible(false);
    m_effectScale = effect->getScale();
}

void ListItem::onDragStart() {
    if (Node* icon = getDragIcon()) icon->setVisible(false);
}

void ListItem::onDragEnd() {
    if (Node* icon = getDragIcon()) icon->setVisible(true);
}
