#include "platform/core/KeyDispatcher.h"

#include "platform/core/Ref.h"

#include <algorithm>

namespace platform {

void KeyDispatcher::addDelegate(KeyDelegate* delegate) {
    if (delegate && !isRegistered(delegate)) m_delegates.push_back(delegate);
}

void KeyDispatcher::removeDelegate(KeyDelegate* delegate) {
    auto it = std::find(m_delegates.begin(), m_delegates.end(), delegate);
    if (it != m_delegates.end()) m_delegates.erase(it);
}

void KeyDispatcher::removeAllDelegates() {
    m_delegates.clear();
}

bool KeyDispatcher::isRegistered(const KeyDelegate* delegate) const {
    return std::find(m_delegates.begin(), m_delegates.end(), delegate) != m_delegates.end();
}

size_t KeyDispatcher::delegateCount() const {
    return m_delegates.size();
}

void KeyDispatcher::dispatchBackClicked() {
    dispatch(true);
}

void KeyDispatcher::dispatchMenuClicked() {
    dispatch(false);
}

void KeyDispatcher::dispatch(bool back) {
    if (!m_dispatchEvents) return;
    // Delegates registered during this key wait for the next one; removed ones are skipped
    // (and may already be destroyed, so a snapshot entry is only used while still listed).
    const std::vector<KeyDelegate*> snapshot = m_delegates;
    for (KeyDelegate* d : snapshot) {
        if (!isRegistered(d)) continue;
        Ref* ref = dynamic_cast<Ref*>(d);
        RefPtr<Ref> hold = ref && ref->getReferenceCount() > 0 ? RefPtr<Ref>(ref) : RefPtr<Ref>();
        if (back)
            d->keyBackClicked();
        else
            d->keyMenuClicked();
    }
}

void KeyDispatcher::reset() {
    m_delegates.clear();
    m_dispatchEvents = true;
}

} // namespace platform
