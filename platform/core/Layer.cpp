/*
 * Ties a node's touch and key registration to its time in the running scene. The two flags record
 * what is wanted: onEnter() and onExit() act on them, and a setter called while the layer runs
 * applies the change at once.
 */
#include "platform/core/Layer.h"

#include "platform/core/Director.h"

namespace platform {

RefPtr<Layer> Layer::create() {
    return makeRef<Layer>();
}

Layer::Layer() {
    ignoreAnchorPointForPosition(true);
    setAnchorPoint({0, 0});
    // The window size is read here, so the Director must know it before a layer is made.
    setContentSize(Director::getInstance().getWinSize());
}

Layer::~Layer() {
    // The dispatchers do not own their handlers; a layer destroyed without leaving the scene
    // (a reset, say) must not stay behind in them.
    Director& director = Director::getInstance();
    director.getTouchDispatcher().removeDelegate(this);
    director.getKeyDispatcher().removeDelegate(this);
}

void Layer::setTouchEnabled(bool enabled) {
    if (m_touchEnabled == enabled) return;
    m_touchEnabled = enabled;
    // Outside the running scene only the flag changes; registering now would bring touches to a
    // layer that is not shown.
    if (!isRunning()) return;
    // Goes through the virtual method, so a subclass's own priority and swallowing hold here as in
    // onEnter().
    if (enabled)
        registerWithTouchDispatcher();
    else
        Director::getInstance().getTouchDispatcher().removeDelegate(this);
}

void Layer::setKeypadEnabled(bool enabled) {
    if (m_keypadEnabled == enabled) return;
    m_keypadEnabled = enabled;
    if (!isRunning()) return;
    KeyDispatcher& keys = Director::getInstance().getKeyDispatcher();
    if (enabled)
        keys.addDelegate(this);
    else
        keys.removeDelegate(this);
}

void Layer::registerWithTouchDispatcher() {
    Director::getInstance().getTouchDispatcher().addTargetedDelegate(this, 0, false);
}

bool Layer::onTouchBegan(Touch*) {
    return false;
}

void Layer::onEnter() {
    if (m_touchEnabled) registerWithTouchDispatcher();
    if (m_keypadEnabled) Director::getInstance().getKeyDispatcher().addDelegate(this);
    Node::onEnter();
}

void Layer::onExit() {
    Director& director = Director::getInstance();
    if (m_touchEnabled) director.getTouchDispatcher().removeDelegate(this);
    if (m_keypadEnabled) director.getKeyDispatcher().removeDelegate(this);
    Node::onExit();
}

} // namespace platform
