#pragma once

#include "menus/LayerBase.h"

#include "platform/core/MenuItemSprite.h"
#include "platform/core/Scene.h"
#include "platform/core/Sprite.h"

#include <functional>

// The hub of the game: the animated title picture with the start, gallery, ranking, settings
// and login buttons. It keeps the saved counters the battle needs up to date on every press and
// asks before leaving the game on the back key.
class MainMenuScene : public LayerBase {
public:
    static platform::RefPtr<platform::Scene> scene();
    static platform::RefPtr<MainMenuScene> create();

    // Where the start button leads (the enemy briefing); installed at launch.
    using SceneFactory = std::function<platform::RefPtr<platform::Scene>()>;
    static void setBriefingFactory(SceneFactory factory);

    void startAnimation();
    void onBtnClick(platform::Ref* sender) override;
    // The back key: the quit confirmation.
    void onBtnClick2(platform::Ref* sender);
    // Answers to this screen's alerts.
    void alertAnswered(int index, const std::string& text);

    void onEnterTransitionDidFinish() override;

protected:
    ~MainMenuScene() override;

private:
    bool init();
    void buildCloudRing(platform::Node* ring);

    enum class AlertKind { Quit, Login };
    AlertKind m_alertKind = AlertKind::Quit;
    bool m_loggedIn = false;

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
