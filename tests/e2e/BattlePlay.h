#pragma once

// Playing a battle from its dumps: read the settled tiles off the board, pick the swap that
// clears the most attack tiles, tap it. Also the ways into a battle and the settings documents
// the tests serve to make a battle's outcome certain.

#include "GamePipe.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace e2e {

inline constexpr const char* kWinSound = "20131007_graphic/07_winlose/sfx_3_game-result_win.mp3";
inline constexpr const char* kLoseSound = "20131007_graphic/07_winlose/sfx_2_game-result_lose.mp3";

struct Tile {
    int kind = 0;
    double wx = 0, wy = 0;
};
using Board = std::map<std::pair<int, int>, Tile>; // (column, row) -> tile

// The settled tiles of the battle on screen (falling and matched tiles left out).
Board boardOf(const Dump& dump);
// The neighbour swap that clears the most attack tiles, or nullopt when none clears anything.
std::optional<std::pair<Tile, Tile>> bestSwap(const Board& board);

// Plays moves, one a second of game time, until the battle is won or lost (win or lose sound)
// or `maxSeconds` of game time pass; the last dump. `play` false just lets the clock run.
std::optional<Dump> playBattle(GamePipe& game, bool play, int maxSeconds = 300);

// The packaged settings document with some numbers changed (`{"TIME", "30"}`), written to
// `file`; the document's text as written.
std::string writeSettings(const std::filesystem::path& file,
                          const std::map<std::string, std::string>& numbers);
// A battle the player cannot lose by playing: enemies that neither hit nor shield, short
// rounds. And one the player cannot win: nothing is cleared and a round's first blow fells.
std::map<std::string, std::string> easyWinSettings();
std::map<std::string, std::string> quickLossSettings();

// Script lines from the intro to the start of the battle (intro, start, briefing's go).
std::vector<std::string> linesIntoBattle();

} // namespace e2e
