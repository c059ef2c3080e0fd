#pragma once

#include "platform/core/KeyDelegate.h"

#include <cstddef>

#include <functional>
#include <vector>

namespace platform {

// Delivers the phone's back and menu keys to every registered delegate, in registration
// order. While an alert is open the keys belong to it: back answers its last button. Delegates may
// register, unregister (themselves or others) or replace the scene from inside a key handler.
class KeyDispatcher {
  public:
    // Registering twice is harmless.
    void addDelegate(KeyDelegate* delegate);
    // A removed delegate gets no further call, even later in the dispatch under way.
    void removeDelegate(KeyDelegate* delegate);
    void removeAllDelegates();
    bool isRegistered(const KeyDelegate* delegate) const;
    size_t delegateCount() const;

    void dispatchBackClicked();
    void dispatchMenuClicked();

    // Sees every key that reaches the delegates (not one an open alert takes). Null: none.
    using Observer = std::function<void(bool back)>;
    void setObserver(Observer observer) { m_observer = std::move(observer); }

    // While off (a scene transition), keys are dropped.
    void setDispatchEvents(bool on) { m_dispatchEvents = on; }
    bool isDispatchEvents() const { return m_dispatchEvents; }

    void reset();

  private:
    void dispatch(bool back);
    std::vector<KeyDelegate*> m_delegates;
    bool m_dispatchEvents = true;
    Observer m_observer;
};

} // namespace platform
