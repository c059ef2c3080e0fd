#include "storage/RankReplica.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

using pbserver::RankEntry;
using pbserver::RankIndex;
using pbserver::RankingView;
using pbserver::RankReplica;

namespace {

using State = RankIndex::PlayerState;

State scored(int64_t best, int64_t seq) {
    return {true, true, best, seq};
}
constexpr State kUnscored{true, false, 0, 0};

// The list as the SQLite backend works it out, straight from an index.
std::optional<RankingView> expectedListing(const RankIndex& index, int64_t id, size_t top,
                                           size_t around) {
    auto self = index.entryOf(id);
    if (!self) return std::nullopt;
    RankingView v{index.slice(0, top), *self};
    auto tail = index.rowsAround(id, top, around);
    v.rows.insert(v.rows.end(), tail.begin(), tail.end());
    return v;
}

std::string text(const std::optional<RankingView>& v) {
    if (!v) return "none";
    std::string out;
    for (const RankEntry& r : v->rows)
        out += std::to_string(r.rank) + "/" + std::to_string(r.id) + "/" + std::to_string(r.best) +
               " ";
    return out + "self " + std::to_string(v->self.rank) + "/" + std::to_string(v->self.id) + "/" +
           std::to_string(v->self.best);
}

} // namespace

TEST(RankReplicaTest, OnlyNewsIsApplied) {
    struct Case {
        const char* what;
        std::optional<State> held;
        State incoming;
        bool applied;
    } cases[] = {
        {"unknown player, unscored", std::nullopt, kUnscored, true},
        {"unknown player, scored", std::nullopt, scored(5, 1), true},
        {"unscored, then scored", kUnscored, scored(5, 1), true},
        {"unscored again", kUnscored, kUnscored, false},
        {"scored, then the late news that it exists", scored(5, 1), kUnscored, false},
        {"a higher best", scored(5, 1), scored(6, 2), true},
        {"the same best again", scored(5, 1), scored(5, 1), false},
        {"a lower best arriving late", scored(6, 2), scored(5, 1), false},
        {"not a player", std::nullopt, State{}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RankReplica::raises(c.held, c.incoming), c.applied);
        RankReplica replica(3);
        if (c.held) replica.raise(7, *c.held);
        replica.raise(7, c.incoming);
        auto now = replica.find(7);
        const std::optional<State>& want = c.applied ? std::optional<State>(c.incoming) : c.held;
        ASSERT_EQ(now.has_value(), want.has_value());
        if (now) {
            EXPECT_EQ(now->scored, want->scored);
            EXPECT_EQ(now->best, want->best);
        }
    }
}

TEST(RankReplicaTest, ListsMatchTheIndexAfterEveryRaiseWhateverTheHeadSize) {
    // Small scores: long runs of equal bests across the head's edge. Lists asked with a top
    // smaller, equal to and larger than the rows the replica keeps ready.
    for (size_t headTop : {0, 1, 3, 8}) {
        SCOPED_TRACE("head " + std::to_string(headTop));
        std::mt19937 rng(static_cast<unsigned>(headTop) + 41);
        RankReplica replica(headTop);
        RankIndex plain;
        int64_t seq = 1;
        for (int step = 0; step < 600; ++step) {
            const int64_t id = 1 + static_cast<int64_t>(rng() % 30);
            auto held = plain.find(id);
            State next =
                rng() % 5 == 0 ? kUnscored : scored((held ? held->best : 0) + rng() % 4, seq++);
            if (RankReplica::raises(held, next)) plain.put(id, next);
            if (rng() % 3 == 0) {
                replica.raise(id, next);
            } else {
                // A batch, with a stale copy of a change that comes after it.
                replica.raise({{id, next}, {id, held.value_or(kUnscored)}});
            }
            const int64_t asked = 1 + static_cast<int64_t>(rng() % 32);
            for (size_t top : {size_t{0}, headTop, headTop + 2}) {
                SCOPED_TRACE("step " + std::to_string(step) + ", player " + std::to_string(asked) +
                             ", top " + std::to_string(top));
                ASSERT_EQ(text(replica.listing(asked, top, 2)),
                          text(expectedListing(plain, asked, top, 2)));
            }
        }
        EXPECT_EQ(replica.playerCount(), plain.playerCount());
    }
}

TEST(RankReplicaTest, AReplacedCopyKeepsWhatWasRaisedWhileItWasLoading) {
    RankReplica replica(2);
    replica.raise(1, scored(10, 1));
    replica.raise(2, scored(20, 2));
    replica.beginReplace();
    // While the new copy loads, this instance writes: a best the copy may have missed, a new
    // player, and a best the copy already has higher.
    replica.raise(1, scored(30, 5));
    replica.raise(4, kUnscored);
    replica.raise(2, scored(25, 3));
    auto loaded = std::make_unique<RankIndex>();
    loaded->put(1, scored(10, 1));
    loaded->put(2, scored(40, 6));
    loaded->put(3, scored(35, 4));
    replica.replace(std::move(loaded));
    auto list = replica.listing(4, 2, 2);
    EXPECT_EQ(text(list), "1/2/40 2/3/35 3/1/30 self 4/4/0");
    // Recording stops with the swap: a raise after it goes to the copy, not to a later one.
    replica.raise(5, scored(1, 7));
    replica.replace(std::make_unique<RankIndex>());
    EXPECT_FALSE(replica.find(5));
    EXPECT_FALSE(replica.find(1));
}

TEST(RankReplicaTest, ListsStayWholeWhileRaisesRunOnAnotherThread) {
    // Readers never see a half-applied batch: a list's rows are in order and its ranks agree.
    RankReplica replica(5);
    for (int64_t id = 1; id <= 200; ++id)
        replica.raise(id, scored(id % 17, id));
    std::atomic<bool> done{false};
    std::thread writer([&] {
        int64_t seq = 1000;
        for (int round = 1; round <= 300; ++round) {
            std::vector<std::pair<int64_t, State>> batch;
            for (int64_t id = 1 + round % 7; id <= 200; id += 7)
                batch.push_back({id, scored(17 + round + id % 5, seq++)});
            replica.raise(batch);
        }
        done = true;
    });
    int lists = 0;
    while (!done || lists < 100) {
        auto v = replica.listing(1 + lists % 200, 5, 3);
        ASSERT_TRUE(v);
        for (size_t i = 1; i < v->rows.size(); ++i) {
            ASSERT_GE(v->rows[i - 1].best, v->rows[i].best);
            if (v->rows[i - 1].best == v->rows[i].best) {
                ASSERT_EQ(v->rows[i - 1].rank, v->rows[i].rank);
            }
        }
        ++lists;
    }
    writer.join();
}

// Resets, removals and pruning reach a copy as forced changes: a lower best or a dropped
// player, in the head and below it, and raises after them build on them.
TEST(RankReplicaTest, ForcedChangesLowerAndDropAndTheHeadFollows) {
    RankReplica replica(3);
    RankIndex index; // what the copy must show
    int64_t seq = 1;
    auto both = [&](int64_t id, State s, bool force) {
        replica.apply({{id, s, force}});
        index.put(id, s);
    };
    for (int64_t id = 1; id <= 8; ++id)
        both(id, scored(100 * id, seq++), false);
    both(9, kUnscored, false);
    struct Step {
        const char* what;
        int64_t id;
        State state;
        bool force;
    } steps[] = {
        {"the first lowered below the head", 8, scored(150, 2), true},
        {"a head row dropped", 7, State{}, true},
        {"a row below the head dropped", 2, State{}, true},
        {"an unscored player dropped", 9, State{}, true},
        {"a lowered player raised again", 8, scored(650, seq++), false},
        {"a scored player reset to unscored", 6, kUnscored, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        both(step.id, step.state, step.force);
        EXPECT_EQ(replica.playerCount(), index.playerCount());
        for (int64_t id = 1; id <= 9; ++id)
            EXPECT_EQ(text(replica.listing(id, 3, 1)), text(expectedListing(index, id, 3, 1)))
                << id;
    }
    // A raise that arrives after a drop is news again only as a new player would be.
    EXPECT_FALSE(replica.find(7));
    // Seen days are kept for unscored players only, and never go back.
    replica.markSeen(6, 20000);
    EXPECT_FALSE(replica.seenBefore(6, 20000));
    EXPECT_TRUE(replica.seenBefore(6, 20001));
    replica.markSeen(6, 19000);
    EXPECT_FALSE(replica.seenBefore(6, 20000));
    replica.markSeen(8, 20000);
    EXPECT_FALSE(replica.seenBefore(8, 20001)); // scored: never dropped, never written
}

TEST(RankReplicaTest, ACopyBeingReplacedIsLetGoBeforeTheNewOneLoads) {
    // While a new copy loads, the old one answers nothing (its owner is out of step) and is
    // not kept: an instance never holds two copies. Writes meanwhile still reach the new one.
    RankReplica replica(2);
    for (int64_t id = 1; id <= 1000; ++id)
        replica.raise(id, scored(id, id));
    replica.beginReplace();
    EXPECT_EQ(replica.playerCount(), 0u);
    EXPECT_FALSE(replica.listing(1000, 2, 1));
    replica.raise(7, scored(5000, 2000));
    auto loaded = std::make_unique<RankIndex>();
    for (int64_t id = 1; id <= 1000; ++id)
        loaded->put(id, scored(id, id));
    replica.replace(std::move(loaded));
    EXPECT_EQ(replica.playerCount(), 1000u);
    auto list = replica.listing(7, 2, 0);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->self.rank, 1);
    EXPECT_EQ(list->self.best, 5000);
}
