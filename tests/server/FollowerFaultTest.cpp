// An instance's copy of the ranking under faults of its own: stopped while the others take
// bests, and cut off from Redis. Every list it answers is the list PostgreSQL's players give,
// or a 503.
#ifdef PB_HAVE_PGREDIS

#include "ServerProcess.h"
#include "TestBackend.h"
#include "TestClient.h"

#include "storage/Postgres.h"
#include "storage/Redis.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace pbtest;

namespace {

// Bests follow each other faster than battles end, and come from one address.
const std::vector<std::string> kShape = {
    "--ranking-top",          "3",       "--ranking-around",     "1", "--min-interval-ms", "0",
    "--new-bests-per-minute", "1000000", "--new-bests-per-hour", "0"};
constexpr size_t kTop = 3;

struct Row {
    int64_t rank = 0, id = 0, best = 0;
};

struct Reply {
    int status = 0;
    std::string code;
    std::vector<Row> rows;
    Row self;
};

Reply rankingReply(uint16_t port, int64_t id) {
    auto r = httpRequest(port, "POST", rankingTarget(id));
    Reply out{r.status, replyCode(r.body), {}, {}};
    if (r.status != 200) return out;
    rapidjson::Document doc;
    doc.Parse(r.body.c_str());
    auto row = [](const rapidjson::Value& v) {
        return Row{std::stoll(v["ranking"].GetString()), std::stoll(v["id"].GetString()),
                   std::stoll(v["point"].GetString())};
    };
    for (auto& v : doc["ranking"].GetArray())
        out.rows.push_back(row(v));
    out.self = row(doc["self"]);
    return out;
}

int64_t newPlayer(uint16_t port) {
    return rankingReply(port, 0).self.id;
}

// What PostgreSQL's players table says every list must show.
struct Reference {
    std::vector<Row> order;      // every scored player, best first, then who reached it first
    std::map<int64_t, Row> byId; // their rows
};

Reference reference(const std::string& dbUrl) {
    pbserver::pg::Conn c(dbUrl);
    auto r = c.exec("SELECT id, best FROM players WHERE best IS NOT NULL AND removed_at IS NULL "
                    "ORDER BY best DESC, best_seq, id");
    Reference ref;
    for (int i = 0; i < r.rows(); ++i) {
        Row row{0, r.int64(i, 0), r.int64(i, 1)};
        // Ties share a rank: 1 + the number of higher bests.
        row.rank = i > 0 && ref.order.back().best == row.best ? ref.order.back().rank : i + 1;
        ref.order.push_back(row);
        ref.byId[row.id] = row;
    }
    return ref;
}

// Empty when `got` agrees with the reference: the head rows are its first rows, and every row
// shown (the player's own among them) has the player's best and rank there.
std::string disagreement(const Reply& got, const Reference& ref, int64_t id) {
    auto same = [](const Row& a, const Row& b) {
        return a.rank == b.rank && a.id == b.id && a.best == b.best;
    };
    auto show = [](const Row& r) {
        return std::to_string(r.rank) + "/" + std::to_string(r.id) + "/" + std::to_string(r.best);
    };
    if (got.rows.size() < std::min(kTop, ref.order.size())) return "too few rows";
    for (size_t i = 0; i < std::min(kTop, ref.order.size()); ++i)
        if (!same(got.rows[i], ref.order[i]))
            return "head row " + show(got.rows[i]) + ", expected " + show(ref.order[i]);
    for (const Row& r : got.rows) {
        auto it = ref.byId.find(r.id);
        if (it == ref.byId.end() || !same(r, it->second)) return "row " + show(r);
    }
    auto own = ref.byId.find(id);
    if (own == ref.byId.end() || !same(got.self, own->second)) return "self " + show(got.self);
    return {};
}

// Polls until `check` holds, for at most `limit`.
template <typename Check>
bool eventually(Check check, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (check()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

pbserver::redis::Address redisAddress(const std::string& url) {
    std::string why;
    auto a = pbserver::redis::parseUrl(url, why);
    if (!a) throw std::runtime_error(why);
    return *a;
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A PostgreSQL and a Redis of this test's own (scripts/pg-redis), so it can stop and restart
// Redis without disturbing the other tests of the run.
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

} // namespace

// One instance stands still (SIGSTOP, longer than a copy may trail the log) while another
// takes thousands of bests, more than one read of the log brings; right after it goes on, it is
// polled from several threads. Until it has applied everything the log held when it looked again,
// it answers 503: never the list it had when it stopped, nor one on the way. With the log trimmed
// past its place meanwhile it says so and loads the ranking again.
TEST(PgRedisFaultTest, AStoppedInstanceAnswers503UntilItHasCaughtUpNeverAStaleList) {
    struct Case {
        const char* name;
        bool trim; // keep only the newest entries of the log while the instance stands still
    };
    for (const Case& c : {Case{"behind", false}, Case{"trimmed past", true}}) {
        SCOPED_TRACE(c.name);
        TempDir dirA, dirB;
        TestBackend backend{"postgres", dirA.path()};
        ASSERT_EQ(backend.error(), "");
        ServerProcess a{dirA.path(), {}, backend.args()};
        ServerProcess b{dirB.path(), {}, backend.args()};
        ASSERT_TRUE(a.start(kShape)) << a.errors();
        ASSERT_TRUE(b.start(kShape)) << b.errors();
        std::vector<int64_t> ids;
        for (int i = 0; i < 24; ++i) {
            ids.push_back(newPlayer(i % 2 ? a.port() : b.port()));
            ASSERT_EQ(replyCode(httpRequest(a.port(), "POST", scoreTarget(ids.back(), 1 + i)).body),
                      "100");
        }
        ASSERT_TRUE(eventually([&] {
            Reply r = rankingReply(b.port(), ids.back());
            return r.status == 200 &&
                   disagreement(r, reference(backend.dbUrl()), ids.back()).empty();
        }));

        ASSERT_EQ(::kill(b.pid(), SIGSTOP), 0);
        const auto stopped = std::chrono::steady_clock::now();
        // Four writers, each raising its own players in turn; every best acknowledged.
        constexpr int kWriters = 4;
        constexpr int kBests = 3000; // three reads of the log's 1,000 entries, and more
        std::atomic<int> failed{0};
        std::vector<std::thread> writers;
        for (int w = 0; w < kWriters; ++w)
            writers.emplace_back([&, w] {
                for (int k = 0; k < kBests / kWriters; ++k) {
                    const size_t at =
                        static_cast<size_t>(w) + kWriters * (k % (ids.size() / kWriters));
                    const int64_t score = 100 + k * 7 + w;
                    auto r = httpRequest(a.port(), "POST", scoreTarget(ids[at], score));
                    if (replyCode(r.body) != "100") ++failed;
                }
            });
        for (auto& t : writers)
            t.join();
        ASSERT_EQ(failed.load(), 0);
        if (c.trim) {
            const auto address = redisAddress(backend.ranksUrl());
            pbserver::redis::Conn raw(address);
            raw.command({"XTRIM", address.prefix + "log", "MAXLEN", "10"});
        }
        const Reference ref = reference(backend.dbUrl());
        ASSERT_EQ(ref.order.size(), ids.size());
        // Stopped for longer than a copy may trail the log (500 ms): every list it shows now
        // must hold every best above. A shorter stop may show one from before it.
        std::this_thread::sleep_until(stopped + std::chrono::milliseconds(1500));

        ASSERT_EQ(::kill(b.pid(), SIGCONT), 0);
        std::atomic<int> ok{0}, unavailable{0};
        std::atomic<bool> stop{false};
        std::mutex wrongMutex;
        std::string wrong;
        std::vector<std::thread> pollers;
        for (int p = 0; p < 4; ++p)
            pollers.emplace_back([&, p] {
                for (size_t i = static_cast<size_t>(p); !stop; i += 4) {
                    const int64_t id = ids[i % ids.size()];
                    Reply r = rankingReply(b.port(), id);
                    if (r.status == 503 && r.code == "110") {
                        ++unavailable;
                        continue;
                    }
                    std::string why = r.status == 200 ? disagreement(r, ref, id)
                                                      : "status " + std::to_string(r.status);
                    if (why.empty()) {
                        ++ok;
                        continue;
                    }
                    std::lock_guard lock(wrongMutex);
                    if (wrong.empty()) wrong = "player " + std::to_string(id) + ": " + why;
                }
            });
        // Until every player has been answered right a few times over.
        const bool answered = eventually([&] { return ok >= 200 || !wrong.empty(); });
        stop = true;
        for (auto& t : pollers)
            t.join();
        EXPECT_EQ(wrong, "") << b.errors();
        EXPECT_TRUE(answered) << b.errors();
        std::printf("[ info ] %s: %d replies 503 after the instance went on, then %d right\n",
                    c.name, unavailable.load(), ok.load());
        const char* trimmed = "the change log was trimmed past this instance's position; "
                              "loading the ranking again";
        EXPECT_EQ(count(b.errors(), trimmed), c.trim ? 1u : 0u) << b.errors();
        EXPECT_EQ(count(b.errors(), "ranking copy loaded from Redis"), c.trim ? 2u : 1u)
            << b.errors();
        EXPECT_EQ(count(b.errors(), "the ranking was rebuilt"), 0u) << b.errors();
        EXPECT_EQ(a.stop(), 0);
        EXPECT_EQ(b.stop(), 0);
    }
}

// Redis away for a few seconds while players keep asking and scoring: the copy's follower
// writes one line when Redis goes and one when it is back, not one per attempt, and the
// instance then answers what PostgreSQL holds.
TEST(PgRedisFaultTest, RedisAwayIsOneLineGoingAndOneComingBack) {
    PrivateStores stores;
    ASSERT_TRUE(stores.ok());
    TempDir dir;
    ServerProcess s{dir.path(), {}, stores.args()};
    ASSERT_TRUE(s.start(kShape)) << s.errors();
    std::vector<int64_t> ids;
    for (int i = 0; i < 4; ++i) {
        ids.push_back(newPlayer(s.port()));
        ASSERT_EQ(replyCode(httpRequest(s.port(), "POST", scoreTarget(ids.back(), 10 + i)).body),
                  "100");
    }
    ASSERT_EQ(stores.script("redis-stop"), 0);
    ASSERT_TRUE(eventually([&] { return rankingReply(s.port(), ids[0]).status == 503; }));
    // Long enough for the follower to try again many times over.
    const auto away = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (int64_t score = 100; std::chrono::steady_clock::now() < away; ++score) {
        const int64_t id = ids[static_cast<size_t>(score) % ids.size()];
        EXPECT_EQ(replyCode(httpRequest(s.port(), "POST", scoreTarget(id, score)).body), "100");
        Reply r = rankingReply(s.port(), id);
        EXPECT_EQ(r.status, 503);
        EXPECT_EQ(r.code, "110");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(stores.script("redis-start"), 0); // empty: rebuilt from PostgreSQL
    for (int64_t id : ids)
        EXPECT_TRUE(eventually([&] {
            Reply r = rankingReply(s.port(), id);
            return r.status == 200 && disagreement(r, reference(stores.pgUrl()), id).empty();
        })) << id;
    EXPECT_EQ(count(s.errors(), "ranking unavailable (answering 503"), 1u) << s.errors();
    EXPECT_EQ(count(s.errors(), "Redis answers again"), 1u) << s.errors();
    EXPECT_EQ(s.stop(), 0);
}

#endif
