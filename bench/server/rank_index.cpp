// The in-memory rank index doing a sorted set's work: ZADD (a player's new best moves them in
// the order) and ZREVRANK (a player's position), on 10,000 to 1,000,000 scored players.
// bench/run sets these against redis-benchmark doing the same commands on the same sizes.
#include "storage/RankIndex.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <unordered_map>

namespace {

using pbserver::RankIndex;

// One index per size, shared by the benchmarks of that size (filling a million takes a while).
RankIndex& filled(int64_t players) {
    static std::unordered_map<int64_t, std::unique_ptr<RankIndex>> indexes;
    auto& slot = indexes[players];
    if (!slot) {
        slot = std::make_unique<RankIndex>();
        std::mt19937_64 rng(7);
        for (int64_t id = 1; id <= players; ++id)
            slot->put(id, {true, true, static_cast<int64_t>(rng() % 1000000000), id});
    }
    return *slot;
}

void BM_RankZadd(benchmark::State& state) {
    const int64_t players = state.range(0);
    RankIndex& index = filled(players);
    std::mt19937_64 rng(11);
    int64_t seq = players + 1;
    for (auto _ : state) {
        const int64_t id = static_cast<int64_t>(rng() % static_cast<uint64_t>(players)) + 1;
        index.put(id, {true, true, static_cast<int64_t>(rng() % 1000000000), seq++});
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_RankZrevrank(benchmark::State& state) {
    const int64_t players = state.range(0);
    const RankIndex& index = filled(players);
    std::mt19937_64 rng(13);
    for (auto _ : state) {
        const int64_t id = static_cast<int64_t>(rng() % static_cast<uint64_t>(players)) + 1;
        benchmark::DoNotOptimize(index.positionOf(id));
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_RankZadd)->Arg(10000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_RankZrevrank)->Arg(10000)->Arg(100000)->Arg(1000000);

BENCHMARK_MAIN();
