#include "storage/RankFollower.h"

#include <hiredis/hiredis.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <new>

#include <sys/mman.h>

namespace pbserver {

using redisrank::LogEntry;

namespace {

constexpr const char* kTrimmed = "the change log was trimmed past this instance's position";

// Memory straight from the system and back: the list a load builds its copy from is as large
// as a good part of the copy, lives for the load only, and would otherwise leave its pages to
// the allocator, among the copy's own.
template <typename T> struct SystemPages {
    using value_type = T;
    SystemPages() = default;
    template <typename U> SystemPages(const SystemPages<U>&) noexcept {}
    T* allocate(size_t n) {
        void* p = ::mmap(nullptr, n * sizeof(T), PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t n) noexcept { ::munmap(p, n * sizeof(T)); }
    template <typename U> bool operator==(const SystemPages<U>&) const noexcept { return true; }
};

} // namespace

struct RankFollower::Probe {
    bool current = false;          // Redis holds a whole ranking built in this Redis process
    std::string tag;               // the build it is
    int64_t logn = 0;              // entries ever logged for it
    std::string lastId;            // probe without `after`: the newest entry's id ("0-0": none)
    std::vector<LogEntry> entries; // probe with `after`: the entries that follow it
};

RankFollower::RankFollower(redis::Address address, RankReplica& replica,
                           std::function<void()> rankingLost)
    : address_(std::move(address)), keys_(address_.prefix), replica_(replica),
      rankingLost_(std::move(rankingLost)) {}

RankFollower::~RankFollower() {
    stop();
}

bool RankFollower::loadNow() {
    redis::Conn conn(address_);
    return load(conn);
}

void RankFollower::start() {
    thread_ = std::thread([this] { run(); });
}

void RankFollower::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool RankFollower::current() const {
    if (!inStep_.load(std::memory_order_acquire)) return false;
    const auto age =
        Clock::now().time_since_epoch().count() - caughtUpAt_.load(std::memory_order_acquire);
    return age <= std::chrono::duration_cast<Clock::duration>(kMaxStale).count();
}

void RankFollower::caughtUp(Clock::time_point sent) {
    caughtUpAt_.store(sent.time_since_epoch().count(), std::memory_order_release);
}

void RankFollower::redisFailed(const std::exception& e) {
    // One line when Redis goes away and one when it is back, however long it stays away.
    if (failing_) return;
    failing_ = true;
    failingSince_ = Clock::now();
    std::fprintf(stderr,
                 "storage: ranking unavailable (answering 503 unless Redis answers within %lld "
                 "ms): %s\n",
                 static_cast<long long>(kMaxStale.count()), e.what());
}

void RankFollower::redisAnswered() {
    if (!failing_) return;
    failing_ = false;
    std::fprintf(stderr, "storage: Redis answers again (after %.1f s)\n",
                 std::chrono::duration<double>(Clock::now() - failingSince_).count());
}

bool RankFollower::waitCaughtUp(std::chrono::milliseconds timeout) {
    int64_t target = 0;
    try {
        redis::Conn conn(address_);
        auto r = conn.command({"HGET", keys_.meta, "logn"});
        if (r->type != REDIS_REPLY_NIL) target = redis::asInt64(r.get());
    } catch (const redis::Error&) {
        return false;
    }
    std::unique_lock lock(mutex_);
    return wake_.wait_for(lock, timeout, [&] {
        return stopping_ || (applied_ >= target && inStep_.load());
    }) && !stopping_;
}

void RankFollower::pause(std::chrono::milliseconds d) {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, d, [this] { return stopping_; });
}

void RankFollower::run() {
    std::unique_ptr<redis::Conn> conn;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
        }
        try {
            if (!conn || conn->broken()) {
                conn.reset();
                conn = std::make_unique<redis::Conn>(address_);
                lastProbe_ = {}; // a new connection may reach a new Redis: look before reading
            }
            if (!inStep_) {
                if (!load(*conn)) pause(kPollEvery);
            } else {
                step(*conn);
            }
            redisAnswered();
        } catch (const std::exception& e) {
            redisFailed(e);
            conn.reset();
            pause(std::chrono::milliseconds(100));
        }
    }
}

RankFollower::Probe RankFollower::probe(redis::Conn& conn, const std::string* after, size_t count) {
    const std::string mark(redisrank::kMark);
    std::vector<std::vector<std::string>> cmds = {{"MULTI"},
                                                  {"HMGET", keys_.meta, "gen", "epoch", "logn"},
                                                  {"HGET", keys_.players, mark},
                                                  {"ZSCORE", keys_.rank, mark}};
    if (after)
        cmds.push_back({"XRANGE", keys_.log, "(" + *after, "+", "COUNT", std::to_string(count)});
    else
        cmds.push_back({"XREVRANGE", keys_.log, "+", "-", "COUNT", "1"});
    cmds.push_back({"EXEC"});
    // All at one instant: the marks, the log's length and its entries agree with each other.
    auto got = conn.pipeline(cmds);
    const redisReply* all = got.back().get();
    if (all->type != REDIS_REPLY_ARRAY || all->elements != 4)
        throw redis::Error("redis: unexpected reply to EXEC");
    for (size_t i = 0; i < all->elements; ++i)
        if (all->element[i]->type == REDIS_REPLY_ERROR)
            throw redis::Error(std::string("redis: ") + all->element[i]->str);
    const redisReply* meta = all->element[0];
    if (meta->type != REDIS_REPLY_ARRAY || meta->elements != 3)
        throw redis::Error("redis: unexpected reply to HMGET");
    Probe p;
    const std::string gen = redisrank::nilToEmpty(meta->element[0]);
    p.current = !gen.empty() && gen == redisrank::generationOf(conn) &&
                redisrank::nilToEmpty(all->element[1]) == gen &&
                all->element[2]->type != REDIS_REPLY_NIL;
    p.tag = redisrank::tagOf(gen, redisrank::nilToEmpty(meta->element[1]));
    p.logn = meta->element[2]->type == REDIS_REPLY_NIL ? 0 : redis::asInt64(meta->element[2]);
    p.entries = redisrank::parseEntries(all->element[3]);
    if (!after) p.lastId = p.entries.empty() ? "0-0" : p.entries.front().streamId;
    return p;
}

bool RankFollower::load(redis::Conn& conn) {
    Probe start = probe(conn, nullptr, 1);
    redisAnswered(); // before anything that takes long: a load of a million players does
    if (!start.current) {
        if (!waitingLogged_)
            std::fprintf(stderr, "storage: Redis holds no current ranking; ranking lists answer "
                                 "503 until it is rebuilt\n");
        waitingLogged_ = true;
        rankingLost_();
        return false;
    }
    const auto began = Clock::now();
    replica_.beginReplace();
    tag_ = start.tag;
    lastId_ = start.lastId;
    lastN_ = start.logn;
    // Everything from the hash, a chunk at a time (Redis serves others in between); what
    // changes meanwhile is in the log after `lastId_`, applied next. A chunk may repeat a
    // player (the hash grew meanwhile): the raise rule keeps the latest.
    // Held as (id, state) pairs, not by id: pruned ids leave the ids sparse, and a table sized
    // by the highest id would hold every id ever handed out.
    using Held = std::pair<int64_t, RankIndex::PlayerState>;
    std::vector<Held, SystemPages<Held>> held;
    size_t limit = 0;
    {
        auto sizes = conn.pipeline({{"GET", keys_.ids}, {"HLEN", keys_.players}});
        int64_t highest = 0;
        if (sizes[0]->type == REDIS_REPLY_STRING) highest = std::atoll(sizes[0]->str);
        const int64_t count = redis::asInt64(sizes[1].get());
        held.reserve(static_cast<size_t>(std::clamp<int64_t>(count, 0, int64_t{1} << 28)));
        // A key far past every id handed out is not a player of ours.
        limit = static_cast<size_t>(std::max<int64_t>(highest, count)) * 4 + 4096;
    }
    std::string cursor = "0";
    do {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return false;
        }
        auto r = conn.command({"HSCAN", keys_.players, cursor, "COUNT", "20000"});
        if (r->type != REDIS_REPLY_ARRAY || r->elements != 2 ||
            r->element[1]->type != REDIS_REPLY_ARRAY)
            throw redis::Error("redis: unexpected reply to HSCAN");
        cursor = redis::asString(r->element[0]);
        const redisReply* items = r->element[1];
        for (size_t i = 0; i + 1 < items->elements; i += 2) {
            const redisReply* k = items->element[i];
            const redisReply* v = items->element[i + 1];
            if (k->type != REDIS_REPLY_STRING || v->type != REDIS_REPLY_STRING)
                throw redis::Error("redis: unexpected reply to HSCAN");
            const std::string_view key(k->str, k->len);
            if (key == redisrank::kMark) continue;
            int64_t id = 0;
            auto [end, err] = std::from_chars(key.data(), key.data() + key.size(), id);
            auto state = redisrank::parseState({v->str, v->len});
            if (err != std::errc() || end != key.data() + key.size() || id <= 0 || !state ||
                static_cast<uint64_t>(id) > limit)
                throw redis::Error("redis: a ranked player of an unknown form (run `ranks "
                                   "rebuild`)");
            held.emplace_back(id, *state);
        }
    } while (cursor != "0");
    // A chunk may repeat a player: the raise rule keeps the latest of each.
    std::stable_sort(held.begin(), held.end(),
                     [](const Held& a, const Held& b) { return a.first < b.first; });
    size_t kept = 0;
    for (size_t i = 0; i < held.size(); ++i) {
        if (kept > 0 && held[kept - 1].first == held[i].first) {
            if (RankReplica::raises(held[kept - 1].second, held[i].second))
                held[kept - 1].second = held[i].second;
            continue;
        }
        held[kept++] = held[i];
    }
    held.resize(kept);
    auto index = std::make_unique<RankIndex>();
    for (const auto& [id, state] : held)
        if (!state.scored) index->put(id, state);
    // Inserted in ranking order: each insert then walks the same few tree nodes, several
    // times faster than in the hash's order for a million players.
    std::erase_if(held, [](const Held& h) { return !h.second.scored; });
    std::sort(held.begin(), held.end(), [](const Held& a, const Held& b) {
        const auto &x = a.second, &y = b.second;
        if (x.best != y.best) return x.best > y.best;
        if (x.reachedSeq != y.reachedSeq) return x.reachedSeq < y.reachedSeq;
        return a.first < b.first;
    });
    for (const auto& [id, state] : held)
        index->put(id, state);
    held = {};
    Clock::time_point sent;
    for (;;) {
        sent = Clock::now();
        Probe p = probe(conn, &lastId_, 10000);
        // Rebuilt or lost while loading, or the log outran the load: start again.
        if (!p.current || p.tag != tag_ || follow(p.entries, index.get())) return false;
        if (p.entries.empty()) {
            if (p.logn != lastN_) return false;
            break;
        }
    }
    const size_t players = index->playerCount();
    replica_.replace(std::move(index));
    {
        std::lock_guard lock(mutex_);
        applied_ = lastN_;
    }
    lastProbe_ = sent;
    caughtUp(sent);
    inStep_ = true;
    wake_.notify_all();
    waitingLogged_ = false;
    std::fprintf(stderr, "storage: ranking copy loaded from Redis (%zu players, %.2f s)\n", players,
                 std::chrono::duration<double>(Clock::now() - began).count());
    return true;
}

std::optional<std::string> RankFollower::follow(const std::vector<LogEntry>& entries,
                                                RankIndex* into) {
    std::vector<RankReplica::Update> changes;
    changes.reserve(entries.size());
    std::optional<std::string> why;
    for (const LogEntry& e : entries) {
        if (e.reset || e.tag != tag_) {
            why = "the ranking was rebuilt";
            break;
        }
        if (e.n != lastN_ + 1) {
            why = e.n > lastN_ + 1 ? kTrimmed
                                   : "the change log does not follow on from this instance's "
                                     "position";
            break;
        }
        lastN_ = e.n;
        lastId_ = e.streamId;
        changes.push_back({e.id, e.state, e.force});
    }
    if (into) {
        for (const auto& u : changes)
            if (u.force || RankReplica::raises(into->find(u.id), u.state)) into->put(u.id, u.state);
        return why;
    }
    replica_.apply(changes);
    {
        std::lock_guard lock(mutex_);
        applied_ = lastN_;
    }
    wake_.notify_all();
    return why;
}

void RankFollower::outOfStep(const std::string& why) {
    if (inStep_.exchange(false))
        std::fprintf(stderr, "storage: %s; loading the ranking again\n", why.c_str());
}

void RankFollower::step(redis::Conn& conn) {
    // Taken before the read goes out: whatever it finds was logged at this moment or later.
    const auto sent = Clock::now();
    if (sent - lastProbe_ >= kPollEvery) {
        Probe p = probe(conn, &lastId_, kBatch);
        lastProbe_ = sent;
        redisAnswered();
        if (!p.current) {
            // load() says so, once, while it waits for a rebuild.
            inStep_ = false;
            rankingLost_();
            return;
        }
        if (p.tag != tag_) return outOfStep("the ranking was rebuilt");
        if (auto why = follow(p.entries, nullptr)) return outOfStep(*why);
        // Every entry after ours came back, yet some numbers are missing: trimmed away.
        if (p.entries.size() < kBatch && p.logn != lastN_) return outOfStep(kTrimmed);
        if (p.logn == lastN_) caughtUp(sent);
        return;
    }
    // The log's length first, then what follows our place in it (waiting for it when there is
    // nothing yet): once the entries applied reach that length, the copy holds everything
    // logged before `sent`. A read that still leaves some to apply (a batch of kBatch, an
    // instance that was stopped) catches nothing up; the next one goes out at once.
    const int64_t before = lastN_;
    auto got = conn.pipeline({{"HGET", keys_.meta, "logn"},
                              {"XREAD", "COUNT", std::to_string(kBatch), "BLOCK",
                               std::to_string(kBlock.count()), "STREAMS", keys_.log, lastId_}});
    redisAnswered();
    const redisReply* r = got[1].get();
    if (r->type != REDIS_REPLY_NIL) {
        if (r->type != REDIS_REPLY_ARRAY || r->elements != 1 ||
            r->element[0]->type != REDIS_REPLY_ARRAY || r->element[0]->elements != 2)
            throw redis::Error("redis: unexpected reply to XREAD");
        if (auto why = follow(redisrank::parseEntries(r->element[0]->element[1]), nullptr))
            return outOfStep(*why);
    }
    // No length (meta lost) or a shorter one (reset under us) proves nothing: the next probe
    // finds out what happened.
    if (got[0]->type == REDIS_REPLY_NIL) return;
    const int64_t logged = redis::asInt64(got[0].get());
    if (logged >= before && logged <= lastN_) caughtUp(sent);
}

} // namespace pbserver
