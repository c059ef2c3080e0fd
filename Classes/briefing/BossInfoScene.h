#pragma once

#include "menus/LayerBase.h"

#include "platform/core/Menu.h"
#include "platform/core/MenuItemSprite.h"
#include "platform/core/Scene.h"
#include "platform/core/Sprite.h"

#include <functional>

// The briefing before a battle: draws the enemy of the coming battle, shows it, and hands it to
// the battle through the save store ("LastEnemyID"). Its three buttons lead back to the main
// menu, open a six-page tutorial, or start the battle.
class BossInfoScene : public LayerBase {
  public:
    using SceneFactory = std::function<platform::RefPtr<platform::Scene>()>;

    static constexpr int kTutorialPages = 6;
    static constexpr int kTutorialZ = 100;
    static constexpr int kCaptionZ = 99;
    static constexpr int kButtonsZ = 1;

    // A new screen holding a new briefing layer.
    static platform::RefPtr<platform::Scene> scene();
    // A new briefing layer, set up; null when set-up fails.
    static platform::RefPtr<BossInfoScene> create();

    // Builds the screen the back button and the back key return to. The main menu plugs
    // itself in here; until then (and with an empty function) a plain empty scene is used.
    static void setMainMenuFactory(SceneFactory factory);

    const char* className() const override { return "BossInfoScene"; }
    virtual bool init();
    void registerWithTouchDispatcher() override;

    // The three buttons; ignored while the tutorial is open.
    void onBtnClick(platform::Ref* sender) override;
    // The back key: back to a new main menu, also while the tutorial is open.
    void onBtnClick2(platform::Ref* sender);
    virtual void onQuit() {}
    // Shows tutorial page `page` (1..6); a higher number closes the tutorial.
    void jiaocheng(int page);

    bool onTouchBegan(platform::Touch* touch) override;
    void onTouchEnded(platform::Touch* touch) override;

    int enemyId() const { return m_enemyId; }
    bool isTutorialOpen() const { return m_tutorialOpen; }
    int tutorialPage() const { return m_tutorialPage; }
    // The page image on show, or null.
    platform::Sprite* tutorialImage() const { return m_tutorialImage.get(); }
    platform::MenuItemSprite* backButton() const { return m_backButton.get(); }
    platform::MenuItemSprite* instructionButton() const { return m_instructionButton.get(); }
    platform::MenuItemSprite* goButton() const { return m_goButton.get(); }
    platform::Menu* buttonMenu() const { return m_menu.get(); }

  protected:
    BossInfoScene() = default;
    ~BossInfoScene() override = default;

  private:
    // One button with its normal and pressed frames; null (logged) when an image is missing.
    platform::RefPtr<platform::MenuItemSprite> makeButton(const char* normal, const char* pressed,
                                                          platform::Vec2 centre);
    // Adds a caption or icon above the buttons; frames and files both go through the
    // localised-name rule.
    void addCaption(platform::RefPtr<platform::Sprite> sprite, platform::Vec2 centre);

    int m_enemyId = 1;
    bool m_tutorialOpen = false;
    int m_tutorialPage = 1;
    platform::Vec2 m_touchStart;
    platform::RefPtr<platform::Sprite> m_tutorialImage;
    platform::RefPtr<platform::MenuItemSprite> m_backButton;
    platform::RefPtr<platform::MenuItemSprite> m_instructionButton;
    platform::RefPtr<platform::MenuItemSprite> m_goButton;
    platform::RefPtr<platform::Menu> m_menu;
};
