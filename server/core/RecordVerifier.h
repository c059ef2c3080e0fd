#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pbserver {

// What the replay of one battle record showed.
struct VerifyOutcome {
    enum class Status {
        Replayed,   // the record was played to its end: see the fields below
        Refused,    // unreadable, other settings, too slow, or it stopped the verifier
        Unavailable // no verifier could be started, or the queue was full (try again)
    };
    Status status = Status::Unavailable;
    std::string error;
    bool matches = false; // the replay came to exactly the result the record claims
    bool win = false;     // the replay's outcome
    int64_t score = 0;    // the replay's score
    int64_t ticks = 0;    // the replay's length in 1/60 s
    uint64_t seed = 0;    // the record's battle seed
    int64_t claimedScore = 0;
    bool claimedWin = false;
    int64_t claimedTicks = 0;
};

// Replays battle records in child processes of the game's verifier (puzzle-battle-verify), so
// that the game's rules, which keep process-wide state, run beside the server without sharing
// its memory: a hostile record can at worst use up its own time or memory and stop its child.
// Each worker thread owns one child and sends it one record at a time; a child that takes
// longer than `timeout` over a record, or dies, is killed and the record refused; the next
// record starts a fresh child. Records wait in a bounded queue, off the network threads.
class RecordVerifier {
  public:
    struct Options {
        std::string binary;       // puzzle-battle-verify
        std::string resources;    // the game's asset set
        std::string settingsText; // the settings document the server serves
        unsigned workers = 1;
        std::chrono::milliseconds timeout{5000}; // per record
        size_t maxQueue = 256;
        uint64_t memoryBytes = 1ull << 30; // address space of a child (0: not capped)
    };
    using Done = std::function<void(VerifyOutcome)>;

    explicit RecordVerifier(Options options);
    ~RecordVerifier(); // finishes nothing more: queued records are answered Unavailable
    RecordVerifier(const RecordVerifier&) = delete;
    RecordVerifier& operator=(const RecordVerifier&) = delete;

    // Queues a record; `done` runs once, on a worker thread (or here when the queue is full).
    void verify(std::string record, Done done);

    // Children started so far (a first start and every restart).
    size_t childrenStarted() const;

  private:
    struct Job {
        std::string record;
        Done done;
    };
    struct Child {
        int pid = -1;
        int in = -1;         // we write records here
        int out = -1;        // and read answers here
        std::string pending; // answer bytes read past the last line
    };
    void workerLoop();
    bool start(Child& c);
    void stop(Child& c);
    VerifyOutcome run(Child& c, const std::string& record);

    Options options_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    bool closing_ = false;
    size_t started_ = 0;
    std::vector<std::thread> workers_;
};

// Parses one answer line of the verifier; nothing when the line is no answer at all.
std::optional<VerifyOutcome> parseVerifierAnswer(const std::string& line);

} // namespace pbserver
