#include "api/BattleLimits.h"

#include "api/SettingsDocument.h"

#include <algorithm>
#include <cstdio>

namespace pbserver {
namespace {

// One step of a turn clears its runs, lets the tiles fall and looks again 2 x 0.2 s later.
constexpr int64_t kStepMs = 600;
constexpr int64_t kFirstReadyMs = 1800;  // the ready overlay before round 1
constexpr int64_t kResultDelayMs = 1500; // a fall to the result overlay
constexpr int64_t kTickMs = 100;         // one exchange tick, 5 points of each side

} // namespace

BattleLimits BattleLimits::derive(const std::string& text, int marginPercent,
                                  std::optional<std::chrono::milliseconds> interval) {
    // The numbers as the game plays them: a missing or out-of-range value is replaced by the
    // packaged one, as the game replaces it (a served document has passed validate(), so only
    // missing ones are replaced in practice). Every value is within the limits of
    // pbcommon/SettingsLimits.h, which keeps the sums and products below far inside int64_t.
    const SettingsDocument::Numbers n = SettingsDocument::numbersOf(text);
    auto number = [&](const char* key) -> int64_t { return n.find(key)->second; };
    const int64_t cells = number("CELLS_HORIZONTAL");
    const int64_t roundSeconds = number("TIME");
    int64_t rate = 1; // the player's own multiplier
    for (const char* k : {"eyeDEF", "girlATK", "girlDEF", "gorillaATK", "gorillaDEF"})
        rate = std::max(rate, number(k));
    int64_t enemyHp = INT64_MAX;
    for (const char* k : {"ENEMYHP_1", "ENEMYHP_2", "ENEMYHP_3"})
        enemyHp = std::min(enemyHp, number(k));
    const int64_t playerHp = number("HP");

    // Tiles count only while the clock runs. A step can clear at most the whole board, and one
    // starts at most every 0.6 s; each tile is worth at most the largest helper multiplier.
    const int64_t steps = roundSeconds * 1000 / kStepMs + 1;
    const int64_t points = cells * cells * steps * rate;
    // The win score is the round bonus plus the attack and defence left when the enemy fell.
    // A first-round win (500) has spent at least the weakest enemy's hit points (5 at least:
    // one tick); later wins (300, 100) at least one tick.
    const int64_t hpSpent = std::max<int64_t>(5, (enemyHp + 4) / 5 * 5);
    const int64_t bonus = std::max<int64_t>(500 - hpSpent, 300 - 5);
    const int64_t raw = points + bonus;

    BattleLimits l;
    l.maxScore = raw + raw * marginPercent / 100;
    // The fastest end: the ready overlay, one full round, the exchange until the weaker side
    // has fallen (5 hit points a tick), and the delay before the result overlay.
    int64_t ticks = std::max<int64_t>(1, (std::min(enemyHp, playerHp) + 4) / 5);
    int64_t ms = kFirstReadyMs + roundSeconds * 1000 + ticks * kTickMs + kResultDelayMs;
    l.minBattle = std::chrono::milliseconds(ms);
    l.minInterval = interval ? *interval : std::chrono::milliseconds(ms - ms * marginPercent / 100);
    return l;
}

std::string BattleLimits::describe() const {
    char line[160];
    std::snprintf(line, sizeof line,
                  "scores up to %lld; one new best per player and one member point per member "
                  "every %.1f s (a battle lasts %.1f s at least)",
                  static_cast<long long>(maxScore), minInterval.count() / 1000.0,
                  minBattle.count() / 1000.0);
    return line;
}

} // namespace pbserver
