#pragma once

#include <string>

// What the command line may change about the game; empty strings keep the build settings.
struct GameOptions {
    std::string serverUrl;   // base of the game-server endpoint
    std::string settingsUrl; // base of the settings endpoint
};
