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
    void SetUp() override { ASSERT_EQ(backend.error(), ""); }
    std::unique_ptr<Storage> open() { return backend.open(); }
    static int64_t create(Storage& s) {
        std::promise<StoreResult<int64_t>> p;
        s.createPlayer([&p](StoreResult<int64_t> r) { p.set_value(r); });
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
    pbtest::TempDir dir;
    pbtest::TestBackend backend{GetParam(), dir.path()};
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Backends, StorageTest, ::testing::ValuesIn(pbtest::backendKinds()),
                         [](const auto& info) { return info.param; });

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
    EXPECT_EQ(top->rows[0].best, (kThreads - 1) * 1000 + kPerThread - 1);
}

TEST_P(StorageTest, KeepsTheBestAndTheOrderOfReachingItAcrossReopening) {
    int64_t a, b;
    {
        auto s = open();
        a = create(*s);
        b = create(*s);
        EXPECT_EQ(score(*s, b, 300).value.best, 300);
        EXPECT_EQ(score(*s, a, 300).value.best, 300);
        auto kept = score(*s, b, 200);
        EXPECT_EQ(kept.value.outcome, ScoreOutcome::Kept);
        EXPECT_EQ(kept.value.best, 300);
        EXPECT_EQ(score(*s, 999, 10).value.outcome, ScoreOutcome::UnknownPlayer);
    }
    auto s = open();
    auto view = s->ranking(a, 10, 0);
    ASSERT_TRUE(view);
    EXPECT_EQ(ids(*view), (std::vector<int64_t>{b, a})); // b reached 300 first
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
        score(*s, p.back(), 100 - i);
    }
    int64_t fresh = create(*s);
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
    int64_t unknown = 1;
    while (std::find(p.begin(), p.end(), unknown) != p.end() || unknown == fresh)
        ++unknown;
    EXPECT_FALSE(s->ranking(unknown, 3, 2));
}

TEST_P(StorageTest, AFailedBatchChangesNothingAndLaterWritesSucceed) {
    auto s = open();
    int64_t id = create(*s);
    ASSERT_TRUE(score(*s, id, 10).ok());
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
    EXPECT_EQ(s->player(id)->best, 10);
    EXPECT_EQ(score(*s, id, 20).value.best, 20);
    int64_t next = create(*s);
    EXPECT_GT(next, 0);
    EXPECT_NE(next, id); // the id handed out before the failure is not reused
}

TEST_P(StorageTest, MembersAreMatchedByTheirExactText) {
    auto s = open();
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
