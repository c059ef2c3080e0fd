#pragma once

#include "storage/Postgres.h"
#include "storage/RankFollower.h"
#include "storage/RankReplica.h"
#include "storage/Redis.h"
#include "storage/RedisRanking.h"
#include "storage/Storage.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace pbserver {

struct PgRedisOptions {
    std::string pgUrl;           // postgres://... (may hold a password: never logged)
    std::string redisUrl;        // redis://...
    bool fullSync = true;        // false: PostgreSQL's synchronous_commit=off
    bool serving = true;         // start the write workers and keep a copy of the ranking
    size_t writers = 24;         // concurrent write transactions (PostgreSQL groups their commits)
    size_t rankingTop = 50;      // rows at the head of every list (kept ready in the copy)
    bool rebuildWhenLost = true; // a serving instance rebuilds a ranking Redis has lost
};

// `ranks rebuild` while another rebuild (by any instance) holds the lock.
struct RebuildBusy : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What `ranks rebuild` did.
struct RebuildReport {
    int64_t players = 0;
    int64_t scored = 0;
    int64_t caughtUp = 0; // written while the copy ran, applied after it
};

// PostgreSQL holds members, points, players and bests: the truth, shared by every server
// instance. Redis holds the shared ranking (layout in RedisRanking.h), rebuildable from
// PostgreSQL at any time, and a log of every change made to it. Each serving instance keeps a
// copy of the whole ranking in process, loaded from Redis and kept in step by following the
// log, and answers ranking lists from it without asking Redis.
class PgRedisStorage final : public Storage {
  public:
    // Throws pg::Error / redis::Error when either cannot be reached or the URL is bad.
    explicit PgRedisStorage(PgRedisOptions options);
    ~PgRedisStorage() override;

    StoreResult<std::optional<MemberRecord>> findMember(const std::string& email) override;
    void addMemberPoint(std::string email, std::function<void(StoreResult<int64_t>)> done) override;
    void submitScore(int64_t id, int64_t score, std::string address,
                     std::function<void(StoreResult<ScoreResult>)> done) override;
    void createPlayer(std::string keyDigest,
                      std::function<void(StoreResult<int64_t>)> done) override;
    StoreResult<std::vector<std::string>> findPlayerKeys(int64_t id) override;
    StoreError addPlayerKey(int64_t id, const std::string& keyDigest) override;
    StoreResult<int64_t> linkMemberPlayer(const std::string& email, int64_t id) override;
    std::optional<RankIndex::PlayerState> player(int64_t id) override;
    std::optional<RankingView> ranking(int64_t id, size_t top, size_t around) override;
    StoreResult<std::optional<RankIndex::PlayerState>> lookupPlayer(int64_t id) override;
    // From the copy at once, otherwise on a write worker (PostgreSQL).
    void lookupPlayerAsync(
        int64_t id,
        std::function<void(StoreResult<std::optional<RankIndex::PlayerState>>)> done) override;
    void
    findPlayerKeysAsync(int64_t id,
                        std::function<void(StoreResult<std::vector<std::string>>)> done) override;
    bool rankingAvailable() override;
    void discardNewPlayer(int64_t id) override;
    // Answered at once from the copy (or on a write worker for a player the copy lacks).
    void rankingFor(int64_t id, size_t top, size_t around,
                    std::function<void(StoreResult<std::optional<RankingView>>)> done) override;

    StoreError addMember(const std::string& email, const std::string& passwordHash) override;
    StoreError setMemberPassword(const std::string& email,
                                 const std::string& passwordHash) override;
    StoreError removeMember(const std::string& email) override;
    StoreResult<std::vector<MemberRecord>> listMembers() override;
    StoreError upgradeMemberHash(const std::string& email, const std::string& oldHash,
                                 const std::string& newHash) override;
    StoreResult<std::string> commonHashCost() override;
    void close() override;

    StoreResult<PlayerHistory> bestHistory(int64_t id) override;
    StoreResult<std::vector<std::pair<int64_t, BestRecord>>>
    bestsFrom(const std::string& address) override;
    // reset and remove take the rebuild lock (throw RebuildBusy while a rebuild keeps it),
    // change PostgreSQL, then the Redis ranking and its log, which every instance follows.
    StoreResult<ResetOutcome> resetBest(int64_t id, ResetTarget target) override;
    StoreError removePlayer(int64_t id) override;
    // A pass is skipped (nothing found) while another instance prunes or a rebuild runs.
    StoreResult<PruneReport> prune(const Retention& retention) override;

    // Replaces the Redis ranking with one built from PostgreSQL. Serving instances keep
    // answering from their copies until the new one is swapped in, then answer 503 while they
    // load it. One rebuild at a time across every instance: throws RebuildBusy while another
    // holds the lock.
    RebuildReport rebuildRanks();

    // Seeded players are ranked at once (by a rebuild).
    void seedPlayers(int64_t count, int64_t maxScore, uint32_t seed) override;

    size_t playerCount() override;

    // Waits until this instance's copy holds every change logged before the call (tests and
    // tools: another instance's writes reach the copy a moment later); false on timeout.
    bool waitCaughtUp(std::chrono::milliseconds timeout);

    // Sorted-set scores are doubles: bests above this cannot be ranked exactly.
    static constexpr int64_t kMaxScore = int64_t{1} << 53;

    // Pushes the bests of the outbox (committed in PostgreSQL, perhaps not yet in Redis) that
    // are at least `minAge` old into the ranking and clears them; yields how many rows it
    // cleared, or -1 when Redis or PostgreSQL failed. Every serving instance runs it at start
    // and every second.
    int64_t drainOutbox(std::chrono::milliseconds minAge);

    // How long a rebuild's lease lasts without renewal (it is renewed every second while the
    // rebuild works): a rebuilder that stops costs the fleet about this long.
    static constexpr int kLeaseMs = 5000;

  private:
    struct Job {
        std::function<void(pg::Conn&)> run;
        std::function<void()> fail;
        // Safe to run again when the connection failed under it (the statement may or may
        // not have been applied): true for writes that only raise a best.
        bool retrySafe = true;
    };
    using RankingResult = StoreResult<std::optional<RankingView>>;

    void enqueue(Job job);
    void workerLoop();
    // The list from the copy: Unavailable while the copy is not current, nullopt inside
    // when the copy lacks the player.
    StoreResult<std::optional<RankingView>> fromReplica(int64_t id, size_t top, size_t around);
    // The player as PostgreSQL knows it; Redis and the copy learn it on the way.
    std::optional<RankIndex::PlayerState> playerFromPostgres(pg::Conn& c, int64_t id);
    StoreResult<std::optional<RankIndex::PlayerState>> playerFromPostgres(int64_t id);
    bool rankingCurrent(redis::Conn& r);
    // `onlyWhenStale`: skipped (players -1) when another instance rebuilt it meanwhile.
    RebuildReport rebuildRanks(bool onlyWhenStale);
    // Starts a rebuild on this instance unless one is running here or was tried just now.
    void rebuildInBackground();
    void ensureSchema();
    // Writes the player's best into Redis unless Redis already has that best or a higher one
    // (or a reset after it fences it off): false then. True too when Redis failed (retried).
    bool pushBest(int64_t id, int64_t best, int64_t seq);
    bool pushBest(redis::Conn& r, int64_t id, int64_t best, int64_t seq);
    // Makes the ranking know an unscored player (and raises the id high-water mark).
    void pushPlayer(int64_t id);
    void pushPlayer(redis::Conn& r, int64_t id);
    // Raises the id high-water mark to the highest id PostgreSQL holds.
    void raiseIdsFromPostgres(redis::Conn& r);
    void rememberUnranked(int64_t id);
    // Writes players' states as they are (dropped when not existing), logged; a non-zero
    // fence refuses later raises reached before it (RedisRanking.h).
    struct SetState {
        int64_t id = 0;
        RankIndex::PlayerState state;
        int64_t fence = 0;
    };
    void setStates(redis::Conn& r, const std::vector<SetState>& states);
    // Waits until this instance's copy has applied what was logged so far (serving only).
    void followHere();
    bool lockRanking(redis::Conn& r, const std::string& token, bool wait);
    void unlockRanking(redis::Conn& r, const std::string& token);
    // Records a ranking request of an unscored player (one write a day per id at most).
    void noteSeen(int64_t id);
    int64_t newPlayerId(pg::Conn& c);
    void repairLoop();
    // Runs `fn` on a pooled connection, and once more on a new one when the connection failed
    // under it (PostgreSQL restarted) and `fn` may safely run again.
    template <typename Fn> auto withPg(Fn&& fn, bool retrySafe = true);
    template <typename Fn> auto withAdminPg(Fn&& fn, bool retrySafe = true);
    template <typename Fn> auto withPgOn(pg::Pool& pool, Fn&& fn, bool retrySafe);
    // Edge-triggered notes of Redis on the write path: one line when it goes, one when back.
    void redisFailed(const std::exception& e);
    void redisAnswered();
    // True for a second after a failure: the request path leaves Redis to the outbox drain
    // rather than wait for it on every write.
    bool redisResting() const;
    void pgFailed(const std::exception& e);
    void pgAnswered();

    PgRedisOptions options_;
    pg::Pool pg_;            // the request path: bounded, with statement and connect timeouts
    pg::Pool pgAdmin_;       // rebuilds, remedies, schema, seeding: no statement timeout
    redis::Pool redis_;      // the request path's writes: short timeouts
    redis::Pool redisAdmin_; // rebuilds and remedies
    std::atomic<bool> redisDown_{false};
    std::atomic<int64_t> redisFailedAt_{0}; // steady clock, ms
    std::atomic<bool> pgDown_{false};
    // Fault point for tests: _exit(137) right after the Nth best committed (0: never).
    int64_t exitAfterBest_ = 0;
    std::atomic<int64_t> bestsCommitted_{0};
    int rebuildBatchPauseMs_ = 0; // fault point: a slow rebuild
    bool exitAfterSwap_ = false;  // fault point: a rebuild dies between swap and mark
    redisrank::Keys keys_;

    std::mutex queueMutex_;
    std::condition_variable queueWake_;
    std::deque<Job> queue_;
    bool closing_ = false;
    bool closed_ = false;
    std::vector<std::thread> workers_;

    // Players whose new best reached PostgreSQL but not Redis; retried in the background.
    std::mutex repairMutex_;
    std::condition_variable repairWake_;
    std::set<int64_t> unranked_;
    std::thread repairer_;

    RankReplica replica_;
    std::unique_ptr<RankFollower> follower_; // serving instances only

    std::mutex rebuildMutex_;
    std::thread rebuilder_;
    std::atomic<bool> rebuilding_{false};
    std::atomic<bool> stopRebuild_{false};
    std::chrono::steady_clock::time_point lastRebuildTry_{};
};

} // namespace pbserver
