#pragma once

// Real battles for the record and replay tests: the generated asset set, the packaged settings
// document, a process set up as the verifier sets it up, and a small player that looks for a
// swap that makes a run and plays it with touches, so that battles are won and lost as a
// person would win and lose them.

#include "battle/BattleRecorder.h"
#include "battle/BattleReplay.h"
#include "battle/GameLayer.h"

#include "platform/core/Director.h"
#include "platform/core/FileUtils.h"
#include "platform/core/FixedStep.h"
#include "platform/services/Files.h"
#include "platform/services/Random.h"
#include "platform/services/SaveStore.h"
#include "startup/SaveKeys.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>

namespace replaytest {

inline std::string packagedSettings() {
    std::optional<std::string> text =
        platform::Files::readWhole(std::string(PB_RESOURCE_ROOT) + "/data.txt");
    return text ? *text : std::string();
}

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
        for (int k = c - 1; k >= 0 && t[r * cols + k] == v; --k) ++h;
        for (int k = c + 1; k < cols && t[r * cols + k] == v; ++k) ++h;
        for (int k = r - 1; k >= 0 && t[k * cols + c] == v; --k) ++v2;
        for (int k = r + 1; k < rows && t[k * cols + c] == v; ++k) ++v2;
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

class ReplayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string assets = PB_RESOURCE_ROOT;
        ASSERT_TRUE(std::filesystem::exists(assets + "/iphoneHD/battleGamePlay.plist"))
            << "the replay tests play with the generated asset set: build the 'assets' target";
        platform::FileUtils::getInstance().setResourceRoot(assets);
        settings = packagedSettings();
        ASSERT_FALSE(settings.empty());
    }
    void TearDown() override {
        platform::Director::getInstance().reset();
        BattleRecorder::reset();
        BattleRecorder::setWritesFiles(true);
        GameLayer::winNum = 0;
        AD = 0;
    }

    // How the clock is handed to the rules: whole ticks one by one (the headless driver), or
    // uneven real-time frames that FixedStep turns into ticks (the window, the browser).
    enum class Pacing { Ticks, UnevenFrames };

    // Plays one battle live and returns its record. `skill` is the share of chances at which
    // the player makes a swap (the rest of the time it waits); the same seed and skill give
    // the same battle.
    BattleRecord play(uint64_t seed, double skill, Pacing pacing, int enemy = 1, int wins = 0) {
        BattleReplay::prepareProcess(settings);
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
        EXPECT_NE(battle, nullptr);
        std::mt19937 player(static_cast<uint32_t>(seed));
        std::uniform_real_distribution<double> chance(0, 1), frame(0.002, 0.07);
        platform::FixedStep step;
        int from = 0;
        for (int guard = 0; guard < 200000 && !BattleRecorder::lastRecord(); ++guard) {
            // The player acts between frames, as input arrives between frames.
            if (battle && battle->unlocked && shieldTouch && !battle->tutorialOpen &&
                chance(player) < skill) {
                if (auto swap = findSwap(*battle, from)) {
                    from = swap->first + 7;
                    for (int slot : {swap->first, swap->second}) {
                        const platform::Vec2 p = battle->convertToWorldSpace(battle->slotPosition(
                            slot % battle->columns(), slot / battle->columns()));
                        d.getTouchDispatcher().touchBegan(0, p);
                        d.getTouchDispatcher().touchEnded(0, p);
                    }
                }
            }
            const int ticks = pacing == Pacing::Ticks ? 1 : step.take(frame(player));
            for (int i = 0; i < ticks; ++i)
                d.mainLoop(platform::FixedStep::kTickSeconds);
        }
        EXPECT_NE(BattleRecorder::lastRecord(), nullptr) << "the battle came to no result";
        BattleRecord record = BattleRecorder::lastRecord() ? *BattleRecorder::lastRecord()
                                                           : BattleRecord();
        d.reset();
        BattleRecorder::reset();
        return record;
    }

    std::string settings;
};

} // namespace replaytest
