#pragma once

#include "platform/core/Ref.h"

#include <functional>
#include <string>
#include <vector>

namespace platform {

enum class AlertField { None, Plain, Masked };

struct Alert {
    std::string title;
    std::string message;
    std::vector<std::string> buttons;
    AlertField field = AlertField::None;
    std::string fieldText; // initial text of the field
};

// The phone's native dialogs: modal alerts answered with (button index, field text), and a
// busy indicator. The SDL backend draws openAlerts(); the headless backend dumps them and
// answers them from the script. Masked field text is never logged.
class Alerts {
  public:
    using Handler = std::function<void(int index, const std::string& text)>;
    struct OpenAlert {
        int id;
        Alert alert;
        RefPtr<Ref> keepAlive;
        Handler onAnswer;
        // The scene of the screen that opened it; the alert closes when that scene is replaced.
        const void* owner = nullptr;
    };

    static Alerts& getInstance();

    // Shows an alert, or, while another one is on screen, queues it to be shown when that one
    // has gone (as the phone's dialogs do: one at a time, in order). keepAlive (may be null) is
    // held until the alert has been answered or closed, onAnswer (may be empty) runs with the
    // answer. Returns its id. The alert belongs to the scene of keepAlive when that is a node
    // on a scene, else to the scene that is about to run (a replacement queued) or running;
    // one of a scene that is sliding out is not shown at all.
    int show(Alert alert, RefPtr<Ref> keepAlive = nullptr, Handler onAnswer = nullptr);
    // An alert with the one button "OK" and no handler.
    int messageBox(const std::string& title, const std::string& message);
    // The alert on screen (none or one).
    const std::vector<OpenAlert>& openAlerts() const { return m_open; }
    // Alerts waiting for the one on screen to go, next first.
    const std::vector<OpenAlert>& waitingAlerts() const { return m_waiting; }
    // Answers the alert on screen: it is closed first, then its handler runs (and may show new
    // alerts), then the next waiting alert comes up if none is on screen. False, with nothing
    // changed, when no alert is open or the index names no button (an alert without buttons
    // accepts 0).
    bool answer(int index, const std::string& text = std::string());
    // Closes every alert, shown or waiting, without calling handlers (tests).
    void clear() {
        m_open.clear();
        m_waiting.clear();
    }
    // Closes, without calling handlers, the alerts that the screens of this scene opened: an
    // alert never outlives its screen (a quit question left over the next screen would still
    // end the program). The director calls it when it replaces a scene.
    void closeAlertsOf(const void* scene);
    // Shown or waiting.
    bool isOpen(int id) const;

    // The busy indicator: on while shown by hand, or while a request that shows it is under
    // way for a screen that is still open (HttpRequest::setShowsBusy).
    void showBusy() { m_busy = true; }
    void hideBusy() { m_busy = false; }
    bool isBusyShown() const;

  private:
    void showNextWaiting();

    std::vector<OpenAlert> m_open;
    std::vector<OpenAlert> m_waiting;
    int m_nextId = 1;
    bool m_busy = false;
};

} // namespace platform
