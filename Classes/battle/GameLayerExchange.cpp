// Attack and defence: crediting cleared tiles, the enemy's roll and the exchange tick by tick
// with the hit-point bars.
#include "battle/GameLayer.h"
#include "battle/GameLayerArt.h"
#include "results/BattleScene.h"
#include "results/PendingBest.h"

#include "startup/Constants.h"
#include "startup/SaveKeys.h"

#include "platform/services/Log.h"
#include "platform/services/Random.h"
#include "platform/services/SaveStore.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {
// A bar shows hit points / (full hit points / 100) per cent. Settings below 100 would make
// that divisor 0; the bar then counts in whole hit points instead of failing.
int barPercent(int hp, int full) {
    return hp / std::max(1, full / 100);
}

// The spread of a roll; a setting below 1 gives no spread rather than a division by zero.
int spreadOf(int setting) {
    return std::max(1, setting);
}

// A sum formed in 64 bits and held within an int. The settings' limits keep these sums far
// from the edges; constants set some other way still never wrap.
int sumWithin(int64_t a, int64_t b) {
    return static_cast<int>(std::clamp<int64_t>(a + b, std::numeric_limits<int>::min(),
                                                std::numeric_limits<int>::max()));
}
} // namespace

void GameLayer::playerNumerical(Gem* gem) {
    // The runs a board built after an exchange clears by itself are its own, not the player's.
    if (!kaiguan || !gem || m_fillUncounted) return;
    const int type = gem->getTag();
    if (type == 4 || type == 5) {
        def = sumWithin(def, defRate);
        showDigits(defDigits, def, "def_text_%d.png", 110, 10, 445, 2, this);
    } else {
        atk = sumWithin(atk, atkRate);
        showDigits(atkDigits, atk, "atk_text_%d.png", 55, 10, 445, 2, this);
    }
}

void GameLayer::refreshATKDEF() {
    showDigits(atkDigits, 0, "atk_text_%d.png", 55, 10, 445, 2, this);
    showDigits(defDigits, 0, "def_text_%d.png", 110, 10, 445, 2, this);
}

void GameLayer::showATKDEF() {
    showDigits(atkDigits, atk, "atk_text_%d.png", 55, 10, 445, 2, this);
    showDigits(defDigits, def, "def_text_%d.png", 110, 10, 445, 2, this);
}

void GameLayer::rollEnemy() {
    const int id = enemyId();
    if (id == 0) return; // without an enemy both keep their old values
    const Constants* c = Constants::getInstance();
    enemyAtk =
        sumWithin(c->enemyAtk[id], platform::Random::rand31() % spreadOf(c->enemyAtkRand[id]));
    enemyDef =
        sumWithin(c->enemyDef[id], platform::Random::rand31() % spreadOf(c->enemyDefRand[id]));
}

int GameLayer::enemyHp() const {
    switch (enemyId()) {
    case 1:
        return enemyHp1;
    case 2:
        return enemyHp2;
    case 3:
        return enemyHp3;
    default:
        return 0;
    }
}

void GameLayer::gameTimer_hp(float) {
    const Constants* constants = Constants::getInstance();
    const int enemyAtkBefore = enemyAtk;
    atk -= 5;
    const int A = atk;
    if (enemyAtkBefore > 0) def -= 5;
    enemyAtk -= 5;
    const int E = enemyAtk;
    if (A > 0 && enemyDef <= 0) enemyDef -= 5;

    bool playerFell = false;
    if (E > 0 && def <= 0) {
        playerHp -= 5;
        if (playerHp <= 0) {
            playerHp = 0;
            if (isir) isir->stopAllActions();
            get_deathAnimate();
            playerFell = true;
        }
    }

    const int id = enemyId();
    if (A >= 0 && id != 0) {
        int& hp = id == 1 ? enemyHp1 : id == 2 ? enemyHp2 : enemyHp3;
        hp -= 5;
        if (hp <= 0) {
            hp = 0;
            platform::Sprite* enemy = id == 1   ? enemySprite1.get()
                                      : id == 2 ? enemySprite2.get()
                                                : enemySprite3.get();
            enemy->stopAllActions();
            get_deathAnimate();
            // The enemy's fall is a win even when the player falls in the same tick: the
            // player's strike landed too. One result only, so such a tick shows the win alone.
            if (!m_resultDecided) {
                m_resultDecided = true;
                // At its largest the count stays: wrapped negative it would empty the gallery.
                if (winNum < std::numeric_limits<int>::max()) winNum += 1;
                platform::SaveStore& store = platform::SaveStore::getInstance();
                store.setIntegerForKey(SaveKeys::WinNum, winNum);
                AD = sumWithin(atk, def);
                // The best this win earns reaches the disk in the same flush as the win.
                (void)PendingBest::record(BattleScene::winScore(round, AD));
                if (!store.flush()) platform::logError("battle: the win count could not be saved");
                schedule(&GameLayer::gameTimer_win, "gameTimer_win", 1.5f);
            }
        }
        enemyBar->setPercentage(static_cast<float>(barPercent(hp, constants->enemyHp[id])));
    }
    if (playerFell && !m_resultDecided) {
        m_resultDecided = true;
        schedule(&GameLayer::gameTimer_lost, "gameTimer_lost", 1.5f);
    }

    if (atk < 1) atk = 0;
    if (enemyAtk < 1) enemyAtk = 0;
    if (def < 1) def = 0;
    if (enemyDef < 1) enemyDef = 0;

    playerBar->setPercentage(static_cast<float>(barPercent(playerHp, constants->hp)));
    showAction();
    // The digits above the board count down with the points being spent.
    showATKDEF();

    if (playerHp != 0 && enemyHp1 != 0 && enemyHp2 != 0 && enemyHp3 != 0 &&
        int64_t{atk} + enemyAtk > 0)
        return;

    // The exchange is over.
    if (isir && playerAttack) isir->stopAction(playerAttack.get());
    if (enemyAttack) {
        if (platform::Node* target = enemyAttack->getTarget())
            target->stopAction(enemyAttack.get());
    }
    if (fightEffect) {
        if (fightAction) fightEffect->stopAction(fightAction.get());
        fightEffect->removeFromParent();
        fightEffect.reset();
    }
    playerAttack.reset();
    enemyAttack.reset();
    fightAction.reset();

    timeLeft = roundTime;
    gemLayer()->removeAllChildren();
    if (fightLayer) fightLayer->removeFromParent();
    fightLayer.reset();
    fightDigits.clear();
    if (pauseButton) pauseButton->setEnabled(true);
    endOfExchange();
    unschedule("gameTimer_hp");
}

void GameLayer::showAction() {
    if (!fightLayer) return;
    // Only the newest numbers are seen, so the old set goes instead of being covered.
    fightLayer->removeAllChildren();
    fightDigits.clear();
    platform::Node* f = fightLayer.get();
    using battleart::frame;
    using battleart::place;
    place(f, frame("icon_atk.png"), 80, 210, 0);
    place(f, frame("result_atk_cn.png"), 80, 160, 0);
    std::vector<platform::RefPtr<platform::Sprite>> digits;
    showDigits(digits, atk, "result_atk+def_%d.png", 60, 20, 200, 0, f, 0.8f);
    fightDigits.insert(fightDigits.end(), digits.begin(), digits.end());
    place(f, frame("icon_def.png"), 240, 210, 0);
    place(f, frame("result_def_cn.png"), 240, 160, 0);
    digits.clear();
    showDigits(digits, def, "result_atk+def_%d.png", 220, 20, 200, 0, f, 0.8f);
    fightDigits.insert(fightDigits.end(), digits.begin(), digits.end());
    place(f, battleart::file("txt_executing_cn.png"), 160, 100, 0);
}
