#pragma once

#include "menus/LayerBase.h"
#include "online/LoginFlow.h"

#include "platform/core/MenuItemSprite.h"
#include "platform/core/Scene.h"
#include "platform/core/Sprite.h"

#include <functional>

// The hub of the game: the animated title picture with the start, gallery, ranking, settings
// and login buttons. It keeps the saved counters the battle needs up to date on every press and
// asks before leaving the game on the back key.
namespace platform {
class HttpClient;
class HttpResponse;
} // namespace platform

class MainMenuScene : public LayerBase, private LoginFlowHost {
  public:
    static platform::RefPtr<platform::Scene> scene();
    static platform::RefPtr<MainMenuScene> create();
    const char* className() const override { return "MainMenuScene"; }

    // Where the start and gallery buttons lead (the enemy briefing, the collection gallery);
    // installed at launch. Without a factory the button only does its bookkeeping.
    using SceneFactory = std::function<platform::RefPtr<platform::Scene>()>;
    static void setBriefingFactory(SceneFactory factory);
    static void setGalleryFactory(SceneFactory factory);

    // Every press copies the saved win count into the battle's count through this sink.
    static void setWinNumSink(std::function<void(int)> sink);
    // The win count the last press loaded (what the sink was given).
    static int loadedWinNum();

    void startAnimation();
    void onBtnClick(platform::Ref* sender) override;
    // The back key: the quit confirmation.
    void onBtnClick2(platform::Ref* sender);
    // Answers to the quit confirmation and to the login flow's alerts.
    void alertAnswered(int index, const std::string& text);

    // The login flow's steps (shared with the settings screen).
    void showPasswordAlert() { m_login.showPasswordAlert(); }
    void submitLogin(const std::string& email, const std::string& password) override;
    void onHttpRequestCompleted(platform::HttpClient* sender, platform::HttpResponse* response);
    void login() { m_login.login(); }
    void logout() { m_login.logout(); }
    const LoginFlow& loginFlow() const { return m_login; }

    enum class AlertKind { Quit, Login };
    AlertKind openAlertKind() const { return m_alertKind; }

    void onEnterTransitionDidFinish() override;

  protected:
    ~MainMenuScene() override;

  private:
    MainMenuScene();
    bool init();
    void buildCloudRing(platform::Node* ring);
    void showLoginAlert(const platform::Alert& alert) override;

    AlertKind m_alertKind = AlertKind::Quit;
    int m_quitAlertId = 0; // the quit question last shown, while it may still be open
    LoginFlow m_login;

    platform::MenuItemSprite* m_startButton = nullptr;
    platform::MenuItemSprite* m_galleryButton = nullptr;
    platform::MenuItemSprite* m_rankingButton = nullptr;
    platform::MenuItemSprite* m_settingButton = nullptr;
    platform::MenuItemSprite* m_loginButton = nullptr;
    platform::Sprite* m_gorilla = nullptr;
    platform::Sprite* m_fourEyes = nullptr;
    platform::Sprite* m_girl = nullptr;
    platform::Sprite* m_isir = nullptr;
};
