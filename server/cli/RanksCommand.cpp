/*
 * Runs the ranking subcommands: it checks the words and options, opens the store and hands over to
 * helpers that print results to stdout and errors to stderr. runRanks settles usage before a store
 * is opened, so a mistyped call changes nothing. The helpers' return value is the exit status: 0
 * for success, 1 for a failure and 2 for wrong usage.
 */
#include "cli/Commands.h"

#include "api/Query.h"
#include "storage/OpenStorage.h"
#ifdef PB_HAVE_PGREDIS
#include "storage/PgRedisStorage.h"
#endif

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace pbserver {
namespace {

constexpr const char* kUsage =
    "usage: puzzle-battle-server ranks rebuild --db postgres://... --ranks redis://...\n"
    "       puzzle-battle-server ranks history ID\n"
    "       puzzle-battle-server ranks from ADDRESS\n"
    "       puzzle-battle-server ranks reset ID... [--to SCORE | --before TIME]\n"
    "       puzzle-battle-server ranks remove ID...\n"
    "       puzzle-battle-server ranks prune\n"
    "TIME: seconds since 1970, or UTC as YYYY-MM-DD[THH:MM[:SS]][Z]\n";

int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

std::string utcText(int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// Tries plain seconds first, then a date that sscanf reads piece by piece, with %n telling where
// the unread rest begins. Anything left over gives nullopt, so a typing slip is not taken for
// another time.
std::optional<int64_t> parseTime(const std::string& text) {
    if (auto v = parseInt64(text); v && *v >= 0) return v;
    std::tm tm{};
    int consumed = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                    &consumed) != 3)
        return std::nullopt;
    std::string rest = text.substr(static_cast<size_t>(consumed));
    if (!rest.empty() && (rest[0] == 'T' || rest[0] == ' ')) {
        int more = 0;
        // The first %n stands before the optional seconds: "T10:30Z" gives n = 2 and more = 5,
        // leaving "Z"; "T10:30:15Z" gives n = 3 and more = 8. The 1 added below skips the
        // separator.
        int n = std::sscanf(rest.c_str() + 1, "%2d:%2d%n:%2d%n", &tm.tm_hour, &tm.tm_min, &more,
                            &tm.tm_sec, &more);
        if (n < 2) return std::nullopt;
        rest = rest.substr(1 + static_cast<size_t>(more));
    }
    if (rest == "Z") rest.clear();
    if (!rest.empty() || tm.tm_mon < 1 || tm.tm_mon > 12 || tm.tm_mday < 1 || tm.tm_mday > 31 ||
        tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 60)
        return std::nullopt;
    // tm counts years from 1900 and months from 0, so month 5 is held as 4. timegm reads the
    // fields as UTC, whatever the machine's time zone.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    return static_cast<int64_t>(timegm(&tm));
}

// The ids after the command word; `many` for reset and remove (a vandal's players by the
// thousand, e.g. from xargs).
std::optional<std::vector<int64_t>> playerIds(const CommandLine& cl, bool many) {
    // words[0] is the command and words[1] the subcommand, so three words mean one id.
    if (cl.words.size() < 3 || (!many && cl.words.size() != 3)) return std::nullopt;
    std::vector<int64_t> ids;
    for (size_t i = 2; i < cl.words.size(); ++i) {
        auto id = parseInt64(cl.words[i]);
        // One bad id refuses the whole list, before a player is touched.
        if (!id || *id <= 0) return std::nullopt;
        ids.push_back(*id);
    }
    return ids;
}

// Prints the reason and gives the exit status. Callers that ask about no single player pass id 0.
int storeFailure(StoreError e, int64_t id) {
    if (e == StoreError::NotFound) {
        std::fprintf(stderr, "error: no player %lld (never handed out, dropped or removed)\n",
                     static_cast<long long>(id));
        return 1;
    }
    std::fprintf(stderr, "error: the store did not answer\n");
    return 1;
}

int history(Storage& store, int64_t id) {
    auto r = store.bestHistory(id);
    if (!r.ok()) return storeFailure(r.error, id);
    const PlayerHistory& h = r.value;
    std::printf("player %lld: %s%s\n", static_cast<long long>(id),
                h.scored ? ("best " + std::to_string(h.best)).c_str() : "unscored",
                h.removed ? ", removed" : "");
    // One tab-separated line per best: time, best, client address ("-" once erased).
    for (const BestRecord& b : h.bests)
        std::printf("%s\t%lld\t%s%s\n", utcText(b.at).c_str(), static_cast<long long>(b.best),
                    b.address.empty() ? "-" : b.address.c_str(), b.undone ? "\tundone" : "");
    return 0;
}

// Both options together, or an unreadable --before, give nullopt and so the usage text; neither
// leaves ResetTarget at its defaults.
std::optional<ResetTarget> resetTarget(const CommandLine& cl) {
    if (cl.resetTo && cl.resetBefore) return std::nullopt;
    ResetTarget target;
    if (cl.resetTo) {
        target = {ResetTarget::Kind::AtMost, *cl.resetTo};
    } else if (cl.resetBefore) {
        auto t = parseTime(*cl.resetBefore);
        if (!t) {
            std::fprintf(stderr, "error: bad --before time\n");
            return std::nullopt;
        }
        target = {ResetTarget::Kind::Before, *t};
    }
    return target;
}

// One line per standing best accepted from the address: id, time, best (the ids, cut out, are
// what `ranks reset` takes).
int from(Storage& store, const std::string& address) {
    auto r = store.bestsFrom(address);
    if (!r.ok()) return storeFailure(r.error, 0);
    for (const auto& [id, b] : r.value)
        std::printf("%lld\t%s\t%lld\n", static_cast<long long>(id), utcText(b.at).c_str(),
                    static_cast<long long>(b.best));
    return 0;
}

// The scored flag tells whether a best still stands after the undoing, which picks the line
// printed.
int reset(Storage& store, int64_t id, const ResetTarget& target) {
    auto r = store.resetBest(id, target);
    if (!r.ok()) return storeFailure(r.error, id);
    if (r.value.scored)
        std::printf("player %lld: best %lld (%lld later bests undone)\n",
                    static_cast<long long>(id), static_cast<long long>(r.value.best),
                    static_cast<long long>(r.value.undone));
    else
        std::printf("player %lld: unscored (%lld bests undone)\n", static_cast<long long>(id),
                    static_cast<long long>(r.value.undone));
    return 0;
}

int prune(Storage& store, const CommandLine& cl) {
    PruneReport total;
    // Each round is one store.prune call, repeated until a pass reports no more. A failing pass
    // returns at once without the totals line, though earlier passes have done their work.
    for (;;) {
        auto pass = store.prune(retentionOf(cl.config));
        if (!pass.ok()) return storeFailure(pass.error, 0);
        if (!pass.value.more()) break;
        total.players += pass.value.players;
        total.addressesErased += pass.value.addressesErased;
        total.entriesDropped += pass.value.entriesDropped;
    }
    std::printf("dropped %lld unscored ids; erased %lld addresses; dropped %lld history entries\n",
                static_cast<long long>(total.players),
                static_cast<long long>(total.addressesErased),
                static_cast<long long>(total.entriesDropped));
    return 0;
}

int rebuild(const CommandLine& cl) {
    if (!isPostgresUrl(cl.config.dbPath) || cl.config.ranksUrl.empty()) {
        std::fprintf(stderr, "error: ranks rebuild needs a postgres:// --db and --ranks; the "
                             "SQLite backend rebuilds its ranking at every start\n");
        return 2;
    }
#ifdef PB_HAVE_PGREDIS
    auto store = openStorage(cl.config, false);
    // The cast is not checked at run time: it rests on the test above that the configuration names
    // both PostgreSQL and a ranks URL.
    auto& pg = static_cast<PgRedisStorage&>(*store);
    auto report = pg.rebuildRanks();
    std::printf("ranked %lld of %lld players (%lld caught up after the copy)\n",
                static_cast<long long>(report.scored), static_cast<long long>(report.players),
                static_cast<long long>(report.caughtUp));
    return 0;
#else
    std::fprintf(stderr, "error: this server was built without PostgreSQL and Redis support\n");
    return 1;
#endif
}

} // namespace

int runRanks(const CommandLine& cl) {
    if (cl.words.size() < 2) return usage();
    const std::string& what = cl.words[1];
    const bool perPlayer = what == "history" || what == "reset" || what == "remove";
    const bool byAddress = what == "from";
    if (!perPlayer && !byAddress && what != "rebuild" && what != "prune") return usage();
    // Worked out for every subcommand but used only by the per-player ones; for the others a
    // nullopt means nothing.
    const auto ids = playerIds(cl, what != "history");
    if (perPlayer ? !ids : cl.words.size() != (byAddress ? 3u : 2u)) return usage();
    // Refused rather than ignored: someone who adds --to to remove would expect a narrower effect
    // than it has.
    if (what != "reset" && (cl.resetTo || cl.resetBefore)) return usage();
    const auto target = resetTarget(cl);
    if (!target) return usage();
    try {
        // Comes before openStorage because rebuild opens its own store.
        if (what == "rebuild") return rebuild(cl);
        // Not serving: a running server on the same store follows through the store itself.
        auto store = openStorage(cl.config, false);
        if (what == "prune") return prune(*store, cl);
        if (byAddress) return from(*store, cl.words[2]);
        // front() exists: playerIds gives at least one id or nullopt, and nullopt has gone to
        // usage above.
        if (what == "history") return history(*store, ids->front());
        // Each player on its own: one that fails does not stop the rest (exit status 1).
        int status = 0;
        // max keeps an earlier failure: for ids 5, 6 and 7 with 6 unknown, the status goes 0, 1, 1
        // and 7 is still handled.
        for (int64_t id : *ids) {
            if (what == "reset") {
                status = std::max(status, reset(*store, id, *target));
                continue;
            }
            StoreError e = store->removePlayer(id);
            if (e != StoreError::None) {
                status = std::max(status, storeFailure(e, id));
                continue;
            }
            std::printf("player %lld removed: off the ranking, its scores refused, its id kept\n",
                        static_cast<long long>(id));
        }
        return status;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
}

} // namespace pbserver
