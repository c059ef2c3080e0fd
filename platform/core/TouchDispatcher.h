#pragma once

#include "platform/core/Geometry.h"
#include "platform/core/Ref.h"
#include "platform/core/Touch.h"
#include "platform/core/TouchDelegate.h"

#include <functional>
#include <map>
#include <vector>

namespace platform {

// Offers each touch to the registered handlers, lower priority numbers first and equal
// priorities in registration order. A handler that claims a touch and swallows keeps it from
// the handlers after it. The dispatcher does not own handlers: whoever registers one removes
// it before it dies (layers and menus do so on exit and in their destructors).
class TouchDispatcher {
  public:
    // Registers (or re-registers with new settings) a handler.
    void addTargetedDelegate(TouchDelegate* delegate, int priority, bool swallowsTouches);
    // A removed handler gets no further call, even later in the dispatch under way.
    void removeDelegate(TouchDelegate* delegate);
    // "Remove every handler".
    void removeAllDelegates();
    bool isRegistered(const TouchDelegate* delegate) const;
    size_t delegateCount() const;

    // Input from the backend, in design units of the window.
    void touchBegan(int id, Vec2 location);
    void touchMoved(int id, Vec2 location);
    void touchEnded(int id, Vec2 location);
    void touchCancelled(int id, Vec2 location);

    // Sees every touch that is about to be dispatched (not those dropped while off), before any
    // handler does; it may move the location (a battle record keeps it on its grid). Null: none.
    enum class ObservedPhase { Began, Moved, Ended, Cancelled };
    using Observer = std::function<void(ObservedPhase, int id, Vec2& location)>;
    void setObserver(Observer observer) { m_observer = std::move(observer); }

    // While off (a scene transition), input is dropped; touches already down are cancelled.
    void setDispatchEvents(bool on);
    bool isDispatchEvents() const { return m_dispatchEvents; }

    // Forgets handlers and touches (the director's reset).
    void reset();

  private:
    enum class Phase { Moved, Ended, Cancelled };
    struct Handler {
        TouchDelegate* delegate = nullptr;
        Ref* ref = nullptr; // the delegate as a Ref, kept alive while it is being called
        int priority = 0;
        bool swallows = false;
        bool removed = false;
        std::vector<int> claimed;
    };
    void dispatchPhase(int id, Vec2 location, Phase phase);
    void applyPending();
    std::vector<Handler>::iterator findLive(const TouchDelegate* d);
    void insertSorted(Handler h);

    std::vector<Handler> m_handlers;
    std::vector<Handler> m_pendingAdds;
    std::map<int, RefPtr<Touch>> m_touches;
    int m_dispatching = 0;
    bool m_dispatchEvents = true;
    Observer m_observer;
};

} // namespace platform
