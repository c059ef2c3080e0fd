// The phases of a battle: the enemy, the ready phase, the round's clock, the end of a round and
// of its exchange, and the result.
#include "battle/BattleRecorder.h"
#include "battle/GameLayer.h"
#include "battle/GameLayerArt.h"

#include "briefing/BossInfoScene.h"
#include "startup/SaveKeys.h"

#include "platform/core/Director.h"
#include "platform/services/Audio.h"
#include "platform/services/SaveStore.h"

#include <cstdio>

namespace {
const char* const kTimeOverSound = "20131007_graphic/08_game_battle/sfx_5_game-play_time-over.mp3";
const char* const kWinSound = "20131007_graphic/07_winlose/sfx_3_game-result_win.mp3";
const char* const kLoseSound = "20131007_graphic/07_winlose/sfx_2_game-result_lose.mp3";
const char* const kButtonSound = "20131007_graphic/sfx_1_general-button.mp3";
const char* const kRedClock = "20131007_graphic/10_clock/clock_red.png";
} // namespace

void GameLayer::random_enemy() {
    const int id = platform::SaveStore::getInstance().getIntegerForKey(SaveKeys::LastEnemyID);
    if (id < 1 || id > 3) return;
    char name[32];
    std::snprintf(name, sizeof name, "enemy%d-00.png", id);
    auto enemy = battleart::place(this, battleart::file(name), 410, 342, 99);
    (id == 1 ? enemySprite1 : id == 2 ? enemySprite2 : enemySprite3) = enemy;
    get_enemyAnimate(id);
}

int GameLayer::enemyId() const {
    if (enemySprite1) return 1;
    if (enemySprite2) return 2;
    if (enemySprite3) return 3;
    return 0;
}

void GameLayer::gameTimer_ready(float) {
    kaiguan = true;
    shieldTouch = true;
    bool_1 = true;
    if (pauseButton) pauseButton->setEnabled(true);
    if (readyLayer) readyLayer->removeFromParent();
    readyLayer.reset();
    if (firstRound) placePlayerFigure();
    // What the player cleared during the ready phase is dropped; the digits must say so too.
    atk = def = 0;
    refreshATKDEF();
    schedule(&GameLayer::gameTimer, "gameTimer", 1.0f);
    time_help = 0;
    // A helper called during the ready phase (by a cascade or the new board) starts its stay
    // again here; its bar starts again with it, so that it empties when the helper leaves.
    if (helpBar && isScheduled("replaceRole_Timer")) helpBar->setPercentage(100);
    unschedule("gameTimer_ready");
}

void GameLayer::refreshClock() {
    for (auto& digit : clockDigits)
        digit->removeFromParent();
    clockDigits.clear();
    const int tens = timeLeft / 10 < 1 ? 0 : timeLeft / 10;
    const int ones = timeLeft % 10;
    char name[32];
    std::snprintf(name, sizeof name, "time_txt_%d.png", tens);
    clockDigits.push_back(battleart::place(this, battleart::frame(name), 154, 460, 20));
    // A negative remainder has no picture; only a resumed clock past its round can get there.
    std::snprintf(name, sizeof name, "time_txt_%d.png", ones < 0 ? 0 : ones);
    clockDigits.push_back(battleart::place(this, battleart::frame(name), 166, 460, 20));
}

void GameLayer::gameTimer(float) {
    timeLeft -= 1;
    refreshClock();

    if (timeLeft >= 1 && timeLeft <= 9) {
        if (clock_10_bool) {
            battleart::place(this, battleart::file(kRedClock), 160, 460, 3)->setTag(kRedClockTag);
            clock_10_bool = false;
        } else {
            removeChildByTag(kRedClockTag);
            clock_10_bool = true;
        }
        platform::Audio::getInstance().playEffect(kTimeOverSound);
    }
    if (timeLeft <= 0) {
        removeChildByTag(kRedClockTag);
        clock_10_bool = true;
    }
    if (timeLeft == 2 && (!bool_eye || !bool_girl || !bool_gorilla)) leaveEarly();

    if (timeLeft == 0) {
        if (helpPanel) {
            helpPanel->removeFromParent();
            helpPanel.reset();
            if (helpBackground) reorderChild(helpBackground.get(), -6);
        }
        if (pauseButton) pauseButton->setEnabled(false);
        get_fightingAnimate();
        if (round >= 1 && round <= static_cast<int>(roundLights.size()))
            roundLights[round - 1]->removeFromParent();
        round += 1;
        timeLeft = roundTime;
        shieldTouch = false;
        gemLayer()->removeAllChildren();
        rollEnemy();
        showFight();
        unschedule("gameTimer");
        schedule(&GameLayer::gameTimer_hp, "gameTimer_hp", 0.1f);
    }
    if (round > 3) unschedule("gameTimer");
}

void GameLayer::endOfExchange() {
    if (round > 3 && enemyHp1 != 0 && enemyHp2 != 0 && enemyHp3 != 0) {
        shieldTouch = false;
        schedule(&GameLayer::gameTimer_lost, "gameTimer_lost", 2.0f);
        return;
    }
    // Whatever is left over is lost: the next round starts from 0, with or without a ready
    // phase. The new board's own runs (cleared over the next frames) count for nothing.
    atk = def = 0;
    m_fillUncounted = true;
    initSprite();
    refreshATKDEF();
    if (playerBar->getPercentage() > 0 && enemyBar->getPercentage() > 0) {
        firstRound = false;
        showReady(round);
        shieldTouch = false;
        if (pauseButton) pauseButton->setEnabled(false);
        schedule(&GameLayer::gameTimer_ready, "gameTimer_ready", 3.0f);
    } else {
        schedule(&GameLayer::gameTimer, "gameTimer", 1.0f);
    }
    kaiguan = true;
    shieldTouch = true;
}

void GameLayer::gameTimer_win(float) {
    // The background rises over the board and everything else below z 3.
    if (background) reorderChild(background.get(), 2);
    returnTouch = false;
    win();
    unschedule("gameTimer_win");
}

void GameLayer::gameTimer_lost(float) {
    if (background) reorderChild(background.get(), 2);
    returnTouch = false;
    lost();
    unschedule("gameTimer_lost");
}

void GameLayer::win() {
    BattleRecorder::battleFinished(*this, true);
    platform::Audio::getInstance().playEffect(kWinSound);
    shieldTouch = false;
    if (pauseButton) pauseButton->setEnabled(false);
    unschedule("gameTimer");
    const int enemy = enemySprite1 ? 1 : enemySprite2 ? 2 : 3;
    if (auto overlay = buildResult(true, enemy)) {
        overlay->setPosition(160, 240);
        addChild(overlay.get(), 100);
    }
}

void GameLayer::lost() {
    BattleRecorder::battleFinished(*this, false);
    platform::Audio::getInstance().playEffect(kLoseSound);
    shieldTouch = false;
    if (pauseButton) pauseButton->setEnabled(false);
    unschedule("gameTimer");
    const int enemy = enemySprite1 ? 1 : enemySprite2 ? 2 : 3;
    if (auto overlay = buildResult(false, enemy)) {
        overlay->setPosition(160, 240);
        addChild(overlay.get(), 100);
    }
}

void GameLayer::onBtnClick_win(platform::Ref*) {
    platform::Audio::getInstance().playEffect(kButtonSound);
    platform::Director::getInstance().replaceScene(BossInfoScene::scene());
    returnTouch = true;
}

void GameLayer::onBtnClick_lost(platform::Ref*) {
    platform::Audio::getInstance().playEffect(kButtonSound);
    if (auto battle = GameLayer::scene())
        platform::Director::getInstance().replaceScene(
            battle, platform::SceneTransition::slideInFromBottom(0.2));
    returnTouch = true;
}

void GameLayer::makeResultBuilder() {
    resultBuilder = BattleScene::create();
    // The overlay's buttons live in this layer's tree, so the layer outlives every press.
    resultBuilder->setNextCaseHandler([this](platform::Ref* sender) { onBtnClick_win(sender); });
    resultBuilder->setRetryHandler([this](platform::Ref* sender) { onBtnClick_lost(sender); });
}

platform::RefPtr<platform::Node> GameLayer::buildResult(bool won, int enemy) {
    if (!resultBuilder) return nullptr;
    return won ? resultBuilder->showWin(enemy, round, AD)
               : resultBuilder->showLose(enemy, round, AD);
}
