/*
 * Tests the SQLite store directly, without a server, on a database file in a temporary directory.
 * The helpers turn its callback-based writes into blocking calls through a promise, so a test can
 * write, look at the answer and go on in order. To see what was really saved, tests let the store
 * go out of scope and open the same file again. One test makes a write fail on purpose, through a
 * second connection to that file.
 */
#include "storage/SqliteStorage.h"

#include "ServerProcess.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <future>
#include <thread>

using namespace pbserver;

namespace {

class SqliteStorageTest : public ::testing::Test {
  protected:
    // Each call opens the same t.db, so a second call after the first store is destroyed sees what
    // that one saved.
    std::unique_ptr<SqliteStorage> open() {
        return std::make_unique<SqliteStorage>(SqliteOptions{(dir.path() / "t.db").string()});
    }
    // Blocks until the store has called back with the new id. A failure is recorded but does not
    // stop the test, since ASSERT cannot be used in a function that returns a value.
    static int64_t create(Storage& s) {
        std::promise<StoreResult<int64_t>> p;
        s.createPlayer([&p](StoreResult<int64_t> r) { p.set_value(r); });
        auto r = p.get_future().get();
        EXPECT_TRUE(r.ok());
        return r.value;
    }
    static StoreResult<ScoreResult> score(Storage& s, int64_t id, int64_t value) {
        std::promise<StoreResult<ScoreResult>> p;
        s.submitScore(id, value, [&p](StoreResult<ScoreResult> r) { p.set_value(r); });
        return p.get_future().get();
    }
    static StoreResult<int64_t> point(Storage& s, const std::string& email) {
        std::promise<StoreResult<int64_t>> p;
        s.addMemberPoint(email, [&p](StoreResult<int64_t> r) { p.set_value(r); });
        return p.get_future().get();
    }
    // Uses its own connection to change the file behind the store's back.
    void sql(const char* text) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((dir.path() / "t.db").c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, text, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    static std::vector<int64_t> ids(const RankingView& v) {
        std::vector<int64_t> out;
        for (auto& r : v.rows)
            out.push_back(r.id);
        return out;
    }
    pbtest::TempDir dir;
};

} // namespace

TEST_F(SqliteStorageTest, ConcurrentWritesAreAllAcknowledgedAndSurviveReopening) {
    // 8 threads with 40 players each make 320 players.
    constexpr int kThreads = 8, kPerThread = 40;
    {
        auto s = open();
        std::vector<std::thread> threads;
        std::atomic<int> failures{0};
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < kPerThread; ++i) {
                    int64_t id = create(*s);
                    // Each player gets a single score, so each must be a new best. The values t *
                    // 1000 + i are distinct, the highest being 7 * 1000 + 39 = 7039.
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
    // Asks as player 1 for one top row and no neighbours, so the highest score is the only row
    // even though player 1 may be far below.
    auto top = s->ranking(1, 1, 0);
    ASSERT_TRUE(top);
    ASSERT_EQ(top->rows.size(), 1u);
    EXPECT_EQ(top->rows[0].best, (kThreads - 1) * 1000 + kPerThread - 1);
}

TEST_F(SqliteStorageTest, KeepsTheBestAndTheOrderOfReachingItAcrossReopening) {
    int64_t a, b;
    {
        auto s = open();
        a = create(*s);
        b = create(*s);
        // b scores before a although a was created first, so ordering ties by id would give the
        // wrong result later.
        EXPECT_EQ(score(*s, b, 300).value.best, 300);
        EXPECT_EQ(score(*s, a, 300).value.best, 300);
        // A lower score is not an error: the answer is Kept, together with the best that still
        // stands.
        auto kept = score(*s, b, 200);
        EXPECT_EQ(kept.value.outcome, ScoreOutcome::Kept);
        EXPECT_EQ(kept.value.best, 300);
        EXPECT_EQ(score(*s, 999, 10).value.outcome, ScoreOutcome::UnknownPlayer);
    }
    auto s = open();
    auto view = s->ranking(a, 10, 0);
    ASSERT_TRUE(view);
    EXPECT_EQ(ids(*view), (std::vector<int64_t>{b, a})); // b reached 300 first
    // a is listed second but shares rank 1, because both have 300.
    EXPECT_EQ(view->self.rank, 1);
    EXPECT_EQ(create(*s), b + 1); // ids carry on after a restart
}

TEST_F(SqliteStorageTest, RankingShowsTheTopThenTheNeighbourhood) {
    auto s = open();
    // Gives ten players the bests 100 down to 91, so id, position and rank are the same number.
    for (int i = 0; i < 10; ++i)
        score(*s, create(*s), 100 - i); // id i+1 at position i
    int64_t fresh = create(*s);
    struct Case {
        int64_t id;
        std::vector<int64_t> rows;
        int64_t selfRank;
    } cases[] = {
        {2, {1, 2, 3}, 2},                 // inside the top: no neighbourhood
        {5, {1, 2, 3, 4, 5, 6, 7}, 5},     // just below: no repeated rows
        {8, {1, 2, 3, 6, 7, 8, 9, 10}, 8}, // two above, itself, two below (clipped)
        {fresh, {1, 2, 3, 9, 10}, 11},     // unscored: after the last scored player, unlisted
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // Three top rows and two on each side. For id 5 the neighbourhood is 3 to 7; 3 is already
        // in the top, so 4 to 7 are added.
        auto view = s->ranking(c.id, 3, 2);
        ASSERT_TRUE(view);
        EXPECT_EQ(ids(*view), c.rows);
        EXPECT_EQ(view->self.rank, c.selfRank);
    }
    // An id that was not handed out gives no view, unlike a player without a score.
    EXPECT_FALSE(s->ranking(fresh + 1, 3, 2));
}

TEST_F(SqliteStorageTest, AFailedBatchChangesNothingAndLaterWritesSucceed) {
    auto s = open();
    int64_t id = create(*s);
    ASSERT_TRUE(score(*s, id, 10).ok());
    // The trigger aborts an update only when it would set a best of 666, so other writes on the
    // same store still pass.
    sql("CREATE TRIGGER refuse BEFORE UPDATE ON players WHEN NEW.best = 666 "
        "BEGIN SELECT RAISE(ABORT, 'injected'); END");
    auto failed = score(*s, id, 666);
    EXPECT_EQ(failed.error, StoreError::Unavailable);
    // The refused value must not show in what the store reports either; the best stays at 10.
    EXPECT_EQ(s->player(id)->best, 10);
    EXPECT_EQ(score(*s, id, 20).value.best, 20);
    int64_t next = create(*s);
    EXPECT_EQ(next, id + 1); // the id handed out before the failure is not skipped or reused
}

TEST_F(SqliteStorageTest, MembersAreMatchedByTheirExactText) {
    auto s = open();
    // These addresses hold characters with a meaning in SQL, patterns or URLs, and one is UTF-8
    // text outside ASCII. Each must come back as its own member.
    const std::vector<std::string> emails = {"a&b@x.com", "o'brien--@x.com", "100%@x.com",
                                             "\"q\"@x.com", "\xE5\xBC\xB5@\xE4\xBE\x8B.com"};
    for (const auto& e : emails)
        ASSERT_EQ(s->addMember(e, "hash:" + e), StoreError::None);
    EXPECT_EQ(s->addMember(emails[0], "other"), StoreError::AlreadyExists);
    for (const auto& e : emails) {
        SCOPED_TRACE(e);
        auto m = s->findMember(e);
        ASSERT_TRUE(m.ok() && m.value);
        EXPECT_EQ(m.value->passwordHash, "hash:" + e);
    }
    // Near misses: a prefix, another letter case, a shortened address, a quoted SQL condition and
    // a pattern. None may find a member.
    for (const char* near : {"a", "A&B@x.com", "o'brien@x.com", "' OR '1'='1", "100%"}) {
        SCOPED_TRACE(near);
        EXPECT_FALSE(s->findMember(near).value);
    }
    // The value returned is the total after the point was added, so it goes from 1 to 2.
    EXPECT_EQ(point(*s, emails[1]).value, 1);
    EXPECT_EQ(point(*s, emails[1]).value, 2);
    EXPECT_EQ(point(*s, "nobody@x.com").error, StoreError::NotFound);
    EXPECT_EQ(s->setMemberPassword("nobody@x.com", "h"), StoreError::NotFound);
    EXPECT_EQ(s->removeMember(emails[2]), StoreError::None);
    EXPECT_EQ(s->removeMember(emails[2]), StoreError::NotFound);
    // Five were added and one removed, leaving 4; the refused duplicate and the unknown e-mail
    // must not have created rows.
    EXPECT_EQ(s->listMembers().value.size(), emails.size() - 1);
}
