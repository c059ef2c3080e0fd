#pragma once

#include "storage/RankIndex.h"
#include "storage/Redis.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct redisReply;

// How the shared ranking is laid out in Redis (docs/deployment.md has the table), shared by
// the storage that writes it and the follower that copies it into each instance.
namespace pbserver::redisrank {

struct Keys {
    explicit Keys(const std::string& prefix);
    std::string rank;        // sorted set: score -best, member memberOf()
    std::string players;     // hash id -> valueOf()
    std::string meta;        // hash: gen, epoch, logn
    std::string log;         // stream of changes, see kPushBest
    std::string ids;         // the highest player id ever handed out
    std::string fences;      // hash id -> best_seq of its last reset or removal (below)
    std::string rebuildLock; // held by whoever rebuilds the ranking (or runs a remedy)
    std::string rebuildGen;  // fencing token: raised every time a rebuild takes the lease
};

// Entries the change log keeps; an instance further behind than this loads the ranking anew.
constexpr size_t kLogLength = 100000;

// "<seq, 19 digits>:<id>:<best>": members sort by the order bests were reached, and carry
// the best so rows read back need no scores.
std::string memberOf(int64_t seq, int64_t id, int64_t best);
// The players hash value: "" while unscored, else "<best> <member>".
std::string valueOf(int64_t id, const RankIndex::PlayerState& state);
// valueOf() read back; nullopt for anything else.
std::optional<RankIndex::PlayerState> parseState(std::string_view value);
// A sorted-set member read back as {id, best} (rank left 0); throws on another form.
RankEntry rowOfMember(const redisReply* r);

// meta's "gen": the layout of the keys and the Redis process they were built in. Another
// layout, another process (Redis restarted, whatever it reloaded) or none: rebuild.
std::string generationOf(redis::Conn& r);
// The build of the ranking that log entries belong to: the generation and meta's "epoch",
// which every rebuild raises.
std::string tagOf(std::string_view gen, std::string_view epoch);

// Written with the generation into the order (score +inf: after every player, so it changes
// no rank) and into the hash: a key lost on its own (deleted, evicted) shows as a missing mark.
inline constexpr std::string_view kMark = "~gen";
bool isMark(const redisReply* r);
std::string nilToEmpty(const redisReply* r);

// Whether Redis holds a ranking built in this Redis process in the current layout, whole.
bool rankingCurrent(redis::Conn& r, const Keys& keys);

// One change of the log: a player's new state, or the mark of a rebuild (`reset`).
struct LogEntry {
    std::string streamId;
    int64_t n = 0;   // meta's "logn" when it was written: entries follow each other by one
    std::string tag; // tagOf() of the ranking it was written to
    bool reset = false;
    // A change that may lower a best or drop the player (`ranks reset`, `remove`, pruning):
    // applied as it is, not as a raise. A dropped player's state does not exist.
    bool force = false;
    int64_t id = 0;
    RankIndex::PlayerState state;
};
// The entries of an XRANGE / XREVRANGE reply (or one stream of an XREAD reply); throws on an
// entry of another form.
std::vector<LogEntry> parseEntries(const redisReply* r);

// A reset or removal draws a number from the best sequence and keeps it as the player's fence:
// a raise whose best was reached before it (an instance's push still on its way) is refused,
// as is a new entry for a removed player. Raises reached after it pass.
//
// KEYS: rank, players, meta, log, fences. ARGV: id, best, member, -best, log length, seq.
// Returns 1 when applied, 0 when Redis holds that best or higher or the fence refuses it.
extern const std::string kPushBest;
// KEYS: players, meta, log, ids, fences. ARGV: id, log length.
extern const std::string kAddPlayer;
// Sets players to a state as it is (lower bests, unscored) or drops them, logged with 'k'.
// KEYS: rank, players, meta, log, fences. ARGV: log length, then per player: id, kind ('s'
// set or 'd' drop), valueOf() (empty for unscored or dropped), fence ('0': none).
extern const std::string kSetStates;
// A rebuild holds the lock as a lease with a fencing token: taking it raises `rebuildGen`, and
// every write of the rebuild (and its swap and final mark) checks in its script that the lock
// still holds its token and `rebuildGen` its number, renewing the lease on the way. A
// rebuilder that stalled past its lease while another took over changes nothing; its scripts
// fail with an error starting "FENCED".
//
// KEYS: lock, gen. ARGV: token, lease ms. Returns the new number, or 0 while someone holds it.
extern const std::string kTakeLease;
// KEYS: lock, gen. ARGV: token, number, lease ms. Returns 1 while the lease is still ours.
extern const std::string kRenewLease;
// Writes one batch of the rebuilt ranking into the new keys ("first": emptied first).
// KEYS: lock, gen, new players, new rank. ARGV: token, number, lease ms, first ('1'/'0'),
// count of hash arguments, then hash field/value pairs, then sorted-set score/member pairs.
extern const std::string kRebuildBatch;
// KEYS: rank, players, new rank, new players, meta, log, lock, gen. ARGV: log length, token,
// number, lease ms.
extern const std::string kSwap;
// Marks the rebuilt ranking current. KEYS: meta, lock, gen. ARGV: generation, token, number,
// lease ms.
extern const std::string kMarkCurrent;
// KEYS: ids. ARGV: id.
extern const std::string kRaiseIds;
// KEYS: lock. ARGV: token.
extern const std::string kUnlock;

} // namespace pbserver::redisrank
