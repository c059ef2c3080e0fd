// The battle screen's pictures: the static layout, the ready and fight overlays, the fight and
// death animations, and the pause overlay with its quit confirmation and tutorial.
#include "battle/GameLayer.h"
#include "battle/GameLayerArt.h"

#include "menus/ImageButton.h"
#include "startup/Screens.h"

#include "platform/actions/Animate.h"
#include "platform/actions/RepeatForever.h"
#include "platform/core/Director.h"
#include "platform/core/SpriteFrameCache.h"
#include "platform/services/Audio.h"

#include <algorithm>
#include <cstdio>

namespace {
const char* const kButtonSound = "20131007_graphic/sfx_1_general-button.mp3";
constexpr int kPauseButtonZ = 999;
// The fight and ready layers sit above the pause overlay (1000) and the quit confirmation (1001),
// and both of those cover the pause button at 999. The confirmation has to stay above the pause
// overlay because it opens while that overlay is still on stage.
constexpr int kReadyZ = 9999;
constexpr int kFightZ = 9998;
constexpr int kPauseZ = 1000;
constexpr int kQuitZ = 1001;

platform::Color4B rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return platform::Color4B(r, g, b, a);
}

// The midpoint and change rate make the bar shrink horizontally towards its left edge. Turned by
// 180 degrees it shrinks towards its right edge instead, so the player's bar at x 80 and the
// enemy's at x 240 both drain towards the clock at x 160. Z 4 puts the bar over the empty-bar
// picture at z 3.
platform::RefPtr<platform::ProgressBar> hpBar(platform::Node* parent, float x, bool rotated) {
    auto bar = platform::ProgressBar::create(battleart::frame("hp_full.png").get());
    bar->setMidpoint({0, 0});
    bar->setBarChangeRate({1, 0});
    bar->setScaleX(0.8f);
    bar->setPercentage(100);
    if (rotated) bar->setRotation(180);
    bar->setPosition(x, 460);
    parent->addChild(bar.get(), 4);
    return bar;
}

// A button whose pressed look is a picture of its own instead of the enlarged copy.
platform::RefPtr<platform::MenuItemSprite> button(const char* image, const char* pressed,
                                                  GameLayer* target, float x, float y) {
    auto item = ImageButton::create(image, target, &GameLayer::onBtnClick);
    // When no button can be made from the image, an item built from two empty sprites takes its
    // place, so the lines below and the callers still have something to position and put into a
    // menu.
    if (!item)
        item = platform::MenuItemSprite::create(platform::Sprite::create().get(),
                                                platform::Sprite::create().get(), target,
                                                &GameLayer::onBtnClick);
    if (auto look = ImageButton::makeImage(pressed)) item->setSelectedImage(look.get());
    item->setPosition(x, y);
    return item;
}
} // namespace

void GameLayer::buildStaticLayout() {
    using battleart::file;
    using battleart::frame;
    using battleart::place;

    // The main background lies one step above the help background and hides it. gameTimer puts the
    // help background back to -6 when it closes the help panel, and the result phases lift the
    // main one to 2, so these depths are shared with the flow code.
    background = place(this, file("bg_game.png"), 160, 240, -5);
    background->setScaleY(0.86f);
    helpBackground = place(this, file("bg_game_help.png"), 160, 240, -6);
    helpBackground->setScaleY(0.86f);
    place(this, file("bg_top.png"), 179, 462.5f, 2);
    place(this, frame("dot_line.png"), 160, 349, 2);
    place(this, frame("hp_zero.png"), 80, 460, 3)->setScaleX(0.8f);
    place(this, frame("hp_zero.png"), 240, 460, 3)->setScaleX(0.8f);
    playerBar = hpBar(this, 80, true);
    enemyBar = hpBar(this, 240, false);
    place(this, frame("clock_new.png"), 160, 460, 2);
    place(this, frame("devil.png"), 290, 410, 2);
    place(this, frame("txt_atk_cn.png"), 40, 447, 2);
    showDigits(atkDigits, 0, "atk_text_%d.png", 55, 10, 445, 2, this);
    place(this, frame("txt_def_cn.png"), 95, 447, 2);
    showDigits(defDigits, 0, "def_text_%d.png", 110, 10, 445, 2, this);

    // The win lights lie at z 4 exactly over the lose lights at z 3. When a round's clock runs
    // out, gameTimer removes roundLights[round - 1] and the lose light beneath shows through, so
    // the vector must stay in round order, left to right.
    roundLights.clear();
    for (float x : {190.0f, 210.0f, 230.0f})
        roundLights.push_back(place(this, frame("icon_win_light.png"), x, 445, 4));
    for (float x : {190.0f, 210.0f, 230.0f})
        place(this, frame("icon_lose_light.png"), x, 445, 3);

    pauseButton = button("20131007_graphic/05_pause/btn_pause.png",
                         "20131007_graphic/05_pause/btn_pause_reverse.png", this, 307, 460);
    pauseButtonMenu = platform::Menu::create({pauseButton.get()});
    pauseButtonMenu->setPosition(0, 0);
    addChild(pauseButtonMenu.get(), kPauseButtonZ);
}

// Replaces the sprites in the caller's list with three new ones, so the same list must be passed
// on each refresh or the old digits stay on screen. The pattern needs a single %d, which receives
// one decimal digit.
void GameLayer::showDigits(std::vector<platform::RefPtr<platform::Sprite>>& digits, int value,
                           const char* pattern, float x0, float dx, float y, int z,
                           platform::Node* parent, float scale) {
    for (auto& digit : digits)
        digit->removeFromParent();
    digits.clear();
    // Three digits hold 999; a larger value would need a fourth, so it shows as the most the
    // display can say rather than as a wrong number.
    const int v = std::clamp(value, 0, kDisplayMax);
    // Leading zeros are kept: 207 gives 2, 0, 7 and 7 gives 0, 0, 7. With x0 55 and dx 10 the
    // digits land at x 55, 65 and 75. A negative value has already been raised to 0, so no part
    // can be negative.
    const int parts[3] = {v / 100, (v % 100) / 10, v % 10};
    for (int i = 0; i < 3; ++i) {
        char name[40];
        std::snprintf(name, sizeof name, pattern, parts[i]);
        auto digit = battleart::place(parent, battleart::frame(name), x0 + dx * i, y, z);
        if (scale != 1.0f) digit->setScale(scale);
        digits.push_back(digit);
    }
}

// Puts up the overlay but starts no timer. endOfExchange schedules gameTimer_ready right after
// calling this, and that callback takes the layer down again. The round number selects the
// picture, so a picture must exist for the number passed in.
void GameLayer::showReady(int roundNumber) {
    if (readyLayer) readyLayer->removeFromParent();
    readyLayer =
        platform::GradientLayer::create(rgba(0, 0, 0, 200), rgba(255, 255, 255, 200), 320, 880);
    readyLayer->setPosition(0, -50);
    battleart::place(readyLayer.get(), battleart::file("txt_ready_cn.png"), 160, 250, 0);
    char name[64];
    std::snprintf(name, sizeof name, "20131007_graphic/10_round/txt_round%d_cn.png", roundNumber);
    battleart::place(readyLayer.get(), battleart::file(name), 160, 190, 0);
    addChild(readyLayer.get(), kReadyZ);
}

// An opaque white panel over y 0 to 350, the board's part of the screen. gameTimer calls this
// after it has emptied the gem layer and rolled the enemy's values. An earlier panel is removed
// first, so repeated rounds do not stack them.
void GameLayer::showFight() {
    if (fightLayer) fightLayer->removeFromParent();
    fightLayer = platform::GradientLayer::create(rgba(255, 255, 255, 255), rgba(255, 255, 255, 255),
                                                 320, 350);
    fightLayer->setPosition(0, 0);
    addChild(fightLayer.get(), kFightZ);
}

// Clears both flags before the attack loops start. endOfExchange sets them to true again when the
// battle goes on to another round.
void GameLayer::get_fightingAnimate() {
    kaiguan = false;
    shieldTouch = false;
    get_pkAnimate();
    get_pkRoleAnimate();
}

void GameLayer::get_pkAnimate() {
    if (fightEffect) fightEffect->removeFromParent();
    fightEffect = battleart::place(this, battleart::file("fx_fight1.png"), 210, 350, 99);
    fightAction = battleart::loop(battleart::fightEffectFrames, 0.1);
    fightEffect->runAction(fightAction);
}

// The loops run on until something stops them. With no enemy sprite set, enemyId returns 0 and the
// method leaves before the selection below, which would otherwise fall through to enemySprite3 and
// use a null pointer.
void GameLayer::get_pkRoleAnimate() {
    if (isir) {
        playerAttack = battleart::loop(battleart::playerAttackFrames, 0.2);
        isir->runAction(playerAttack);
    }
    const int id = enemyId();
    if (id == 0) return;
    platform::Sprite* enemy = id == 1   ? enemySprite1.get()
                              : id == 2 ? enemySprite2.get()
                                        : enemySprite3.get();
    enemyAttack = battleart::loop(battleart::enemyAttackFrames(id), 0.2);
    enemy->runAction(enemyAttack);
}

// Plays the death frames once for each fighter whose HP is exactly 0 and whose sprite exists, so
// it relies on HP being brought to 0 and not below. Index i stands for enemy i + 1 in both arrays,
// which must keep the same order.
void GameLayer::get_deathAnimate() {
    if (playerHp == 0 && isir) isir->runAction(battleart::once(battleart::playerDeathFrames, 0.2));
    const platform::RefPtr<platform::Sprite>* sprites[] = {&enemySprite1, &enemySprite2,
                                                           &enemySprite3};
    const int hps[] = {enemyHp1, enemyHp2, enemyHp3};
    for (int i = 0; i < 3; ++i)
        if (hps[i] == 0 && *sprites[i])
            (*sprites[i])->runAction(battleart::once(battleart::enemyDeathFrames(i + 1), 0.2));
}

// random_enemy calls this after storing the new sprite, since the sprite is looked up by id here.
// An id outside 1 to 3, or one whose sprite is unset, starts nothing.
void GameLayer::get_enemyAnimate(int id) {
    platform::Sprite* enemy = id == 1   ? enemySprite1.get()
                              : id == 2 ? enemySprite2.get()
                              : id == 3 ? enemySprite3.get()
                                        : nullptr;
    if (enemy) enemy->runAction(battleart::loop(battleart::enemyIdleFrames(id), 0.2));
}

void GameLayer::onBtnClick2(platform::Ref*) {
    showPause();
}

// returnTouch is the guard against opening twice: it turns false here and true again on resume.
// The win and lost phases clear it too, so no pause overlay can open over a result.
void GameLayer::showPause() {
    if (!returnTouch) return;
    // Only the layer's own timers and actions stop; its children's animations go on.
    pauseSchedulerAndActions();
    returnTouch = false;
    (void)platform::SpriteFrameCache::getInstance().addSpriteFramesWithFile("pause.plist");
    // A ready phase or an exchange has no clock running; resume must not start one there.
    m_pausedClock = isScheduled("gameTimer");
    // The clock, button and shieldTouch states are saved before the lines below change them. Read
    // any later, they would hold the paused values, and resuming would leave the battle without
    // its clock and controls.
    m_pausedButton = pauseButton && pauseButton->isEnabled();
    m_pausedShield = shieldTouch;
    unschedule("gameTimer");
    if (pauseButton) pauseButton->setEnabled(false);
    shieldTouch = false;

    using battleart::file;
    using battleart::frame;
    using battleart::place;
    if (pauseLayer) pauseLayer->removeFromParent();
    pauseLayer = platform::GradientLayer::create(rgba(255, 255, 255, 100), rgba(255, 255, 255, 255),
                                                 320, 960);
    pauseLayer->setPosition(0, -50);
    platform::Node* p = pauseLayer.get();
    place(p, frame("icon_coffee.png"), 160, 330, 0);
    place(p, frame("txt_pause_cn.png"), 160, 250, 0);
    place(p, frame("btn_icon_back.png"), 55, 150, 99);
    place(p, frame("btn_icon_instruction.png"), 160, 150, 99);
    place(p, file("20131007_graphic/09_intro/btn_icon_next.png"), 265, 150, 99);
    // The buttons share onBtnClick, which tells them apart by comparing the sender with these
    // members. A further button needs a member and a branch there. Their menu sits at z 0, under
    // the icons at 99 and the captions at 100.
    backButton = button("btn_tag_yellow.png", "btn_tag_yellow_push.png", this, 55, 120);
    instructionButton = button("btn_tag_yellow.png", "btn_tag_yellow_push.png", this, 160, 120);
    resumeButton = button("btn_tag_yellow.png", "btn_tag_yellow_push.png", this, 265, 120);
    pauseMenu =
        platform::Menu::create({backButton.get(), instructionButton.get(), resumeButton.get()});
    pauseMenu->setPosition(0, 0);
    p->addChild(pauseMenu.get(), 0);
    place(p, file("20131007_graphic/backtext_cn.png"), 51, 110, 100);
    place(p, file("20131007_graphic/05_instruction/btn_text_instruction_cn.png"), 157, 110, 100);
    place(p, frame("btn_text_resume_cn.png"), 265, 110, 100);
    addChild(p, kPauseZ);
}

void GameLayer::showQuit() {
    (void)platform::SpriteFrameCache::getInstance().addSpriteFramesWithFile("quit.plist");
    // The pause overlay stays on stage under the confirmation, so its menu is switched off to keep
    // its buttons from answering. The cross button switches it on again.
    if (pauseMenu) pauseMenu->setEnabled(false);

    using battleart::frame;
    using battleart::place;
    if (quitLayer) quitLayer->removeFromParent();
    quitLayer = platform::GradientLayer::create(rgba(0, 0, 0, 185), rgba(0, 0, 0, 185), 320, 960);
    quitLayer->setPosition(0, -50);
    platform::Node* q = quitLayer.get();
    place(q, frame("quit_title_cn.png"), 160, 350, 100);
    place(q, frame("icon_cross.png"), 100, 270, 100);
    place(q, frame("icon_tick.png"), 220, 270, 100);
    crossButton = button("btn_tag_small_pink.png", "btn_tag_small_pink_push.png", this, 100, 270);
    tickButton = button("btn_tag_small_green.png", "btn_tag_small_green_push.png", this, 220, 270);
    quitMenu = platform::Menu::create({crossButton.get(), tickButton.get()});
    quitMenu->setPosition(0, 0);
    q->addChild(quitMenu.get(), 0);
    addChild(q, kQuitZ);
}

void GameLayer::onBtnClick(platform::Ref* sender) {
    platform::Audio::getInstance().playEffect(kButtonSound);
    // The handler may take the battle off the stage; keep it alive until we return.
    platform::RefPtr<platform::Ref> keep(this);
    if (sender == pauseButton.get()) {
        showPause();
    } else if (sender == backButton.get()) {
        showQuit();
    } else if (sender == instructionButton.get()) {
        // The page is set before the call because jiaocheng draws whatever tutorialPage holds and
        // does not advance it.
        tutorialOpen = true;
        tutorialPage = 1;
        jiaocheng();
    } else if (sender == resumeButton.get()) {
        // Undoes showPause. Timers that were merely paused, such as gameTimer_ready, continue from
        // here, while the round's clock was unscheduled and has to be scheduled again below.
        resumeSchedulerAndActions();
        // The members keep the overlay alive: its menu is still handling this touch.
        if (pauseLayer) pauseLayer->removeFromParent();
        // The phase the pause interrupted goes on as it was: a running round gets its clock,
        // board and pause button back; a ready phase or an exchange runs on to its own end.
        if (pauseButton) pauseButton->setEnabled(m_pausedButton);
        shieldTouch = m_pausedShield;
        returnTouch = true;
        // Scheduling afresh starts a full one-second interval, so the part of a second that had
        // passed before the pause is counted again.
        if (m_pausedClock) schedule(&GameLayer::gameTimer, "gameTimer", 1.0f);
    } else if (sender == crossButton.get()) {
        // Returns to the pause overlay, not to the battle: the timers stay paused until the resume
        // button is pressed.
        if (quitLayer) quitLayer->removeFromParent();
        if (pauseMenu) pauseMenu->setEnabled(true);
    } else if (sender == tickButton.get()) {
        platform::Director& director = platform::Director::getInstance();
        // The touch delegates are dropped before the main menu is requested, so that this call
        // cannot remove ones the new screen registers.
        director.getTouchDispatcher().removeAllDelegates();
        if (quitLayer) quitLayer->removeFromParent();
        (void)Screens::show(ScreenId::MainMenu);
        // This member is written after the main menu has been requested, which is one reason the
        // layer is held by keep above.
        shieldTouch = true;
    }
}

// Shows page tutorialPage, from 1 to 6, or closes the tutorial once the number passes 6. Page 3,
// for example, loads tutorial3_cn.png and gets the tag kTutorialTagBase + 3. At 7 only the sixth
// page's tag is removed, because the pages before it went when their successors were drawn.
void GameLayer::jiaocheng() {
    if (tutorialPage > 6) {
        removeChildByTag(kTutorialTagBase + 6);
        tutorialImage.reset();
        tutorialOpen = false;
        return;
    }
    // Clearing all six tags, not just the previous page's, lets the tutorial be reopened at page 1
    // from any page without leaving a picture behind.
    for (int tag = kTutorialTagBase + 1; tag <= kTutorialTagBase + 6; ++tag)
        removeChildByTag(tag);
    char name[64];
    std::snprintf(name, sizeof name, "20131007_graphic/08_tutorial/tutorial%d_cn.png",
                  tutorialPage);
    tutorialImage = battleart::file(name);
    tutorialImage->setScale(0.85f);
    tutorialImage->setTag(kTutorialTagBase + tutorialPage);
    tutorialImage->setPosition(160, 240);
    addChild(tutorialImage.get(), 9999);
}
