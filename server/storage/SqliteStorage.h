#pragma once

#include "storage/RankIndex.h"
#include "storage/Storage.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <unordered_set>
#include <variant>

namespace pbserver {

namespace sqlite {
class Db;
}

struct SqliteOptions {
    std::string path;
    bool fullSync = true;   // fsync every commit: an acknowledged write survives power loss
    bool serving = true;    // load the rank index and start the writer
    size_t maxBatch = 1024; // writes grouped into one transaction at most
};

// SQLite backend: one writer thread groups concurrent writes into one transaction (group
// commit) and acknowledges them after COMMIT; ranks come from an in-memory index rebuilt at
// start. Member reads use a small pool of read connections (WAL lets them run beside writes).
class SqliteStorage final : public Storage {
  public:
    explicit SqliteStorage(SqliteOptions options);
    ~SqliteStorage() override;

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
    StoreResult<ResetOutcome> resetBest(int64_t id, ResetTarget target) override;
    StoreError removePlayer(int64_t id) override;
    StoreResult<PruneReport> prune(const Retention& retention) override;

    // Bulk-loads `count` scored players with pseudo-random bests below `maxScore` (load tests).
    void seedPlayers(int64_t count, int64_t maxScore, uint32_t seed) override;

    size_t playerCount() override;

  private:
    struct AddPointOp {
        std::string email;
        std::function<void(StoreResult<int64_t>)> done;
    };
    struct ScoreOp {
        int64_t id;
        int64_t score;
        std::string address;
        std::function<void(StoreResult<ScoreResult>)> done;
    };
    struct CreateOp {
        std::string keyDigest;
        std::function<void(StoreResult<int64_t>)> done;
    };
    // Records that an unscored player was asked for its ranking today (no answer).
    struct TouchOp {
        int64_t id;
        int32_t day;
    };
    // Nothing but a batch: it applies what other connections changed (`ranks` commands).
    struct SyncOp {
        std::function<void(bool)> done;
    };
    using Op = std::variant<AddPointOp, ScoreOp, CreateOp, TouchOp, SyncOp>;
    struct Pending;
    struct Statements;

    void enqueue(Op op);
    static void fail(Op& op);
    void writerLoop();
    void runBatch(std::deque<Op>& batch, Statements& st);
    void loadIndex();
    // Applies the players that other connections changed (rank_changes) to the batch.
    void takeChanges(Pending& pending, Statements& st);
    // Waits until the writer has applied every change committed so far (serving stores).
    void syncChanges();
    // Marks the player unscored-and-seen when a ranking list for it is asked.
    void noteSeen(int64_t id, const RankIndex::PlayerState& state);
    std::string highWaterPath() const;
    int64_t readHighWater() const;
    void writeHighWater(int64_t next);
    std::unique_ptr<sqlite::Db> openConnection();
    std::unique_ptr<sqlite::Db> takeReader();
    void giveReader(std::unique_ptr<sqlite::Db> db);

    SqliteOptions options_;

    std::shared_mutex indexMutex_;
    RankIndex index_;
    int64_t nextSeq_ = 1;      // writer thread only
    int64_t nextId_ = 1;       // writer thread only
    int64_t reservedIds_ = 1;  // writer thread only: ids below this are in the high-water file
    size_t failedBatches_ = 0; // writer thread only: failures since the last good commit

    std::mutex queueMutex_;
    std::condition_variable queueWake_;
    std::deque<Op> queue_;
    bool closing_ = false;
    std::thread writer_;
    std::unique_ptr<sqlite::Db> writeDb_;

    std::mutex readersMutex_;
    std::vector<std::unique_ptr<sqlite::Db>> readers_;

    std::mutex touchMutex_;
    std::unordered_set<int64_t> touchQueued_; // TouchOps not yet committed

    std::mutex adminMutex_;
    std::unique_ptr<sqlite::Db> adminDb_;
    bool closed_ = false;
};

} // namespace pbserver
