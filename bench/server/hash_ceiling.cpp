// argon2id verifications with 1 and with every core hashing at once, under the server's cost.
// A single hash fits the cache; many at once share the memory bus, so the per-hash cost of a
// login flood is the parallel one. bench/run sets the server's login rate against both.
#include "core/PasswordHasher.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <thread>

namespace {

constexpr const char* kDigest = "0123456789ABCDEF0123456789ABCDEF01234567";

// A member's stored hash of kDigest: every check below must succeed, as a member's sign-in does.
const std::string& stored() {
    static const std::string hash =
        pbserver::PasswordHasher(pbserver::Argon2Params{}).hash(kDigest).value_or("");
    return hash;
}

void BM_Argon2idVerify(benchmark::State& state) {
    static const pbserver::PasswordHasher h(pbserver::Argon2Params{});
    const std::string& hash = stored();
    for (auto _ : state)
        if (!h.verify(hash, kDigest)) {
            state.SkipWithError("a correct password did not verify");
            break;
        }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_Argon2idVerify)->Unit(benchmark::kMillisecond)->UseRealTime()->Threads(1);
BENCHMARK(BM_Argon2idVerify)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Threads(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));

BENCHMARK_MAIN();
