#pragma once

namespace platform {

// Receives the phone's back and menu keys.
class KeyDelegate {
  public:
    virtual ~KeyDelegate() = default;
    virtual void keyBackClicked() {}
    virtual void keyMenuClicked() {}
};

} // namespace platform
