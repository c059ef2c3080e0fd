#include "api/BattleLimits.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace pbserver {
namespace {

// The game reads every setting with atoi on the value's text; a missing one is 0.
int64_t setting(const rapidjson::Value& settings, const char* key) {
    auto it = settings.FindMember(key);
    if (it == settings.MemberEnd() || !it->value.IsObject()) return 0;
    auto v = it->value.FindMember("value");
    if (v == it->value.MemberEnd()) return 0;
    if (v->value.IsString()) return std::atoll(v->value.GetString());
    if (v->value.IsInt64()) return v->value.GetInt64();
    if (v->value.IsNumber()) return static_cast<int64_t>(v->value.GetDouble());
    return 0;
}

// One step of a turn clears its runs, lets the tiles fall and looks again 2 x 0.2 s later.
constexpr int64_t kStepMs = 600;
constexpr int64_t kFirstReadyMs = 1800;  // the ready overlay before round 1
constexpr int64_t kResultDelayMs = 1500; // a fall to the result overlay
constexpr int64_t kTickMs = 100;         // one exchange tick, 5 points of each side

} // namespace

BattleLimits BattleLimits::derive(const std::string& text, int marginPercent,
                                  std::optional<std::chrono::milliseconds> interval) {
    rapidjson::Document doc;
    doc.Parse(text.c_str(), text.size());
    static const rapidjson::Value empty(rapidjson::kObjectType);
    const rapidjson::Value* s = &empty;
    if (doc.IsObject()) {
        auto it = doc.FindMember("setting_drux");
        if (it != doc.MemberEnd() && it->value.IsObject()) s = &it->value;
    }
    // A document outside the game's limits is read at the nearest sound value, so that the
    // bound stays an upper bound of what the game can send.
    const int64_t cells = std::max<int64_t>(1, setting(*s, "CELLS_HORIZONTAL"));
    const int64_t roundSeconds = std::clamp<int64_t>(setting(*s, "TIME"), 1, 99);
    int64_t rate = 1;
    for (const char* k : {"eyeDEF", "girlATK", "girlDEF", "gorillaATK", "gorillaDEF"})
        rate = std::max(rate, setting(*s, k));
    int64_t enemyHp = INT64_MAX;
    for (const char* k : {"ENEMYHP_1", "ENEMYHP_2", "ENEMYHP_3"})
        enemyHp = std::min(enemyHp, std::max<int64_t>(0, setting(*s, k)));
    const int64_t playerHp = std::max<int64_t>(0, setting(*s, "HP"));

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
