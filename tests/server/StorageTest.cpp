/*
 * Holds each storage backend to one set of expectations, using the Storage interface for the calls
 * under test and direct SQL to age rows, inject failures or count writes. The fixture turns the
 * callback-style writes into blocking calls, so a test reads as a plain sequence of steps. Several
 * tests open a store in an inner block and then open another on the same backend, which shows what
 * was really stored and not just remembered. Where a write happens in the background, a test waits
 * behind a later write or polls the database before it checks.
 */
#include "ServerProcess.h"
#include "TestBackend.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace pbserver;

namespace {

// The storage contract, run against every backend.
class StorageTest : public ::testing::TestWithParam<std::string> {
  protected:
    // A fatal failure here skips the test body, so a backend that could not be set up reports its
    // own error instead of a row of failed checks.
    void SetUp() override { ASSERT_EQ(backend.error(), ""); }
    std::unique_ptr<Storage> open() { return backend.open(); }
    // Blocks until the callback delivers the new id. The promise lives in this frame and is
    // captured by reference, so the callback must come exactly once: with none the test would
    // hang, and a second set_value would throw.
    static int64_t create(Storage& s) {
        std::promise<StoreResult<int64_t>> p;
        s.createPlayer("key-digest", [&p](StoreResult<int64_t> r) { p.set_value(r); });
        auto r = p.get_future().get();
        EXPECT_TRUE(r.ok());
        return r.value;
    }
    static StoreResult<ScoreResult> score(Storage& s, int64_t id, int64_t value) {
        std::promise<StoreResult<ScoreResult>> p;
        s.submitScore(id, value, "192.0.2.1", [&p](StoreResult<ScoreResult> r) { p.set_value(r); });
        return p.get_future().get();
    }
    static StoreResult<int64_t> point(Storage& s, const std::string& email) {
        std::promise<StoreResult<int64_t>> p;
        s.addMemberPoint(email, [&p](StoreResult<int64_t> r) { p.set_value(r); });
        return p.get_future().get();
    }
    static std::vector<int64_t> ids(const RankingView& v) {
        std::vector<int64_t> out;
        for (auto& r : v.rows)
            out.push_back(r.id);
        return out;
    }
    // Declared before `backend`, so it is destroyed after it: the directory is still there while
    // the backend shuts down.
    pbtest::TempDir dir;
    pbtest::TestBackend backend{GetParam(), dir.path()};
};

} // namespace

// The lambda names each test instance after its backend, so the names must be unique and valid in
// a test name.
INSTANTIATE_TEST_SUITE_P(Backends, StorageTest, ::testing::ValuesIn(pbtest::backendKinds()),
                         [](const auto& info) { return info.param; });

// Eight threads make 40 players each and score once for each, so 320 players must exist both
// before and after reopening. Every score is a player's first and must therefore be a new best,
// even the 0 of thread 0.
TEST_P(StorageTest, ConcurrentWritesAreAllAcknowledgedAndSurviveReopening) {
    constexpr int kThreads = 8, kPerThread = 40;
    std::atomic<int64_t> someId{0};
    {
        auto s = open();
        std::vector<std::thread> threads;
        std::atomic<int> failures{0};
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < kPerThread; ++i) {
                    int64_t id = create(*s);
                    // Any existing id will do for the ranking request below, so it does not matter
                    // which thread stores last.
                    someId = id;
                    if (score(*s, id, t * 1000 + i).value.outcome != ScoreOutcome::NewBest)
                        ++failures;
                }
            });
        for (auto& t : threads)
            t.join();
        EXPECT_EQ(failures.load(), 0);
        EXPECT_EQ(s->playerCount(), size_t{kThreads * kPerThread});
    }
    auto s = open();
    EXPECT_EQ(s->playerCount(), size_t{kThreads * kPerThread});
    auto top = s->ranking(someId, 1, 0);
    ASSERT_TRUE(top);
    ASSERT_EQ(top->rows.size(), 1u);
    // The highest score is the last one of thread 7: 7 * 1000 + 39 = 7039.
    EXPECT_EQ(top->rows[0].best, (kThreads - 1) * 1000 + kPerThread - 1);
}

TEST_P(StorageTest, KeepsTheBestAndTheOrderOfReachingItAcrossReopening) {
    int64_t a, b;
    {
        auto s = open();
        a = create(*s);
        b = create(*s);
        // `b` scores first although `a` was created first, so ordering ties by id would give the
        // wrong list below.
        EXPECT_EQ(score(*s, b, 300).value.best, 300);
        EXPECT_EQ(score(*s, a, 300).value.best, 300);
        // A lower score is answered with the standing best and must not cost `b` its place ahead
        // of `a`.
        auto kept = score(*s, b, 200);
        EXPECT_EQ(kept.value.outcome, ScoreOutcome::Kept);
        EXPECT_EQ(kept.value.best, 300);
        EXPECT_EQ(score(*s, 999, 10).value.outcome, ScoreOutcome::UnknownPlayer);
    }
    auto s = open();
    auto view = s->ranking(a, 10, 0);
    ASSERT_TRUE(view);
    EXPECT_EQ(ids(*view), (std::vector<int64_t>{b, a})); // b reached 300 first
    // `a` is listed second but has rank 1: equal bests share a rank, and only the list order shows
    // who got there first.
    EXPECT_EQ(view->self.rank, 1);
    const int64_t c = create(*s); // ids are never handed out twice, also across a restart
    EXPECT_GT(c, 0);
    EXPECT_NE(c, a);
    EXPECT_NE(c, b);
}

TEST_P(StorageTest, RankingShowsTheTopThenTheNeighbourhood) {
    auto s = open();
    std::vector<int64_t> p(1, 0); // p[n]: the player at position n (from 1)
    for (int i = 0; i < 10; ++i) {
        p.push_back(create(*s));
        // Scores fall from 100 to 91, so the order of creation is also the order of the ranking.
        score(*s, p.back(), 100 - i);
    }
    int64_t fresh = create(*s);
    // Each request asks for the top 3 and 2 neighbours on either side. For position 5 the
    // neighbourhood is 3 to 7, and 3 is already in the top; for position 8 it is 6 to 10. The
    // unscored player stands at 11, so 9 and 10 are its neighbours above.
    struct Case {
        int64_t id;
        std::vector<int> rows; // positions
        int64_t selfRank;
    } cases[] = {
        {p[2], {1, 2, 3}, 2},                 // inside the top: no neighbourhood
        {p[5], {1, 2, 3, 4, 5, 6, 7}, 5},     // just below: no repeated rows
        {p[8], {1, 2, 3, 6, 7, 8, 9, 10}, 8}, // two above, itself, two below (clipped)
        {fresh, {1, 2, 3, 9, 10}, 11},        // unscored: after the last scored player, unlisted
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        auto view = s->ranking(c.id, 3, 2);
        ASSERT_TRUE(view);
        std::vector<int64_t> want;
        for (int n : c.rows)
            want.push_back(p[n]);
        EXPECT_EQ(ids(*view), want);
        EXPECT_EQ(view->self.rank, c.selfRank);
    }
    // Finds the smallest id that was not handed out, without assuming that ids are consecutive or
    // start at 1.
    int64_t unknown = 1;
    while (std::find(p.begin(), p.end(), unknown) != p.end() || unknown == fresh)
        ++unknown;
    EXPECT_FALSE(s->ranking(unknown, 3, 2));
}

TEST_P(StorageTest, AFailedBatchChangesNothingAndLaterWritesSucceed) {
    auto s = open();
    int64_t id = create(*s);
    ASSERT_TRUE(score(*s, id, 10).ok());
    // The trigger makes the database itself refuse a best of 666, so the write fails midway and
    // not in a check made beforehand.
    ASSERT_TRUE(backend.sql(
        backend.isSqlite()
            ? "CREATE TRIGGER refuse BEFORE UPDATE ON players WHEN NEW.best = 666 "
              "BEGIN SELECT RAISE(ABORT, 'injected'); END"
            : "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
              "IF NEW.best = 666 THEN RAISE EXCEPTION 'injected'; END IF; RETURN NEW; END $$;"
              "CREATE TRIGGER refuse BEFORE UPDATE ON players FOR EACH ROW "
              "EXECUTE FUNCTION refuse()"));
    auto failed = score(*s, id, 666);
    EXPECT_EQ(failed.error, StoreError::Unavailable);
    // The refused value must not linger anywhere: had 666 been kept, the 20 that follows would be
    // no improvement and its answer would not be 20.
    EXPECT_EQ(s->player(id)->best, 10);
    EXPECT_EQ(score(*s, id, 20).value.best, 20);
    int64_t next = create(*s);
    EXPECT_GT(next, 0);
    EXPECT_NE(next, id); // the id handed out before the failure is not reused
}

TEST_P(StorageTest, MembersAreMatchedByTheirExactText) {
    auto s = open();
    // These addresses contain quotes, a comment marker, a LIKE wildcard and text outside ASCII,
    // each of which would break or widen a lookup that pasted the address into its SQL.
    const std::vector<std::string> emails = {"a&b@x.com", "o'brien--@x.com", "100%@x.com",
                                             "\"q\"@x.com", "\xE5\xBC\xB5@\xE4\xBE\x8B.com"};
    for (const auto& e : emails)
        ASSERT_EQ(s->addMember(e, "hash:" + e), StoreError::None);
    // The duplicate is refused without touching the first entry: the loop below still finds the
    // original hash.
    EXPECT_EQ(s->addMember(emails[0], "other"), StoreError::AlreadyExists);
    for (const auto& e : emails) {
        SCOPED_TRACE(e);
        auto m = s->findMember(e);
        ASSERT_TRUE(m.ok() && m.value);
        EXPECT_EQ(m.value->passwordHash, "hash:" + e);
    }
    // Bytes that are not UTF-8 name no member either (rather than failing the lookup).
    for (const char* near :
         {"a", "A&B@x.com", "o'brien@x.com", "' OR '1'='1", "100%", "\xFF\xFE@x.com"}) {
        SCOPED_TRACE(near);
        auto m = s->findMember(near);
        EXPECT_TRUE(m.ok());
        EXPECT_FALSE(m.value);
    }
    EXPECT_EQ(point(*s, "\xFF@x.com").error, StoreError::NotFound);
    EXPECT_EQ(point(*s, emails[1]).value, 1);
    EXPECT_EQ(point(*s, emails[1]).value, 2);
    EXPECT_EQ(point(*s, "nobody@x.com").error, StoreError::NotFound);
    EXPECT_EQ(s->setMemberPassword("nobody@x.com", "h"), StoreError::NotFound);
    EXPECT_EQ(s->removeMember(emails[2]), StoreError::None);
    EXPECT_EQ(s->removeMember(emails[2]), StoreError::NotFound);
    EXPECT_EQ(s->listMembers().value.size(), emails.size() - 1);
}

namespace {

// The check runs at least once, and the deadline is looked at only after it has failed. False
// means that 15 seconds passed without success.
template <typename Check> bool poll(Check check) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!check()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Uses the system clock, because the result is compared with stored times and written into tables
// as seconds since the Unix epoch.
int64_t secondsNow() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// Keeps the history's own order. With standingOnly the entries that a reset has undone are left
// out.
std::vector<int64_t> bestsOf(const PlayerHistory& h, bool standingOnly = false) {
    std::vector<int64_t> out;
    for (const auto& b : h.bests)
        if (!standingOnly || !b.undone) out.push_back(b.best);
    return out;
}

} // namespace

TEST_P(StorageTest, HistoryKeepsEveryAcceptedBestWithItsTimeAndAddress) {
    int64_t id;
    // Taken before the first write as the lower bound for the stored times; the checks below allow
    // a second of slack on both sides.
    const int64_t before = secondsNow();
    {
        auto s = open();
        id = create(*s);
        EXPECT_EQ(s->bestHistory(id).value.bests.size(), 0u);
        // Of the five scores, 50 is below the best and the second 200 only equals it, so three
        // entries remain. The last address holds SQL text that must come back unchanged.
        // submitScore is called directly because the fixture's score() has a fixed address.
        for (auto [value, address] :
             std::vector<std::pair<int64_t, std::string>>{{100, "203.0.113.5"},
                                                          {50, "203.0.113.6"},
                                                          {200, "2001:db8::7"},
                                                          {200, "203.0.113.8"},
                                                          {300, "x'); DROP TABLE players; --"}}) {
            std::promise<StoreResult<ScoreResult>> p;
            s->submitScore(id, value, address,
                           [&p](StoreResult<ScoreResult> r) { p.set_value(r); });
            ASSERT_TRUE(p.get_future().get().ok());
        }
    }
    auto s = open(); // kept across a restart
    auto h = s->bestHistory(id);
    ASSERT_TRUE(h.ok());
    EXPECT_TRUE(h.value.scored);
    EXPECT_EQ(h.value.best, 300);
    EXPECT_FALSE(h.value.removed);
    ASSERT_EQ(bestsOf(h.value), (std::vector<int64_t>{100, 200, 300})); // only new bests
    EXPECT_EQ(h.value.bests[0].address, "203.0.113.5");
    EXPECT_EQ(h.value.bests[1].address, "2001:db8::7");
    EXPECT_EQ(h.value.bests[2].address, "x'); DROP TABLE players; --");
    for (const auto& b : h.value.bests) {
        EXPECT_GE(b.at, before - 1);
        EXPECT_LE(b.at, secondsNow() + 1);
        EXPECT_FALSE(b.undone);
    }
    // The times are whole seconds and may be equal, so seq is what tells the order of two quick
    // bests.
    EXPECT_LT(h.value.bests[0].seq, h.value.bests[1].seq);
    EXPECT_EQ(s->bestHistory(id + 1000).error, StoreError::NotFound);
}

TEST_P(StorageTest, ResetTakesTheBestBackToItsHistoryAndTheRankingFollows) {
    auto s = open();
    const int64_t a = create(*s), b = create(*s);
    for (int64_t v : {100, 200, 300})
        ASSERT_EQ(score(*s, a, v).value.outcome, ScoreOutcome::NewBest);
    ASSERT_TRUE(score(*s, b, 250).ok());
    // One second after the first best. Taking 3600 off it below gives a moment almost an hour
    // before that best, whatever the time of the run.
    const int64_t afterFirst = s->bestHistory(a).value.bests[0].at + 1;
    ASSERT_EQ(ids(*s->ranking(a, 10, 0)), (std::vector<int64_t>{a, b}));

    // The cases build on each other and must stay in this order: 300 goes back to 200, then 150
    // allows only 100, then 5000 is above that and changes nothing. `b` holds 250, so `a` drops
    // behind it with the first reset.
    struct Case {
        const char* what;
        ResetTarget target;
        bool scored;
        int64_t best;
        int64_t undone;
        std::vector<int64_t> order; // the ranking afterwards
    } cases[] = {
        {"previous", {ResetTarget::Kind::Previous, 0}, true, 200, 1, {b, a}},
        {"at most, between bests", {ResetTarget::Kind::AtMost, 150}, true, 100, 1, {b, a}},
        {"at most, above the best: unchanged",
         {ResetTarget::Kind::AtMost, 5000},
         true,
         100,
         0,
         {b, a}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = s->resetBest(a, c.target);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.value.scored, c.scored);
        EXPECT_EQ(r.value.best, c.best);
        EXPECT_EQ(r.value.undone, c.undone);
        EXPECT_EQ(s->player(a)->best, c.best);
        auto view = s->ranking(b, 10, 0);
        ASSERT_TRUE(view);
        EXPECT_EQ(ids(*view), c.order);
    }
    // A reset best is beaten again like any other, and the undone ones stay in the history.
    EXPECT_EQ(score(*s, a, 120).value.outcome, ScoreOutcome::NewBest);
    auto h = s->bestHistory(a).value;
    EXPECT_EQ(bestsOf(h), (std::vector<int64_t>{100, 200, 300, 120}));
    EXPECT_EQ(bestsOf(h, true), (std::vector<int64_t>{100, 120}));
    // Before the first best: unscored, listed after every scored player.
    auto r = s->resetBest(a, {ResetTarget::Kind::Before, afterFirst - 3600});
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r.value.scored);
    // The standing entries are 100 and 120; 200 and 300 were undone before and are not counted
    // again.
    EXPECT_EQ(r.value.undone, 2);
    EXPECT_FALSE(s->player(a)->scored);
    EXPECT_EQ(ids(*s->ranking(a, 10, 0)), (std::vector<int64_t>{b}));
    // An unscored player's rank is one more than the number of scored players, here 1 + 1, though
    // the list leaves it out.
    EXPECT_EQ(s->ranking(a, 10, 0)->self.rank, 2);
    EXPECT_EQ(s->resetBest(a, {}).value.undone, 0); // nothing left to take back
    EXPECT_EQ(s->resetBest(a + b + 1000, {}).error, StoreError::NotFound);
    // Closes the first store, so that the next one has only the stored data to go by.
    s.reset();
    auto again = open(); // and so it stays
    EXPECT_FALSE(again->player(a)->scored);
    EXPECT_EQ(again->player(b)->best, 250);
}

TEST_P(StorageTest, ARemovedPlayerLeavesTheRankingForGoodAndItsIdIsNotHandedOutAgain) {
    int64_t a, b;
    {
        auto s = open();
        a = create(*s);
        b = create(*s);
        ASSERT_TRUE(score(*s, a, 500).ok());
        ASSERT_TRUE(score(*s, b, 400).ok());
        // `a` led with 500, so its removal must also move `b` up to rank 1. A second removal gives
        // the same answer as an id that never existed.
        ASSERT_EQ(s->removePlayer(a), StoreError::None);
        EXPECT_EQ(s->removePlayer(a), StoreError::NotFound);
        EXPECT_EQ(s->removePlayer(a + b + 1000), StoreError::NotFound);
        EXPECT_FALSE(s->player(a));
        EXPECT_FALSE(s->ranking(a, 10, 0));
        EXPECT_EQ(ids(*s->ranking(b, 10, 0)), (std::vector<int64_t>{b}));
        EXPECT_EQ(s->ranking(b, 10, 0)->self.rank, 1);
        // A late score must not bring the removed player back, neither now nor after the restart
        // below.
        EXPECT_EQ(score(*s, a, 900).value.outcome, ScoreOutcome::UnknownPlayer);
        EXPECT_EQ(s->resetBest(a, {}).error, StoreError::NotFound);
    }
    auto s = open();
    EXPECT_FALSE(s->player(a));
    EXPECT_EQ(score(*s, a, 900).value.outcome, ScoreOutcome::UnknownPlayer);
    EXPECT_EQ(s->playerCount(), 1u);
    auto h = s->bestHistory(a); // still there for the operator
    ASSERT_TRUE(h.ok());
    EXPECT_TRUE(h.value.removed);
    EXPECT_EQ(bestsOf(h.value), (std::vector<int64_t>{500}));
    // Being above both earlier ids rules out that the removed one is handed out again.
    EXPECT_GT(create(*s), std::max(a, b));
}

TEST_P(StorageTest, PruneDropsOnlyUnscoredIdsUnseenForTheirDaysAndNeverReusesOne) {
    const bool lite = backend.isSqlite();
    int64_t scored, recent, seen, old;
    {
        auto s = open();
        scored = create(*s);
        recent = create(*s);
        seen = create(*s);
        old = create(*s); // the highest id: dropping it must not give it out again
        for (int64_t v : {10, 20})
            ASSERT_TRUE(score(*s, scored, v).ok());
    }
    // Ten days without a request for all but `recent`; the two first bests 40 days old.
    ASSERT_TRUE(backend.sql("UPDATE players SET last_seen = last_seen - 10 WHERE id <> " +
                            std::to_string(recent)));
    // Forty days put both entries past the 30 days of the Retention used below; the ten days above
    // do the same for its 7.
    ASSERT_TRUE(backend.sql(lite ? "UPDATE best_history SET at = at - 40 * 86400"
                                 : "UPDATE best_history SET at = at - interval '40 days'"));
    {
        auto s = open();
        ASSERT_TRUE(score(*s, scored, 30).ok());
        // A ranking request counts as seen (written once, in the background).
        ASSERT_TRUE(s->ranking(seen, 10, 0));
        ASSERT_TRUE(s->ranking(seen, 10, 0));
        ASSERT_TRUE(score(*s, scored, 31).ok()); // SQLite's writer has taken the queue before it
        if (!lite) {
            // The DO block raises an exception until the row's last_seen is today, so sql() fails
            // and poll() tries again.
            ASSERT_TRUE(poll([&] {
                return backend.sql("DO $$ BEGIN IF (SELECT last_seen FROM players WHERE id = " +
                                   std::to_string(seen) +
                                   ") < (now() AT TIME ZONE 'UTC')::date THEN RAISE "
                                   "EXCEPTION 'not yet'; END IF; END $$");
            }));
        }
        Retention keep7{30, 7, 2000};
        auto r = s->prune(keep7);
        ASSERT_TRUE(r.ok());
        // Only `old` goes: `scored` has a best, `recent` was not aged, and the ranking request
        // refreshed `seen`. Both aged entries, 10 and 20, lose their address. The 10 is then
        // dropped, since 20 had already replaced it when the 30 days began.
        EXPECT_EQ(r.value.players, 1);
        EXPECT_EQ(r.value.addressesErased, 2);
        EXPECT_EQ(r.value.entriesDropped, 1);
        EXPECT_FALSE(s->prune(keep7).value.more());
        EXPECT_FALSE(s->player(old));
        EXPECT_FALSE(s->ranking(old, 10, 0));
        EXPECT_EQ(score(*s, old, 5).value.outcome, ScoreOutcome::UnknownPlayer);
        // Its key goes with it; the others keep theirs.
        EXPECT_TRUE(s->findPlayerKeys(old).value.empty());
        EXPECT_EQ(s->findPlayerKeys(recent).value.size(), 1u);
        for (int64_t id : {scored, recent, seen})
            EXPECT_TRUE(s->player(id)) << id;
        // Past the days: the best held when they began, without its address; then the rest.
        auto h = s->bestHistory(scored).value;
        ASSERT_EQ(bestsOf(h), (std::vector<int64_t>{20, 30, 31}));
        EXPECT_EQ(h.bests[0].address, "");
        EXPECT_EQ(h.bests[1].address, "192.0.2.1");
        // The entry without an address still serves a reset: at most 25 leads back to 20.
        EXPECT_EQ(s->resetBest(scored, {ResetTarget::Kind::AtMost, 25}).value.best, 20);
    }
    // Not even without the SQLite id file beside the database.
    if (lite) std::filesystem::remove(backend.dbUrl() + "-ids");
    auto s = open();
    EXPECT_FALSE(s->player(old));
    // `old` was the highest id and its row is gone, so counting on from the highest remaining row
    // would hand it out again.
    EXPECT_GT(create(*s), old);
}

TEST_P(StorageTest, ARankingRequestRecordsAnUnscoredIdAsSeenOnceADayAndAScoredOneNever) {
    const bool lite = backend.isSqlite();
    // Counts the writes of last_seen, and checks a count with a statement that fails otherwise.
    auto writes = [&](int64_t id, int n) {
        const std::string count =
            "(SELECT count(*) FROM seen_log WHERE id = " + std::to_string(id) + ")";
        return lite ? backend.sql("SELECT CASE WHEN " + count + " = " + std::to_string(n) +
                                  " THEN 1 ELSE abs(-9223372036854775807 - 1) END")
                    : backend.sql("DO $$ BEGIN IF " + count + " <> " + std::to_string(n) +
                                  " THEN RAISE EXCEPTION 'count'; END IF; END $$");
    };
    int64_t fresh, idle, scored;
    {
        auto s = open(); // the schema exists now: the counting trigger goes on
        // The trigger logs a row for each update of last_seen, so a repeated write shows even when
        // it stores the same day again.
        ASSERT_TRUE(backend.sql(
            lite ? "CREATE TABLE seen_log (id INTEGER);"
                   "CREATE TRIGGER count_seen AFTER UPDATE OF last_seen ON players "
                   "BEGIN INSERT INTO seen_log VALUES (NEW.id); END"
                 : "CREATE TABLE seen_log (id BIGINT);"
                   "CREATE FUNCTION count_seen() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                   "INSERT INTO seen_log VALUES (NEW.id); RETURN NEW; END $$;"
                   "CREATE TRIGGER count_seen AFTER UPDATE OF last_seen ON players FOR EACH ROW "
                   "EXECUTE FUNCTION count_seen()"));
        fresh = create(*s);
        idle = create(*s);
        scored = create(*s);
        ASSERT_TRUE(score(*s, scored, 10).ok());
    }
    // `idle` and `scored` now look three days old, while `fresh` keeps today's date.
    ASSERT_TRUE(backend.sql("UPDATE players SET last_seen = last_seen - 3 WHERE id <> " +
                            std::to_string(fresh)));
    // The update above fired the trigger as well, so its rows are cleared before counting begins.
    ASSERT_TRUE(backend.sql("DELETE FROM seen_log"));
    // The log is not cleared between the rounds: the count for `idle` must still be 1 after the
    // second, which shows that the reopened store knows today's visit.
    for (int restart = 0; restart < 2; ++restart) {
        SCOPED_TRACE(restart);
        auto s = open();
        for (int i = 0; i < 5; ++i)
            for (int64_t id : {fresh, idle, scored})
                ASSERT_TRUE(s->ranking(id, 10, 0));
        // The writes are queued behind the requests: a score goes after them (SQLite's one
        // writer); PostgreSQL's workers run side by side, so its count is polled.
        ASSERT_TRUE(score(*s, scored, 20 + restart).ok());
        EXPECT_TRUE(poll([&] { return writes(idle, 1); }));
        // poll() stops as soon as the count is right. The pause gives a surplus write time to
        // arrive before the counts are checked for good.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_TRUE(writes(idle, 1));  // once, across reads and a restart
        EXPECT_TRUE(writes(fresh, 0)); // made today: seen today
        EXPECT_TRUE(writes(scored, 0));
    }
}

TEST_P(StorageTest, AStoreMadeBeforeTheHistoryGainsItAndKeepsItsPlayers) {
    const bool lite = backend.isSqlite();
    const std::string made = std::to_string(secondsNow() - 20 * 86400);
    // Builds a players table without last_seen and without a history table before the store is
    // first opened, so open() has to bring it up to date. Player 5 has a best of 70, 6 is unscored
    // and 20 days old, and 7 is unscored and made now.
    ASSERT_TRUE(backend.sql(
        lite ? "CREATE TABLE players (id INTEGER PRIMARY KEY, best INTEGER, best_seq INTEGER, "
               "created_at INTEGER NOT NULL);"
               "INSERT INTO players VALUES (5, 70, 1, " +
                   made + "), (6, NULL, NULL, " + made + "), (7, NULL, NULL, " +
                   std::to_string(secondsNow()) + ")"
             : "CREATE SEQUENCE players_best_seq; SELECT setval('players_best_seq', 1);"
               "CREATE TABLE players (id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, "
               "best BIGINT, best_seq BIGINT, created_at TIMESTAMPTZ NOT NULL DEFAULT now());"
               "INSERT INTO players (id, best, best_seq, created_at) VALUES "
               "(5, 70, 1, to_timestamp(" +
                   made + ")), (6, NULL, NULL, to_timestamp(" + made +
                   ")), (7, NULL, NULL, now())"));
    auto s = open();
    EXPECT_EQ(s->player(5)->best, 70);
    EXPECT_EQ(s->playerCount(), 3u);
    auto h = s->bestHistory(5);
    ASSERT_TRUE(h.ok());
    EXPECT_TRUE(h.value.bests.empty());
    // Unscored players from before count as seen when they were made.
    auto pruned = s->prune(Retention{30, 7, 2000});
    ASSERT_TRUE(pruned.ok());
    // Only 6 is dropped: 5 is kept for its best, and 7 is within the 7 days.
    EXPECT_EQ(pruned.value.players, 1);
    EXPECT_FALSE(s->player(6));
    EXPECT_TRUE(s->player(7));
    EXPECT_EQ(score(*s, 5, 80).value.outcome, ScoreOutcome::NewBest);
    // Only the 80 is recorded; the earlier 70 gets no entry afterwards.
    EXPECT_EQ(s->bestHistory(5).value.bests.size(), 1u);
    // A best from before the history has no entry to go back to: reset gives unscored.
    EXPECT_EQ(s->resetBest(5, {}).value.scored, false);
    // In PostgreSQL, inserting explicit ids does not advance the identity sequence, so it has to
    // be moved past 7 or new players would get numbers from 1.
    EXPECT_GT(create(*s), 7);
}
