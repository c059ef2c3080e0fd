// One full run scan plus the move check, the work the board does after every step, on boards
// of growing size. The board has no run and a single move near the end of the check's order,
// so both passes visit (nearly) every cell.
#include "../tests/board/BoardSheet.h"

#include "battle/GameLayer.h"
#include "startup/Constants.h"

#include "platform/core/ContentScale.h"
#include "platform/core/Director.h"
#include "platform/core/FileUtils.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

class ConstantsTestAccess {
  public:
    static void setBoard(int cells, int cellWidth) {
        Constants* c = Constants::getInstance();
        c->cellsHorizontal = c->cellsVertical = cells;
        c->cellWidth = c->cellHeight = cellWidth;
        c->time = 60;
    }
};

namespace {

std::vector<int> benchBoard(int n) {
    std::vector<int> types;
    for (int row = 0; row < n; ++row)
        for (int col = 0; col < n; ++col)
            types.push_back((col + row) % 3 + 4);
    // Pattern 7 from (n-3, n-1): the only move, met in the top row.
    for (auto [col, row] :
         {std::pair{n - 3, n - 1}, std::pair{n - 1, n - 1}, std::pair{n - 2, n - 2}})
        types[col + row * n] = 1;
    return types;
}

void BM_RunScanAndMoveCheck(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    static boardtest::BoardSheet sheet;
    platform::Director::getInstance().reset();
    platform::setContentScaleFactor(2);
    platform::FileUtils::getInstance().setResourceRoot(sheet.root);
    ConstantsTestAccess::setBoard(n, 35);

    const std::vector<int> types = benchBoard(n);
    size_t next = 0;
    GameLayer::setTileSource(
        [&] { return static_cast<uint32_t>(types[next++ % types.size()] - 1); });
    platform::RefPtr<GameLayer> layer = GameLayer::create();
    GameLayer::setTileSource(nullptr);
    if (!layer || !layer->checkValidGem()) {
        state.SkipWithError("bench board not set up");
        return;
    }

    for (auto _ : state) {
        layer->findAllRuns();
        benchmark::DoNotOptimize(layer->matched.size());
        benchmark::DoNotOptimize(layer->checkValidGem());
    }
    state.SetComplexityN(static_cast<int64_t>(n) * n);
    state.counters["cells"] = static_cast<double>(n) * n;
    layer.reset();
    platform::Director::getInstance().reset();
}

} // namespace

BENCHMARK(BM_RunScanAndMoveCheck)->Arg(8)->Arg(16)->Arg(32)->Arg(64)->Complexity(benchmark::oN);

BENCHMARK_MAIN();
