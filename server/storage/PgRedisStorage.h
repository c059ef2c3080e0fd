#pragma once

#include "storage/Postgres.h"
#include "storage/Redis.h"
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
    std::string pgUrl;      // postgres://... (may hold a password: never logged)
    std::string redisUrl;   // redis://...
    bool fullSync = true;   // false: PostgreSQL's synchronous_commit=off
    bool serving = true;    // start the write workers
    size_t writers = 24;    // concurrent write transactions (PostgreSQL groups their commits)
    size_t readers = 4;     // threads answering ranking lists, each with its own Redis connection
    size_t rankingTop = 50; // rows at the head of every list (writes into them bump a version)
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
// instance. Redis holds the ranking as a sorted set (score -best, member "<seq>:<id>", so equal
// bests order by whoever reached them first) plus a hash id -> "<best> <member>" ("" while
// unscored), and a hash "meta": "gen" (the run id of the Redis the ranking was built in, so a
// Redis that restarted or was flushed is noticed), "ver" (raised by every write into the head
// of the ranking, so each instance knows when its copy of the head rows is out of date) and
// "watch" (how many head rows the instances show). Redis can always be rebuilt from
// PostgreSQL; the only state in the process is that copy of the head rows.
class PgRedisStorage final : public Storage {
  public:
    // Throws pg::Error / redis::Error when either cannot be reached or the URL is bad.
    explicit PgRedisStorage(PgRedisOptions options);
    ~PgRedisStorage() override;

    StoreResult<std::optional<MemberRecord>> findMember(const std::string& email) override;
    void addMemberPoint(std::string email, std::function<void(StoreResult<int64_t>)> done) override;
    void submitScore(int64_t id, int64_t score,
                     std::function<void(StoreResult<ScoreResult>)> done) override;
    void createPlayer(std::function<void(StoreResult<int64_t>)> done) override;
    std::optional<RankIndex::PlayerState> player(int64_t id) override;
    std::optional<RankingView> ranking(int64_t id, size_t top, size_t around) override;
    StoreResult<std::optional<RankIndex::PlayerState>> lookupPlayer(int64_t id) override;
    // Answered on one of the reader threads.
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

    // Replaces the Redis ranking with one built from PostgreSQL. Serving instances keep
    // answering from the old ranking until the new one is swapped in, then answer 503 for the
    // moment it takes to apply what was written meanwhile. One rebuild at a time across every
    // instance: throws RebuildBusy while another holds the lock.
    RebuildReport rebuildRanks();

    // Seeded players are ranked at once (by a rebuild).
    void seedPlayers(int64_t count, int64_t maxScore, uint32_t seed) override;

    size_t playerCount() override;

    // Sorted-set scores are doubles: bests above this cannot be ranked exactly.
    static constexpr int64_t kMaxScore = int64_t{1} << 53;

  private:
    struct Job {
        std::function<void(pg::Conn&)> run;
        std::function<void()> fail;
        // Safe to run again when the connection failed under it (the statement may or may
        // not have been applied): true for writes that only raise a best.
        bool retrySafe = true;
    };
    struct ReadJob {
        int64_t id;
        size_t top;
        size_t around;
        std::function<void(StoreResult<std::optional<RankingView>>)> done;
    };
    // The head rows of the ranking as of one version of it.
    struct Head {
        std::string gen;
        int64_t version = -1;
        size_t top = 0;
        std::vector<RankEntry> rows;
    };
    using RankingResult = StoreResult<std::optional<RankingView>>;
    // One ranking list being worked out, beside others in the same batch.
    struct Ask {
        int64_t id;
        size_t top;
        size_t around;
        RankingResult result{};
        bool answered = false;
        std::optional<RankIndex::PlayerState> state{};
        size_t pos = 0, from = 0, to = 0;
        RankingView view{};
    };

    void enqueue(Job job);
    void workerLoop();
    void readerLoop();
    // Ranking answers on a reader's own connection, every round trip shared by the batch.
    void answer(std::unique_ptr<redis::Conn>& conn, std::vector<Ask>& asks);
    void answerOn(redis::Conn& r, std::vector<Ask>& asks);
    // The player as PostgreSQL knows it; Redis learns it on the way.
    StoreResult<std::optional<RankIndex::PlayerState>> playerFromPostgres(int64_t id);
    // Whether Redis holds a ranking built in this Redis process in the current layout, whole.
    bool rankingCurrent(redis::Conn& r);
    // `onlyWhenStale`: skipped (players -1) when another instance rebuilt it meanwhile.
    RebuildReport rebuildRanks(bool onlyWhenStale);
    // Starts a rebuild on this instance unless one is running here or was tried just now.
    void rebuildInBackground();
    void noteRedis(bool ok, const char* what);
    void ensureSchema();
    // Writes the player's best into Redis unless Redis already has that best or a higher one.
    void pushBest(int64_t id, int64_t best, int64_t seq);
    void pushBest(redis::Conn& r, int64_t id, int64_t best, int64_t seq);
    void rememberUnranked(int64_t id);
    int64_t newPlayerId(pg::Conn& c);
    void repairLoop();
    std::string key(const char* name) const;
    // Runs `fn` on a pooled connection, and once more on a new one when the connection failed
    // under it (PostgreSQL restarted) and `fn` may safely run again.
    template <typename Fn> auto withPg(Fn&& fn, bool retrySafe = true);

    PgRedisOptions options_;
    pg::Pool pg_;
    redis::Pool redis_;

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

    std::mutex readMutex_;
    std::condition_variable readWake_;
    std::deque<ReadJob> reads_;
    bool readersStopping_ = false;
    std::vector<std::thread> readers_;

    std::mutex headMutex_;
    std::shared_ptr<const Head> head_;

    std::mutex rebuildMutex_;
    std::thread rebuilder_;
    std::atomic<bool> rebuilding_{false};
    std::atomic<bool> stopRebuild_{false};
    std::chrono::steady_clock::time_point lastRebuildTry_{};
    std::atomic<bool> redisDown_{false};
};

} // namespace pbserver
