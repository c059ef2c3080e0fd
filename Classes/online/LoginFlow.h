#pragma once

#include "online/GameServerRequest.h"

#include "platform/core/MenuItemSprite.h"
#include "platform/core/Node.h"
#include "platform/services/Alerts.h"

#include <optional>
#include <string>

// What a screen with a login button does for the login flow: it shows the flow's alerts with
// itself as the receiver and sends the login request as its own.
class LoginFlowHost {
  public:
    virtual ~LoginFlowHost() = default;
    // Show the alert; its answer must come back through LoginFlow::answer.
    virtual void showLoginAlert(const platform::Alert& alert) = 0;
    // Send the login request with the texts just saved (the request reads the store again).
    virtual void submitLogin(const std::string& email, const std::string& password) = 0;
};

// The sign-in and sign-out steps shared by the main menu and the settings screen: the e-mail
// prompt, the password prompt a second later, the request, and the alert that tells the
// outcome. The flow belongs to its screen and lives exactly as long as it.
class LoginFlow {
  public:
    static constexpr const char* kLoginImage = "20131007_graphic/02_cover/login_cn.png";
    static constexpr const char* kLogoutImage = "20131007_graphic/02_cover/logout_cn.png";
    static constexpr float kPasswordDelay = 1.0f;
    static constexpr const char* kPasswordTimer = "showPasswordAlert";

    // `screen` runs the password prompt's timer; `host` is the same screen.
    LoginFlow(platform::Node* screen, LoginFlowHost* host);

    // Reads "loginCheck" into the logged-in flag and starts idle. Run at the screen's set-up.
    void reset();
    // The button whose image follows the logged-in flag (owned by the screen's menu).
    void setLoginButton(platform::MenuItemSprite* button) { m_button = button; }
    // The image the login button starts with.
    std::string buttonImage() const { return m_loggedIn ? kLogoutImage : kLoginImage; }

    // The login button: sign out when signed in, else open the e-mail prompt.
    void pressLoginButton();
    // Opens the e-mail prompt (step 1), pre-filled with the saved e-mail.
    void start();
    // Answers to any alert of the flow (prompts and messages alike).
    void answer(int index, const std::string& text);
    // The masked password prompt; runs once, a second after the e-mail was submitted.
    void showPasswordAlert();
    // The login reply as judged by the request rules: accepted, refused, failed (the player is
    // told the server cannot be reached) or ignored.
    void onReply(GameServerRequest::LoginOutcome outcome);
    void login();
    void logout();

    bool isLoggedIn() const { return m_loggedIn; }
    bool isUnderWay() const { return m_underWay; }
    int step() const { return m_step; }

    // The saved password digest. A password an earlier version stored in clear (anything but
    // 40 upper-case hexadecimal characters) is replaced by its digest the first time it is
    // read. Empty when none is saved.
    static std::string storedPasswordDigest();
    static bool isPasswordDigest(const std::string& text);
    // True when the saved language gives this flow's alerts in Chinese (exactly "1").
    static bool chinese();

  private:
    void setButtonImage(const char* file);
    void message(const char* titleZh, const char* messageZh, const char* titleEn,
                 const char* messageEn);

    platform::Node* m_screen;
    LoginFlowHost* m_host;
    platform::MenuItemSprite* m_button = nullptr;
    bool m_loggedIn = false;
    bool m_underWay = false;
    int m_step = 0;
};
