#pragma once

// A small player for real battles, shared by the replay tests and the verification benchmark:
// it looks for a swap of neighbours that makes a run and plays it with two taps, now and then,
// so that battles are won and lost as a person would win and lose them. The same seed and
// skill give the same battle.

#include "battle/BattleRecorder.h"
#include "battle/BattleReplay.h"
#include "battle/GameLayer.h"

#include "platform/core/Director.h"
#include "platform/core/FixedStep.h"
#include "platform/services/SaveStore.h"
#include "startup/SaveKeys.h"

#include <functional>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace replayplayer {

// The first swap of neighbours, in slot order after `from`, that makes a run of three.
inline std::optional<std::pair<int, int>> findSwap(const GameLayer& battle, int from) {
    const int cols = battle.columns(), rows = battle.rows(), n = cols * rows;
    if (static_cast<int>(battle.board.size()) != n || n == 0) return std::nullopt;
    std::vector<int> t(n);
    for (int i = 0; i < n; ++i)
        t[i] = battle.board[i]->getTag();
    auto runAt = [&](int i) {
        const int c = i % cols, r = i / cols, v = t[i];
        int h = 1, v2 = 1;
        for (int k = c - 1; k >= 0 && t[r * cols + k] == v; --k)
            ++h;
        for (int k = c + 1; k < cols && t[r * cols + k] == v; ++k)
            ++h;
        for (int k = r - 1; k >= 0 && t[k * cols + c] == v; --k)
            ++v2;
        for (int k = r + 1; k < rows && t[k * cols + c] == v; ++k)
            ++v2;
        return h >= 3 || v2 >= 3;
    };
    for (int s = 0; s < n; ++s) {
        const int i = (s + from) % n;
        for (int j : {i % cols + 1 < cols ? i + 1 : -1, i + cols < n ? i + cols : -1}) {
            if (j < 0 || t[i] == t[j]) continue;
            std::swap(t[i], t[j]);
            const bool good = runAt(i) || runAt(j);
            std::swap(t[i], t[j]);
            if (good) return std::pair{i, j};
        }
    }
    return std::nullopt;
}

// shieldTouch, returnTouch, bool_eye, bool_girl, bool_gorilla and clock_10_bool set.
constexpr uint8_t kFreshFlags = 0b11110011;

// How the clock is handed to the rules: whole ticks one by one (the headless driver), or
// uneven real-time frames that FixedStep turns into ticks (the window, the browser).
enum class Pacing { Ticks, UnevenFrames };

// Plays one battle live with `settings` and returns its record, or nothing when it came to no
// result. `skill` is the share of chances at which the player makes a swap; `before` runs just
// before the battle starts (after the process is set up as for a replay).
inline std::optional<BattleRecord> playBattle(const std::string& settings, uint64_t seed,
                                              double skill, Pacing pacing, int enemy = 1,
                                              int wins = 0,
                                              const std::function<void()>& before = nullptr) {
    BattleReplay::prepareProcess(settings);
    if (before) before();
    platform::SaveStore::getInstance().setIntegerForKey(SaveKeys::LastEnemyID, enemy);
    // The globals as a fresh process has them: a battle starts from what the last one left.
    GameLayer::winNum = wins;
    AD = 0;
    time_help = 0;
    BattleRecorder::setGlobalFlags(kFreshFlags);
    platform::Director& d = platform::Director::getInstance();
    BattleRecorder::setNextSeed(seed);
    d.runWithScene(GameLayer::scene());
    GameLayer* battle = GameLayer::sharedGame();
    std::mt19937 player(static_cast<uint32_t>(seed));
    std::uniform_real_distribution<double> chance(0, 1), frame(0.002, 0.07);
    platform::FixedStep step;
    int from = 0;
    for (int guard = 0; guard < 200000 && battle && !BattleRecorder::lastRecord(); ++guard) {
        // The player acts between frames, as input arrives between frames.
        if (battle->unlocked && shieldTouch && !battle->tutorialOpen && chance(player) < skill) {
            if (auto swap = findSwap(*battle, from)) {
                from = swap->first + 7;
                for (int slot : {swap->first, swap->second}) {
                    const platform::Vec2 p = battle->convertToWorldSpace(
                        battle->slotPosition(slot % battle->columns(), slot / battle->columns()));
                    d.getTouchDispatcher().touchBegan(0, p);
                    d.getTouchDispatcher().touchEnded(0, p);
                }
            }
        }
        const int ticks = pacing == Pacing::Ticks ? 1 : step.take(frame(player));
        for (int i = 0; i < ticks; ++i)
            d.mainLoop(platform::FixedStep::kTickSeconds);
    }
    std::optional<BattleRecord> record;
    if (BattleRecorder::lastRecord()) record = *BattleRecorder::lastRecord();
    d.reset();
    BattleRecorder::reset();
    return record;
}

} // namespace replayplayer
