#include "storage/RankIndex.h"

#include <gtest/gtest.h>

using pbserver::RankEntry;
using pbserver::RankIndex;

namespace {

// Players 1..n: scored[i] true gives player i+1 best bests[i], reached in the order given.
class RankIndexTest : public ::testing::Test {
  protected:
    // Each call takes the next sequence number, so the order of calls in a test decides ties.
    void score(int64_t id, int64_t best) { index.put(id, {true, true, best, seq++}); }
    void unscored(int64_t id) { index.put(id, {true, false, 0, 0}); }
    static std::vector<int64_t> ids(const std::vector<RankEntry>& rows) {
        std::vector<int64_t> out;
        for (auto& r : rows)
            out.push_back(r.id);
        return out;
    }
    static std::vector<int64_t> ranks(const std::vector<RankEntry>& rows) {
        std::vector<int64_t> out;
        for (auto& r : rows)
            out.push_back(r.rank);
        return out;
    }
    RankIndex index;
    int64_t seq = 1;
};

} // namespace

TEST_F(RankIndexTest, EqualScoresShareARankAndTheFirstToReachLeads) {
    score(1, 300);
    score(2, 500);
    score(3, 300); // reaches 300 after player 1
    score(4, 100);
    auto rows = index.slice(0, 10);
    EXPECT_EQ(ids(rows), (std::vector<int64_t>{2, 1, 3, 4}));
    // Two players share rank 2, so the next rank is 4, not 3.
    EXPECT_EQ(ranks(rows), (std::vector<int64_t>{1, 2, 2, 4}));
    EXPECT_EQ(index.entryOf(3)->rank, 2);
}

TEST_F(RankIndexTest, RaisingABestMovesThePlayerAndReordersTies) {
    score(1, 300);
    score(2, 200);
    score(2, 300); // now equal to player 1, but reached later
    EXPECT_EQ(ids(index.slice(0, 10)), (std::vector<int64_t>{1, 2}));
    score(1, 400);
    score(2, 400); // player 2 reached 400 after player 1 did
    EXPECT_EQ(ids(index.slice(0, 10)), (std::vector<int64_t>{1, 2}));
    EXPECT_EQ(index.scoredCount(), 2u);
}

TEST_F(RankIndexTest, UnscoredPlayersRankAfterEveryScoredOneAndAreNotListed) {
    score(1, 0);
    unscored(2);
    score(3, 50);
    EXPECT_EQ(ids(index.slice(0, 10)), (std::vector<int64_t>{3, 1}));
    auto self = index.entryOf(2);
    ASSERT_TRUE(self);
    // Two players have scored, so an unscored one ranks 2 + 1 = 3, even though player 1's best is
    // also 0.
    EXPECT_EQ(self->rank, 3);
    EXPECT_EQ(self->best, 0);
    // A known but unscored player has an entry and no position; an unknown id has neither.
    EXPECT_FALSE(index.positionOf(2));
    EXPECT_FALSE(index.entryOf(4));
    EXPECT_EQ(index.playerCount(), 3u);
}

TEST_F(RankIndexTest, SliceClipsAtTheEnd) {
    for (int64_t id = 1; id <= 5; ++id)
        score(id, id * 10);
    // The full order is 5, 4, 3, 2, 1, so only two rows remain from offset 3.
    EXPECT_EQ(ids(index.slice(3, 10)), (std::vector<int64_t>{2, 1}));
    EXPECT_TRUE(index.slice(5, 3).empty());
    EXPECT_EQ(*index.positionOf(5), 0u);
    // Bests 50 and 40 beat 35, which gives rank 3 although no player holds that score.
    EXPECT_EQ(index.rankOfScore(35), 3);
}

TEST_F(RankIndexTest, DroppedPlayersAreGoneAndTheirNeighboursAndRanksStay) {
    // Enough ids for several pages of the table, every one of the first page dropped.
    for (int64_t id = 1; id <= 200; ++id) {
        if (id % 3 == 0)
            unscored(id);
        else
            score(id, id);
    }
    for (int64_t id = 1; id <= 64; ++id)
        index.put(id, {});
    index.put(150, {});
    index.put(150, {}); // twice is once
    index.put(500, {}); // never there
    for (int64_t id : {1, 40, 64, 150, 500})
        EXPECT_FALSE(index.find(id)) << id;
    for (int64_t id : {65, 66, 149, 151, 200})
        EXPECT_TRUE(index.find(id)) << id;
    const size_t left = 200 - 64 - 1;
    EXPECT_EQ(index.playerCount(), left);
    EXPECT_EQ(index.maxId(), 200);
    EXPECT_EQ(ids(index.slice(0, 3)), (std::vector<int64_t>{200, 199, 197}));
    int64_t above = 0; // scored players with a higher best than 151's (its id)
    for (int64_t id = 152; id <= 200; ++id)
        above += id % 3 != 0;
    EXPECT_EQ(index.entryOf(151)->rank, 1 + above);
    score(10, 5); // an id put again (a load may) is a player again
    EXPECT_EQ(index.find(10)->best, 5);
    EXPECT_EQ(index.playerCount(), left + 1);
}
