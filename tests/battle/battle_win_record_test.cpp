// What a won battle leaves on disk the moment the enemy falls: the win count and the best
// score it earned, in one flush, so a kill right after the win loses neither.
#include "BattleFixture.h"

#include "results/BattleScene.h"
#include "results/PendingBest.h"

#include <climits>

namespace battletest {
namespace {

using WinRecordTest = BattleTest;

// The store as a killed process would find it: what was committed, read by a second handle.
struct OnDisk {
    explicit OnDisk(const std::string& path) { ok = store.open(path); }
    int integer(const char* key) { return store.getIntegerForKey(key); }
    platform::SaveStore store;
    bool ok = false;
};

struct BestCase {
    const char* name;
    int storedBest; // 0: none yet
    bool newBest;   // the battle's score beats it
};
void PrintTo(const BestCase& c, std::ostream* os) {
    *os << c.name;
}

class WinRecordTable : public BattleTest, public ::testing::WithParamInterface<BestCase> {};

TEST_P(WinRecordTable, TheFallFlushesTheBestWithTheWinCount) {
    const BestCase& c = GetParam();
    store().setIntegerForKey(SaveKeys::HiScore, c.storedBest);
    ASSERT_TRUE(store().flush());
    start();
    toRunning();
    endRound();
    layer->enemyHp1 = 5;
    layer->atk = 7;
    layer->def = 3;
    tick();
    ASSERT_TRUE(layer->isScheduled("gameTimer_win"));
    const int score = BattleScene::winScore(layer->round, AD);
    const int best = c.newBest ? score : c.storedBest;

    OnDisk disk(dataPath(platform::SaveStore::kFileName));
    ASSERT_TRUE(disk.ok);
    EXPECT_EQ(disk.integer(SaveKeys::WinNum), 1);
    EXPECT_EQ(disk.integer(SaveKeys::HiScore), best) << "on disk before the overlay is shown";
    EXPECT_EQ(disk.integer(SaveKeys::PendingScore), c.newBest ? score : 0);

    // The overlay shows that same score and sends the best only when it is new.
    const size_t before = transport().started().size();
    frames(95);
    ASSERT_NE(layer->resultBuilder->winOverlay(), nullptr);
    size_t scores = 0;
    const auto sent = transport().started();
    for (size_t i = before; i < sent.size(); ++i)
        scores += sent[i].url.find("&score=" + std::to_string(score) + "&") != std::string::npos;
    EXPECT_EQ(scores, c.newBest ? 1u : 0u);
    EXPECT_EQ(store().getIntegerForKey(SaveKeys::HiScore), best);
}

INSTANTIATE_TEST_SUITE_P(Bests, WinRecordTable,
                         ::testing::Values(BestCase{"FirstBest", 0, true},
                                           BestCase{"Beaten", 100, true},
                                           BestCase{"NotBeaten", 9999, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WinRecordTest, TheWinCountStopsAtItsLargestValue) {
    store().setIntegerForKey(SaveKeys::WinNum, INT_MAX);
    GameLayer::winNum = INT_MAX;
    start();
    toRunning();
    endRound();
    layer->enemyHp1 = 5;
    layer->atk = 7;
    tick();
    EXPECT_EQ(GameLayer::winNum, INT_MAX) << "a count that wrapped negative empties the gallery";
    EXPECT_EQ(store().getIntegerForKey(SaveKeys::WinNum), INT_MAX);
    EXPECT_TRUE(layer->isScheduled("gameTimer_win")) << "the win itself still counts";
}

} // namespace
} // namespace battletest
