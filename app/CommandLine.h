#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the game binary was asked to do.
struct CommandLine {
    bool headless = false;
    std::string dataDir;   // private storage; empty: the XDG data directory of the game
    std::string resources; // resource root; empty: the build's generated asset set
    std::optional<uint64_t> seed;
    std::string serverUrl;   // empty: the build setting
    std::string settingsUrl; // empty: the build setting
    int frameWidth = 640;    // pixels
    int frameHeight = 960;
    // --size was given: the window opens at that frame (shrunk to fit the screen) rather than
    // where the player left it last time.
    bool sizeGiven = false;
    std::string script;     // file name or "-" for standard input; empty: interactive window
    std::string screenshot; // window backend: PNG written after the script
    bool offline = false;
    bool thenPlay = false; // window: after the script, play on in real time until closed   //
                           // headless: requests wait for the script's `http reply`
    std::string replay;    // a battle record to play again (headless or in the window)
    bool fast = false;     // window replay: start fast (F toggles)
    bool verbose = false;  // every log line on the terminal, not only warnings and errors
    bool help = false;
};

struct CommandLineResult {
    std::optional<CommandLine> options;
    std::string error;
};

// Parses argv (without argv[0]). Errors name the offending argument.
CommandLineResult parseCommandLine(const std::vector<std::string>& args);

const char* commandLineUsage();

// The game's default data folder (pbcommon/DataFolder.h: $XDG_DATA_HOME/puzzle-battle when it
// is absolute, else ~/.local/share/puzzle-battle, else ./puzzle-battle-data).
std::string defaultDataDir();
