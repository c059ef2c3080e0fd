#pragma once

#include "menus/SceneBase.h"
#include "online/LoginFlow.h"

#include "platform/core/MenuItemSprite.h"
#include "platform/core/Sprite.h"

#include <string>

namespace platform {
class HttpClient;
class HttpResponse;
} // namespace platform

// The settings screen: sound, music and language rows of two options each, the disclaimer,
// and the login button. Every choice is saved and takes effect at once; a new language
// rebuilds the screen so its images follow it.
class SettingScene : public SceneBase, private LoginFlowHost {
  public:
    static constexpr const char* kSheet = "setting.plist";
    static constexpr int kSoundMarkerTag = 99;
    // The music and language rows share this tag: each marker lives on its own button.
    static constexpr int kRowMarkerTag = 98;

    // A new settings screen, or null when its set-up fails (an image is missing).
    static platform::RefPtr<SettingScene> create();
    const char* className() const override { return "SettingScene"; }

    // The click handler of all nine buttons; also run once with a null sender at set-up.
    void onBtnClick(platform::Ref* sender) override;
    // Answers to the login flow's alerts.
    void alertAnswered(int index, const std::string& text);
    // Runs first in every click.
    virtual void onQuit() {}

    // The login flow's steps (shared with the main menu).
    void showPasswordAlert() { m_login.showPasswordAlert(); }
    void submitLogin(const std::string& email, const std::string& password) override;
    void onHttpRequestCompleted(platform::HttpClient* sender, platform::HttpResponse* response);
    void login() { m_login.login(); }
    void logout() { m_login.logout(); }
    const LoginFlow& loginFlow() const { return m_login; }

    // The buttons, for the screen's users and tests.
    platform::MenuItemSprite* loginButton() const { return m_loginButton; }
    platform::MenuItemSprite* backButton() const { return m_backButton; }
    platform::MenuItemSprite* termsButton() const { return m_termsButton; }
    platform::MenuItemSprite* soundOnButton() const { return m_soundOn; }
    platform::MenuItemSprite* soundOffButton() const { return m_soundOff; }
    platform::MenuItemSprite* musicOnButton() const { return m_musicOn; }
    platform::MenuItemSprite* musicOffButton() const { return m_musicOff; }
    platform::MenuItemSprite* chineseButton() const { return m_chinese; }
    platform::MenuItemSprite* englishButton() const { return m_english; }

    // The disclaimer in the saved language ("2" English, anything else Chinese).
    static std::string disclaimerText(bool english);

  protected:
    SettingScene();
    ~SettingScene() override = default;

  private:
    bool init();
    void showLoginAlert(const platform::Alert& alert) override;
    // Saves the option, swaps the two images and moves the marker.
    void chooseOption(const char* key, const char* value, platform::MenuItemSprite* chosen,
                      platform::MenuItemSprite* other, const char* chosenImage,
                      const char* otherImage, int markerTag);
    static void putMarker(platform::MenuItemSprite* button, int tag);
    void showDisclaimer();
    void updateEnabledStates();

    platform::MenuItemSprite* m_loginButton = nullptr;
    platform::MenuItemSprite* m_backButton = nullptr;
    platform::MenuItemSprite* m_termsButton = nullptr;
    platform::MenuItemSprite* m_soundOn = nullptr;
    platform::MenuItemSprite* m_soundOff = nullptr;
    platform::MenuItemSprite* m_musicOn = nullptr;
    platform::MenuItemSprite* m_musicOff = nullptr;
    platform::MenuItemSprite* m_chinese = nullptr;
    platform::MenuItemSprite* m_english = nullptr;
    LoginFlow m_login;
    platform::Sprite* m_background = nullptr;
    platform::Size m_winSize;
};
