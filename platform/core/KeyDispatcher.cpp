#include "platform/core/KeyDispatcher.h"

#include "platform/core/Ref.h"
#include "platform/services/Alerts.h"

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
    // An open alert is modal, as the phone's dialogs are: the back key dismisses it with its
    // last button (the cancel of a question) and never reaches the screen under it, which
    // would otherwise stack a quit question on every press; the menu key does nothing.
    Alerts& alerts = Alerts::getInstance();
    if (!alerts.openAlerts().empty()) {
        if (back) {
            const size_t buttons = alerts.openAlerts().back().alert.buttons.size();
            (void)alerts.answer(buttons == 0 ? 0 : static_cast<int>(buttons) - 1);
        }
        return;
    }
    // Delegates registered during this key wait for the next one; removed ones are skipped
    // (and may already be destroyed, so a snapshot entry is only used while still listed).
    if (m_observer) m_observer(back);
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
