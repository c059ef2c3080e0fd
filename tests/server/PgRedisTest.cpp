// Behaviour only the PostgreSQL + Redis backend has: several server instances on one store,
// rebuilding the ranking after Redis lost it, and its connection settings.
#ifdef PB_HAVE_PGREDIS

#include "ServerProcess.h"
#include "TestBackend.h"
#include "TestClient.h"

#include "storage/PgRedisStorage.h"
#include "storage/Redis.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <future>
#include <random>
#include <thread>

using namespace pbtest;
using pbserver::StoreResult;

namespace {

struct Listing {
    std::vector<std::array<std::string, 3>> rows; // ranking, id, point
    std::string self;                             // "rank/id/point"
    bool operator==(const Listing&) const = default;
};

Listing listing(uint16_t port, int64_t id) {
    Listing out;
    rapidjson::Document doc;
    std::string body = httpRequest(port, "POST", rankingTarget(id)).body;
    doc.Parse(body.c_str());
    if (!doc.IsObject() || !doc.HasMember("ranking")) return out;
    for (auto& v : doc["ranking"].GetArray())
        out.rows.push_back({v["ranking"].GetString(), v["id"].GetString(), v["point"].GetString()});
    out.self = std::string(doc["self"]["ranking"].GetString()) + "/" +
               doc["self"]["id"].GetString() + "/" + doc["self"]["point"].GetString();
    return out;
}

int64_t newPlayer(uint16_t port) {
    std::string self = listing(port, 0).self;
    size_t a = self.find('/');
    return std::stoll(self.substr(a + 1, self.rfind('/') - a - 1));
}

std::string submit(uint16_t port, int64_t id, int64_t score) {
    return replyCode(httpRequest(port, "POST", scoreTarget(id, score)).body);
}

class PgRedisTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(backend.error(), ""); }
    TempDir dirA, dirB;
    TestBackend backend{"postgres", dirA.path()};
    ServerProcess a{dirA.path(), {}, backend.args()};
    ServerProcess b{dirB.path(), {}, backend.args()};
};

} // namespace

TEST_F(PgRedisTest, TwoInstancesOnOneStoreRankIdentically) {
    const std::vector<std::string> top = {"--ranking-top", "4", "--ranking-around", "2"};
    ASSERT_TRUE(a.start(top)) << a.errors();
    ASSERT_TRUE(b.start(top)) << b.errors();
    // Players created on either instance share one sequence of ids.
    std::vector<int64_t> ids;
    for (int i = 0; i < 12; ++i)
        ids.push_back(newPlayer(i % 2 ? b.port() : a.port()));
    for (size_t i = 1; i < ids.size(); ++i)
        EXPECT_NE(ids[i], ids[i - 1]);
    // Scores alternate between the instances; several tie, some players improve on the other
    // instance than the one that took their first score.
    const int64_t scores[] = {50, 80, 50, 20, 80, 10, 5, 90, 50, 30, 70, 60};
    for (size_t i = 0; i < ids.size(); ++i)
        ASSERT_EQ(submit(i % 2 ? a.port() : b.port(), ids[i], scores[i]), "100");
    ASSERT_EQ(submit(a.port(), ids[6], 55), "100");
    ASSERT_EQ(submit(b.port(), ids[6], 40), "100"); // lower: kept at 55 on both
    for (int64_t id : {ids[0], ids[1], ids[5], ids[6], ids[11]}) {
        SCOPED_TRACE(id);
        Listing fromA = listing(a.port(), id), fromB = listing(b.port(), id);
        EXPECT_EQ(fromA, fromB);
        EXPECT_FALSE(fromA.rows.empty());
    }
    // Equal bests share a rank and keep the order they were reached in, across instances.
    auto head = listing(b.port(), ids[1]).rows;
    ASSERT_GE(head.size(), 3u);
    EXPECT_EQ(head[0], (std::array<std::string, 3>{"1", std::to_string(ids[7]), "90"}));
    EXPECT_EQ(head[1], (std::array<std::string, 3>{"2", std::to_string(ids[1]), "80"}));
    EXPECT_EQ(head[2], (std::array<std::string, 3>{"2", std::to_string(ids[4]), "80"}));
    EXPECT_EQ(listing(a.port(), ids[6]).self, listing(b.port(), ids[6]).self);
    EXPECT_NE(listing(a.port(), ids[6]).self.find("/55"), std::string::npos);
    EXPECT_EQ(a.stop(), 0);
    EXPECT_EQ(b.stop(), 0);
}

TEST_F(PgRedisTest, RanksRebuildAfterLosingRedisGivesTheSameRanks) {
    ASSERT_TRUE(a.start({"--ranking-top", "3", "--ranking-around", "1"})) << a.errors();
    std::vector<int64_t> ids;
    for (int64_t best : {40, 70, 40, 10, 70, 25, 0}) {
        ids.push_back(newPlayer(a.port()));
        ASSERT_EQ(submit(a.port(), ids.back(), best), "100");
    }
    int64_t unscored = newPlayer(a.port());
    ids.push_back(unscored);
    std::vector<Listing> before;
    for (int64_t id : ids)
        before.push_back(listing(a.port(), id));

    backend.loseRanking();
    // Without its ranking the server still knows every player (PostgreSQL answers for them):
    // nobody is handed a new id.
    EXPECT_EQ(listing(a.port(), ids[3]).self.substr(listing(a.port(), ids[3]).self.find('/')),
              "/" + std::to_string(ids[3]) + "/10");
    std::string out;
    ASSERT_EQ(a.run({"ranks", "rebuild"}, "", &out), 0);
    EXPECT_NE(out.find("ranked 7 of 8 players"), std::string::npos) << out;
    for (size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(ids[i]);
        EXPECT_EQ(listing(a.port(), ids[i]), before[i]);
    }
    // Serving goes on as before on the rebuilt ranking.
    ASSERT_EQ(submit(a.port(), unscored, 100), "100");
    EXPECT_EQ(listing(a.port(), unscored).self, "1/" + std::to_string(unscored) + "/100");
    EXPECT_EQ(a.stop(), 0);
}

TEST_F(PgRedisTest, RacingBestsFromTwoStoresSettleOnTheHighest) {
    auto first = backend.open(), second = backend.open();
    auto create = [](pbserver::Storage& s) {
        std::promise<int64_t> p;
        s.createPlayer([&p](StoreResult<int64_t> r) { p.set_value(r.value); });
        return p.get_future().get();
    };
    std::vector<int64_t> ids;
    for (int i = 0; i < 4; ++i)
        ids.push_back(create(*first));
    std::vector<std::thread> threads;
    std::vector<int64_t> highest(ids.size(), 0);
    std::mutex m;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            std::mt19937 rng(t);
            pbserver::Storage& s = t % 2 ? *first : *second;
            for (int i = 0; i < 50; ++i) {
                size_t who = rng() % ids.size();
                int64_t score = rng() % 100000;
                std::promise<void> done;
                s.submitScore(ids[who], score, [&](StoreResult<pbserver::ScoreResult> r) {
                    EXPECT_TRUE(r.ok());
                    done.set_value();
                });
                done.get_future().get();
                std::lock_guard lock(m);
                highest[who] = std::max(highest[who], score);
            }
        });
    for (auto& t : threads)
        t.join();
    auto view = second->ranking(ids[0], 10, 0);
    ASSERT_TRUE(view);
    ASSERT_EQ(view->rows.size(), ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(first->player(ids[i])->best, highest[i]);
        EXPECT_EQ(second->player(ids[i])->best, highest[i]);
    }
    for (size_t i = 1; i < view->rows.size(); ++i)
        EXPECT_GE(view->rows[i - 1].best, view->rows[i].best);
}

TEST_F(PgRedisTest, ABestKeptWhileRedisRefusesWritesIsRankedOnceRedisRecovers) {
    auto s = backend.open();
    std::promise<int64_t> created;
    s->createPlayer([&](StoreResult<int64_t> r) { created.set_value(r.value); });
    int64_t id = created.get_future().get();
    std::string why;
    auto address = pbserver::redis::parseUrl(backend.ranksUrl(), why);
    ASSERT_TRUE(address);
    pbserver::redis::Conn r(*address);
    // A key of the wrong type makes every ranking write fail, as a broken Redis would.
    r.command({"DEL", address->prefix + "players"});
    r.command({"SET", address->prefix + "players", "not a hash"});
    std::promise<StoreResult<pbserver::ScoreResult>> p;
    s->submitScore(id, 321, [&](auto res) { p.set_value(res); });
    auto res = p.get_future().get();
    ASSERT_TRUE(res.ok()); // kept in PostgreSQL: the player's best is not lost
    EXPECT_EQ(res.value.outcome, pbserver::ScoreOutcome::NewBest);
    EXPECT_FALSE(s->ranking(id, 5, 0));
    r.command({"DEL", address->prefix + "players"});
    // The next request for the player (or the background repair) brings Redis up to date.
    std::optional<pbserver::RankingView> view;
    for (int i = 0; i < 50 && !(view && !view->rows.empty()); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        view = s->ranking(id, 5, 0);
    }
    ASSERT_TRUE(view);
    ASSERT_EQ(view->rows.size(), 1u);
    EXPECT_EQ(view->rows[0].best, 321);
    EXPECT_EQ(view->self.rank, 1);
}

TEST_F(PgRedisTest, BadOrUnreachableStoresStopTheStartWithoutShowingPasswords) {
    const std::string secret = "pw-Very-S3cret";
    std::string pgNoPort = "postgres://pbtest:" + secret + "@127.0.0.1:1/none";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {"unreachable PostgreSQL",
         {"--db", pgNoPort, "--ranks", backend.ranksUrl()},
         "cannot connect to PostgreSQL"},
        {"unreachable Redis",
         {"--db", backend.dbUrl(), "--ranks", "redis://:" + secret + "@127.0.0.1:1"},
         "cannot connect to Redis"},
        {"no ranking store", {"--db", backend.dbUrl()}, "needs --ranks"},
        {"ranking beside SQLite",
         {"--db", (dirB.path() / "x.db").string(), "--ranks", backend.ranksUrl()},
         "--ranks needs a postgres://"},
        {"not a Redis URL",
         {"--db", backend.dbUrl(), "--ranks", "http://127.0.0.1:1"},
         "--ranks must be redis://"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ServerProcess bad(dir.path(), {}, c.args);
        EXPECT_FALSE(bad.start());
        EXPECT_NE(bad.errors().find(c.message), std::string::npos) << bad.errors();
        EXPECT_EQ(bad.errors().find(secret), std::string::npos) << bad.errors();
    }
    // A password in a URL that works is never echoed either (the test servers trust loopback).
    std::string withPassword = backend.dbUrl();
    withPassword.insert(withPassword.find('@'), ":" + secret);
    ServerProcess good(dirB.path(), {}, {"--db", withPassword, "--ranks", backend.ranksUrl()});
    ASSERT_TRUE(good.start()) << good.errors();
    EXPECT_EQ(good.stop(), 0);
    EXPECT_NE(good.errors().find("PostgreSQL postgres://pbtest:***@"), std::string::npos)
        << good.errors();
    EXPECT_EQ(good.errors().find(secret), std::string::npos);
    // The SQLite backend has no separate ranking to rebuild.
    ServerProcess sqlite(dirB.path());
    EXPECT_EQ(sqlite.run({"ranks", "rebuild"}), 2);
}

TEST(RedisUrlTest, ParsesEveryPartAndRefusesTheRest) {
    struct Case {
        const char* url;
        bool ok;
        const char* host = "";
        int port = 0, db = 0;
        const char* user = "";
        const char* password = "";
        const char* prefix = "";
    } cases[] = {
        {"redis://10.0.0.5", true, "10.0.0.5", 6379, 0, "", "", "pb:"},
        {"redis://cache:6380/3", true, "cache", 6380, 3, "", "", "pb:"},
        {"redis://:p%40ss@h:1?prefix=game%3A", true, "h", 1, 0, "", "p@ss", "game:"},
        {"redis://ranker:pw@[::1]:7000/2?prefix=x", true, "::1", 7000, 2, "ranker", "pw", "x"},
        {"redis://", true, "127.0.0.1", 6379, 0, "", "", "pb:"},
        {"rediss://h", false},
        {"http://h", false},
        {"redis://h:0", false},
        {"redis://h:99999", false},
        {"redis://h:12ab", false},
        {"redis://h/x", false},
        {"redis://h?other=1", false},
        {"redis://:%zz@h", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        std::string error;
        auto a = pbserver::redis::parseUrl(c.url, error);
        ASSERT_EQ(a.has_value(), c.ok);
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(a->host, c.host);
        EXPECT_EQ(a->port, c.port);
        EXPECT_EQ(a->db, c.db);
        EXPECT_EQ(a->user, c.user);
        EXPECT_EQ(a->password, c.password);
        EXPECT_EQ(a->prefix, c.prefix);
    }
}

#endif
