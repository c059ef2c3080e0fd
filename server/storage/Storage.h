#pragma once

#include "storage/RankIndex.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pbserver {

struct MemberRecord {
    std::string email;
    std::string passwordHash; // encoded argon2id of the password digest
    int64_t points = 0;
    int64_t playerId = 0; // the player id linked to this member at a sign-in; 0 when none
};

enum class StoreError { None, NotFound, AlreadyExists, Unavailable };

template <typename T> struct StoreResult {
    StoreError error = StoreError::None;
    T value{};
    bool ok() const { return error == StoreError::None; }
};

enum class ScoreOutcome { NewBest, Kept, UnknownPlayer };

struct ScoreResult {
    ScoreOutcome outcome = ScoreOutcome::Kept;
    int64_t best = 0;
};

struct RankingView {
    std::vector<RankEntry> rows;
    RankEntry self;
};

// The key of a player made by seedPlayers(): upper-case hex SHA-256 of "seeded player ID".
std::string seededPlayerKey(int64_t id);

// One accepted best as the store keeps it (`ranks history`).
struct BestRecord {
    int64_t best = 0;
    int64_t seq = 0;     // order in which bests were reached
    int64_t at = 0;      // seconds since the epoch (UTC)
    std::string address; // client address; empty once the retention erased it
    bool undone = false; // taken back by `ranks reset`
};

struct PlayerHistory {
    bool removed = false;
    bool scored = false;
    int64_t best = 0;
    std::vector<BestRecord> bests;
};

// Where `ranks reset` takes a player's best: to a best of its history, never a new one.
struct ResetTarget {
    enum class Kind {
        Previous, // the newest standing best below the current one
        AtMost,   // the newest standing best of at most `value`
        Before    // the newest standing best accepted before `value` (seconds since the epoch)
    };
    Kind kind = Kind::Previous;
    int64_t value = 0;
};

// What a reset left: the player's best, or unscored when its history had none to go to.
struct ResetOutcome {
    bool scored = false;
    int64_t best = 0;
    int64_t undone = 0; // history entries taken back
};

// How long what the store keeps about players lasts (see docs/server.md).
struct Retention {
    int64_t historyDays = 30;        // address and entries of best_history
    int64_t unscoredPlayerDays = 30; // unscored ids not seen for this long are dropped
    size_t perPass = 2000;           // rows one pass touches at most
};

struct PruneReport {
    int64_t players = 0;         // unscored ids dropped
    int64_t addressesErased = 0; // history entries whose address was erased
    int64_t entriesDropped = 0;  // history entries dropped
    bool more() const { return players || addressesErased || entriesDropped; }
};

// Everything the game server keeps. Completion callbacks of writes run on the storage's own
// thread only after the write is durable; callers hand them on to their own executors.
class Storage {
  public:
    virtual ~Storage() = default;

    // Blocking read of one member; safe from any thread (used on the hashing workers).
    virtual StoreResult<std::optional<MemberRecord>> findMember(const std::string& email) = 0;

    // Adds one point to a member; yields the new total.
    virtual void addMemberPoint(std::string email,
                                std::function<void(StoreResult<int64_t>)> done) = 0;

    // Keeps `score` as the player's best when it beats the stored one, and records it in the
    // player's history with the time and the client `address`.
    virtual void submitScore(int64_t id, int64_t score, std::string address,
                             std::function<void(StoreResult<ScoreResult>)> done) = 0;

    // Creates an unscored player holding the player key whose digest is `keyDigest`, and
    // yields its id. The key itself is never stored.
    virtual void createPlayer(std::string keyDigest,
                              std::function<void(StoreResult<int64_t>)> done) = 0;

    // The digests of the keys that may sign for a player (newest first; empty for an unknown
    // player or one created before players had keys). Blocking; safe from any thread.
    virtual StoreResult<std::vector<std::string>> findPlayerKeys(int64_t id) = 0;

    // Gives a player one more key (a member signing in on another device); only the newest
    // kMaxKeysPerPlayer keys stay valid. Blocking. NotFound for an unknown player.
    virtual StoreError addPlayerKey(int64_t id, const std::string& keyDigest) = 0;

    // Links a member to a player id unless it is linked already; yields the linked id (the
    // earlier one when there was one). Blocking.
    virtual StoreResult<int64_t> linkMemberPlayer(const std::string& email, int64_t id) = 0;

    static constexpr int kMaxKeysPerPlayer = 8;

    // A known player's current best without waiting for the writer; nullopt for unknown ids.
    virtual std::optional<RankIndex::PlayerState> player(int64_t id) = 0;

    // The top `top` rows, then (when the player is below them) up to `around` rows on either
    // side of the player and the player's own row; nullopt when the id is unknown.
    virtual std::optional<RankingView> ranking(int64_t id, size_t top, size_t around) = 0;

    // player() for a store that can fail to answer: StoreError::Unavailable then, rather than a
    // guess either way (a wrong "unknown" would hand the player a new id).
    virtual StoreResult<std::optional<RankIndex::PlayerState>> lookupPlayer(int64_t id) {
        return {StoreError::None, player(id)};
    }

    // lookupPlayer() and findPlayerKeys() without holding the caller (a network thread): `done`
    // runs exactly once, here or later on a storage thread. A store whose reads are quick
    // answers them in place.
    virtual void lookupPlayerAsync(
        int64_t id, std::function<void(StoreResult<std::optional<RankIndex::PlayerState>>)> done) {
        done(lookupPlayer(id));
    }
    virtual void
    findPlayerKeysAsync(int64_t id,
                        std::function<void(StoreResult<std::vector<std::string>>)> done) {
        done(findPlayerKeys(id));
    }

    // Whether a ranking list can be answered now; a new player is only created then.
    virtual bool rankingAvailable() { return true; }
    // Takes back a player createPlayer() made whose reply could not be given after all (the
    // ranking became unavailable in between), so that no id nobody holds is left behind.
    virtual void discardNewPlayer(int64_t /*id*/) {}

    // ranking() for a store that can fail to answer (StoreError::Unavailable: never an empty
    // or guessed list). `done` runs exactly once, here or later on a storage thread.
    virtual void rankingFor(int64_t id, size_t top, size_t around,
                            std::function<void(StoreResult<std::optional<RankingView>>)> done) {
        done({StoreError::None, ranking(id, top, around)});
    }

    // Administration (blocking).
    virtual StoreError addMember(const std::string& email, const std::string& passwordHash) = 0;
    virtual StoreError setMemberPassword(const std::string& email,
                                         const std::string& passwordHash) = 0;
    virtual StoreError removeMember(const std::string& email) = 0;
    virtual StoreResult<std::vector<MemberRecord>> listMembers() = 0;

    // Replaces a member's hash only while it is still `oldHash`, so that a sign-in that
    // upgrades the cost cannot undo a password change made meanwhile (NotFound then). Blocking.
    virtual StoreError upgradeMemberHash(const std::string& email, const std::string& oldHash,
                                         const std::string& newHash) = 0;

    // The cost part ("$argon2id$v=19$m=19456,t=2,p=1") that most stored hashes share; empty
    // when there are no members.
    virtual StoreResult<std::string> commonHashCost() = 0;

    // Operator remedies (blocking; `ranks` commands and the periodic pruning). A serving store
    // and every other instance on the same data follow the change.
    //
    // The player and its bests, oldest first (NotFound for an id never handed out or dropped).
    virtual StoreResult<PlayerHistory> bestHistory(int64_t id) = 0;
    // The players whose history holds a standing best from `address` (its entries, oldest
    // first): what one client did, for `ranks from`.
    virtual StoreResult<std::vector<std::pair<int64_t, BestRecord>>>
    bestsFrom(const std::string& address) = 0;
    // Takes the player's best back to one of its history (or unscored when none fits).
    virtual StoreResult<ResetOutcome> resetBest(int64_t id, ResetTarget target) = 0;
    // Takes the player off the ranking for good: the id stays taken, its scores are refused
    // and a ranking request for it gets a new id.
    virtual StoreError removePlayer(int64_t id) = 0;
    // One bounded pass of the retention: drops unscored ids not seen for the set days and
    // erases or drops history past its days. Run again while more() says it found work.
    virtual StoreResult<PruneReport> prune(const Retention& retention) = 0;

    // Players known to the store (scored or not), for the start-up line.
    virtual size_t playerCount() = 0;

    // Bulk-loads `count` scored players with pseudo-random bests up to `maxScore` (load tests).
    // Their keys are seededPlayerKey(id), which anybody can work out: never seed a store that
    // serves real players.
    virtual void seedPlayers(int64_t count, int64_t maxScore, uint32_t seed) = 0;

    // Finishes every queued write and closes the store. Idempotent.
    virtual void close() = 0;
};

} // namespace pbserver
