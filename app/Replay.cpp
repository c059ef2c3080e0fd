/*
 * Replays a recorded battle and turns the comparison with its stored result into output and an
 * exit status. The record is decoded first, then the settings text with the matching digest is
 * found and handed to prepareProcess() before the replay object is built. One BattleReplay then
 * goes either to the window, which drives it through callbacks, or to a plain loop over step().
 * Both ways end in report(), so they print the same JSON line and judge a match alike.
 */
#include "Replay.h"

#include "battle/BattleReplay.h"

#include "platform/backends/headless/HeadlessBackend.h"
#include "platform/backends/headless/JsonWriter.h"
#include "platform/core/Director.h"
#include "platform/core/FixedStep.h"
#include "platform/services/Files.h"

#ifdef PB_HAVE_SDL
#include "platform/backends/sdl/SdlWindow.h"
#endif

#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>

namespace {

// The two inner objects share key names, so a reader can compare them field by field. "error" is
// present only when the replay came to no result.
std::string resultJson(const ReplayResult& r, const BattleRecord& rec) {
    platform::headless::JsonWriter w;
    w.beginObject();
    w.key("replay").beginObject();
    w.key("ok").value(r.ok);
    if (!r.ok) w.key("error").value(r.error);
    w.key("outcome").value(BattleRecord::outcomeName(r.outcome));
    w.key("score").value(r.score);
    w.key("hp").value(r.hp);
    w.key("round").value(r.round);
    w.key("ticks").value(static_cast<int64_t>(r.ticks));
    w.key("matches").value(r.matchesRecord);
    w.endObject();
    w.key("recorded").beginObject();
    w.key("outcome").value(BattleRecord::outcomeName(rec.result.outcome));
    w.key("score").value(rec.result.score);
    w.key("hp").value(rec.result.hp);
    w.key("round").value(rec.result.round);
    w.key("ticks").value(static_cast<int64_t>(rec.result.ticks));
    // Written as a string because many JSON readers hold numbers as doubles, exact only up to
    // 2^53: 9007199254740993 would read back as 9007199254740992.
    w.key("seed").value(std::to_string(rec.seed));
    w.key("inputs").value(static_cast<int64_t>(rec.inputs.size()));
    w.endObject();
    w.endObject();
    return w.take();
}

int report(const ReplayResult& r, const BattleRecord& rec) {
    std::cout << resultJson(r, rec) << '\n';
    // Standard error is not buffered, so without this flush its lines could overtake the JSON when
    // both streams share a terminal.
    std::cout.flush();
    if (!r.ok) {
        std::fprintf(stderr, "replay: no result: %s\n", r.error.c_str());
        return 1;
    }
    std::fprintf(stderr, "replay: %s, score %d, hp %d, %u ticks: %s\n",
                 BattleRecord::outcomeName(r.outcome), r.score, r.hp, r.ticks,
                 r.matchesRecord ? "as recorded" : "NOT the recorded result");
    if (!r.matchesRecord)
        std::fprintf(stderr, "replay: the record says %s, score %d, hp %d, %u ticks\n",
                     BattleRecord::outcomeName(rec.result.outcome), rec.result.score, rec.result.hp,
                     rec.result.ticks);
    return r.matchesRecord ? 0 : 1;
}

#ifdef PB_HAVE_SDL
// The callbacks hold the replay by reference, so it must outlive watchTicks(). Statuses 1 and 2
// return without a JSON line; any other status goes on to report().
int replayInWindow(BattleReplay& replay, const CommandLine& cl) {
    platform::sdl::WindowOptions options;
    options.frameWidth = cl.frameWidth;
    options.frameHeight = cl.frameHeight;
    options.title = "Puzzle Battle (replay)";
    platform::sdl::WatchedRun run;
    run.start = [&replay](std::string* error) { return replay.start(error); };
    run.step = [&replay] { return replay.step(); };
    run.finished = [&replay] { return replay.finished(); };
    run.fast = cl.fast;
    const int status = platform::sdl::watchTicks(options, run, std::cerr);
    if (status == 2) return 2;
    if (status == 1) {
        std::fprintf(stderr, "replay: the window was closed before the battle's end\n");
        return 1;
    }
    return report(replay.result(), replay.record());
}
#endif

} // namespace

int runReplay(platform::Application& app, const CommandLine& cl, const std::string& dataDir) {
    // A record of exactly kMaxBytes stays one byte below this read limit.
    const std::optional<std::string> bytes =
        platform::Files::readWhole(cl.replay, BattleRecord::kMaxBytes + 1);
    if (!bytes) {
        std::fprintf(stderr, "puzzle-battle: cannot read the battle record %s\n",
                     cl.replay.c_str());
        return 2;
    }
    std::string error;
    std::optional<BattleRecord> record = BattleRecord::decode(*bytes, &error);
    if (!record) {
        std::fprintf(stderr, "puzzle-battle: %s: %s\n", cl.replay.c_str(), error.c_str());
        return 2;
    }
    // The settings it was played with: the player's working copy, or the packaged one.
    std::optional<std::string> settings;
    // Both texts are read before the loop starts, and an unreadable one is an empty optional that
    // is skipped. If the working copy has changed since the battle, its digest differs and the
    // packaged text can still match.
    for (std::optional<std::string> candidate : {platform::Files::readWhole(dataDir + "/data.txt"),
                                                 platform::Files::readResource("data.txt")})
        if (candidate && BattleRecord::digestOf(*candidate) == record->settingsDigest) {
            settings = std::move(candidate);
            break;
        }
    if (!settings) {
        std::fprintf(stderr,
                     "puzzle-battle: %s was played with settings that are not here (digest %s)\n",
                     cl.replay.c_str(), BattleRecord::hex(record->settingsDigest).c_str());
        return 2;
    }
    BattleReplay::prepareProcess(*settings);
    // The record is moved from here on; read it through replay.record().
    BattleReplay replay(std::move(*record));

    if (!cl.headless) {
#ifdef PB_HAVE_SDL
        return replayInWindow(replay, cl);
#else
        std::fprintf(stderr, "puzzle-battle: built without the window backend; use --headless\n");
        return 2;
#endif
    }
    platform::headless::HeadlessOptions options;
    options.framePixels = {static_cast<float>(cl.frameWidth), static_cast<float>(cl.frameHeight)};
    // No script runs on this backend: the loop below steps the replay directly, and the backend
    // supplies the closing dump.
    platform::headless::HeadlessBackend backend(app, options);
    if (!replay.start(&error)) {
        std::fprintf(stderr, "replay: %s\n", error.c_str());
        return 2;
    }
    // The body is empty because step() does the work and its return value says whether to go on.
    while (replay.step()) {
    }
    // Kept until after the dump, which is printed even when the result differs from the record.
    const int status = report(replay.result(), replay.record());
    // The screen as the replay left it, as a scripted run's dump shows it.
    std::cout << backend.dump() << '\n';
    std::cout.flush();
    return status;
}
