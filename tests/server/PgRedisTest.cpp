// Behaviour only the PostgreSQL + Redis backend has: several server instances on one store,
// rebuilding the ranking after Redis lost it, and its connection settings.
#ifdef PB_HAVE_PGREDIS

#include "ServerProcess.h"
#include "TestBackend.h"
#include "TestClient.h"

#include "storage/PgRedisStorage.h"
#include "storage/Redis.h"
#include "storage/RedisRanking.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <fcntl.h>
#include <hiredis/hiredis.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>

using namespace pbtest;
using pbserver::StoreResult;

namespace {

struct Listing {
    std::vector<std::array<std::string, 3>> rows; // ranking, id, point
    std::string self;                             // "rank/id/point"
    bool operator==(const Listing&) const = default;
};

Listing parseListing(const std::string& body) {
    Listing out;
    rapidjson::Document doc;
    doc.Parse(body.c_str());
    if (!doc.IsObject() || !doc.HasMember("ranking")) return out;
    for (auto& v : doc["ranking"].GetArray())
        out.rows.push_back({v["ranking"].GetString(), v["id"].GetString(), v["point"].GetString()});
    out.self = std::string(doc["self"]["ranking"].GetString()) + "/" +
               doc["self"]["id"].GetString() + "/" + doc["self"]["point"].GetString();
    return out;
}

Listing listing(uint16_t port, int64_t id) {
    return parseListing(httpRequest(port, "POST", rankingTarget(id)).body);
}

int64_t newPlayer(uint16_t port) {
    auto reply = httpRequest(port, "POST", rankingTarget(0));
    std::string self = parseListing(reply.body).self;
    if (self.empty())
        throw std::runtime_error("no new player on " + std::to_string(port) + ": " + reply.body);
    size_t a = self.find('/');
    return std::stoll(self.substr(a + 1, self.rfind('/') - a - 1));
}

std::string submit(uint16_t port, int64_t id, int64_t score) {
    return replyCode(httpRequest(port, "POST", scoreTarget(id, score)).body);
}

struct Reply {
    int status;
    std::string code;
    Listing list;
};

Reply rankingReply(uint16_t port, int64_t id) {
    auto r = httpRequest(port, "POST", rankingTarget(id));
    Reply out{r.status, replyCode(r.body), {}};
    if (r.status == 200) out.list = parseListing(r.body);
    return out;
}

// The same players, the same scores in the same order, on a store and on an SQLite server
// next to it: the SQLite one says what every ranking must be.
struct Mirror {
    TempDir dir;
    ServerProcess sqlite{dir.path()};
};

// A PostgreSQL and a Redis of this test's own (scripts/pg-redis), so it can stop and restart
// them without disturbing the other tests of the run.
class PrivateStores {
  public:
    PrivateStores() {
        ok_ = script("start") == 0;
        std::ifstream in(state_.path() / "env");
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("PB_TEST_POSTGRES_URL=", 0) == 0) pg_ = line.substr(21);
            if (line.rfind("PB_TEST_REDIS_URL=", 0) == 0) redis_ = line.substr(18);
        }
        ok_ = ok_ && !pg_.empty() && !redis_.empty();
    }
    ~PrivateStores() { script("stop"); }
    bool ok() const { return ok_; }
    std::vector<std::string> args() const { return {"--db", pg_, "--ranks", redis_}; }
    const std::string& pgUrl() const { return pg_; }
    const std::string& redisUrl() const { return redis_; }
    const std::filesystem::path& state() const { return state_.path(); }
    // "redis-stop", "redis-start", "pg-restart"
    int script(const std::string& what) {
        std::string cmd = std::string(PB_PG_REDIS_SCRIPT) + " " + what + " '" +
                          state_.path().string() + "' >/dev/null 2>&1";
        return std::system(cmd.c_str());
    }

  private:
    TempDir state_;
    bool ok_ = false;
    std::string pg_, redis_;
};

// Polls until `check` holds, for at most `limit`. Another instance's writes reach an instance's
// copy of the ranking a moment later (the change log's delivery), and a copy being loaded
// answers 503 meanwhile: how long either takes is not what these tests measure.
template <typename Check>
bool eventually(Check check, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (check()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// A Redis connection of the test's own, on a store's key prefix.
struct RawRedis {
    explicit RawRedis(const std::string& url) : address(parse(url)), conn(address) {}
    static pbserver::redis::Address parse(const std::string& url) {
        std::string why;
        auto a = pbserver::redis::parseUrl(url, why);
        if (!a) throw std::runtime_error(why);
        return *a;
    }
    std::string key(const std::string& name) const { return address.prefix + name; }
    pbserver::redis::Address address;
    pbserver::redis::Conn conn;
};

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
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

TEST_F(PgRedisTest, InstancesAgreeWithEachOtherAndWithSqliteOnEveryRanking) {
    // A short head and a small neighbourhood, so most players are listed through the rows
    // around them; scores from a small range, so long runs of equal bests cross every edge.
    // Bests follow each other faster than battles end: the interval is not what is tested.
    const std::vector<std::string> shape = {
        "--ranking-top",          "4",       "--ranking-around",     "2", "--min-interval-ms", "0",
        "--new-bests-per-minute", "1000000", "--new-bests-per-hour", "0"};
    TempDir dirC;
    ServerProcess c{dirC.path(), {}, backend.args()};
    Mirror mirror;
    ASSERT_TRUE(a.start(shape)) << a.errors();
    ASSERT_TRUE(b.start(shape)) << b.errors();
    ASSERT_TRUE(c.start(shape)) << c.errors();
    ASSERT_TRUE(mirror.sqlite.start(shape)) << mirror.sqlite.errors();
    const uint16_t ports[] = {a.port(), b.port(), c.port()};
    // Players created on any instance share one sequence of ids, the same as SQLite's.
    std::vector<int64_t> ids;
    for (int i = 0; i < 40; ++i) {
        ids.push_back(newPlayer(ports[i % 3]));
        ASSERT_EQ(newPlayer(mirror.sqlite.port()), ids.back());
    }
    // Fewer scored players than the head holds: the unscored rank after them.
    for (size_t i : {0, 1}) {
        ASSERT_EQ(submit(ports[i], ids[i], 9), "100");
        ASSERT_EQ(submit(mirror.sqlite.port(), ids[i], 9), "100");
    }
    for (int64_t id : {ids[0], ids[3], ids[10]})
        for (uint16_t port : ports) {
            Listing expected = listing(mirror.sqlite.port(), id);
            ASSERT_TRUE(eventually([&] { return listing(port, id) == expected; })) << id;
        }
    std::mt19937 rng(19);
    for (int round = 0; round < 3; ++round) {
        for (size_t i = 0; i < ids.size(); ++i) {
            if (i % 7 == 3) continue; // never scored: listed after everyone
            if (round > 0 && rng() % 3 != 0) continue;
            int64_t score = static_cast<int64_t>(rng() % 12) + 4 * round;
            const uint16_t port = ports[(i + round) % 3];
            ASSERT_EQ(submit(port, ids[i], score), "100");
            ASSERT_EQ(submit(mirror.sqlite.port(), ids[i], score), "100");
            // The instance that took the best shows it to the player at once (the others
            // once it reaches them through the log).
            auto pointOf = [](const Listing& l) {
                return l.self.substr(std::min(l.self.size(), l.self.find('/')));
            };
            ASSERT_EQ(pointOf(listing(port, ids[i])),
                      pointOf(listing(mirror.sqlite.port(), ids[i])));
        }
        for (int64_t id : ids) {
            SCOPED_TRACE("round " + std::to_string(round) + ", player " + std::to_string(id));
            Listing expected = listing(mirror.sqlite.port(), id);
            ASSERT_FALSE(expected.rows.empty());
            for (uint16_t port : ports)
                ASSERT_TRUE(eventually([&] { return listing(port, id) == expected; }))
                    << "port " << port;
        }
    }
    for (ServerProcess* s : {&a, &b, &c, &mirror.sqlite})
        EXPECT_EQ(s->stop(), 0);
}

TEST_F(PgRedisTest, AFlushedRankingIsRebuiltByOneInstanceAndNoWrongRankIsShownMeanwhile) {
    // Bests follow each other faster than battles end: the interval is not what is tested.
    const std::vector<std::string> shape = {
        "--ranking-top",          "3",       "--ranking-around",     "1", "--min-interval-ms", "0",
        "--new-bests-per-minute", "1000000", "--new-bests-per-hour", "0"};
    Mirror mirror;
    ASSERT_TRUE(a.start(shape)) << a.errors();
    ASSERT_TRUE(b.start(shape)) << b.errors();
    ASSERT_TRUE(mirror.sqlite.start(shape)) << mirror.sqlite.errors();
    std::vector<int64_t> ids;
    for (int64_t best : {40, 70, 40, 10, 70, 25, 0, -1}) {
        ids.push_back(newPlayer(a.port()));
        ASSERT_EQ(newPlayer(mirror.sqlite.port()), ids.back());
        if (best < 0) continue; // the last one stays unscored
        ASSERT_EQ(submit(b.port(), ids.back(), best), "100");
        ASSERT_EQ(submit(mirror.sqlite.port(), ids.back(), best), "100");
    }
    backend.loseRanking();
    // Until the ranking is rebuilt and each instance has loaded it again, every answer is a
    // 503 / 110 or the right list: never a list made from what little Redis still has.
    const char* loaded = "ranking copy loaded from Redis";
    std::set<int64_t> answered;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (answered.size() < 2 * ids.size() && std::chrono::steady_clock::now() < deadline) {
        for (int which = 0; which < 2; ++which) {
            ServerProcess& s = which ? a : b;
            // Counted once this instance has loaded the rebuilt ranking (the first load was
            // at its start).
            const bool reloaded = count(s.errors(), loaded) >= 2;
            for (int64_t id : ids) {
                SCOPED_TRACE(id);
                Reply r = rankingReply(s.port(), id);
                if (r.status == 503) {
                    ASSERT_EQ(r.code, "110");
                    continue;
                }
                ASSERT_EQ(r.status, 200);
                ASSERT_EQ(r.list, listing(mirror.sqlite.port(), id));
                if (reloaded) answered.insert(id * 2 + which);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(answered.size(), 2 * ids.size()) << a.errors() << b.errors();
    // One instance rebuilt it; the other waited for it.
    EXPECT_EQ(count(a.errors() + b.errors(), "Redis had lost the ranking"), 1u)
        << a.errors() << b.errors();
    // `ranks rebuild` by hand gives the same ranks, and serving goes on once every instance
    // has loaded the new build.
    std::string out;
    ASSERT_EQ(a.run({"ranks", "rebuild"}, "", &out), 0);
    EXPECT_NE(out.find("ranked 7 of 8 players"), std::string::npos) << out;
    ASSERT_EQ(submit(a.port(), ids.back(), 100), "100");
    ASSERT_EQ(submit(mirror.sqlite.port(), ids.back(), 100), "100");
    for (int64_t id : ids) {
        Listing expected = listing(mirror.sqlite.port(), id);
        ASSERT_TRUE(eventually([&] {
            Reply r = rankingReply(b.port(), id);
            return r.status == 200 && r.list == expected;
        })) << id;
    }
    ASSERT_TRUE(eventually([&] { return rankingReply(a.port(), ids.back()).status == 200; }));
    EXPECT_EQ(listing(a.port(), ids.back()).self, "1/" + std::to_string(ids.back()) + "/100");
    EXPECT_EQ(a.stop(), 0);
    EXPECT_EQ(b.stop(), 0);
}

TEST(PgRedisFaultTest, RedisStoppedAnswers503AndRestartedEmptyIsRebuiltWithEveryBest) {
    PrivateStores stores;
    ASSERT_TRUE(stores.ok());
    TempDir dir;
    ServerProcess s{dir.path(), {}, stores.args()};
    Mirror mirror;
    // Bests follow each other faster than battles end: the interval is not what is tested.
    const std::vector<std::string> shape = {
        "--ranking-top",          "2",       "--ranking-around",     "1", "--min-interval-ms", "0",
        "--new-bests-per-minute", "1000000", "--new-bests-per-hour", "0"};
    ASSERT_TRUE(s.start(shape)) << s.errors();
    ASSERT_TRUE(mirror.sqlite.start(shape)) << mirror.sqlite.errors();
    std::vector<int64_t> ids;
    for (int64_t best : {30, 50, 10, 50, 20}) {
        ids.push_back(newPlayer(s.port()));
        ASSERT_EQ(newPlayer(mirror.sqlite.port()), ids.back());
        ASSERT_EQ(submit(s.port(), ids.back(), best), "100");
        ASSERT_EQ(submit(mirror.sqlite.port(), ids.back(), best), "100");
    }

    ASSERT_EQ(stores.script("redis-stop"), 0);
    // The copy in the instance stops answering once it has not heard from Redis for a
    // moment (a second), and stays silent while Redis is away.
    ASSERT_TRUE(eventually([&] { return rankingReply(s.port(), ids[0]).status == 503; }));
    for (int64_t id : {ids[0], ids[4]}) {
        Reply r = rankingReply(s.port(), id);
        EXPECT_EQ(r.status, 503);
        EXPECT_EQ(r.code, "110");
    }
    // A new best still reaches PostgreSQL and is acknowledged; it is ranked once Redis is back.
    ASSERT_EQ(submit(s.port(), ids[2], 60), "100");
    ASSERT_EQ(submit(mirror.sqlite.port(), ids[2], 60), "100");
    // No new player meanwhile: without Redis's record of the highest id handed out, an id
    // could be one a game already holds (after PostgreSQL was restored from a backup).
    auto players = [&] {
        pbserver::pg::Conn c(stores.pgUrl());
        return c.exec("SELECT count(*) FROM players").int64(0, 0);
    };
    const int64_t before = players();
    Reply fresh = rankingReply(s.port(), 0);
    EXPECT_EQ(fresh.status, 503);
    EXPECT_EQ(fresh.code, "110");
    EXPECT_EQ(players(), before);

    ASSERT_EQ(stores.script("redis-start"), 0); // empty: it keeps nothing on disk
    std::set<int64_t> answered;
    for (int i = 0; i < 400 && answered.size() < ids.size(); ++i) {
        int64_t id = ids[i % ids.size()];
        Reply r = rankingReply(s.port(), id);
        if (r.status != 200) {
            ASSERT_EQ(r.status, 503);
            ASSERT_EQ(r.code, "110");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        ASSERT_EQ(r.list, listing(mirror.sqlite.port(), id)) << id;
        answered.insert(id);
    }
    EXPECT_EQ(answered.size(), ids.size());
    EXPECT_EQ(listing(s.port(), ids[2]).self, "1/" + std::to_string(ids[2]) + "/60");
    EXPECT_NE(s.errors().find("ranking unavailable (answering 503"), std::string::npos);
    // The Redis that came back empty learnt the highest id again, and new ids follow it.
    RawRedis raw(stores.redisUrl());
    auto high = raw.conn.command({"GET", raw.key("ids")});
    EXPECT_EQ(pbserver::redis::asString(high.get()), std::to_string(ids.back()));
    EXPECT_EQ(newPlayer(s.port()), ids.back() + 1) << s.errors();
    EXPECT_EQ(s.stop(), 0);
}

TEST(PgRedisFaultTest, PostgresRestartedUnderLoadLosesNothingAcknowledged) {
    PrivateStores stores;
    ASSERT_TRUE(stores.ok());
    TempDir dirA, dirB;
    ServerProcess a{dirA.path(), {}, stores.args()}, b{dirB.path(), {}, stores.args()};
    ASSERT_TRUE(a.start({"--min-interval-ms", "0", "--new-bests-per-minute", "1000000",
                         "--new-bests-per-hour", "0"}))
        << a.errors();
    ASSERT_TRUE(b.start({"--min-interval-ms", "0", "--new-bests-per-minute", "1000000",
                         "--new-bests-per-hour", "0"}))
        << b.errors();
    constexpr int kPlayers = 8;
    std::vector<int64_t> ids;
    for (int i = 0; i < kPlayers; ++i)
        ids.push_back(newPlayer(i % 2 ? b.port() : a.port()));

    // Phase 0: load. Phase 1: PostgreSQL restarts in the middle of it (those requests may
    // fail, none may be lost). Phase 2: the load pauses, PostgreSQL restarts, the load comes
    // back: every pooled connection is then stale, and no request may fail for it.
    std::atomic<int> phase{0}, sent{0}, busy{0};
    std::atomic<bool> paused{false};
    std::mutex m;
    std::vector<int64_t> acked(kPlayers, 0), tried(kPlayers, 0);
    std::vector<std::string> failuresAfter;
    std::vector<std::thread> load;
    for (int p = 0; p < kPlayers; ++p)
        load.emplace_back([&, p] {
            // Each player's scores rise, so every one is a new best and a PostgreSQL write.
            for (int64_t score = 1, after = 0; after < 20; ++score) {
                while (paused)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                ++busy;
                const int begunIn = phase;
                {
                    std::lock_guard lock(m);
                    tried[p] = score;
                }
                auto r = httpRequest(score % 2 ? a.port() : b.port(), "POST",
                                     scoreTarget(ids[p], score));
                std::lock_guard lock(m);
                --busy;
                if (r.status == 200 && replyCode(r.body) == "100")
                    acked[p] = score;
                else if (begunIn == 2)
                    failuresAfter.push_back(std::to_string(r.status) + " " + r.body);
                ++sent;
                if (begunIn == 2) ++after;
            }
        });
    auto waitSent = [&](int n) {
        while (sent < n)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    waitSent(8 * kPlayers);
    phase = 1;
    int underLoad = stores.script("pg-restart");
    waitSent(sent + 8 * kPlayers);
    paused = true;
    while (busy > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    int quiet = stores.script("pg-restart");
    phase = 2;
    paused = false;
    for (auto& t : load)
        t.join();
    ASSERT_EQ(underLoad, 0);
    ASSERT_EQ(quiet, 0);
    // Every instance's pooled connections died with the old PostgreSQL: the first request on
    // each went to a new one instead of failing.
    EXPECT_TRUE(failuresAfter.empty())
        << failuresAfter.size() << " failed, first: " << failuresAfter.front();
    for (int p = 0; p < kPlayers; ++p) {
        SCOPED_TRACE(p);
        for (ServerProcess* s : {&a, &b}) {
            // Nothing acknowledged is lost: each instance shows it once the other's last
            // writes have reached it.
            int64_t best = -1;
            EXPECT_TRUE(eventually([&] {
                Reply r = rankingReply(s->port(), ids[p]);
                if (r.status != 200) return false;
                best = std::stoll(r.list.self.substr(r.list.self.rfind('/') + 1));
                return best >= acked[p];
            })) << best
                << " < " << acked[p];
            EXPECT_LE(best, tried[p]);
        }
    }
    EXPECT_EQ(a.stop(), 0);
    EXPECT_EQ(b.stop(), 0);
}

TEST_F(PgRedisTest, AnInstanceTheChangeLogLeftBehindLoadsTheRankingAgain) {
    const std::vector<std::string> shape = {
        "--ranking-top",          "2",       "--ranking-around",     "1", "--min-interval-ms", "0",
        "--new-bests-per-minute", "1000000", "--new-bests-per-hour", "0"};
    Mirror mirror;
    ASSERT_TRUE(a.start(shape)) << a.errors();
    ASSERT_TRUE(b.start(shape)) << b.errors();
    ASSERT_TRUE(mirror.sqlite.start(shape)) << mirror.sqlite.errors();
    std::vector<int64_t> ids;
    for (int64_t best : {15, 35, 25, 5}) {
        ids.push_back(newPlayer(ids.size() % 2 ? b.port() : a.port()));
        ASSERT_EQ(newPlayer(mirror.sqlite.port()), ids.back());
        ASSERT_EQ(submit(a.port(), ids.back(), best), "100");
        ASSERT_EQ(submit(mirror.sqlite.port(), ids.back(), best), "100");
    }
    auto agree = [&](ServerProcess& s) {
        for (int64_t id : ids) {
            Listing expected = listing(mirror.sqlite.port(), id);
            if (!eventually([&] { return listing(s.port(), id) == expected; })) return false;
        }
        return true;
    };
    ASSERT_TRUE(agree(b)); // written on a, shown on b

    // b stands still while a takes new bests and the log is trimmed past b's place in it.
    ASSERT_EQ(::kill(b.pid(), SIGSTOP), 0);
    for (size_t i = 0; i < ids.size(); ++i) {
        ASSERT_EQ(submit(a.port(), ids[i], 40 + static_cast<int64_t>(i)), "100");
        ASSERT_EQ(submit(mirror.sqlite.port(), ids[i], 40 + static_cast<int64_t>(i)), "100");
    }
    RawRedis raw(backend.ranksUrl());
    raw.conn.command({"XTRIM", raw.key("log"), "MAXLEN", "0"});
    ASSERT_EQ(::kill(b.pid(), SIGCONT), 0);
    EXPECT_TRUE(agree(b)) << b.errors();
    EXPECT_NE(b.errors().find("the change log was trimmed past this instance"), std::string::npos)
        << b.errors();
    EXPECT_EQ(count(b.errors(), "ranking copy loaded from Redis"), 2u) << b.errors();
    // a never fell behind: it loaded once.
    EXPECT_TRUE(agree(a));
    EXPECT_EQ(count(a.errors(), "ranking copy loaded from Redis"), 1u) << a.errors();
    for (ServerProcess* s : {&a, &b, &mirror.sqlite})
        EXPECT_EQ(s->stop(), 0);
}

TEST_F(PgRedisTest, ARankingWrittenBeforeTheChangeLogLoadsAsItIsAndStartsTheLog) {
    const std::vector<std::string> shape = {
        "--ranking-top",          "2",       "--ranking-around",     "1", "--min-interval-ms", "0",
        "--new-bests-per-minute", "1000000", "--new-bests-per-hour", "0"};
    Mirror mirror;
    ASSERT_TRUE(a.start(shape)) << a.errors();
    ASSERT_TRUE(mirror.sqlite.start(shape)) << mirror.sqlite.errors();
    std::vector<int64_t> ids;
    for (int64_t best : {20, 50, 20, -1}) {
        ids.push_back(newPlayer(a.port()));
        ASSERT_EQ(newPlayer(mirror.sqlite.port()), ids.back());
        if (best < 0) continue;
        ASSERT_EQ(submit(a.port(), ids.back(), best), "100");
        ASSERT_EQ(submit(mirror.sqlite.port(), ids.back(), best), "100");
    }
    ASSERT_EQ(a.stop(), 0);
    // What the version before the log left in Redis: no log, no epoch or entry count, and
    // the head-row counters it kept instead.
    RawRedis raw(backend.ranksUrl());
    raw.conn.command({"DEL", raw.key("log")});
    raw.conn.command({"HDEL", raw.key("meta"), "epoch", "logn"});
    raw.conn.command({"HSET", raw.key("meta"), "ver", "7", "watch", "2"});
    ASSERT_TRUE(b.start(shape)) << b.errors();
    for (int64_t id : ids)
        EXPECT_EQ(listing(b.port(), id), listing(mirror.sqlite.port(), id)) << id;
    EXPECT_EQ(b.errors().find("rebuilt"), std::string::npos) << b.errors();
    // New changes go to the log, and a second instance follows them.
    ASSERT_TRUE(a.start(shape)) << a.errors();
    ASSERT_EQ(submit(b.port(), ids.back(), 60), "100");
    ASSERT_EQ(submit(mirror.sqlite.port(), ids.back(), 60), "100");
    EXPECT_EQ(pbserver::redis::asInt64(raw.conn.command({"XLEN", raw.key("log")}).get()), 1);
    for (int64_t id : ids) {
        Listing expected = listing(mirror.sqlite.port(), id);
        EXPECT_TRUE(eventually([&] { return listing(a.port(), id) == expected; })) << id;
    }
    for (ServerProcess* s : {&a, &b, &mirror.sqlite})
        EXPECT_EQ(s->stop(), 0);
}

TEST_F(PgRedisTest, RacingBestsFromTwoStoresSettleOnTheHighest) {
    auto first = backend.open(), second = backend.open();
    auto create = [](pbserver::Storage& s) {
        std::promise<int64_t> p;
        s.createPlayer("key-digest", [&p](StoreResult<int64_t> r) { p.set_value(r.value); });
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
                s.submitScore(ids[who], score, "192.0.2.1",
                              [&](StoreResult<pbserver::ScoreResult> r) {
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
    for (auto* s : {first.get(), second.get()})
        ASSERT_TRUE(
            dynamic_cast<pbserver::PgRedisStorage&>(*s).waitCaughtUp(std::chrono::seconds(10)));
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
    auto s = backend.open(), other = backend.open();
    std::promise<int64_t> created;
    s->createPlayer("key-digest", [&](StoreResult<int64_t> r) { created.set_value(r.value); });
    int64_t id = created.get_future().get();
    RawRedis raw(backend.ranksUrl());
    // A key of the wrong type makes every ranking write fail, as a broken Redis would.
    raw.conn.command({"DEL", raw.key("players")});
    raw.conn.command({"SET", raw.key("players"), "not a hash"});
    std::promise<StoreResult<pbserver::ScoreResult>> p;
    s->submitScore(id, 321, "192.0.2.1", [&](auto res) { p.set_value(res); });
    auto res = p.get_future().get();
    ASSERT_TRUE(res.ok()); // kept in PostgreSQL: the player's best is not lost
    EXPECT_EQ(res.value.outcome, pbserver::ScoreOutcome::NewBest);
    // A ranking Redis cannot read is no ranking: both instances stop answering.
    for (auto* store : {s.get(), other.get()})
        EXPECT_TRUE(eventually([&] { return !store->ranking(id, 5, 0); }));
    raw.conn.command({"DEL", raw.key("players")});
    // The ranking is rebuilt (or the background repair writes the best), and both instances
    // show the best the instance that took it kept.
    for (auto* store : {s.get(), other.get()}) {
        std::optional<pbserver::RankingView> view;
        EXPECT_TRUE(eventually([&] {
            view = store->ranking(id, 5, 0);
            return view && !view->rows.empty();
        }));
        ASSERT_TRUE(view);
        ASSERT_EQ(view->rows.size(), 1u);
        EXPECT_EQ(view->rows[0].best, 321);
        EXPECT_EQ(view->self.rank, 1);
    }
}

TEST_F(PgRedisTest, RemediesReachEveryInstanceAndALatePushCannotUndoThem) {
    auto s = backend.open(), other = backend.open();
    auto create = [&] {
        std::promise<int64_t> created;
        s->createPlayer("key-digest", [&](StoreResult<int64_t> r) { created.set_value(r.value); });
        return created.get_future().get();
    };
    auto best = [&](int64_t id, int64_t score) {
        std::promise<StoreResult<pbserver::ScoreResult>> p;
        s->submitScore(id, score, "192.0.2.1", [&](auto res) { p.set_value(res); });
        return p.get_future().get();
    };
    const int64_t id = create(), gone = create();
    ASSERT_EQ(best(id, 100).value.outcome, pbserver::ScoreOutcome::NewBest);
    ASSERT_EQ(best(id, 900).value.outcome, pbserver::ScoreOutcome::NewBest);
    ASSERT_EQ(best(gone, 50).value.outcome, pbserver::ScoreOutcome::NewBest);
    const auto vandal = s->bestHistory(id).value.bests.back();
    ASSERT_EQ(vandal.best, 900);
    ASSERT_EQ(s->resetBest(id, {}).value.best, 100);
    ASSERT_EQ(s->removePlayer(gone), pbserver::StoreError::None);
    for (auto* store : {s.get(), other.get()}) {
        EXPECT_TRUE(eventually([&] {
            auto v = store->ranking(id, 5, 0);
            return v && v->rows.size() == 1 && v->rows[0].best == 100 && !store->player(gone);
        }));
    }
    // What an instance that took the 900 would still push, had the reset come between its
    // commit and its push: refused, as is an entry for the removed player.
    RawRedis raw(backend.ranksUrl());
    namespace rr = pbserver::redisrank;
    const rr::Keys keys(raw.address.prefix);
    auto late =
        raw.conn.script(rr::kPushBest, {keys.rank, keys.players, keys.meta, keys.log, keys.fences},
                        {std::to_string(id), "900", rr::memberOf(vandal.seq, id, 900), "-900",
                         std::to_string(rr::kLogLength), std::to_string(vandal.seq)});
    EXPECT_EQ(pbserver::redis::asInt64(late.get()), 0);
    auto back =
        raw.conn.script(rr::kAddPlayer, {keys.players, keys.meta, keys.log, keys.ids, keys.fences},
                        {std::to_string(gone), std::to_string(rr::kLogLength)});
    EXPECT_EQ(pbserver::redis::asInt64(back.get()), 0);
    // A best reached after the reset is ranked as ever, on both instances.
    ASSERT_EQ(best(id, 400).value.outcome, pbserver::ScoreOutcome::NewBest);
    for (auto* store : {s.get(), other.get()}) {
        EXPECT_TRUE(eventually([&] {
            auto v = store->ranking(id, 5, 0);
            return v && v->rows.size() == 1 && v->rows[0].best == 400 && !store->player(gone);
        }));
    }
    // And a rebuild from PostgreSQL agrees.
    auto rebuilt = static_cast<pbserver::PgRedisStorage&>(*s).rebuildRanks();
    EXPECT_EQ(rebuilt.scored, 1);
    EXPECT_TRUE(eventually([&] {
        auto v = other->ranking(id, 5, 0);
        return v && v->rows.size() == 1 && v->rows[0].best == 400;
    }));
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

// Helpers of the crash, stall and rebuild tests below.
namespace {

// Each scored player's row as PostgreSQL's players table ranks it ("rank/id/best": 1 + the
// players with a higher best): what every instance's list must converge to.
std::map<int64_t, std::string> reference(const std::string& pgUrl,
                                         const std::vector<int64_t>& ids) {
    pbserver::pg::Conn c(pgUrl);
    std::map<int64_t, std::string> out;
    for (int64_t id : ids) {
        auto q = c.exec("SELECT p.best, (SELECT count(*) FROM players o WHERE o.removed_at IS "
                        "NULL AND o.best > p.best) FROM players p WHERE p.id = $1",
                        {std::to_string(id)});
        out[id] = std::to_string(1 + q.int64(0, 1)) + "/" + std::to_string(id) + "/" + q.text(0, 0);
    }
    return out;
}

// Every player's list on `port` is a 200 with the reference row.
bool agrees(uint16_t port, const std::map<int64_t, std::string>& want) {
    for (const auto& [id, self] : want) {
        Reply r = rankingReply(port, id);
        if (r.status != 200 || r.list.self != self) return false;
    }
    return true;
}

// The scores tests below write faster than battles end.
const std::vector<std::string> kFastScores = {
    "--min-interval-ms", "0", "--new-bests-per-minute", "1000000", "--new-bests-per-hour", "0"};

// Starts a server with one environment variable set for it alone (a fault point).
bool startWith(ServerProcess& s, const char* name, const std::string& value,
               const std::vector<std::string>& extra) {
    ::setenv(name, value.c_str(), 1);
    const bool ok = s.start(extra);
    ::unsetenv(name);
    return ok;
}

// A `puzzle-battle-server ranks rebuild` of the test's own, so it can be stopped and resumed.
struct RebuildProcess {
    RebuildProcess(const std::vector<std::string>& storeArgs, const std::filesystem::path& err,
                   const char* env = nullptr, const char* value = nullptr) {
        std::vector<std::string> args = {ServerProcess::binary(), "ranks", "rebuild"};
        args.insert(args.end(), storeArgs.begin(), storeArgs.end());
        pid = fork();
        if (pid == 0) {
            if (env) ::setenv(env, value, 1);
            int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0) dup2(fd, STDERR_FILENO);
            std::vector<char*> v;
            for (auto& a : args)
                v.push_back(a.data());
            v.push_back(nullptr);
            execv(v[0], v.data());
            _exit(127);
        }
    }
    int wait() {
        int status = 0;
        if (pid > 0 && waitpid(pid, &status, 0) == pid) {
            pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return -1;
    }
    ~RebuildProcess() {
        if (pid > 0) {
            kill(pid, SIGCONT);
            kill(pid, SIGKILL);
            wait();
        }
    }
    pid_t pid = -1;
};

std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

// kill -9 between PostgreSQL's commit of a best and the Redis script (a fault point makes the
// server _exit(137) right there): the best is in PostgreSQL and its outbox, not in Redis. A
// restarted instance ranks it when it starts; with another instance running, that one ranks
// it within a couple of seconds without any restart.
TEST_F(PgRedisTest, ABestCommittedByAnInstanceKilledBeforeRedisIsRankedWithoutAnyone) {
    ASSERT_TRUE(startWith(a, "PB_FAULT_EXIT_AFTER_BEST", "4", kFastScores)) << a.errors();
    std::vector<int64_t> ids;
    for (int i = 0; i < 4; ++i)
        ids.push_back(newPlayer(a.port()));
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(submit(a.port(), ids[i], 100 + 10 * i), "100");
    // The fourth best is committed, then the process dies without an answer.
    EXPECT_EQ(httpRequest(a.port(), "POST", scoreTarget(ids[3], 500)).status, 0);
    a.kill9();
    RawRedis raw(backend.ranksUrl());
    auto held = raw.conn.command({"HGET", raw.key("players"), std::to_string(ids[3])});
    ASSERT_EQ(pbserver::redis::asString(held.get()), "") << "the fault point did not fire";
    auto want = reference(backend.dbUrl(), ids);
    ASSERT_EQ(want[ids[3]], "1/" + std::to_string(ids[3]) + "/500");

    auto restarted = std::chrono::steady_clock::now();
    ASSERT_TRUE(a.start(kFastScores)) << a.errors();
    EXPECT_TRUE(eventually([&] { return agrees(a.port(), want); }, std::chrono::seconds(10)));
    std::printf(
        "ranked %.0f ms after the restart began\n",
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - restarted)
            .count());

    // Again with a second instance alive: it drains what the dead one left.
    ASSERT_TRUE(b.start(kFastScores)) << b.errors();
    a.stop();
    ASSERT_TRUE(startWith(a, "PB_FAULT_EXIT_AFTER_BEST", "1", kFastScores)) << a.errors();
    EXPECT_EQ(httpRequest(a.port(), "POST", scoreTarget(ids[0], 900)).status, 0);
    a.kill9();
    want = reference(backend.dbUrl(), ids);
    ASSERT_EQ(want[ids[0]], "1/" + std::to_string(ids[0]) + "/900");
    auto killed = std::chrono::steady_clock::now();
    EXPECT_TRUE(eventually([&] { return agrees(b.port(), want); }, std::chrono::seconds(10)));
    std::printf("ranked by the other instance %.0f ms after the kill\n",
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - killed)
                    .count());
    pbserver::pg::Conn c(backend.dbUrl());
    EXPECT_TRUE(
        eventually([&] { return c.exec("SELECT count(*) FROM rank_outbox").int64(0, 0) == 0; }));
}

// A rebuilder stopped (SIGSTOP) past its lease while another rebuild takes over and finishes:
// once resumed, nothing it writes lands (its fencing token is stale), it fails, and every list
// meanwhile and after is a 503 or the right one.
TEST_F(PgRedisTest, AStalledRebuilderThatLostItsLeaseChangesNothing) {
    ASSERT_TRUE(a.start(kFastScores)) << a.errors();
    std::vector<int64_t> ids;
    for (int i = 0; i < 6; ++i) {
        ids.push_back(newPlayer(a.port()));
        ASSERT_EQ(submit(a.port(), ids.back(), 10 * (i + 1)), "100");
    }
    RawRedis raw(backend.ranksUrl());
    const auto err = dirB.path() / "stale.err";
    // A slow rebuild (a fault point pauses it after each batch), stopped once it has written.
    RebuildProcess stale(backend.args(), err, "PB_FAULT_REBUILD_BATCH_PAUSE_MS", "4000");
    ASSERT_TRUE(eventually([&] {
        auto n = raw.conn.command({"HLEN", raw.key("players:rebuild")});
        return pbserver::redis::asInt64(n.get()) > 1;
    }));
    ASSERT_EQ(kill(stale.pid, SIGSTOP), 0);
    // New bests its snapshot lacks, then another rebuild once its lease ran out.
    ASSERT_EQ(submit(a.port(), ids[0], 1000), "100");
    ASSERT_TRUE(eventually(
        [&] {
            return raw.conn.command({"EXISTS", raw.key("rebuild-lock")})->integer == 0;
        },
        std::chrono::seconds(15)));
    ASSERT_EQ(a.run({"ranks", "rebuild"}), 0);
    auto want = reference(backend.dbUrl(), ids);
    ASSERT_TRUE(eventually([&] { return agrees(a.port(), want); }));
    auto epoch = [&] {
        return pbserver::redis::asString(
            raw.conn.command({"HGET", raw.key("meta"), "epoch"}).get());
    };
    const std::string epochAfter = epoch();

    ASSERT_EQ(kill(stale.pid, SIGCONT), 0);
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::thread watch([&] {
        while (!done) {
            for (const auto& [id, self] : want) {
                Reply r = rankingReply(a.port(), id);
                if (r.status != 503 && !(r.status == 200 && r.list.self == self)) ++wrong;
            }
        }
    });
    EXPECT_NE(stale.wait(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the log's delivery
    done = true;
    watch.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_NE(readFile(err).find("lost its lease"), std::string::npos) << readFile(err);
    EXPECT_EQ(epoch(), epochAfter); // its swap never happened
    EXPECT_TRUE(agrees(a.port(), want));
    EXPECT_EQ(raw.conn.command({"EXISTS", raw.key("rebuild-lock")})->integer, 0);
}

// A rebuilder killed between its swap and its final mark leaves the ranking not current: the
// fleet answers 503 (never a wrong list) only until the dead one's lease has run out and an
// instance has rebuilt it.
TEST_F(PgRedisTest, ARebuilderKilledAfterItsSwapCostsTheFleetOnlyItsLease) {
    ASSERT_TRUE(a.start(kFastScores)) << a.errors();
    ASSERT_TRUE(b.start(kFastScores)) << b.errors();
    std::vector<int64_t> ids;
    for (int i = 0; i < 5; ++i) {
        ids.push_back(newPlayer(a.port()));
        ASSERT_EQ(submit(a.port(), ids.back(), 7 * (i + 1)), "100");
    }
    auto want = reference(backend.dbUrl(), ids);
    ASSERT_TRUE(eventually([&] { return agrees(b.port(), want); }));
    RebuildProcess dying(backend.args(), dirB.path() / "dying.err", "PB_FAULT_EXIT_AFTER_SWAP",
                         "1");
    EXPECT_EQ(dying.wait(), 137);
    const auto killed = std::chrono::steady_clock::now();
    int wrong = 0;
    bool unavailable = false;
    auto check = [&](uint16_t port) {
        bool right = true;
        for (const auto& [id, self] : want) {
            Reply r = rankingReply(port, id);
            if (r.status == 503) unavailable = true;
            if (r.status != 200 || r.list.self != self) right = false;
            if (r.status != 503 && !(r.status == 200 && r.list.self == self)) ++wrong;
        }
        return right;
    };
    EXPECT_TRUE(
        eventually([&] { return check(a.port()) && check(b.port()); }, std::chrono::seconds(30)));
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(unavailable); // the swap without its mark was noticed
    std::printf("every list right again %.1f s after the rebuilder died\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count());
}

// While an instance's copy is not current (here: Redis lost the ranking and a slow rebuild
// runs), a request for a new id is answered 503 without leaving a row behind: every row made
// meanwhile is one whose id and key reached the client.
TEST_F(PgRedisTest, NoIdIsMadeForA503WhileTheRankingIsRebuilt) {
    std::vector<std::string> args = kFastScores;
    args.insert(args.end(), {"--new-players-per-minute", "100000"});
    ASSERT_TRUE(startWith(a, "PB_FAULT_REBUILD_BATCH_PAUSE_MS", "1500", args)) << a.errors();
    for (int i = 0; i < 3; ++i)
        newPlayer(a.port());
    pbserver::pg::Conn c(backend.dbUrl());
    auto rows = [&] { return c.exec("SELECT count(*) FROM players").int64(0, 0); };
    const int64_t before = rows();
    backend.loseRanking();
    int handedOut = 0, refused = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < end && !(refused > 0 && handedOut > 3)) {
        auto r = httpRequest(a.port(), "POST", rankingTarget(0));
        if (r.status == 503)
            ++refused;
        else if (r.status == 200 && r.body.find("\"key\"") != std::string::npos)
            ++handedOut;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(handedOut, 3);
    EXPECT_TRUE(eventually([&] { return rows() - before == handedOut; }))
        << rows() - before << " rows for " << handedOut << " ids handed out";
}

namespace {

std::vector<pid_t> childrenOf(pid_t parent) {
    std::vector<pid_t> out;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        const std::string name = e.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(e.path() / "stat");
        std::string stat;
        std::getline(in, stat);
        auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent) out.push_back(std::stoi(name));
    }
    return out;
}

pid_t pidFrom(const std::filesystem::path& file) {
    std::ifstream in(file);
    pid_t pid = 0;
    in >> pid;
    return pid;
}

// Stops or resumes this test's own PostgreSQL (the postmaster and every backend) or Redis;
// the servers live in the directory the state's env names.
void signalStore(const PrivateStores& stores, bool postgres, int sig) {
    std::ifstream in(stores.state() / "env");
    std::filesystem::path dir;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("PB_PG_REDIS_DIR=", 0) == 0) dir = line.substr(16);
    ASSERT_FALSE(dir.empty());
    const pid_t pid =
        pidFrom(postgres ? dir / "pg" / "postmaster.pid" : dir / "redis" / "redis.pid");
    ASSERT_GT(pid, 1); // never a process group
    ASSERT_EQ(kill(pid, sig), 0);
    if (postgres)
        for (pid_t child : childrenOf(pid))
            kill(child, sig);
}

} // namespace

// A stalled Redis or PostgreSQL (SIGSTOP: connections stay open, nothing answers) never holds
// a network thread: with submissions pouring in, /healthz and ranking lists answer at once (a
// list from the copy while Redis answers, a 503 once the copy is not current), submissions
// answer 503 or keep their best, and once the store resumes every list converges.
TEST(PgRedisFaultTest, AStalledStoreHoldsNoNetworkThread) {
    PrivateStores stores;
    ASSERT_TRUE(stores.ok());
    TempDir dir;
    ServerProcess s{dir.path(), {}, stores.args()};
    ASSERT_TRUE(s.start(kFastScores)) << s.errors();
    std::vector<int64_t> ids;
    for (int i = 0; i < 8; ++i) {
        ids.push_back(newPlayer(s.port()));
        ASSERT_EQ(submit(s.port(), ids.back(), 10 * (i + 1)), "100");
    }
    for (bool postgres : {false, true}) {
        SCOPED_TRACE(postgres ? "PostgreSQL stopped" : "Redis stopped");
        signalStore(stores, postgres, SIGSTOP);
        std::atomic<bool> stop{false};
        std::atomic<int> score{1000};
        std::atomic<int> badReplies{0};
        std::vector<std::thread> writers;
        for (int t = 0; t < 6; ++t)
            writers.emplace_back([&, t] {
                while (!stop) {
                    auto r =
                        httpRequest(s.port(), "POST", scoreTarget(ids[t % ids.size()], ++score));
                    if (r.status != 200 && r.status != 503) ++badReplies;
                }
            });
        // Each of these is answered well within a second (the old code held a network thread
        // for the store's 5 s timeout per submission); 503 is fine for a list, never a 0.
        using Clock = std::chrono::steady_clock;
        Clock::duration slowest{};
        const auto end = Clock::now() + std::chrono::seconds(4);
        // A server that does hold its network threads must fail this test, not hang it.
        std::atomic<bool> resumed{false};
        std::thread watchdog([&] {
            while (!resumed && Clock::now() < end + std::chrono::seconds(3))
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!resumed) signalStore(stores, postgres, SIGCONT);
        });
        int lists = 0;
        while (Clock::now() < end) {
            auto t0 = Clock::now();
            EXPECT_EQ(httpRequest(s.port(), "GET", "/healthz").status, 200);
            Reply r = rankingReply(s.port(), ids[lists++ % ids.size()]);
            EXPECT_TRUE(r.status == 200 || r.status == 503) << r.status;
            slowest = std::max(slowest, Clock::now() - t0);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        resumed = true;
        watchdog.join();
        EXPECT_LT(slowest, std::chrono::seconds(1));
        std::printf("slowest /healthz + list with %s stopped: %.1f ms\n",
                    postgres ? "PostgreSQL" : "Redis",
                    std::chrono::duration<double, std::milli>(slowest).count());
        signalStore(stores, postgres, SIGCONT);
        stop = true;
        for (auto& w : writers)
            w.join();
        EXPECT_EQ(badReplies, 0);
        // Whatever was acknowledged or not, PostgreSQL holds the truth and every list follows.
        std::map<int64_t, std::string> want;
        EXPECT_TRUE(eventually(
            [&] {
                want = reference(stores.pgUrl(), ids);
                return agrees(s.port(), want);
            },
            std::chrono::seconds(20)));
    }
    // One line when Redis went away and one when it came back, not one per submission.
    EXPECT_LE(count(s.errors(), "Redis is not answering"), 2u) << s.errors();
    EXPECT_EQ(count(s.errors(), "ranking not updated"), 0u);
    EXPECT_EQ(s.stop(), 0);
}

#endif
