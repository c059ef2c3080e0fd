// One frame of the battle screen, headless, while the board cascades: every refill row lands
// as a run, so each frame has tiles swelling, vanishing, falling and dropping in,
// next to the battle's own animations (enemy, figures, clock). The figure is the game's CPU
// cost per frame with nothing drawn; the window backend's drawing is measured separately.
//
// Resources: PB_BENCH_RESOURCES, else ../resources next to the binary (the build's asset set).
#include "battle/GameLayer.h"
#include "startup/Constants.h"

#include "platform/core/ContentScale.h"
#include "platform/core/Director.h"
#include "platform/core/FileUtils.h"
#include "platform/core/SpriteFrameCache.h"
#include "platform/core/TextureCache.h"
#include "platform/services/Log.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

class ConstantsTestAccess {
  public:
    static void setBoard(int cells, int cellWidth, int seconds) {
        Constants* c = Constants::getInstance();
        c->cellsHorizontal = c->cellsVertical = cells;
        c->cellWidth = c->cellHeight = cellWidth;
        c->time = seconds;
    }
};

namespace {

constexpr double kFrame = 1.0 / 60.0;
constexpr int kCells = 8; // the shipped board

std::string resourceRoot() {
    if (const char* env = std::getenv("PB_BENCH_RESOURCES")) return env;
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (exe.parent_path().parent_path() / "resources").string();
}

// Fillers follow (col + row) mod 3 + 4, which holds no run and no move; the bottom row is a run
// of type 1 (so the first clear drops every tile above it) and every later tile is of type 1,
// so each refill row is the next run at the top of the board and the cascade never settles.
int filler(int col, int row) {
    return (col + row) % 3 + 4;
}

int64_t runningActions(const platform::Node* node) {
    int64_t n = node->numberOfRunningActions();
    for (const auto& child : node->getChildren())
        n += runningActions(child.get());
    return n;
}

int64_t nodeCount(const platform::Node* node) {
    int64_t n = 1;
    for (const auto& child : node->getChildren())
        n += nodeCount(child.get());
    return n;
}

class Cascade {
  public:
    bool start() {
        platform::Director& director = platform::Director::getInstance();
        director.reset();
        platform::setContentScaleFactor(2);
        platform::SpriteFrameCache::getInstance().removeAllSpriteFrames();
        platform::TextureCache::getInstance().removeAllTextures();
        platform::FileUtils::getInstance().setResourceRoot(resourceRoot());
        platform::LogCapture::setCapturing(true);
        ConstantsTestAccess::setBoard(kCells, 35, 60);

        for (int row = 0; row < kCells; ++row)
            for (int col = 0; col < kCells; ++col)
                m_types.push_back(row == 0 ? 1 : filler(col, row));
        m_next = 0;
        GameLayer::setTileSource([this] {
            // Types are 1-based; the source draws 0-based.
            const int t = m_next < m_types.size() ? m_types[m_next++] : 1;
            return static_cast<uint32_t>(t - 1);
        });

        // The first board of a battle is drawn from the source too: feed it fillers, then lay
        // the cascade out over it.
        std::vector<int> first;
        for (int row = 0; row < kCells; ++row)
            for (int col = 0; col < kCells; ++col)
                first.push_back(filler(col, row));
        first[1] = filler(0, 0); // one move, so the first board is kept as drawn
        m_types.insert(m_types.begin(), first.begin(), first.end());

        director.runWithScene(GameLayer::scene().get());
        m_layer = GameLayer::sharedGame();
        if (!m_layer || m_layer->columns() != kCells) return false;
        // Hold the round's clock so the ready phase never ends a round under the bench.
        m_layer->unschedule("gameTimer_ready");
        for (auto& gem : m_layer->board)
            gem->removeFromParent();
        m_next = first.size();
        for (int i = 0; i < static_cast<int>(m_layer->board.size()); ++i) {
            m_layer->board[i] = m_layer->getRandomGem(i % kCells, i / kCells);
            m_layer->gemLayer()->addChild(m_layer->board[i].get());
        }
        m_layer->matched.clear();
        m_layer->batches.clear();
        m_layer->stepTime = 0.2f;
        m_layer->unlocked = true;
        m_layer->turnEnd();
        // A second of cascade first, so the measured frames are mid-cascade.
        for (int i = 0; i < 60; ++i)
            director.mainLoop(kFrame);
        (void)platform::LogCapture::take();
        return !m_layer->unlocked;
    }

    void stop() {
        platform::Director::getInstance().reset();
        GameLayer::setTileSource(nullptr);
        (void)platform::LogCapture::take();
        platform::LogCapture::setCapturing(false);
    }

    GameLayer* layer() const { return m_layer; }

  private:
    std::vector<int> m_types;
    size_t m_next = 0;
    GameLayer* m_layer = nullptr;
};

void BM_BattleCascadeFrameHeadless(benchmark::State& state) {
    Cascade cascade;
    if (!cascade.start()) {
        state.SkipWithError("the board did not cascade");
        cascade.stop();
        return;
    }
    platform::Director& director = platform::Director::getInstance();
    int64_t frames = 0, settled = 0, clears = 0, actions = 0, nodes = 0, samples = 0;
    for (auto _ : state) {
        director.mainLoop(kFrame);
        ++frames;
        // Captured log lines would pile up over millions of frames.
        if ((frames & 1023) == 0) {
            state.PauseTiming();
            clears += static_cast<int64_t>(platform::LogCapture::take().size());
            actions += runningActions(director.getRunningScene());
            nodes += nodeCount(director.getRunningScene());
            ++samples;
            state.ResumeTiming();
        }
        if (cascade.layer()->unlocked) ++settled;
    }
    // Clears per virtual second and actions running per frame show the cascade kept going.
    state.counters["clears_per_s"] =
        static_cast<double>(clears) * 60.0 / static_cast<double>(frames);
    if (samples > 0) {
        state.counters["actions"] = static_cast<double>(actions) / static_cast<double>(samples);
        state.counters["nodes"] = static_cast<double>(nodes) / static_cast<double>(samples);
    }
    // Frames in which the board had settled: zero means every measured frame was mid-cascade.
    state.counters["settled_frames"] = static_cast<double>(settled);
    cascade.stop();
}
BENCHMARK(BM_BattleCascadeFrameHeadless)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
