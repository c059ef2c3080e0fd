// One frame of the real battle screen during a cascade, drawn by the window backend at
// 640 x 960 on the software renderer: the game is driven to the board as a player would
// (intro, start, briefing's go), then swaps that make runs are played, and only the frames
// in which tiles are moving are timed.
#include "battle/GameLayer.h"
#include "startup/AppDelegate.h"
#include "startup/GameOptions.h"
#include "startup/ScreenWiring.h"

#include "platform/backends/headless/HeadlessBackend.h"
#include "platform/backends/headless/ScriptCommand.h"
#include "platform/backends/sdl/SdlWindowBackend.h"
#include "platform/core/Director.h"
#include "platform/core/FileUtils.h"
#include "platform/services/Files.h"
#include "platform/services/Log.h"
#include "platform/services/Random.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <utility>

using namespace platform;

namespace {

constexpr double kFrame = 1.0 / 60.0;

bool run(headless::HeadlessBackend& driver, const std::string& script) {
    std::istringstream in(script);
    std::ostringstream out;
    std::string line, error;
    while (std::getline(in, line)) {
        auto parsed = headless::parseScriptLine(line);
        if (!parsed.ok() || (parsed.command && !driver.execute(*parsed.command, out, error)))
            return false;
    }
    return true;
}

// The tiles resting on their slots by (column, row), or empty while any is on its way.
std::map<std::pair<int, int>, GameLayer::Gem*> restingBoard(GameLayer& game) {
    std::map<std::pair<int, int>, GameLayer::Gem*> cells;
    for (int c = 0; c < game.columns(); ++c)
        for (int r = 0; r < game.rows(); ++r) {
            const Vec2 at = game.slotPosition(c, r);
            GameLayer::Gem* gem = game.getGemAtPosition(at);
            if (!gem || gem->getPosition() != at || gem->numberOfRunningActions() > 0) return {};
            cells[{c, r}] = gem;
        }
    return cells;
}

bool makesRun(std::map<std::pair<int, int>, int> kinds, std::pair<int, int> a,
              std::pair<int, int> b) {
    std::swap(kinds[a], kinds[b]);
    for (auto cell : {a, b}) {
        const int kind = kinds[cell];
        for (auto [dc, dr] : {std::pair{1, 0}, std::pair{0, 1}}) {
            int n = 1;
            for (int sign : {1, -1}) {
                auto p = cell;
                for (;;) {
                    p = {p.first + sign * dc, p.second + sign * dr};
                    auto it = kinds.find(p);
                    if (it == kinds.end() || it->second != kind) break;
                    ++n;
                }
            }
            if (n >= 3) return true;
        }
    }
    return false;
}

// Taps two neighbours whose swap makes a run; false when the board is not at rest or has none.
bool playSwap(headless::HeadlessBackend& driver, GameLayer& game) {
    const auto cells = restingBoard(game);
    if (cells.empty()) return false;
    std::map<std::pair<int, int>, int> kinds;
    for (auto& [cell, gem] : cells)
        kinds[cell] = gem->getTag();
    for (auto& [cell, gem] : cells)
        for (auto nb :
             {std::pair{cell.first + 1, cell.second}, std::pair{cell.first, cell.second + 1}}) {
            if (!kinds.count(nb) || !makesRun(kinds, cell, nb)) continue;
            const Vec2 a = game.convertToWorldSpace(gem->getPosition());
            const Vec2 b = game.convertToWorldSpace(cells.at(nb)->getPosition());
            std::ostringstream s;
            s << "tap " << a.x << ' ' << a.y << "\nadvance 0.1\ntap " << b.x << ' ' << b.y << '\n';
            return run(driver, s.str());
        }
    return false;
}

bool tilesMoving(GameLayer& game) {
    for (const auto& gem : game.board)
        if (gem->numberOfRunningActions() > 0) return true;
    return false;
}

void BM_RealBattleCascadeFrame(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    const auto data = std::filesystem::temp_directory_path() / "pb-bench-battle";
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data);
    FileUtils::getInstance().setResourceRoot(PB_RESOURCE_ROOT);
    Files::getInstance().setDataDir(data.string());
    Random::seed(11);
    LogCapture::setToStderr(false);
    LogCapture::setCapturing(true);
    wireScreens();
    {
        AppDelegate app(GameOptions{});
        sdl::WindowOptions o;
        o.hidden = true;
        o.forceSoftware = true;
        std::string error;
        auto w = sdl::WindowBackend::create(o, &error);
        if (!w) {
            state.SkipWithError(("no window: " + error).c_str());
            return;
        }
        headless::HeadlessOptions ho;
        ho.framePixels = {640, 960};
        ho.offlineHttp = true;
        ho.frameSeconds = kFrame;
        headless::HeadlessBackend driver(app, ho);
        if (!run(driver, "launch\nadvance 2\ntap 160 240\nadvance 1.5\ntap 160 115\nadvance "
                         "1\ntap 268 65\nadvance 6\n") ||
            !GameLayer::sharedGame()) {
            state.SkipWithError("the battle did not start");
            return;
        }
        SDL_Renderer* r = w->video().renderer();
        w->syncDesignSize();
        w->renderFrame(); // the first frame loads the textures
        long timed = 0;
        const auto drawnBefore = w->damageTotals();
        for (auto _ : state) {
            // Untimed: play on until a frame with tiles on the move.
            state.PauseTiming();
            for (int guard = 0; guard < 600; ++guard) {
                GameLayer* game = GameLayer::sharedGame();
                if (!game) break;
                driver.advance(kFrame);
                if (tilesMoving(*game)) break;
                playSwap(driver, *game);
            }
            w->syncDesignSize();
            state.ResumeTiming();
            w->renderFrame();
            SDL_RenderFlush(r);
            ++timed;
        }
        rusage ru{};
        getrusage(RUSAGE_SELF, &ru);
        state.counters["peakRSS_MB"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
        state.counters["nodes"] = static_cast<double>(w->nodes().stats().nodes) / (timed + 1);
        // Each frame draws where it changed; how much of the picture that was.
        const auto& drawn = w->damageTotals();
        if (drawn.area > drawnBefore.area)
            state.counters["drawn_pct"] = 100.0 *
                                          static_cast<double>(drawn.pixels - drawnBefore.pixels) /
                                          static_cast<double>(drawn.area - drawnBefore.area);
        Director::getInstance().reset();
    }
    std::filesystem::remove_all(data);
}

} // namespace

BENCHMARK(BM_RealBattleCascadeFrame)->Unit(benchmark::kMillisecond)->Iterations(400);
BENCHMARK_MAIN();
