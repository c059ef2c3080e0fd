// The server's check of a submitted battle: BattleReplay::verify() on whole battles, one after
// the other in one process, as the verifier process runs them. The records are played live
// first (a won and a lost battle of the small test player); every verification's result is
// checked against its record before a figure is reported.
//
// Resources: PB_BENCH_RESOURCES, else ../resources next to the binary (the build's asset set).
#include "../tests/battle/ReplayPlayer.h"

#include "platform/core/FileUtils.h"
#include "platform/services/Files.h"
#include "platform/services/Log.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::string resourceRoot() {
    if (const char* env = std::getenv("PB_BENCH_RESOURCES")) return env;
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (exe.parent_path().parent_path() / "resources").string();
}

struct Records {
    std::string settings;
    std::vector<BattleRecord> battles;
    std::string error;
};

const Records& records() {
    static const Records r = [] {
        Records out;
        platform::LogCapture::setCapturing(false);
        platform::FileUtils::getInstance().setResourceRoot(resourceRoot());
        std::optional<std::string> text = platform::Files::readWhole(resourceRoot() + "/data.txt");
        if (!text) {
            out.error = "no data.txt under " + resourceRoot();
            return out;
        }
        out.settings = *text;
        for (auto [seed, skill, enemy] :
             {std::tuple{1234ull, 0.5, 1}, std::tuple{99ull, 0.002, 3}}) {
            std::optional<BattleRecord> rec = replayplayer::playBattle(
                out.settings, seed, skill, replayplayer::Pacing::Ticks, enemy);
            if (!rec) {
                out.error = "a battle came to no result";
                return out;
            }
            out.battles.push_back(*rec);
        }
        return out;
    }();
    return r;
}

void verifyOne(benchmark::State& state, const BattleRecord& record, const std::string& bytes,
               const std::string& settings) {
    const ReplayResult r = BattleReplay::verify(bytes, settings);
    if (!r.ok || !r.matchesRecord || r.score != record.result.score)
        state.SkipWithError(("verify gave another result: " + r.error).c_str());
}

// One battle (arg 0: the won one, 1: the lost one) verified again and again.
void BM_VerifyBattle(benchmark::State& state) {
    const Records& r = records();
    if (!r.error.empty()) {
        state.SkipWithError(r.error.c_str());
        return;
    }
    const BattleRecord& record = r.battles[static_cast<size_t>(state.range(0))];
    const std::string bytes = record.encode();
    for (auto _ : state)
        verifyOne(state, record, bytes, r.settings);
    state.counters["records_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["ticks"] = record.result.ticks;
    state.counters["inputs"] = static_cast<double>(record.inputs.size());
    state.counters["bytes"] = static_cast<double>(bytes.size());
    state.counters["ticks_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * record.result.ticks, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VerifyBattle)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Only the reader: decoding and validating a record.
void BM_DecodeRecord(benchmark::State& state) {
    const Records& r = records();
    if (!r.error.empty()) {
        state.SkipWithError(r.error.c_str());
        return;
    }
    const std::string bytes = r.battles[0].encode();
    for (auto _ : state) {
        std::string error;
        std::optional<BattleRecord> rec = BattleRecord::decode(bytes, &error);
        if (!rec || rec->inputs.size() != r.battles[0].inputs.size())
            state.SkipWithError("the record did not read back");
        benchmark::DoNotOptimize(rec);
    }
}
BENCHMARK(BM_DecodeRecord)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
