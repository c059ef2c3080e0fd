#include "results/BattleScene.h"

#include "gallery/CollectionEntry.h"
#include "gallery/CollectionGalleryScene.h"
#include "menus/ImageButton.h"
#include "online/GameServerRequest.h"
#include "results/PendingBest.h"
#include "startup/AppDelegate.h"
#include "startup/SaveKeys.h"
#include "startup/Screens.h"

#include "platform/core/Director.h"
#include "platform/core/Sprite.h"
#include "platform/core/SpriteFrameCache.h"
#include "platform/services/Alerts.h"
#include "platform/services/Audio.h"
#include "platform/services/Log.h"
#include "platform/services/SaveStore.h"

#include <algorithm>
#include <climits>
#include <cstdio>

using namespace platform;

namespace {

constexpr const char* kQuestionUp = "20131007_graphic/07_winlose/question_up.png";
constexpr const char* kQuestionDown = "20131007_graphic/07_winlose/question_down.png";
constexpr const char* kNextIcon = "20131007_graphic/07_winlose/btn_icon_next_new.png";
constexpr const char* kBackCaption = "20131007_graphic/backtext_cn.png";
constexpr const char* kPopupDir = "20131007_graphic/04_collection_popup/";

// The pattern must hold exactly one integer conversion, such as %d. Text longer than 95 characters
// is cut off, not written past the buffer.
std::string formatted(const char* pattern, int value) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, pattern, value);
    return buffer;
}

// The stored text "2" means English and any other value counts as Chinese. Here it decides the
// wording of the points alert and how far right the question button sits; the pictures are the
// same either way.
bool english() {
    return SaveStore::getInstance().getStringForKey(SaveKeys::Language) == "2";
}

// A null sprite is skipped, so one missing picture leaves a gap while the rest of the overlay is
// still built.
void addSprite(Node* parent, const RefPtr<Sprite>& sprite, Vec2 at, int z, float scale = 1) {
    if (!sprite) return; // the creation has logged and recorded the miss
    sprite->setPosition(at);
    if (scale != 1) sprite->setScale(scale);
    parent->addChild(sprite.get(), z);
}

RefPtr<Sprite> frame(const std::string& name) {
    return Sprite::createWithSpriteFrameName(name);
}
RefPtr<Sprite> file(const std::string& name) {
    return Sprite::create(name);
}

// The picture of the character that opens at this win count, or null.
const char* characterPicture(int winCount) {
    switch (winCount) {
    case 4:
        return "foureyes.png";
    case 8:
        return "cici.png";
    case 12:
        return "gorilla.png";
    default:
        return nullptr;
    }
}

// The new-character popup lies on top of the new-item popup, whose buttons sit in the same
// places; its menu takes touches first so a press reaches the popup the player sees.
class TopPopupMenu : public Menu {
  public:
    // The priority is one below the usual menu priority, which puts this menu ahead of ordinary
    // ones. The last argument makes it swallow the touches it claims, so they do not also reach
    // the menu underneath.
    void registerWithTouchDispatcher() override {
        Director::getInstance().getTouchDispatcher().addTargetedDelegate(this, kHandlerPriority - 1,
                                                                         true);
    }
};

} // namespace

// There is no set-up step that can fail, so the result is never null. The scene starts without an
// overlay; showWin or showLose makes one later.
RefPtr<BattleScene> BattleScene::create() {
    return RefPtr<BattleScene>(new BattleScene());
}

// The source goes to the collection code and is not kept in this scene.
void BattleScene::setWinCountSource(std::function<int()> source) {
    setCollectionWinCountSource(std::move(source));
}

// Adds a bonus for rounds 2, 3 and 4; any other round adds nothing. Round 2 with a bonus of 120
// gives 620, and round 5 with the same bonus gives 120. The sum is made in long long so that a
// bonus near INT_MAX cannot overflow before the clamp.
int BattleScene::winScore(int round, int bonus) {
    long long roundBonus = 0;
    if (round == 2)
        roundBonus = 500;
    else if (round == 3)
        roundBonus = 300;
    else if (round == 4)
        roundBonus = 100;
    // The battle never hands over a negative or huge bonus; if it did, the score must still be
    // a number the digits and the store can carry.
    return static_cast<int>(std::clamp<long long>(bonus + roundBonus, 0, INT_MAX));
}

// ---------------------------------------------------------------------------------------------
// Building

RefPtr<MenuItemSprite> BattleScene::makeButton(const std::string& image, const std::string& pressed,
                                               Vec2 at, MenuItem::Callback callback) {
    RefPtr<MenuItemSprite> button = ImageButton::create(image, std::move(callback));
    // Without its normal picture there is no button at all, and callers must expect null. A
    // missing pressed picture is milder: the button still works and merely lacks a pressed look.
    if (!button) {
        logWarning("result: no image for button " + image);
        return nullptr;
    }
    if (RefPtr<Sprite> look = ImageButton::makeImage(pressed)) button->setSelectedImage(look.get());
    button->setPosition(at);
    return button;
}

// Call this after the buttons are made, because it gathers them from the members. Buttons that
// could not be made are left out.
RefPtr<Menu> BattleScene::makeResultMenu(Node* overlay, int z) {
    std::vector<MenuItem*> items;
    // A win offers the next case and a defeat offers a retry. The choice works because showWin
    // clears m_retryButton and showLose clears m_nextCaseButton, so a button from an earlier
    // result cannot slip in.
    MenuItemSprite* second = m_nextCaseButton ? m_nextCaseButton.get() : m_retryButton.get();
    for (MenuItemSprite* button : {m_backButton.get(), second, m_questionButton.get()})
        if (button) items.push_back(button);
    RefPtr<Menu> menu = Menu::createWithArray(items);
    // With anchor and position both at zero, the button positions are read in the overlay's own
    // coordinates, the same ones the icons and captions use.
    menu->setAnchorPoint({0, 0});
    menu->setPosition(0, 0);
    overlay->addChild(menu.get(), z);
    return menu;
}

void BattleScene::addScoreDigits(Node* overlay, int score, float y) {
    score = std::max(score, 0);
    // For 1234 this gives hundreds 12, tens 3 and ones 4. The hundreds are reduced to their last
    // digit when drawn, and the block below adds the digits above them.
    const int hundreds = score / 100;
    const int tens = (score % 100) / 10;
    const int ones = score % 10;
    if (score >= 1000) {
        // Four digits and more: every digit shows, the ones, tens and hundreds where they
        // always are and each higher digit a digit's width further left.
        const std::string digits = std::to_string(score);
        // For 12345 there are two higher digits: the 1 is drawn at x = -31 and the 2 at x = -21.
        const int higher = static_cast<int>(digits.size()) - 3;
        for (int i = 0; i < higher; ++i)
            addSprite(overlay, frame(formatted("atk_text_%d.png", digits[i] - '0')),
                      {-11.0f - 10.0f * (higher - i), y}, 120);
    }
    if (hundreds > 0)
        addSprite(overlay, frame(formatted("atk_text_%d.png", hundreds % 10)), {-11, y}, 120);
    // A zero in the tens shows only behind a hundreds digit: 305 draws all three digits, 7 draws
    // just one, and 0 still draws a single 0.
    if (tens > 0 || hundreds > 0)
        addSprite(overlay, frame(formatted("atk_text_%d.png", tens)), {-5, y}, 120);
    addSprite(overlay, frame(formatted("atk_text_%d.png", ones)), {5, y}, 120);
}

// The digit is fixed at 1, matching the single point that each finished battle reports.
void BattleScene::addPointDigit(Node* overlay, Vec2 at, int z) {
    addSprite(overlay, frame("atk_text_1.png"), at, z);
}

RefPtr<Node> BattleScene::showWin(int enemy, int round, int bonus) {
    (void)SpriteFrameCache::getInstance().addSpriteFramesWithFile("win.plist");
    // Dropping the lose side first keeps the members describing one result only. The Back button
    // and the result menu both rely on that.
    m_loseOverlay = nullptr;
    m_retryButton = nullptr;
    m_winOverlay = Node::create();
    Node* overlay = m_winOverlay.get();

    addSprite(overlay, frame("paper.png"), {0, 20}, 100, 0.9f);
    addSprite(overlay, file(formatted("20131007_graphic/07_winlose/win%d_cn.png", enemy)), {0, 95},
              110);
    addSprite(overlay, frame("point_cn.png"), {0, -105}, 120);
    addSprite(overlay, file("score_cn.png"), {0, -60}, 120);

    const int score = winScore(round, bonus);
    addScoreDigits(overlay, score, -80);

    // The battle records the best when the enemy falls, in the flush of the win count; an
    // overlay built without that fall records it here. A best still pending (this one, or one
    // the server refused) goes out with this battle.
    if (PendingBest::record(score)) (void)SaveStore::getInstance().flush();
    // Only a score equal to the pending best is sent. With 700 pending, a win worth 620 sends no
    // score from here.
    if (PendingBest::pending() == score) submitScore(score);
    submitPoint(1);
    addPointDigit(overlay, {5, -130}, 120);

    addSprite(overlay, frame("btn_icon_back.png"), {-60, -160}, 111);
    addSprite(overlay, file(kNextIcon), {60, -160}, 111);
    addSprite(overlay, file(kBackCaption), {-65, -195}, 999);
    addSprite(overlay, frame("btn_text_nextcase_cn.png"), {60, -195}, 999);

    auto click = [this](Ref* sender) { onBtnClick(sender); };
    m_questionButton =
        makeButton(kQuestionUp, kQuestionDown, {english() ? 120.0f : 80.0f, -105}, click);
    m_backButton = makeButton("btn_tag_yellow.png", "btn_tag_yellow_push.png", {-60, -185}, click);
    m_nextCaseButton = makeButton("btn_tag_pink.png", "btn_tag_pink_push.png", {60, -185},
                                  [this](Ref* sender) { onNextCase(sender); });
    // Made before the popups below, because they disable this menu as they open. It shares z 100
    // with the paper but is added later, so the buttons draw above it; the icons and captions have
    // higher z values and lie over the buttons.
    m_resultMenu = makeResultMenu(overlay, 100);

    // Wins 1 to 11 may open an item, and 4, 8 and 12 open a character. The 4th and 8th wins can
    // therefore show both popups, while the 12th shows only the character.
    const int wins = collectionWinCount();
    if (wins >= 1 && wins <= 11)
        if (RefPtr<Node> popup = showCollection(wins)) overlay->addChild(popup.get(), kPopupZ);
    // Added later at the same z, the character popup lies on top of the item popup.
    if (wins == 4 || wins == 8 || wins == 12) showCharacter(wins);
    return m_winOverlay;
}

RefPtr<Node> BattleScene::showLose(int enemy, int /*round*/, int /*bonus*/) {
    (void)SpriteFrameCache::getInstance().addSpriteFramesWithFile("lose.plist");
    // The mirror of showWin: the win overlay and its next-case button are dropped so that the menu
    // picks the retry button.
    m_winOverlay = nullptr;
    m_nextCaseButton = nullptr;
    m_loseOverlay = Node::create();
    Node* overlay = m_loseOverlay.get();

    addSprite(overlay, frame("paper.png"), {0, 20}, 0, 0.9f);
    // The enemy that won, the same picture in both languages.
    addSprite(overlay, file(formatted("20131007_graphic/07_winlose/enemy%d_win.png", enemy)),
              {0, 85}, 0);
    addSprite(overlay, frame("mission fail_cn.png"), {0, -55}, 0);
    addSprite(overlay, frame("point_cn.png"), {0, -90}, 0);

    // A lost battle earns its point too, but no score is worked out or recorded, so round and
    // bonus go unused.
    submitPoint(1);
    addPointDigit(overlay, {10, -110}, 2);

    auto click = [this](Ref* sender) { onBtnClick(sender); };
    m_backButton = makeButton("btn_tag_yellow.png", "btn_tag_yellow_push.png", {-60, -170}, click);
    m_retryButton = makeButton("btn_tag_pink.png", "btn_tag_pink_push.png", {60, -170},
                               [this](Ref* sender) { onRetry(sender); });
    m_questionButton =
        makeButton(kQuestionUp, kQuestionDown, {english() ? 120.0f : 80.0f, -90}, click);

    addSprite(overlay, frame("btn_icon_back.png"), {-65, -150}, 99);
    addSprite(overlay, file(kNextIcon), {60, -150}, 99);
    addSprite(overlay, file(kBackCaption), {-65, -190}, 99);
    addSprite(overlay, frame("btn_text_retry_cn.png"), {60, -190}, 99);

    // Added last at z 0, so the buttons draw above the other z-0 pictures.
    m_resultMenu = makeResultMenu(overlay, 0);
    return m_loseOverlay;
}

// Fills the two references with the new buttons, because onBtnClick needs to know which popup a
// press came from. Either may end up null, and the menu then simply lacks it.
RefPtr<Menu> BattleScene::makePopupMenu(RefPtr<MenuItemSprite>& gallery,
                                        RefPtr<MenuItemSprite>& close, bool onTop) {
    auto click = [this](Ref* sender) { onBtnClick(sender); };
    gallery = ImageButton::create("txt_collection_cn.png", click);
    if (gallery) gallery->setPosition(0, -65);
    close = makeButton("btn_close.png", "btn_close_inverse.png", {110, 110}, click);
    RefPtr<Menu> menu = onTop ? RefPtr<Menu>(new TopPopupMenu()) : Menu::create();
    for (MenuItemSprite* button : {gallery.get(), close.get()})
        if (button) menu->addChild(button);
    menu->setAnchorPoint({0, 0});
    menu->setPosition(0, 0);
    return menu;
}

// Returns null, with the result menu still enabled, when this win count opens no entry. Otherwise
// the popup is built but not attached: the caller must add it, unlike showCharacter, which
// attaches its own.
RefPtr<Node> BattleScene::showCollection(int winCount) {
    const CollectionEntry* entry = winCount <= 11 ? entryOpenedByWin(winCount) : nullptr;
    if (!entry) return nullptr;
    setResultMenuTouch(false);
    SpriteFrameCache& frames = SpriteFrameCache::getInstance();
    (void)frames.addSpriteFramesWithFile("newCollection.plist");
    (void)frames.addSpriteFramesWithFile("character.plist");

    m_collectionPopup = Node::create();
    Node* popup = m_collectionPopup.get();
    addSprite(popup, frame("poppaper.png"), {0, 0}, 0);
    addSprite(popup, frame("pop_title_collection_cn.png"), {0, 75}, 0);
    m_collectionMenu = makePopupMenu(m_collectionGallery, m_collectionClose, false);
    popup->addChild(m_collectionMenu.get(), 999);

    (void)frames.addSpriteFramesWithFile("collectionGallery.plist");
    if (RefPtr<Sprite> picture = file(entry->buttonImage)) {
        // Whatever the picture's size, its longer side measures 100 units.
        const Size size = picture->getContentSize();
        const float longer = std::max(size.width, size.height);
        // A picture of 200 by 150 is scaled by 0.5 to 100 by 75. One that reports no size keeps
        // scale 1, which avoids a division by zero.
        addSprite(popup, picture, {0, 0}, 0, longer > 0 ? 100 / longer : 1);
    }
    return m_collectionPopup;
}

void BattleScene::showCharacter(int winCount) {
    const char* picture = characterPicture(winCount);
    if (!picture) return;
    // The popup is attached to the win overlay here, so showWin must have made that first. The
    // check comes before the result menu is disabled; otherwise the buttons would stay dead with
    // no popup to close.
    if (!m_winOverlay) {
        logWarning("result: no win overlay for the new-character popup");
        return;
    }
    setResultMenuTouch(false);
    SpriteFrameCache& frames = SpriteFrameCache::getInstance();
    (void)frames.addSpriteFramesWithFile("character.plist");
    (void)frames.addSpriteFramesWithFile("collectionGalleryPopup.plist");

    m_characterPopup = Node::create();
    Node* popup = m_characterPopup.get();
    m_winOverlay->addChild(popup, kPopupZ);
    addSprite(popup, frame("poppaper.png"), {0, 0}, 0);
    addSprite(popup, frame("pop_title_member_cn.png"), {0, 75}, 0);
    addSprite(popup, file(std::string(kPopupDir) + picture), {0, 0}, 0);
    m_characterMenu = makePopupMenu(m_characterGallery, m_characterClose, true);
    popup->addChild(m_characterMenu.get(), 0);
}

// Switches the buttons under a popup off and on again. Before a result menu exists it does
// nothing.
void BattleScene::setResultMenuTouch(bool on) {
    if (m_resultMenu) m_resultMenu->setEnabled(on);
}

// ---------------------------------------------------------------------------------------------
// Submissions

void BattleScene::submitScore(int score) {
    // Kept because the completion callback receives only the response, and PendingBest has to be
    // told which score that response answers. It is set before the request goes out.
    m_submittedScore = score;
    GameServerRequest::submitScore(
        this, score, GameServerRequest::bind(this, &BattleScene::onSubmitScoreCompleted));
}

// The argument is ignored, so passing a larger number would not report more points.
void BattleScene::submitPoint(int /*points*/) {
    // One request stands for one finished battle; the server counts the point itself.
    GameServerRequest::submitPoints(
        this, GameServerRequest::bind(this, &BattleScene::onSubmitPointCompleted));
}

void BattleScene::onSubmitPointCompleted(HttpClient*, HttpResponse* response) {
    GameServerRequest::handleLogOnlyReply(this, response);
}

void BattleScene::onSubmitScoreCompleted(HttpClient*, HttpResponse* response) {
    GameServerRequest::handleLogOnlyReply(this, response);
    // Whether the battle is still on screen or not, the server has answered for the best.
    PendingBest::onSubmitted(m_submittedScore, response);
}

// ---------------------------------------------------------------------------------------------
// Buttons

void BattleScene::showPointsAlert() {
    Alert alert;
    if (english()) {
        alert.title = "Points";
        alert.message = "Please download the \"DRUX\" application and register as a member to "
                        "earn member points.";
        alert.buttons = {"Accept"};
    } else {
        alert.title = "積分";
        alert.message = "請下載「DRUX」應用程式，登記成為會員獲取積分。";
        alert.buttons = {"確認"};
    }
    Alerts::getInstance().show(std::move(alert));
}

// The character popup asks for the slide and the item popup for a plain switch.
void BattleScene::openGallery(bool slideFromLeft) {
    RefPtr<CollectionGalleryScene> gallery = CollectionGalleryScene::create();
    if (!gallery) {
        // The result stays on screen, so the player can still leave by its buttons.
        logError("result: the gallery could not be set up");
        return;
    }
    Director::getInstance().replaceScene(gallery.get(), slideFromLeft
                                                            ? SceneTransition::slideInFromLeft(0.3)
                                                            : SceneTransition::none());
}

void BattleScene::onBtnClick(Ref* sender) {
    Audio::getInstance().playEffect(AppDelegate::kButtonSound);
    if (!sender) return;
    // The handler may remove the node holding the button; keep ourselves and it alive.
    RefPtr<Ref> keepSelf(this);
    RefPtr<Ref> keepSender(sender);

    if (sender == m_backButton.get()) {
        if (m_winOverlay) m_winOverlay->removeFromParent();
        if (m_loseOverlay) m_loseOverlay->removeFromParent();
        (void)Screens::show(ScreenId::MainMenu);
    } else if (sender == m_questionButton.get()) {
        showPointsAlert();
    } else if (m_collectionGallery && sender == m_collectionGallery.get()) {
        openGallery(false);
    } else if (m_collectionClose && sender == m_collectionClose.get()) {
        if (m_collectionPopup) m_collectionPopup->removeFromParent();
        setResultMenuTouch(true);
    } else if (m_characterGallery && sender == m_characterGallery.get()) {
        if (m_characterPopup) m_characterPopup->removeFromParent();
        openGallery(true);
    } else if (m_characterClose && sender == m_characterClose.get()) {
        if (m_characterPopup) m_characterPopup->removeFromParent();
        setResultMenuTouch(true);
    }
}

void BattleScene::onNextCase(Ref* sender) {
    if (m_nextCaseHandler) {
        m_nextCaseHandler(sender);
        return;
    }
    Audio::getInstance().playEffect(AppDelegate::kButtonSound);
    (void)Screens::show(ScreenId::Briefing);
}

void BattleScene::onRetry(Ref* sender) {
    if (m_retryHandler) {
        m_retryHandler(sender);
        return;
    }
    Audio::getInstance().playEffect(AppDelegate::kButtonSound);
    // The briefing's choice is still saved, so the new battle meets the same enemy.
    (void)Screens::show(ScreenId::Battle, SceneTransition::slideInFromBottom(0.2));
}
