// The helper characters: who is called by a large clear, their multipliers, their panel and
// their time on stage, and the figures' entrance and idle animations.
#include "battle/GameLayer.h"
#include "battle/GameLayerArt.h"

#include "startup/Constants.h"

#include "platform/actions/Animate.h"
#include "platform/actions/Animation.h"
#include "platform/services/Audio.h"

#include <algorithm>
#include <cstdio>

namespace {
// Brings a helper on stage when a large enough combo is cleared, and returns the usual figure
// about 8.3 seconds later. replaceRole picks the helper; callHelper retires the figures on stage,
// sets the multipliers, places the new figure and starts its entrance. replaceRole_Timer then
// counts the stay down and undoes the change, while leaveEarly ends it without waiting for the
// last tick. The three helper flags tell who can still be called on, and retiredFigures holds the
// replaced figures so they can be taken off the stage together.
const char* const kSpecialSound = "20131007_graphic/08_game_battle/sfx_5_game-play_special.mp3";
constexpr float kFigureX = 47, kFigureY = 415;
constexpr int kFigureZ = 99;

const char* const kIsirEntrance[4] = {"isir-00.png", "isir-00(1).png", "isir-01.png",
                                      "isir-02.png"};
const char* const kIsirIdle[2] = {"isir-03.png", "isir-04.png"};
const char* const kEyeEntrance[4] = {"4eye1.png", "4eye2.png", "4eye3.png", "4eye4.png"};
const char* const kEyeIdle[2] = {"4eye5.png", "4eye6.png"};
const char* const kGirlEntrance[4] = {"girl1.png", "girl2.png", "girl3.png", "girl4.png"};
const char* const kGirlIdle[2] = {"girl5.png", "girl6.png"};
const char* const kGorillaEntrance[4] = {"gorilla1.png", "gorilla2.png", "gorilla3.png",
                                         "gorilla4.png"};
const char* const kGorillaIdle[2] = {"gorilla5.png", "gorilla6.png"};

// The multiplier pictures hold one digit.
int shownMultiplier(int value) {
    // A multiplier of 12 shows as 9 and a negative one as 0; the rates used in battle are not
    // changed by this.
    return std::clamp(value, 0, 9);
}
} // namespace

void GameLayer::placePlayerFigure() {
    isir = battleart::place(this, battleart::file("isir-00.png"), kFigureX, kFigureY, kFigureZ);
    get_isirAnimate(isir.get());
}

// The combo is recorded even when no helper can come. It meets at most one of the three conditions
// below: with winNum at 12, a combo of 4 calls eye, 5 calls girl, and 6 or more calls gorilla.
void GameLayer::replaceRole(int combo) {
    replaceRoleCalls.push_back(combo);
    if (!(timeLeft > 2 && timeLeft < 59.9 && bool_1)) return;
    const Constants* c = Constants::getInstance();
    if (winNum > 3 && combo == 4)
        callHelper(bool_eye, 1, c->eyeDef, eye, "4eye1.png", &GameLayer::get_eyeAnimate);
    if (winNum > 7 && combo == 5)
        callHelper(bool_girl, c->girlAtk, c->girlDef, girl, "girl1.png",
                   &GameLayer::get_girlAnimate);
    if (winNum > 11 && combo > 5)
        callHelper(bool_gorilla, c->gorillaAtk, c->gorillaDef, gorilla, "gorilla1.png",
                   &GameLayer::get_gorillaAnimate);
}

// A true flag means this helper is not on stage and gets the full change of figure. A false one
// means it is already there, and the call just rebuilds the panel and restarts its stay from zero.
void GameLayer::callHelper(bool& flag, int newAtkRate, int newDefRate,
                           platform::RefPtr<platform::Sprite>& figure, const char* firstFrame,
                           void (GameLayer::*entrance)()) {
    if (flag) {
        // flag refers to one of these three, so it has to be cleared after them. The other two
        // stay true, and their helpers can still take over.
        bool_eye = bool_girl = bool_gorilla = true;
        flag = false;
        // Has to run before the new figure is placed; afterwards the new one would be counted
        // among the retired and sent behind the background too.
        determineRole();
        atkRate = newAtkRate;
        defRate = newDefRate;
        figure = battleart::place(this, battleart::file(firstFrame), kFigureX, kFigureY, kFigureZ);
        (this->*entrance)();
        if (helpBackground) reorderChild(helpBackground.get(), -1);
    }
    if (helpPanel) helpPanel->removeFromParent();
    ATK_DEF_help(atkRate, defRate);
    unschedule("replaceRole_Timer");
    time_help = 0;
    schedule(&GameLayer::replaceRole_Timer, "replaceRole_Timer", 0.083f);
}

// retiredFigures holds references, so a sprite stays alive when its member is given a new figure,
// and the loops in replaceRole_Timer and leaveEarly can still remove it.
void GameLayer::determineRole() {
    for (platform::RefPtr<platform::Sprite>* figure : {&isir, &eye, &girl, &gorilla}) {
        platform::Sprite* f = figure->get();
        if (!f) continue;
        // Behind the background; a figure already taken off the stage stays off.
        if (f->getParent() == this) reorderChild(f, -99);
        // Each figure is remembered once; a second retirement changes nothing more.
        if (std::find(retiredFigures.begin(), retiredFigures.end(), *figure) ==
            retiredFigures.end())
            retiredFigures.push_back(*figure);
    }
}

void GameLayer::ATK_DEF_help(int a, int d) {
    using battleart::file;
    using battleart::place;
    helpPanel = platform::Layer::create();
    // Matters when timeLeft is 2 or less: no new bar is made then, and the timer must not go on
    // draining the old one.
    helpBar.reset();
    if (timeLeft > 2) {
        helpBar = platform::ProgressBar::create(file("bar_help_energy.png").get());
        helpBar->setMidpoint({0, 0});
        helpBar->setBarChangeRate({1, 0});
        helpBar->setPosition(160, 410);
        helpBar->setPercentage(100);
        helpPanel->addChild(helpBar.get(), 5);
        place(helpPanel.get(), file("bar_help_empty.png"), 160, 410, 4);
    }
    char name[32];
    place(helpPanel.get(), file("txt_helpatk_cn.png"), 150, 400, 4);
    place(helpPanel.get(), file("txt_x.png"), 165, 400, 4);
    std::snprintf(name, sizeof name, "txt_help_num%d.png", shownMultiplier(a));
    place(helpPanel.get(), file(name), 175, 400, 4);
    place(helpPanel.get(), file("txt_helpdef_cn.png"), 148, 385, 4);
    place(helpPanel.get(), file("txt_x.png"), 163, 385, 4);
    std::snprintf(name, sizeof name, "txt_help_num%d.png", shownMultiplier(d));
    place(helpPanel.get(), file(name), 173, 385, 4);
    addChild(helpPanel.get(), 4);
}

void GameLayer::replaceRole_Timer(float) {
    // Formed in double and stored back in single precision: with that rounding the sum
    // reaches 10 at the 100th tick (in double it would take one tick more).
    time_help = static_cast<float>(static_cast<double>(time_help) + 0.1);
    if (helpBar)
        helpBar->setPercentage(static_cast<float>(static_cast<int>(helpBar->getPercentage() - 1)));
    if (time_help < 10) return;

    // Adds the helper now on stage to retiredFigures; without this the loop below would leave it
    // standing.
    determineRole();
    bool_eye = bool_girl = bool_gorilla = true;
    for (const auto& figure : retiredFigures)
        if (figure->getParent() == this) figure->removeFromParent();
    if (helpPanel) {
        helpPanel->removeAllChildren();
        helpPanel->removeFromParent();
        helpPanel.reset();
    }
    helpBar.reset();
    if (helpBackground) reorderChild(helpBackground.get(), -6);
    // Comes after the removal loop, and the fresh isir is not in retiredFigures, so it stays on
    // stage.
    placePlayerFigure();
    atkRate = 1;
    defRate = 1;
    unschedule("replaceRole_Timer");
}

void GameLayer::leaveEarly() {
    unschedule("replaceRole_Timer");
    if (helpPanel) {
        helpPanel->removeFromParent();
        helpPanel.reset();
    }
    helpBar.reset();
    if (helpBackground) reorderChild(helpBackground.get(), -6);
    determineRole();
    for (const auto& figure : retiredFigures)
        if (figure->getParent() == this) figure->removeFromParent();
    placePlayerFigure();
}

void GameLayer::runEntrance(platform::Sprite* figure, const char* const frames[4],
                            const char* idleTimer, bool sound) {
    std::vector<std::string> names(frames, frames + 4);
    figure->runAction(battleart::once(names, 0.2));
    if (sound) platform::Audio::getInstance().playEffect(kSpecialSound);
    const std::string key = idleTimer;
    // A key that matches none of the first three gets gorilla's callback. The 0.8 delay equals
    // four frames at 0.2, so the idle loop takes over as the entrance ends.
    if (key == "gameTimer_isir")
        scheduleOnce(&GameLayer::gameTimer_isir, key, 0.8f);
    else if (key == "gameTimer_eye")
        scheduleOnce(&GameLayer::gameTimer_eye, key, 0.8f);
    else if (key == "gameTimer_girl")
        scheduleOnce(&GameLayer::gameTimer_girl, key, 0.8f);
    else
        scheduleOnce(&GameLayer::gameTimer_gorilla, key, 0.8f);
}

void GameLayer::runIdle(platform::Sprite* figure, const char* const frames[2],
                        const char* idleTimer) {
    unschedule(idleTimer);
    if (!figure) return;
    figure->runAction(battleart::loop({frames[0], frames[1]}, 0.2));
}

void GameLayer::get_isirAnimate(platform::Sprite* figure) {
    runEntrance(figure, kIsirEntrance, "gameTimer_isir", false);
}
void GameLayer::get_eyeAnimate() {
    runEntrance(eye.get(), kEyeEntrance, "gameTimer_eye", true);
}
void GameLayer::get_girlAnimate() {
    runEntrance(girl.get(), kGirlEntrance, "gameTimer_girl", true);
}
void GameLayer::get_gorillaAnimate() {
    runEntrance(gorilla.get(), kGorillaEntrance, "gameTimer_gorilla", true);
}

void GameLayer::gameTimer_isir(float) {
    runIdle(isir.get(), kIsirIdle, "gameTimer_isir");
}
void GameLayer::gameTimer_eye(float) {
    runIdle(eye.get(), kEyeIdle, "gameTimer_eye");
}
void GameLayer::gameTimer_girl(float) {
    runIdle(girl.get(), kGirlIdle, "gameTimer_girl");
}
void GameLayer::gameTimer_gorilla(float) {
    runIdle(gorilla.get(), kGorillaIdle, "gameTimer_gorilla");
}
