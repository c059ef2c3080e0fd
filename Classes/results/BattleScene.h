#pragma once

#include "platform/core/Menu.h"
#include "platform/core/MenuItemSprite.h"
#include "platform/core/Node.h"
#include "platform/core/Scene.h"

#include <functional>
#include <string>

namespace platform {
class HttpClient;
class HttpResponse;
} // namespace platform

// Builds the result overlays at the end of a battle. The battle owns one builder, calls
// showWin or showLose once, centres the returned overlay and adds it to its layer. Building the
// win overlay also records the result: the best score, the score and point submissions and the
// reward popups. The builder is a scene only so the requests it sends can hold it; it is never
// shown.
class BattleScene : public platform::Scene {
  public:
    using Handler = std::function<void(platform::Ref* sender)>;

    static constexpr int kPopupZ = 200;

    static platform::RefPtr<BattleScene> create();
    const char* className() const override { return "BattleScene"; }

    // The win overlay for a win against `enemy` (1..3) at round counter `round` (2..4) with
    // `bonus` attack and defence left. Records the score, the best score and the member point
    // and opens the reward popups of the (already raised) win count.
    platform::RefPtr<platform::Node> showWin(int enemy, int round, int bonus);
    // The lose overlay for a loss to `enemy`; records the member point only.
    platform::RefPtr<platform::Node> showLose(int enemy, int round, int bonus);

    // The new-item popup for win counts 1..11 (the caller adds it to the win overlay at z 200);
    // switches the result menu's touches off. Null for other counts.
    platform::RefPtr<platform::Node> showCollection(int winCount);
    // Adds the new-character popup of win count 4, 8 or 12 to the win overlay at z 200 and
    // switches the result menu's touches off; nothing for other counts.
    void showCharacter(int winCount);

    // Sends a new best score to the ranking (whether or not a player is signed in).
    void submitScore(int score);
    // Logs, and sends one member point when a player is signed in; `points` is not sent.
    void submitPoint(int points);
    void onSubmitPointCompleted(platform::HttpClient* client, platform::HttpResponse* response);
    void onSubmitScoreCompleted(platform::HttpClient* client, platform::HttpResponse* response);

    // Back buttons, question button and the popups' buttons.
    void onBtnClick(platform::Ref* sender);

    // What the next-case (win) and retry (lose) buttons run; the battle binds its own. Without
    // one the button plays the click sound and opens a new briefing, or slides a new battle in
    // from the bottom in 0.2 s. An empty function restores that default.
    void setNextCaseHandler(Handler handler) { m_nextCaseHandler = std::move(handler); }
    void setRetryHandler(Handler handler) { m_retryHandler = std::move(handler); }

    // Where the win count comes from; shared with the gallery. An empty function restores the
    // default, the battle's process-wide GameLayer::winNum.
    static void setWinCountSource(std::function<int()> source);

    // The score of a win: bonus + 500 / 300 / 100 for round counter 2 / 3 / 4.
    static int winScore(int round, int bonus);

    // --- what was built (null until then) ---
    platform::Node* winOverlay() const { return m_winOverlay.get(); }
    platform::Node* loseOverlay() const { return m_loseOverlay.get(); }
    platform::Menu* resultMenu() const { return m_resultMenu.get(); }
    platform::MenuItemSprite* backButton() const { return m_backButton.get(); }
    platform::MenuItemSprite* nextCaseButton() const { return m_nextCaseButton.get(); }
    platform::MenuItemSprite* retryButton() const { return m_retryButton.get(); }
    platform::MenuItemSprite* questionButton() const { return m_questionButton.get(); }
    platform::Node* collectionPopup() const { return m_collectionPopup.get(); }
    platform::MenuItemSprite* collectionGalleryButton() const { return m_collectionGallery.get(); }
    platform::MenuItemSprite* collectionCloseButton() const { return m_collectionClose.get(); }
    platform::Node* characterPopup() const { return m_characterPopup.get(); }
    platform::MenuItemSprite* characterGalleryButton() const { return m_characterGallery.get(); }
    platform::MenuItemSprite* characterCloseButton() const { return m_characterClose.get(); }

  protected:
    BattleScene() = default;
    ~BattleScene() override = default;

  private:
    // Adds the digit frames of the score, centred on y.
    void addScoreDigits(platform::Node* overlay, int score, float y);
    void addPointDigit(platform::Node* overlay, platform::Vec2 at, int z);
    // A button with the sheet's drawn pressed look (a frame or a file) instead of the enlarged
    // copy; null (logged) when its image is missing.
    platform::RefPtr<platform::MenuItemSprite> makeButton(const std::string& image,
                                                          const std::string& pressed,
                                                          platform::Vec2 at,
                                                          platform::MenuItem::Callback callback);
    platform::RefPtr<platform::Menu> makeResultMenu(platform::Node* overlay, int z);
    // The popups' gallery and close buttons in a menu of the popup; the menu of the popup on
    // top takes touches before the others.
    platform::RefPtr<platform::Menu>
    makePopupMenu(platform::RefPtr<platform::MenuItemSprite>& gallery,
                  platform::RefPtr<platform::MenuItemSprite>& close, bool onTop);
    void setResultMenuTouch(bool on);
    void showPointsAlert();
    void openGallery(bool slideFromLeft);
    void onNextCase(platform::Ref* sender);
    void onRetry(platform::Ref* sender);

    int m_submittedScore = 0; // the best this builder sent, for its reply
    Handler m_nextCaseHandler;
    Handler m_retryHandler;

    platform::RefPtr<platform::Node> m_winOverlay;
    platform::RefPtr<platform::Node> m_loseOverlay;
    platform::RefPtr<platform::Menu> m_resultMenu;
    platform::RefPtr<platform::MenuItemSprite> m_backButton;
    platform::RefPtr<platform::MenuItemSprite> m_nextCaseButton;
    platform::RefPtr<platform::MenuItemSprite> m_retryButton;
    platform::RefPtr<platform::MenuItemSprite> m_questionButton;

    platform::RefPtr<platform::Node> m_collectionPopup;
    platform::RefPtr<platform::Menu> m_collectionMenu;
    platform::RefPtr<platform::MenuItemSprite> m_collectionGallery;
    platform::RefPtr<platform::MenuItemSprite> m_collectionClose;
    platform::RefPtr<platform::Node> m_characterPopup;
    platform::RefPtr<platform::Menu> m_characterMenu;
    platform::RefPtr<platform::MenuItemSprite> m_characterGallery;
    platform::RefPtr<platform::MenuItemSprite> m_characterClose;
};
