/*
 * Feeds queued battle records to child processes over pipes and turns their JSON answer lines into
 * outcomes. verify() queues a job, a worker thread takes it, and run() sends the record to that
 * worker's own child and waits for one line. A child that fails or overruns is killed, and the
 * next run() starts another. The mutex guards the queue, the closing flag and the start counter;
 * each Child belongs to a single worker and needs no lock.
 */
#include "core/RecordVerifier.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <rapidjson/document.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pbserver {
namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left for poll(), clamped to 0 because a negative timeout would make poll() wait
// forever.
int remainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Writes all of `bytes` before `deadline`; false when the child stopped reading.
bool writeBefore(int fd, const std::string& bytes, Clock::time_point deadline) {
    size_t done = 0;
    while (done < bytes.size()) {
        pollfd p{fd, POLLOUT, 0};
        // The wait is recomputed on every pass, so many partial writes still share one deadline.
        int ready = ::poll(&p, 1, remainingMs(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || (p.revents & (POLLERR | POLLHUP))) return false;
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Prefixes the bytes with their length as four bytes, lowest first: 300 bytes get the prefix 2C 01
// 00 00.
std::string frame(const std::string& bytes) {
    const auto n = static_cast<uint32_t>(bytes.size());
    std::string out;
    out.reserve(bytes.size() + 4);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
    out += bytes;
    return out;
}

} // namespace

// Separates two kinds of bad news: nullopt means the line is not an answer, and run() then kills
// the child, while "ok": false is a proper refusal and the child stays in use.
std::optional<VerifyOutcome> parseVerifierAnswer(const std::string& line) {
    VerifyOutcome o;
    o.status = VerifyOutcome::Status::Refused;
    rapidjson::Document doc;
    doc.Parse(line.c_str(), line.size());
    if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("ok") || !doc["ok"].IsBool())
        return std::nullopt;
    auto text = [&](const rapidjson::Value& v, const char* k) {
        return v.HasMember(k) && v[k].IsString() ? std::string(v[k].GetString()) : std::string();
    };
    // A missing field or one of another type reads as 0, so an incomplete answer never trips
    // RapidJSON's type assertions.
    auto number = [&](const rapidjson::Value& v, const char* k) {
        return v.HasMember(k) && v[k].IsInt64() ? v[k].GetInt64() : int64_t{0};
    };
    o.error = text(doc, "error");
    if (!doc["ok"].GetBool()) {
        if (o.error.empty()) o.error = "the record was refused";
        return o;
    }
    o.status = VerifyOutcome::Status::Replayed;
    o.matches = doc.HasMember("matches") && doc["matches"].IsBool() && doc["matches"].GetBool();
    o.win = text(doc, "outcome") == "win";
    o.score = number(doc, "score");
    o.ticks = number(doc, "ticks");
    // The seed arrives as decimal text and is parsed unsigned, since number() would turn values
    // above the int64 range into 0.
    o.seed = std::strtoull(text(doc, "seed").c_str(), nullptr, 10);
    if (doc.HasMember("claimed") && doc["claimed"].IsObject()) {
        const rapidjson::Value& c = doc["claimed"];
        o.claimedWin = text(c, "outcome") == "win";
        o.claimedScore = number(c, "score");
        o.claimedTicks = number(c, "ticks");
    }
    return o;
}

RecordVerifier::RecordVerifier(Options options) : options_(std::move(options)) {
    // A child that dies while a record is written to it must not take the server with it.
    ::signal(SIGPIPE, SIG_IGN);
    // At least one worker runs even when 0 is configured; otherwise queued records would wait
    // until destruction.
    for (unsigned i = 0; i < std::max(1u, options_.workers); ++i)
        workers_.emplace_back([this] { workerLoop(); });
}

RecordVerifier::~RecordVerifier() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock, so a worker cannot test the old value and then sleep through the
        // notification.
        closing_ = true;
    }
    wake_.notify_all();
    for (auto& w : workers_)
        w.join();
    // The workers are joined, so nothing else takes from the queue. The outcome keeps its default
    // status, Unavailable.
    for (auto& job : queue_) {
        VerifyOutcome o;
        o.error = "the server is stopping";
        job.done(o);
    }
}

void RecordVerifier::verify(std::string record, Done done) {
    {
        std::lock_guard lock(mutex_);
        if (!closing_ && queue_.size() < options_.maxQueue) {
            queue_.push_back({std::move(record), std::move(done)});
            wake_.notify_one();
            return;
        }
    }
    // Reached when the queue is full or closing. The lock is already released, so the callback may
    // call verify() again without deadlock.
    VerifyOutcome o;
    o.error = "too many records waiting";
    done(o);
}

size_t RecordVerifier::childrenStarted() const {
    std::lock_guard lock(mutex_);
    return started_;
}

bool RecordVerifier::start(Child& c) {
    // Checked before forking, because a failed execv would only show later as a child that died.
    if (::access(options_.binary.c_str(), X_OK) != 0) return false;
    int toChild[2], fromChild[2];
    // Close-on-exec keeps these ends out of children started by other workers, where a stray copy
    // would hide end of file. The copies dup2 makes on standard input and output lose the flag and
    // survive execv.
    if (::pipe2(toChild, O_CLOEXEC) != 0) return false;
    if (::pipe2(fromChild, O_CLOEXEC) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        return false;
    }
    // Everything the child needs is made before fork: only async-signal-safe calls follow.
    std::vector<std::string> args = {options_.binary, "--resources", options_.resources};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    const rlimit memory{options_.memoryBytes, options_.memoryBytes};
    const rlimit noCore{0, 0};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(toChild[0], STDIN_FILENO);
        ::dup2(fromChild[1], STDOUT_FILENO);
        if (memory.rlim_max > 0) ::setrlimit(RLIMIT_AS, &memory);
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    // The parent now holds only its own two ends, so a child's death shows as end of file on its
    // output.
    if (pid < 0) {
        ::close(toChild[1]);
        ::close(fromChild[0]);
        return false;
    }
    c.pid = pid;
    c.in = toChild[1];
    c.out = fromChild[0];
    c.pending.clear();
    {
        std::lock_guard lock(mutex_);
        ++started_;
    }
    // The settings are the first frame each child gets, before any record. This write has its own
    // timeout and does not use up the first record's time.
    if (!writeBefore(c.in, frame(options_.settingsText), Clock::now() + options_.timeout)) {
        stop(c);
        return false;
    }
    return true;
}

// Also copes with a child that never started, as unset descriptors and pid are skipped. The final
// reset to pid -1 is what makes the next run() start a new one.
void RecordVerifier::stop(Child& c) {
    if (c.in >= 0) ::close(c.in);
    if (c.out >= 0) ::close(c.out);
    if (c.pid > 0) {
        ::kill(c.pid, SIGKILL);
        int status = 0;
        // Reaps the killed process so it does not remain as a zombie; a signal only repeats the
        // wait.
        while (::waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    c = Child{};
}

VerifyOutcome RecordVerifier::run(Child& c, const std::string& record) {
    VerifyOutcome o;
    // Starts a child on first use or after a stop. Failure here leaves the status Unavailable,
    // since the record itself was never tried.
    if (c.pid <= 0 && !start(c)) {
        o.error = "the record verifier cannot be started";
        return o;
    }
    const auto deadline = Clock::now() + options_.timeout;
    auto refuse = [&](const char* why) {
        // The child must go: a late answer left in its pipe would otherwise be taken for the next
        // record's.
        stop(c);
        VerifyOutcome r;
        r.status = VerifyOutcome::Status::Refused;
        r.error = why;
        return r;
    };
    if (!writeBefore(c.in, frame(record), deadline))
        return refuse("the record stopped the verifier");
    for (;;) {
        // Looks for a complete line before polling, and again after each read, since an answer may
        // arrive in several pieces.
        if (size_t nl = c.pending.find('\n'); nl != std::string::npos) {
            std::string line = c.pending.substr(0, nl);
            c.pending.erase(0, nl + 1);
            if (std::optional<VerifyOutcome> answer = parseVerifierAnswer(line)) return *answer;
            return refuse("the verifier gave no answer");
        }
        // Bounds the memory that output without a newline can take.
        if (c.pending.size() > 64 * 1024) return refuse("the verifier gave no answer");
        pollfd p{c.out, POLLIN, 0};
        int ready = ::poll(&p, 1, remainingMs(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) return refuse("the record takes longer to replay than any battle");
        char buf[4096];
        ssize_t n = ::read(c.out, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // Zero bytes means the child closed its output, normally by exiting.
        if (n <= 0) return refuse("the record stopped the verifier");
        c.pending.append(buf, static_cast<size_t>(n));
    }
}

void RecordVerifier::workerLoop() {
    Child child;
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return closing_ || !queue_.empty(); });
            // Closing is tested before the queue, so waiting jobs are left for the destructor to
            // answer.
            if (closing_) break;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        // Runs without the lock, so other workers and verify() carry on during a replay.
        job.done(run(child, job.record));
    }
    stop(child);
}

} // namespace pbserver
