#pragma once

// Real battles for the record and replay tests: the generated asset set, the packaged settings
// document, a process set up as the verifier sets it up, and the small player of
// ReplayPlayer.h.

#include "ReplayPlayer.h"

#include "platform/core/FileUtils.h"
#include "platform/services/Files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>

namespace replaytest {

using replayplayer::Pacing;

inline std::string packagedSettings() {
    std::optional<std::string> text =
        platform::Files::readWhole(std::string(PB_RESOURCE_ROOT) + "/data.txt");
    return text ? *text : std::string();
}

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

    // One battle played live (see replayplayer::playBattle); fails the test without a result.
    BattleRecord play(uint64_t seed, double skill, Pacing pacing, int enemy = 1, int wins = 0) {
        std::optional<BattleRecord> r =
            replayplayer::playBattle(settings, seed, skill, pacing, enemy, wins);
        EXPECT_TRUE(r.has_value()) << "the battle came to no result";
        return r ? *r : BattleRecord();
    }

    std::string settings;
};

} // namespace replaytest
