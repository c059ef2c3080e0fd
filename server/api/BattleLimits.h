#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace pbserver {

// What one battle can give, derived from the settings document the server hands out (the game
// plays by the same numbers). docs/server.md walks through the derivation.
struct BattleLimits {
    int64_t maxScore = 0;                    // the largest win score, margin included
    std::chrono::milliseconds minBattle{};   // the shortest battle, from ready to result overlay
    std::chrono::milliseconds minInterval{}; // minBattle less the margin: bests and points

    // Reads the numbers from the document's text (a validated settings document); `margin` in
    // per cent widens the score and shortens the interval. `interval`, when given, replaces
    // the derived interval (0: no interval).
    static BattleLimits derive(const std::string& settingsText, int marginPercent,
                               std::optional<std::chrono::milliseconds> interval = {});

    std::string describe() const;
};

} // namespace pbserver
