#pragma once

// A whole battle on the headless platform: the generated asset set, a temporary save store,
// the test HTTP transport, settings filled in by hand, quiet boards (no runs) from the tile
// source, and helpers that drive the battle's phases on the virtual clock.

#include "../startup/GameFixture.h"
#include "battle/GameLayer.h"
#include "startup/AppDelegate.h"
#include "startup/SaveKeys.h"

#include "platform/core/Director.h"
#include "platform/services/Random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace battletest {

constexpr double kFrame = 1.0 / 60.0;
constexpr const char* kTimeOverSound =
    "20131007_graphic/08_game_battle/sfx_5_game-play_time-over.mp3";
constexpr const char* kWinSound = "20131007_graphic/07_winlose/sfx_3_game-result_win.mp3";
constexpr const char* kLoseSound = "20131007_graphic/07_winlose/sfx_2_game-result_lose.mp3";

class BattleTest : public GameFixture {
  protected:
    void SetUp() override {
        GameFixture::SetUp();
        const std::string assets = PB_RESOURCE_ROOT;
        ASSERT_TRUE(std::filesystem::exists(assets + "/iphoneHD/battleGamePlay.plist"))
            << "the battle tests draw with the generated asset set: build the 'assets' target";
        platform::FileUtils::getInstance().setResourceRoot(assets);
        app = std::make_unique<AppDelegate>(GameOptions{});

        Constants* c = Constants::getInstance();
        c->cellsHorizontal = c->cellsVertical = 8;
        c->cellWidth = c->cellHeight = 35;
        c->time = 60;
        c->hp = 150;
        const int atk[] = {0, 20, 35, 50}, hp[] = {0, 100, 110, 150};
        for (int id = 1; id <= 3; ++id) {
            c->enemyAtk[id] = atk[id];
            c->enemyAtkRand[id] = 21;
            c->enemyDef[id] = 10;
            c->enemyDefRand[id] = 6;
            c->enemyHp[id] = hp[id];
        }
        c->eyeDef = 2;
        c->girlAtk = 3;
        c->girlDef = 2;
        c->gorillaAtk = 4;
        c->gorillaDef = 3;

        store().setIntegerForKey(SaveKeys::LastEnemyID, 1);
        platform::Random::seed(11);
        // Quiet boards only: the filler pattern holds no run, so no turn clears anything
        // unless a test lays tiles out itself.
        GameLayer::setTileSource([this] {
            if (!scripted.empty()) {
                const uint32_t t = scripted.front();
                scripted.pop_front();
                return t - 1;
            }
            const uint32_t type = quietType(m_nextTile % 64);
            ++m_nextTile;
            return type - 1;
        });
        GameLayer::winNum = 0;
        AD = 0;
    }

    void TearDown() override {
        platform::Director::getInstance().reset();
        GameLayer::setTileSource(nullptr);
        AppDelegate::setBackgroundHook(nullptr);
        app.reset();
        GameLayer::winNum = 0;
        AD = 0;
        shieldTouch = returnTouch = true;
        kaiguan = false;
        GameFixture::TearDown();
    }

    // The type of a quiet board's slot: (col + row) mod 3 + 4, with one move in the bottom row.
    static uint32_t quietType(int slot) {
        const int col = slot % 8, row = slot / 8;
        if (row == 0 && col == 1) return 4;
        return static_cast<uint32_t>((col + row) % 3 + 4);
    }

    // Queues the next board the battle builds: the quiet pattern with some slots changed,
    // then the types its refills draw, in the order they are drawn.
    struct SlotType {
        int col, row, type;
    };
    void scriptBoard(std::initializer_list<SlotType> changes,
                     std::initializer_list<uint32_t> refills = {}) {
        std::vector<uint32_t> types;
        for (int slot = 0; slot < 64; ++slot)
            types.push_back(quietType(slot));
        for (const SlotType& s : changes)
            types[static_cast<size_t>(s.col + s.row * 8)] = static_cast<uint32_t>(s.type);
        scripted.insert(scripted.end(), types.begin(), types.end());
        scripted.insert(scripted.end(), refills.begin(), refills.end());
    }
    // The player's swap of two neighbouring tiles, by two taps.
    void swapTiles(int col1, int row1, int col2, int row2) {
        for (auto [col, row] : {std::pair{col1, row1}, std::pair{col2, row2}}) {
            const platform::Vec2 p = layer->convertToWorldSpace(layer->slotPosition(col, row));
            tap(p.x, p.y);
        }
    }

    // Opens the battle screen; it starts in the ready phase of round 1.
    void start() {
        platform::Director::getInstance().runWithScene(GameLayer::scene());
        layer = GameLayer::sharedGame();
        ASSERT_NE(layer, nullptr);
        (void)platform::Audio::getInstance().takePlayedEffects();
    }
    // Runs whole frames of virtual time.
    void frames(int n) {
        for (int i = 0; i < n; ++i)
            platform::Director::getInstance().mainLoop(kFrame);
    }
    // Runs frames until the named timer is scheduled (at most `limit` frames).
    bool until(const std::string& timer, int limit = 400) {
        for (int i = 0; i < limit; ++i) {
            if (layer->isScheduled(timer)) return true;
            frames(1);
        }
        return layer->isScheduled(timer);
    }
    // From the ready phase to the running clock.
    void toRunning() { ASSERT_TRUE(untilRunning()); }
    bool untilRunning() {
        for (int i = 0; i < 400 && layer->isScheduled("gameTimer_ready"); ++i)
            frames(1);
        return layer->isScheduled("gameTimer");
    }
    // Lets the running clock run out at the next second: the exchange is about to start (its
    // first tick comes 0.1 s later) and the enemy's roll has been made.
    void endRound() {
        layer->timeLeft = 1;
        ASSERT_TRUE(until("gameTimer_hp", 70));
    }
    // One tick of the exchange.
    void tick() { frames(6); }
    // Ticks until the exchange is over; returns the number of ticks.
    int exchangeTicks(int limit = 200) {
        int n = 0;
        while (layer->isScheduled("gameTimer_hp") && n < limit) {
            tick();
            ++n;
        }
        return n;
    }
    // Plays a round in which nobody scores and nobody attacks, up to the next ready phase.
    void quietRound() {
        toRunning();
        endRound();
        layer->atk = layer->def = 0;
        layer->enemyAtk = 0;
        exchangeTicks();
    }

    size_t count(const std::vector<std::string>& sounds, const std::string& s) {
        return static_cast<size_t>(std::count(sounds.begin(), sounds.end(), s));
    }
    std::vector<std::string> sounds() { return platform::Audio::getInstance().takePlayedEffects(); }

    // Direct children of the layer at z.
    std::vector<platform::Node*> childrenAtZ(int z) const {
        std::vector<platform::Node*> out;
        for (const auto& child : layer->getChildren())
            if (child->getZOrder() == z) out.push_back(child.get());
        return out;
    }
    static std::string imageOf(platform::Node* node) {
        auto* sprite = dynamic_cast<platform::Sprite*>(node);
        return sprite ? sprite->imageName() : std::string();
    }

    std::unique_ptr<AppDelegate> app;
    GameLayer* layer = nullptr;
    std::deque<uint32_t> scripted; // tile types (1..6) handed out before the quiet pattern

  private:
    int m_nextTile = 0;
};

} // namespace battletest
