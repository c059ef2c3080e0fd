#pragma once

#include "storage/Postgres.h"
#include "storage/Redis.h"
#include "storage/Storage.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

namespace pbserver {

struct PgRedisOptions {
    std::string pgUrl;    // postgres://... (may hold a password: never logged)
    std::string redisUrl; // redis://...
    bool fullSync = true; // false: PostgreSQL's synchronous_commit=off
    bool serving = true;  // start the write workers
    size_t writers = 24;  // concurrent write transactions (PostgreSQL groups their commits)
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
// unscored). Redis can always be rebuilt from PostgreSQL; no state lives in the process.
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

    StoreError addMember(const std::string& email, const std::string& passwordHash) override;
    StoreError setMemberPassword(const std::string& email,
                                 const std::string& passwordHash) override;
    StoreError removeMember(const std::string& email) override;
    StoreResult<std::vector<MemberRecord>> listMembers() override;
    void close() override;

    // Replaces the Redis ranking with one built from PostgreSQL. Serving instances keep
    // answering from the old ranking until the new one is swapped in whole.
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
    };

    void enqueue(Job job);
    void workerLoop();
    void ensureSchema();
    // Writes the player's best into Redis unless Redis already has that best or a higher one.
    void pushBest(int64_t id, int64_t best, int64_t seq);
    void pushBest(redis::Conn& r, int64_t id, int64_t best, int64_t seq);
    void rememberUnranked(int64_t id);
    void repairLoop();
    std::string key(const char* name) const;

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
};

} // namespace pbserver
