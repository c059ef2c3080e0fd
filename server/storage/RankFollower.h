#pragma once

#include "storage/RankReplica.h"
#include "storage/Redis.h"
#include "storage/RedisRanking.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace pbserver {

// Keeps one instance's RankReplica in step with the shared ranking in Redis: loads it whole
// (at start, after a rebuild or a lost ranking, or when the change log was trimmed past this
// instance), then applies the change log as it grows, on a thread and a connection of its own.
//
// The replica answers only while it is caught up: it has applied every entry the log held at
// some moment no longer than kMaxStale ago. Each read of the log is sent together with a read
// of the log's length (meta's "logn"); once the entries applied reach that length, everything
// logged before the read was sent is in the replica. An instance that was stopped, is too
// slow, or cannot reach Redis therefore answers 503 until a read sent since has caught up,
// never a list older than kMaxStale.
class RankFollower {
  public:
    // Looks at the ranking's marks at least every kPollEvery; a read of the log waits at most
    // kBlock for a new entry.
    static constexpr auto kPollEvery = std::chrono::milliseconds(200);
    static constexpr auto kBlock = std::chrono::milliseconds(100);
    static constexpr auto kMaxStale = std::chrono::milliseconds(500);
    static constexpr size_t kBatch = 1000; // entries applied under one exclusive lock

    // `rankingLost` runs (on the follower's thread) whenever Redis holds no current ranking:
    // someone has to rebuild it before the replica can load.
    RankFollower(redis::Address address, RankReplica& replica, std::function<void()> rankingLost);
    ~RankFollower();
    RankFollower(const RankFollower&) = delete;
    RankFollower& operator=(const RankFollower&) = delete;

    // Loads the replica at once, before start(); false when Redis holds no current ranking.
    // Throws redis::Error when Redis cannot be reached.
    bool loadNow();
    void start();
    void stop();

    // Whether the replica may answer: loaded, in step with the log, and caught up with a read
    // of the log sent within kMaxStale.
    [[nodiscard]] bool current() const;
    // Waits until every change logged before the call is in the replica; false when that does
    // not happen within `timeout` (or Redis cannot be asked).
    bool waitCaughtUp(std::chrono::milliseconds timeout);

  private:
    struct Probe; // what one look at Redis found
    using Clock = std::chrono::steady_clock;

    void run();
    // False when Redis holds no current ranking (or it moved while loading): try again later.
    bool load(redis::Conn& conn);
    // One blocking read of the log (or, when due, a probe of the ranking's marks).
    void step(redis::Conn& conn);
    Probe probe(redis::Conn& conn, const std::string* after, size_t count);
    // Applies entries in order while they follow on from the last one; at the first that does
    // not, says why (entries missed: the log was trimmed; another build of the ranking, or a
    // rebuild's mark) and stops there.
    std::optional<std::string> follow(const std::vector<redisrank::LogEntry>& entries,
                                      RankIndex* into);
    void outOfStep(const std::string& why);
    // Every entry logged before `sent` is applied (a read sent then found no more).
    void caughtUp(Clock::time_point sent);
    void pause(std::chrono::milliseconds d);
    void redisFailed(const std::exception& e);
    void redisAnswered();

    const redis::Address address_;
    const redisrank::Keys keys_;
    RankReplica& replica_;
    const std::function<void()> rankingLost_;

    // Owned by whoever loads or follows (loadNow() before start(), then the thread).
    std::string tag_;
    std::string lastId_ = "0-0";
    int64_t lastN_ = 0; // "n" of the last entry taken
    Clock::time_point lastProbe_{};
    bool waitingLogged_ = false;
    bool failing_ = false;
    Clock::time_point failingSince_{};

    std::atomic<bool> inStep_{false};
    std::atomic<Clock::rep> caughtUpAt_{0}; // the `sent` of the last caughtUp()
    std::mutex mutex_;
    std::condition_variable wake_; // stop(), and each change of applied_
    int64_t applied_ = 0;          // "logn" of the last entry applied (mutex_)
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace pbserver
