#include "platform/services/Alerts.h"

#include "platform/core/Director.h"
#include "platform/core/Node.h"
#include "platform/core/Scene.h"
#include "platform/services/HttpClient.h"
#include "platform/services/Log.h"

namespace platform {

Alerts& Alerts::getInstance() {
    static Alerts instance;
    return instance;
}

namespace {

const void* ownerScene(const Ref* keepAlive) {
    if (const auto* node = dynamic_cast<const Node*>(keepAlive)) {
        const Node* top = node;
        while (top->getParent())
            top = top->getParent();
        if (dynamic_cast<const Scene*>(top)) return top;
    }
    Director& director = Director::getInstance();
    if (Scene* next = director.getPendingScene()) return next;
    return director.getRunningScene();
}

} // namespace

int Alerts::show(Alert alert, RefPtr<Ref> keepAlive, Handler onAnswer) {
    const int id = m_nextId++;
    const void* owner = ownerScene(keepAlive.get());
    // A screen on its way out (sliding away under the next one) asks nothing any more: the
    // question would come up over the next screen.
    if (owner && owner == Director::getInstance().getOutgoingScene()) {
        logLine("alert dropped: its screen is being replaced");
        return id;
    }
    OpenAlert open{id, std::move(alert), std::move(keepAlive), std::move(onAnswer), owner};
    if (m_open.empty())
        m_open.push_back(std::move(open));
    else
        m_waiting.push_back(std::move(open));
    return id;
}

void Alerts::showNextWaiting() {
    if (!m_open.empty() || m_waiting.empty()) return;
    m_open.push_back(std::move(m_waiting.front()));
    m_waiting.erase(m_waiting.begin());
}

void Alerts::closeAlertsOf(const void* scene) {
    if (!scene) return;
    std::vector<OpenAlert> closed;
    for (std::vector<OpenAlert>* list : {&m_open, &m_waiting}) {
        for (auto it = list->begin(); it != list->end();) {
            if (it->owner == scene) {
                closed.push_back(std::move(*it));
                it = list->erase(it);
            } else {
                ++it;
            }
        }
    }
    showNextWaiting();
    // `closed` goes here, after the list is consistent: letting go of a keepAlive may
    // destroy a screen.
}

bool Alerts::isOpen(int id) const {
    for (const std::vector<OpenAlert>* list : {&m_open, &m_waiting})
        for (const OpenAlert& a : *list)
            if (a.id == id) return true;
    return false;
}

int Alerts::messageBox(const std::string& title, const std::string& message) {
    Alert alert;
    alert.title = title;
    alert.message = message;
    alert.buttons = {"OK"};
    return show(std::move(alert));
}

bool Alerts::isBusyShown() const {
    return m_busy || HttpClient::getInstance().wantsBusyIndicator();
}

bool Alerts::answer(int index, const std::string& text) {
    if (m_open.empty()) {
        logWarning("alert answer ignored: no alert is open");
        return false;
    }
    const size_t buttons = m_open.back().alert.buttons.size();
    if (index < 0 || (buttons > 0 && static_cast<size_t>(index) >= buttons) ||
        (buttons == 0 && index != 0)) {
        logWarning("alert answer ignored: no button " + std::to_string(index));
        return false;
    }
    // Taken off the list before the handler runs, which may well open the next alert.
    OpenAlert top = std::move(m_open.back());
    m_open.pop_back();
    if (top.onAnswer)
        top.onAnswer(index, top.alert.field == AlertField::None ? std::string() : text);
    // What the handler showed comes first (the next step of its flow); then the queue.
    showNextWaiting();
    return true; // keepAlive is released here, after the handler
}

} // namespace platform
