#pragma once

#include "platform/core/KeyDelegate.h"
#include "platform/core/Node.h"
#include "platform/core/TouchDelegate.h"

namespace platform {

// A full-window node that can take touches and the phone's keys while it is in the running
// scene. Placed by its lower-left corner.
class Layer : public Node, public TouchDelegate, public KeyDelegate {
  public:
    static RefPtr<Layer> create();
    Layer();
    const char* className() const override { return "Layer"; }

    // With touches on, the layer registers through registerWithTouchDispatcher() when it
    // enters the running scene (or at once, when it already is there) and unregisters when
    // it leaves.
    virtual void setTouchEnabled(bool enabled);
    bool isTouchEnabled() const { return m_touchEnabled; }
    // With keys on, the layer receives the back and menu keys while it is running.
    virtual void setKeypadEnabled(bool enabled);
    bool isKeypadEnabled() const { return m_keypadEnabled; }

    // Chooses how the layer is registered; the default is priority 0, not swallowing.
    // Subclasses override it to take touches earlier or to keep them.
    virtual void registerWithTouchDispatcher();
    // Touch handlers: the default claims nothing.
    bool onTouchBegan(Touch* touch) override;

    void onEnter() override;
    void onExit() override;

  protected:
    ~Layer() override;

  private:
    bool m_touchEnabled = false;
    bool m_keypadEnabled = false;
};

} // namespace platform
