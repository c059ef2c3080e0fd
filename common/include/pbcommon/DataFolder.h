#pragma once

// The game's private data folder when none is given (the game's --data-dir; scripts/play asks
// the server binary for it with `puzzle-battle-server game-data-dir`). One copy for both, so
// the script and the game never look in different places.

#include <cstdlib>
#include <string>

namespace pbcommon {

// $XDG_DATA_HOME/puzzle-battle, else $HOME/.local/share/puzzle-battle, else
// ./puzzle-battle-data. Only absolute folders count: a relative XDG_DATA_HOME is ignored, as
// the XDG base directory rules say, and a relative HOME the same way.
inline std::string defaultDataFolder(const char* xdgDataHome, const char* home) {
    if (xdgDataHome && xdgDataHome[0] == '/') return std::string(xdgDataHome) + "/puzzle-battle";
    if (home && home[0] == '/') return std::string(home) + "/.local/share/puzzle-battle";
    return "./puzzle-battle-data";
}

// The same from this process's environment.
inline std::string defaultDataFolder() {
    return defaultDataFolder(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
}

} // namespace pbcommon
