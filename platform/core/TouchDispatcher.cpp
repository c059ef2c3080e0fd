/*
 * Passes each finger's touch through the handler list in priority order. A began offers the touch
 * to handlers until one claims and swallows it; later phases go only to handlers whose claimed
 * list holds that finger's id, and ended or cancelled drops both the claim and the touch. Handlers
 * may add or remove handlers while being called, so during a dispatch removals are only marked and
 * additions wait in m_pendingAdds; applyPending() settles both once the outermost dispatch is
 * over.
 */
#include "platform/core/TouchDispatcher.h"

#include <algorithm>

namespace platform {

namespace {
// Keeps a handler alive while it is called, so a handler that removes its own node (a menu
// closing its overlay) returns into a live object. Objects nobody holds yet are left alone.
RefPtr<Ref> holdIfOwned(Ref* r) {
    // A count of zero means no RefPtr has taken the object; a temporary one here would destroy it
    // on release.
    return r && r->getReferenceCount() > 0 ? RefPtr<Ref>(r) : RefPtr<Ref>();
}
} // namespace

std::vector<TouchDispatcher::Handler>::iterator TouchDispatcher::findLive(const TouchDelegate* d) {
    return std::find_if(m_handlers.begin(), m_handlers.end(),
                        [d](const Handler& h) { return h.delegate == d && !h.removed; });
}

// Inserts before the first larger priority, so equals keep registration order: a new 0 in a list
// of 0, 0, 5 lands at index 2.
void TouchDispatcher::insertSorted(Handler h) {
    auto pos = std::find_if(m_handlers.begin(), m_handlers.end(),
                            [&](const Handler& o) { return o.priority > h.priority; });
    m_handlers.insert(pos, std::move(h));
}

void TouchDispatcher::addTargetedDelegate(TouchDelegate* delegate, int priority, bool swallows) {
    if (!delegate) return;
    Handler h;
    h.delegate = delegate;
    // Null for a delegate that is not a Ref; holdIfOwned() then holds nothing during its calls.
    h.ref = dynamic_cast<Ref*>(delegate);
    h.priority = priority;
    h.swallows = swallows;
    if (m_dispatching) {
        // The list is being walked: the new handler joins once this touch is delivered.
        std::erase_if(m_pendingAdds, [&](const Handler& p) { return p.delegate == delegate; });
        m_pendingAdds.push_back(std::move(h));
        return;
    }
    // Registering again replaces the entry, and with it the claimed list: fingers the handler had
    // claimed no longer reach it.
    auto it = findLive(delegate);
    if (it != m_handlers.end()) m_handlers.erase(it);
    insertSorted(std::move(h));
}

void TouchDispatcher::removeDelegate(TouchDelegate* delegate) {
    if (!delegate) return;
    std::erase_if(m_pendingAdds, [&](const Handler& p) { return p.delegate == delegate; });
    // Marked before erasing, because a dispatch under way walks by index and must not have entries
    // shift beneath it; applyPending() erases them later.
    for (auto& h : m_handlers)
        if (h.delegate == delegate) h.removed = true;
    if (!m_dispatching) std::erase_if(m_handlers, [](const Handler& h) { return h.removed; });
}

void TouchDispatcher::removeAllDelegates() {
    m_pendingAdds.clear();
    for (auto& h : m_handlers)
        h.removed = true;
    if (!m_dispatching) m_handlers.clear();
}

bool TouchDispatcher::isRegistered(const TouchDelegate* delegate) const {
    for (const auto& h : m_handlers)
        if (h.delegate == delegate && !h.removed) return true;
    for (const auto& h : m_pendingAdds)
        if (h.delegate == delegate) return true;
    return false;
}

size_t TouchDispatcher::delegateCount() const {
    size_t n = m_pendingAdds.size();
    for (const auto& h : m_handlers)
        if (!h.removed) ++n;
    return n;
}

void TouchDispatcher::applyPending() {
    // Non-zero here means a dispatch nested in a handler's call has finished while the outer loop
    // is still walking the list.
    if (m_dispatching) return;
    std::erase_if(m_handlers, [](const Handler& h) { return h.removed; });
    std::vector<Handler> adds;
    adds.swap(m_pendingAdds);
    for (auto& h : adds) {
        auto it = findLive(h.delegate);
        if (it != m_handlers.end()) m_handlers.erase(it);
        insertSorted(std::move(h));
    }
}

void TouchDispatcher::touchBegan(int id, Vec2 location) {
    if (!m_dispatchEvents) return;
    // The observer gets the local location by reference, so what it changes is what the handlers
    // see.
    if (m_observer) m_observer(ObservedPhase::Began, id, location);
    // A second "began" for a finger that is already down: the backend lost its "ended".
    // End the old touch as cancelled so the claimers do not wait for it forever.
    if (m_touches.count(id)) dispatchPhase(id, location, Phase::Cancelled);
    RefPtr<Touch> touch = makeRef<Touch>(id, location);
    m_touches[id] = touch;

    // A counter rather than a flag, since a handler can start another dispatch, for example by
    // calling setDispatchEvents(false).
    ++m_dispatching;
    // Indices: the vector is not resized while dispatching, but entries may be marked removed.
    for (size_t i = 0; i < m_handlers.size(); ++i) {
        if (m_handlers[i].removed) continue;
        RefPtr<Ref> hold = holdIfOwned(m_handlers[i].ref);
        TouchDelegate* d = m_handlers[i].delegate;
        const bool claimed = d->onTouchBegan(touch.get());
        Handler& h = m_handlers[i];
        // A handler that removed itself during the call claims nothing, even if it returned true,
        // and the touch goes on to the next handler.
        if (claimed && !h.removed) {
            h.claimed.push_back(id);
            if (h.swallows) break;
        }
    }
    --m_dispatching;
    applyPending();
}

void TouchDispatcher::touchMoved(int id, Vec2 location) {
    if (!m_dispatchEvents) return;
    if (m_observer) m_observer(ObservedPhase::Moved, id, location);
    dispatchPhase(id, location, Phase::Moved);
}

void TouchDispatcher::touchEnded(int id, Vec2 location) {
    if (!m_dispatchEvents) return;
    if (m_observer) m_observer(ObservedPhase::Ended, id, location);
    dispatchPhase(id, location, Phase::Ended);
}

void TouchDispatcher::touchCancelled(int id, Vec2 location) {
    if (!m_dispatchEvents) return;
    if (m_observer) m_observer(ObservedPhase::Cancelled, id, location);
    dispatchPhase(id, location, Phase::Cancelled);
}

void TouchDispatcher::dispatchPhase(int id, Vec2 location, Phase phase) {
    auto found = m_touches.find(id);
    if (found == m_touches.end()) return;
    RefPtr<Touch> touch = found->second;
    // A cancel at the same place skips moveTo(), which would set the previous location to the
    // current one and so zero the last delta.
    if (phase != Phase::Cancelled || touch->getLocation() != location) touch->moveTo(location);
    // Forgotten before the handlers run, so a nested cancel cannot find this finger again; the
    // local RefPtr keeps the touch alive for them.
    if (phase != Phase::Moved) m_touches.erase(found);

    ++m_dispatching;
    for (size_t i = 0; i < m_handlers.size(); ++i) {
        Handler& h = m_handlers[i];
        if (h.removed) continue;
        auto c = std::find(h.claimed.begin(), h.claimed.end(), id);
        if (c == h.claimed.end()) continue;
        if (phase != Phase::Moved) h.claimed.erase(c);
        const bool swallows = h.swallows;
        RefPtr<Ref> hold = holdIfOwned(h.ref);
        TouchDelegate* d = h.delegate;
        switch (phase) {
        case Phase::Moved:
            d->onTouchMoved(touch.get());
            break;
        case Phase::Ended:
            d->onTouchEnded(touch.get());
            break;
        case Phase::Cancelled:
            d->onTouchCancelled(touch.get());
            break;
        }
        if (swallows) break;
    }
    --m_dispatching;
    applyPending();
}

void TouchDispatcher::setDispatchEvents(bool on) {
    if (m_dispatchEvents == on) return;
    if (!on) {
        // Fingers that are down when input stops would otherwise leave their claimers
        // tracking a touch that never ends.
        std::vector<std::pair<int, Vec2>> down;
        // Copied first, because dispatchPhase() erases from m_touches.
        for (auto& [id, t] : m_touches)
            down.emplace_back(id, t->getLocation());
        for (auto& [id, loc] : down)
            dispatchPhase(id, loc, Phase::Cancelled);
    }
    m_dispatchEvents = on;
}

void TouchDispatcher::reset() {
    m_handlers.clear();
    m_pendingAdds.clear();
    m_touches.clear();
    m_dispatchEvents = true;
}

} // namespace platform
