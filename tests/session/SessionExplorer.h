#pragma once

// A player's whole session, played at random: the real game binary, headless and offline,
// driven through its pipes by a seeded walk that presses what a player can press on every
// screen (buttons, back and menu keys, the background, alerts and their fields, swaps on the
// board) and answers every request with a reply, a failure or a reply that comes after the
// screen was left. After every step it checks the rules a session must keep; the first broken
// rule ends the walk with the script that leads to it.

#include "GamePipe.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace session {

struct ExplorerOptions {
    uint64_t seed = 1;
    int steps = 1000;
    std::string language = "1"; // the saved "Language" of the first launch
    int frameWidth = 640, frameHeight = 960;
    std::filesystem::path workDir; // data directory and files of the run go here
    std::filesystem::path resources;
    // Where the script of a failed walk is written (empty: workDir / "failed.script").
    std::filesystem::path failedScript;
};

struct ExplorerResult {
    bool ok = true;
    std::string failure;    // the broken rule, the step and what was on screen
    std::string scriptPath; // the lines that lead to it, as a session regression script
    int steps = 0;
    int launches = 0;
    // What the walk saw, so a test can tell that it went everywhere.
    std::vector<std::string> screensSeen;
    int battlesEnded = 0, repliesLate = 0, repliesFailed = 0, repliesGood = 0, alertsAnswered = 0;
};

class SessionExplorer {
  public:
    explicit SessionExplorer(ExplorerOptions options);
    ExplorerResult run();

  private:
    struct Pending {
        std::string url;
        long long scene = 0; // the screen that sent it (dump sceneNumber)
        enum class Answer { Good, Fail, Late } answer = Answer::Good;
        int waitSteps = 0; // steps to wait before answering (a slow server)
    };

    bool launch();
    bool step();
    // Sends the lines, a short advance and a dump; checks the rules on it. False on a fault.
    bool act(std::vector<std::string> lines, double advanceSeconds);
    bool check(const e2e::Dump& d);
    std::vector<std::string> answerRequests(const e2e::Dump& d);
    std::string replyFor(const Pending& p);
    std::vector<std::string> answerAlert(const e2e::Dump& d);
    std::vector<std::string> tapAButton(const e2e::Dump& d);
    std::vector<std::string> swapTiles(const e2e::Dump& d);
    bool backToTheMenu();
    bool fault(const std::string& what, const e2e::Dump* d);

    double uniform(double lo, double hi);
    int pick(int n); // 0 .. n-1
    bool chance(double p);

    ExplorerOptions m_options;
    ExplorerResult m_result;
    std::mt19937_64 m_random;
    std::unique_ptr<e2e::GamePipe> m_game;
    std::optional<e2e::Dump> m_last;
    std::vector<Pending> m_pending; // oldest first, as the game's offline transport has them
    std::vector<std::string> m_script;
    std::string m_settingsReply;
    bool m_background = false;
    bool m_quitAnswered = false; // the quit question was just answered with its first button
};

// The classes of the game's screens, as a dump names them.
const std::vector<std::string>& gameScreens();

} // namespace session
