#pragma once

#include "CommandLine.h"

#include <string>

namespace platform {
class Application;
}

// `--replay FILE`: plays a battle record again, headless (as fast as it runs) or in the
// window (at 1x; space pauses, F toggles fast, Esc stops). Prints the replay's result as one
// JSON line on standard output (headless: the usual dump follows it) and a line on standard
// error. Exit status: 0 when the replay gives the recorded result, 1 when it does not (or the
// window was closed first), 2 when the record cannot be read or its settings are not here.
// Nothing is written to the data folder: it is only read for the settings the record names.
int runReplay(platform::Application& app, const CommandLine& cl, const std::string& dataDir);
