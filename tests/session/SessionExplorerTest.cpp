// The short walk of the session explorer: each case plays one seeded session of thousands of
// steps through the real game, in one language and one frame size, with replies, failures and
// late replies, and fails on the first broken rule with the script that leads to it.

#include "SessionExplorer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace session {
namespace {

struct Walk {
    uint64_t seed;
    const char* language;
    int width, height;
};

const Walk kWalks[] = {
    {1, "1", 640, 960}, {2, "2", 768, 1024}, {3, "1", 720, 1280},
    {4, "2", 640, 960}, {5, "1", 768, 1024}, {6, "2", 720, 1280},
};

void PrintTo(const Walk& w, std::ostream* os) {
    *os << "seed " << w.seed << ", language " << w.language << ", " << w.width << "x" << w.height;
}

int stepsPerWalk() {
    // PB_EXPLORER_STEPS in the environment makes a longer (or shorter) walk of the same cases.
    if (const char* env = std::getenv("PB_EXPLORER_STEPS")) return std::max(1, std::atoi(env));
    return PB_EXPLORER_STEPS;
}

class SessionWalk : public ::testing::TestWithParam<Walk> {};

TEST_P(SessionWalk, KeepsEveryRuleOfASession) {
    const Walk& w = GetParam();
    char pattern[] = "/tmp/pb-session-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path dir = pattern;

    ExplorerOptions o;
    o.seed = w.seed;
    o.steps = stepsPerWalk();
    o.language = w.language;
    o.frameWidth = w.width;
    o.frameHeight = w.height;
    o.workDir = dir;
    o.resources = PB_RESOURCE_ROOT;
    o.failedScript = std::filesystem::current_path() /
                     ("session-failed-seed" + std::to_string(w.seed) + ".script");
    ExplorerResult r = SessionExplorer(o).run();

    EXPECT_TRUE(r.ok) << r.failure << "\n  replay: " << r.scriptPath;
    if (r.ok) {
        // A walk that stayed on two screens would prove little.
        EXPECT_EQ(r.steps, o.steps);
        EXPECT_GE(r.screensSeen.size(), 5u)
            << "screens seen: " << ::testing::PrintToString(r.screensSeen);
        EXPECT_GT(r.repliesGood + r.repliesFailed + r.repliesLate, 0);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    RecordProperty("screens", static_cast<int>(r.screensSeen.size()));
    RecordProperty("battlesEnded", r.battlesEnded);
    RecordProperty("launches", r.launches);
}

INSTANTIATE_TEST_SUITE_P(Seeds, SessionWalk, ::testing::ValuesIn(kWalks), [](const auto& info) {
    const Walk& w = info.param;
    return "seed" + std::to_string(w.seed) + "_lang" + w.language + "_" + std::to_string(w.width) +
           "x" + std::to_string(w.height);
});

} // namespace
} // namespace session
