// How far one instance's copy of the ranking trails another's: two PostgreSQL + Redis stores
// in one process, a new best written through the first, and the time from its acknowledgement
// until the second's copy shows it. Measured on a quiet store and beside a stream of other
// writes. Every write must be acknowledged as a new best and every one must show on the
// second store within 5 s, or the run fails (exit 1) without a figure. The second store's
// copy answers a list only while it is caught up with the log (else a 503): how many of the
// polls it did not answer is reported beside the times.
//
//   PB_SERVER_DB=postgres://... PB_SERVER_RANKS=redis://... bench_replica_lag [WRITES]
#include "storage/PgRedisStorage.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

using namespace pbserver;
using Clock = std::chrono::steady_clock;

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "bench_replica_lag: FAILED: %s\n", what);
    std::exit(1);
}

int64_t create(Storage& s) {
    std::promise<StoreResult<int64_t>> p;
    s.createPlayer("key-digest", [&](StoreResult<int64_t> r) { p.set_value(r); });
    auto r = p.get_future().get();
    if (!r.ok()) fail("a new player was refused");
    return r.value;
}

void newBest(Storage& s, int64_t id, int64_t score) {
    std::promise<StoreResult<ScoreResult>> p;
    s.submitScore(id, score, "bench", [&](StoreResult<ScoreResult> r) { p.set_value(r); });
    auto r = p.get_future().get();
    if (!r.ok() || r.value.outcome != ScoreOutcome::NewBest || r.value.best != score)
        fail("a new best was not acknowledged as one");
}

// Polls of the second store's lists, and those it did not answer (its copy not current).
struct Polls {
    int64_t asked = 0, unanswered = 0;
};

// The second store's copy only: ranking() answers nothing while the copy is not current.
bool shows(PgRedisStorage& s, int64_t id, int64_t score, Polls& polls) {
    auto v = s.ranking(id, 0, 0);
    ++polls.asked;
    if (!v) ++polls.unanswered;
    return v && v->self.best >= score;
}

void report(const char* label, std::vector<double> ms, const Polls& polls) {
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms[std::min(ms.size() - 1, size_t(q * ms.size()))]; };
    std::printf("%s: %zu writes, median %.3f ms, p99 %.3f ms, max %.3f ms; %lld of %lld polls "
                "unanswered\n",
                label, ms.size(), at(0.5), at(0.99), ms.back(),
                static_cast<long long>(polls.unanswered), static_cast<long long>(polls.asked));
}

std::vector<double> measure(PgRedisStorage& a, PgRedisStorage& b, const std::vector<int64_t>& ids,
                            int writes, int64_t& score, Polls& polls) {
    std::vector<double> lags;
    for (int i = 0; i < writes; ++i) {
        const int64_t id = ids[static_cast<size_t>(i) % ids.size()];
        newBest(a, id, ++score);
        const auto acked = Clock::now();
        while (!shows(b, id, score, polls))
            if (Clock::now() - acked > std::chrono::seconds(5))
                fail("a best did not reach the other instance within 5 s");
        lags.push_back(std::chrono::duration<double, std::milli>(Clock::now() - acked).count());
    }
    return lags;
}

} // namespace

int main(int argc, char** argv) {
    const char* db = std::getenv("PB_SERVER_DB");
    const char* ranks = std::getenv("PB_SERVER_RANKS");
    if (!db || !ranks) {
        std::fprintf(stderr, "usage: PB_SERVER_DB=postgres://... PB_SERVER_RANKS=redis://... "
                             "bench_replica_lag [WRITES]\n");
        return 2;
    }
    const int writes = argc > 1 ? std::max(10, std::atoi(argv[1])) : 2000;
    PgRedisOptions o;
    o.pgUrl = db;
    o.redisUrl = ranks;
    PgRedisStorage a(o), b(o);
    std::vector<int64_t> ids, busy;
    for (int i = 0; i < 32; ++i)
        ids.push_back(create(a));
    for (int i = 0; i < 64; ++i)
        busy.push_back(create(a));
    if (!b.waitCaughtUp(std::chrono::seconds(30))) fail("the second copy did not catch up");
    // Above every seeded best, so each write is a new best.
    int64_t score = 1000000;
    Polls quiet;
    report("replica lag, quiet", measure(a, b, ids, writes, score, quiet), quiet);

    std::atomic<bool> stop{false};
    std::atomic<int64_t> done{0};
    std::vector<std::thread> load;
    for (int t = 0; t < 8; ++t)
        load.emplace_back([&, t] {
            for (int64_t s = 2000000; !stop; ++s) {
                newBest(t % 2 ? b : a, busy[static_cast<size_t>(t * 8) + s % 8], s);
                ++done;
            }
        });
    const auto began = Clock::now();
    Polls busyPolls;
    auto lags = measure(a, b, ids, writes, score, busyPolls);
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    const double rate = static_cast<double>(done.load()) / seconds;
    stop = true;
    for (auto& t : load)
        t.join();
    char label[96];
    std::snprintf(label, sizeof label, "replica lag, beside %.0f other writes/s", rate);
    report(label, lags, busyPolls);
    return 0;
}
