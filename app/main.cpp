#include "CommandLine.h"

#include <cstdio>

int main(int argc, char** argv)
{
    CommandLineResult parsed = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.options) {
        std::fprintf(stderr, "puzzle-battle: %s\n%s", parsed.error.c_str(), commandLineUsage());
        return 2;
    }
    if (parsed.options->help) {
        std::fputs(commandLineUsage(), stdout);
        return 0;
    }
    std::fprintf(stderr, "puzzle-battle: the game loop is not wired up yet\n");
    return 1;
}
