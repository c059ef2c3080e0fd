#include "online/LoginFlow.h"

#include "menus/ImageButton.h"
#include "online/Digest.h"
#include "startup/SaveKeys.h"

#include "platform/services/Log.h"
#include "platform/services/SaveStore.h"

using namespace platform;

namespace {

SaveStore& store() {
    return SaveStore::getInstance();
}

} // namespace

LoginFlow::LoginFlow(Node* screen, LoginFlowHost* host) : m_screen(screen), m_host(host) {}

void LoginFlow::reset() {
    m_loggedIn = store().getBoolForKey(SaveKeys::LoginCheck);
    m_underWay = false;
    m_step = 0;
}

bool LoginFlow::chinese() {
    return store().getStringForKey(SaveKeys::Language) == "1";
}

bool LoginFlow::isPasswordDigest(const std::string& text) {
    if (text.size() != 40) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

std::string LoginFlow::storedPasswordDigest() {
    std::string saved = store().getStringForKey(SaveKeys::Password);
    if (saved.empty() || isPasswordDigest(saved)) return saved;
    // An earlier version kept the password itself; from now on only its digest is kept.
    std::string digest = Digest::sha1Hex(saved);
    store().setStringForKey(SaveKeys::Password, digest);
    (void)store().flush(); // a failed flush is logged and retried at the next one
    logInfo("stored password replaced by its digest");
    return digest;
}

void LoginFlow::pressLoginButton() {
    if (m_loggedIn)
        logout();
    else
        start();
}

void LoginFlow::start() {
    // A password prompt still waiting from an earlier, unfinished start must not open on top.
    if (m_screen) m_screen->unschedule(kPasswordTimer);
    m_step = 1;
    m_underWay = true;
    Alert prompt;
    if (chinese()) {
        prompt.title = "登入";
        prompt.message = "輸入您的登入電郵";
        prompt.buttons = {"提交", "取消"};
    } else {
        prompt.title = "Login";
        prompt.message = "Enter your email";
        prompt.buttons = {"Submit", "Cancel"};
    }
    prompt.field = AlertField::Plain;
    prompt.fieldText = store().getStringForKey(SaveKeys::Login);
    m_host->showLoginAlert(prompt);
}

void LoginFlow::showPasswordAlert() {
    Alert prompt;
    if (chinese()) {
        prompt.title = "登入";
        prompt.message = "輸入您的登入密碼";
        prompt.buttons = {"提交", "取消"};
    } else {
        prompt.title = "Login";
        prompt.message = "Enter your password";
        prompt.buttons = {"Submit", "Cancel"};
    }
    prompt.field = AlertField::Masked;
    m_host->showLoginAlert(prompt);
}

void LoginFlow::answer(int index, const std::string& text) {
    log("alert button %d", index);
    if (!m_underWay) return;
    if (index != 0) {
        // Cancel ends the flow, so no later alert's answer can be taken for this prompt's.
        m_underWay = false;
        m_step = 0;
        return;
    }
    if (m_step == 1) {
        store().setStringForKey(SaveKeys::Login, text);
        (void)store().flush(); // a failed flush is logged and retried at the next one
        m_step = 2;
        if (m_screen)
            m_screen->scheduleOnce(
                kPasswordTimer, [this](float) { showPasswordAlert(); }, kPasswordDelay);
    } else if (m_step == 2) {
        store().setStringForKey(SaveKeys::Password, Digest::sha1Hex(text));
        (void)store().flush(); // a failed flush is logged and retried at the next one
        m_underWay = false;
        std::string email = store().getStringForKey(SaveKeys::Login);
        std::string password = storedPasswordDigest();
        m_host->submitLogin(email, password);
    }
}

void LoginFlow::onReply(GameServerRequest::LoginOutcome outcome) {
    using Outcome = GameServerRequest::LoginOutcome;
    switch (outcome) {
    case Outcome::Ignored:
        return;
    case Outcome::Accepted:
        login();
        return;
    case Outcome::Refused:
        message("登入失敗", "登入電郵或密碼不正確", "Login failed", "Incorrect email/password");
        return;
    case Outcome::Failed:
        // Saying nothing would leave the player waiting for an answer that is not coming.
        message("登入失敗", GameServerRequest::kUnreachableZh, "Login failed",
                GameServerRequest::kUnreachableEn);
        return;
    }
}

void LoginFlow::login() {
    m_loggedIn = true;
    store().setBoolForKey(SaveKeys::LoginCheck, true);
    (void)store().flush(); // a failed flush is logged and retried at the next one
    setButtonImage(kLogoutImage);
    message("登入", "您已經成功登入", "Login", "You have successfully logged in");
}

void LoginFlow::logout() {
    m_loggedIn = false;
    store().setBoolForKey(SaveKeys::LoginCheck, false);
    (void)store().flush(); // a failed flush is logged and retried at the next one
    setButtonImage(kLoginImage);
    message("登出", "您已經成功登出", "Logout", "You have successfully logged out");
}

void LoginFlow::setButtonImage(const char* file) {
    if (!m_button) return;
    if (RefPtr<Sprite> image = ImageButton::makeImage(file)) m_button->setNormalImage(image.get());
}

void LoginFlow::message(const char* titleZh, const char* messageZh, const char* titleEn,
                        const char* messageEn) {
    Alert note;
    if (chinese()) {
        note.title = titleZh;
        note.message = messageZh;
        note.buttons = {"確定"};
    } else {
        note.title = titleEn;
        note.message = messageEn;
        note.buttons = {"OK"};
    }
    m_host->showLoginAlert(note);
}
