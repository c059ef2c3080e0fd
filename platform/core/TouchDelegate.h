#pragma once

namespace platform {

class Touch;

// A single-touch handler. Only a touch claimed by returning true from onTouchBegan reaches
// the handler's moved / ended / cancelled calls.
class TouchDelegate {
  public:
    virtual ~TouchDelegate() = default;
    virtual bool onTouchBegan(Touch* touch) = 0;
    virtual void onTouchMoved(Touch*) {}
    virtual void onTouchEnded(Touch*) {}
    virtual void onTouchCancelled(Touch*) {}
};

} // namespace platform
