/*
 * Plays a battle from outside the game, using only what its dumps show. playBattle() repeats one
 * round per second of game time: boardOf() turns the dump into a grid of settled tiles, bestSwap()
 * tries the neighbouring pairs on it, and the two chosen tiles are tapped. The settings maps go
 * through writeSettings(), which puts their numbers into a copy of the packaged document.
 */
#include "BattlePlay.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace e2e {
namespace {

// The board's grid in the battle layer: first slot centre and the cell size of the packaged
// settings.
constexpr double kOriginX = 20, kOriginY = 30, kCell = 35;
constexpr int kGemLayerTag = 2;

// Tiles of these kinds count three times as much in bestSwap().
bool attacks(int kind) {
    return kind == 1 || kind == 2 || kind == 3 || kind == 6;
}

// Counts matching tiles beyond the given cell, not the cell itself, so callers add 1. A gap in the
// grid ends the run.
int runLength(const std::map<std::pair<int, int>, int>& grid, int c, int r, int kind, int dc,
              int dr) {
    int n = 0;
    while (true) {
        auto it = grid.find({c + dc * (n + 1), r + dr * (n + 1)});
        if (it == grid.end() || it->second != kind) return n;
        ++n;
    }
}

bool heard(const std::vector<std::string>& sounds, const char* sound) {
    return std::find(sounds.begin(), sounds.end(), sound) != sounds.end();
}

} // namespace

Board boardOf(const Dump& dump) {
    Board tiles;
    const DumpNode* battle = dump.scene.find("GameLayer");
    if (!battle) return tiles;
    for (const DumpNode& layer : battle->children) {
        if (layer.tag != kGemLayerTag) continue;
        for (const DumpNode& t : layer.children) {
            // Matched tiles are marked by a scale just above 1; they are about to go.
            if (t.image.rfind("puzzle", 0) != 0 || t.image.size() < 7 || t.scaleX != 1) continue;
            // A settled tile lies on a whole column and row: x 90 gives (90 - 20) / 35 = 2, while
            // x 100 gives about 2.29 and is skipped. The tolerance absorbs rounding in the dumped
            // numbers.
            const double col = (t.x - kOriginX) / kCell, row = (t.y - kOriginY) / kCell;
            if (std::abs(col - std::round(col)) > 1e-3 || std::abs(row - std::round(row)) > 1e-3)
                continue; // still falling
            // The digit straight after "puzzle" is the kind, which is why shorter names were
            // skipped above.
            const int kind = t.image[6] - '0';
            tiles[{static_cast<int>(std::lround(col)), static_cast<int>(std::lround(row))}] = {
                kind, t.wx, t.wy};
        }
        break;
    }
    return tiles;
}

std::optional<std::pair<Tile, Tile>> bestSwap(const Board& board) {
    std::map<std::pair<int, int>, int> grid;
    for (const auto& [cell, tile] : board)
        grid[cell] = tile.kind;
    std::optional<std::pair<Tile, Tile>> best;
    int bestScore = 0;
    for (const auto& [cell, kind] : grid) {
        // Looking only one column on and one row on visits each neighbouring pair once.
        for (auto [dc, dr] : {std::pair{1, 0}, std::pair{0, 1}}) {
            const std::pair<int, int> other{cell.first + dc, cell.second + dr};
            if (!grid.count(other)) continue;
            auto g = grid;
            std::swap(g[cell], g[other]);
            int score = 0;
            for (const auto& p : {cell, other}) {
                const int k = g[p];
                const int h = 1 + runLength(g, p.first, p.second, k, 1, 0) +
                              runLength(g, p.first, p.second, k, -1, 0);
                const int v = 1 + runLength(g, p.first, p.second, k, 0, 1) +
                              runLength(g, p.first, p.second, k, 0, -1);
                // Runs shorter than three clear nothing. A tile in both a row and a column of
                // three counts twice, giving 6, or 18 for an attack kind.
                const int n = (h >= 3 ? h : 0) + (v >= 3 ? v : 0);
                score += n * (attacks(k) ? 3 : 1);
            }
            // Starting from 0 with a strict comparison means a swap that clears nothing is not
            // returned, and that on a tie the first pair in column, then row order wins.
            if (score > bestScore) {
                bestScore = score;
                best = std::pair{board.at(cell), board.at(other)};
            }
        }
    }
    return best;
}

std::optional<Dump> playBattle(GamePipe& game, bool play, int maxSeconds) {
    std::optional<Dump> d = game.dump();
    for (int second = 0; d && second < maxSeconds; ++second) {
        if (heard(game.playedSounds(), kWinSound) || heard(game.playedSounds(), kLoseSound)) break;
        std::vector<std::string> lines;
        if (play) {
            // Without a useful swap no tap is sent and the second simply passes. A missing dump
            // ends the loop.
            if (auto swap = bestSwap(boardOf(*d))) {
                std::ostringstream a, b;
                a << "tap " << swap->first.wx << " " << swap->first.wy;
                b << "tap " << swap->second.wx << " " << swap->second.wy;
                lines = {a.str(), b.str()};
            }
        }
        lines.emplace_back("advance 1");
        d = game.dump(lines);
    }
    // The result overlay follows the result sound after a moment.
    if (d) d = game.dump({"advance 2"});
    return d;
}

std::string writeSettings(const std::filesystem::path& file,
                          const std::map<std::string, std::string>& numbers) {
    std::ifstream in(std::string(PB_SOURCE_DIR) + "/resources/data.txt", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    for (const auto& [key, value] : numbers) {
        // The quotes around the key keep "HP" from matching inside "ENEMYHP_1". Key and value
        // enter the pattern and the replacement unescaped, so they must be free of special
        // characters.
        const std::regex entry("\"" + key + "\"\\s*:\\s*\\{\\s*\"value\"\\s*:\\s*[^}]*\\}");
        // Replacing without a match would leave the text unchanged and the test running on the
        // packaged number, so a missing key throws.
        if (!std::regex_search(text, entry))
            throw std::runtime_error("the packaged settings have no " + key);
        text = std::regex_replace(text, entry, "\"" + key + "\": {\"value\": " + value + "}");
    }
    // One line, so a script can carry the document as a reply body too.
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    return text;
}

std::map<std::string, std::string> easyWinSettings() {
    std::map<std::string, std::string> m = {{"TIME", "30"}};
    // Covers all three enemies because the briefing draws one at random.
    for (const char* n : {"1", "2", "3"}) {
        m[std::string("ENEMYATK_") + n] = "0";
        m[std::string("ENEMYDEF_") + n] = "0";
        m[std::string("ENEMYHP_") + n] = "100";
    }
    return m;
}

std::map<std::string, std::string> quickLossSettings() {
    std::map<std::string, std::string> m = {{"TIME", "3"}, {"HP", "100"}};
    for (const char* n : {"1", "2", "3"})
        m[std::string("ENEMYATK_") + n] = "500";
    return m;
}

std::vector<std::string> linesIntoBattle() {
    // The pauses let each screen arrive before the next tap, which would otherwise land on the
    // previous one.
    return {"advance 2",   "tap 160 240", "advance 1.5", // intro -> main menu
            "tap 160 115", "advance 1",                  // start -> briefing
            "tap 268 65",  "advance 1"};                 // go -> battle
}

} // namespace e2e
