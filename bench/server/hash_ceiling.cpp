// argon2id verifications with 1 and with every core hashing at once, under the server's cost.
// A single hash fits the cache; many at once share the memory bus, so the per-hash cost of a
// login flood is the parallel one. bench/run sets the server's login rate against both.
#include "core/PasswordHasher.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <thread>

namespace {

const pbserver::PasswordHasher& hasher() {
    static const pbserver::PasswordHasher h(pbserver::Argon2Params{});
    return h;
}

void BM_Argon2idVerify(benchmark::State& state) {
    const auto& h = hasher();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            h.verify(h.dummyHash(), "0123456789ABCDEF0123456789ABCDEF01234567"));
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_Argon2idVerify)->Unit(benchmark::kMillisecond)->UseRealTime()->Threads(1);
BENCHMARK(BM_Argon2idVerify)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Threads(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));

BENCHMARK_MAIN();
