#include "cli/Commands.h"
#include "core/Config.h"

#include "pbcommon/DataFolder.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void usage(FILE* out) {
    std::fprintf(
        out,
        "usage: puzzle-battle-server [serve] [options]\n"
        "       puzzle-battle-server member add|passwd|remove EMAIL [--password-stdin]\n"
        "       puzzle-battle-server member list\n"
        "       puzzle-battle-server seed-players COUNT [--max-score N]\n"
        "       puzzle-battle-server ranks rebuild --db postgres://... --ranks redis://...\n"
        "       puzzle-battle-server ranks history ID | from ADDRESS\n"
        "       puzzle-battle-server ranks remove ID...\n"
        "       puzzle-battle-server ranks reset ID... [--to SCORE | --before TIME]\n"
        "       puzzle-battle-server ranks prune\n"
        "       puzzle-battle-server hash-cost\n"
        "       puzzle-battle-server game-data-dir\n"
        "options:\n%s",
        pbserver::optionsHelp().c_str());
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    auto cl = pbserver::parseCommandLine(
        args, [](const char* n) { return std::getenv(n); }, error);
    if (!cl) {
        std::fprintf(stderr, "error: %s\n", error.c_str());
        usage(stderr);
        return 2;
    }
    if (cl->help) {
        usage(stdout);
        return 0;
    }
    const std::string command = cl->words.empty() ? "serve" : cl->words[0];
    if (command == "serve" && cl->words.size() <= 1) return pbserver::runServe(*cl);
    if (command == "member") return pbserver::runMember(*cl);
    if (command == "seed-players") return pbserver::runSeedPlayers(*cl);
    if (command == "ranks") return pbserver::runRanks(*cl);
    if (command == "hash-cost") return pbserver::runHashCost(*cl);
    // The game's default data folder, where scripts/play keeps the demo server's database.
    if (command == "game-data-dir" && cl->words.size() == 1) {
        std::printf("%s\n", pbcommon::defaultDataFolder().c_str());
        return 0;
    }
    std::fprintf(stderr, "error: unknown command %s\n", command.c_str());
    usage(stderr);
    return 2;
}
