#include "storage/SqliteStorage.h"

#include "storage/Sqlite.h"

#include "core/Digest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <unordered_map>

namespace pbserver {
namespace {

int64_t nowSeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS members (
    email TEXT PRIMARY KEY NOT NULL,
    password_hash TEXT NOT NULL,
    points INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS players (
    id INTEGER PRIMARY KEY,
    best INTEGER,
    best_seq INTEGER,
    created_at INTEGER NOT NULL
);
-- Digests of the keys that sign a player's scores; the keys themselves are never stored.
CREATE TABLE IF NOT EXISTS player_keys (
    player_id INTEGER NOT NULL,
    key_digest TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    PRIMARY KEY (player_id, key_digest)
);
-- The player id a member's sign-in proved to be theirs.
CREATE TABLE IF NOT EXISTS member_players (
    email TEXT PRIMARY KEY NOT NULL,
    player_id INTEGER NOT NULL
);
)sql";

template <typename T> StoreResult<T> unavailable() {
    StoreResult<T> r;
    r.error = StoreError::Unavailable;
    return r;
}

// New players are handed ids from blocks reserved in the high-water file first.
constexpr int64_t kIdBlock = 4096;

// The database holds e-mails and password hashes: it is created readable by its owner only.
// SQLite gives its -wal and -shm files the mode of the database file.
void createPrivately(const std::string& path) {
    if (path.empty() || path == ":memory:" || path.rfind("file:", 0) == 0) return;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
}

bool writeWhole(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

std::string SqliteStorage::highWaterPath() const {
    return options_.path + "-ids";
}

int64_t SqliteStorage::readHighWater() const {
    FILE* f = std::fopen(highWaterPath().c_str(), "r");
    if (!f) return 0;
    long long v = 0;
    int n = std::fscanf(f, "next-id %lld", &v);
    std::fclose(f);
    return n == 1 && v > 0 ? v : 0;
}

// Written (and synced) before an id of the block is used: whatever happens to the database
// afterwards, even a restore from an older copy, the next server starts above every id it ever
// handed out. Kept beside the database on purpose, outside what a restore puts back.
void SqliteStorage::writeHighWater(int64_t next) {
    const std::string path = highWaterPath();
    const std::string tmp = path + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool ok =
        fd >= 0 && writeWhole(fd, "next-id " + std::to_string(next) + "\n") && ::fsync(fd) == 0;
    if (fd >= 0) ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(tmp.c_str(), path.c_str()) == 0;
    if (ok) {
        std::string dir = std::filesystem::path(path).parent_path().string();
        int d = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (d >= 0) {
            ::fsync(d);
            ::close(d);
        }
    }
    if (!ok)
        throw sqlite::Error(SQLITE_IOERR, "cannot write " + path + ": " + std::strerror(errno));
    reservedIds_ = next;
}

// Player changes made inside the batch being written, applied to the index after COMMIT.
struct SqliteStorage::Pending {
    std::unordered_map<int64_t, RankIndex::PlayerState> players;
};

SqliteStorage::SqliteStorage(SqliteOptions options) : options_(std::move(options)) {
    try {
        createPrivately(options_.path);
        adminDb_ = openConnection();
        adminDb_->exec(kSchema);
        if (options_.serving) {
            loadIndex();
            writeDb_ = openConnection();
        }
    } catch (const sqlite::Error& e) {
        // SQLite's own text ("unable to open database file") names neither the file nor the
        // usual cause; the write-ahead log needs its directory writable even for reads.
        throw sqlite::Error(e.code, "cannot use database " + options_.path + ": " + e.what() +
                                        " (the file and its directory must be writable)");
    }
    if (options_.serving) writer_ = std::thread([this] { writerLoop(); });
}

SqliteStorage::~SqliteStorage() {
    close();
}

std::unique_ptr<sqlite::Db> SqliteStorage::openConnection() {
    auto db = std::make_unique<sqlite::Db>(options_.path, true);
    db->exec("PRAGMA journal_mode=WAL");
    db->exec(options_.fullSync ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
    return db;
}

void SqliteStorage::loadIndex() {
    sqlite::Stmt q(*adminDb_, "SELECT id, best, best_seq FROM players ORDER BY id");
    int64_t maxSeq = 0;
    int64_t maxId = 0;
    while (q.step()) {
        RankIndex::PlayerState s;
        s.exists = true;
        s.scored = !q.isNull(1);
        s.best = s.scored ? q.int64(1) : 0;
        s.reachedSeq = q.isNull(2) ? 0 : q.int64(2);
        int64_t id = q.int64(0);
        if (id <= 0) continue; // never handed out by us; keep them out of the dense table
        index_.put(id, s);
        maxSeq = std::max(maxSeq, s.reachedSeq);
        maxId = std::max(maxId, id);
    }
    q.reset();
    nextSeq_ = maxSeq + 1;
    nextId_ = std::max(maxId + 1, readHighWater());
    reservedIds_ = nextId_; // the first new player reserves a block
}

std::unique_ptr<sqlite::Db> SqliteStorage::takeReader() {
    {
        std::lock_guard lock(readersMutex_);
        if (!readers_.empty()) {
            auto db = std::move(readers_.back());
            readers_.pop_back();
            return db;
        }
    }
    auto db = std::make_unique<sqlite::Db>(options_.path, false);
    db->exec("PRAGMA query_only=ON");
    return db;
}

void SqliteStorage::giveReader(std::unique_ptr<sqlite::Db> db) {
    std::lock_guard lock(readersMutex_);
    readers_.push_back(std::move(db));
}

StoreResult<std::optional<MemberRecord>> SqliteStorage::findMember(const std::string& email) {
    try {
        auto db = takeReader();
        std::optional<MemberRecord> found;
        {
            sqlite::Stmt q(*db, "SELECT m.password_hash, m.points, COALESCE(l.player_id, 0) "
                                "FROM members m LEFT JOIN member_players l ON l.email = m.email "
                                "WHERE m.email = ?1");
            q.bind(1, email);
            if (q.step()) found = MemberRecord{email, q.text(0), q.int64(1), q.int64(2)};
            q.reset();
        }
        giveReader(std::move(db));
        return {StoreError::None, std::move(found)};
    } catch (const sqlite::Error& e) {
        std::fprintf(stderr, "storage: member lookup failed: %s\n", e.what());
        return unavailable<std::optional<MemberRecord>>();
    }
}

void SqliteStorage::enqueue(Op op) {
    {
        std::lock_guard lock(queueMutex_);
        if (!closing_ && writer_.joinable()) {
            queue_.push_back(std::move(op));
            queueWake_.notify_one();
            return;
        }
    }
    fail(op);
}

void SqliteStorage::fail(Op& op) {
    if (auto* a = std::get_if<AddPointOp>(&op)) a->done(unavailable<int64_t>());
    if (auto* s = std::get_if<ScoreOp>(&op)) s->done(unavailable<ScoreResult>());
    if (auto* c = std::get_if<CreateOp>(&op)) c->done(unavailable<int64_t>());
}

void SqliteStorage::addMemberPoint(std::string email,
                                   std::function<void(StoreResult<int64_t>)> done) {
    enqueue(AddPointOp{std::move(email), std::move(done)});
}

void SqliteStorage::submitScore(int64_t id, int64_t score,
                                std::function<void(StoreResult<ScoreResult>)> done) {
    enqueue(ScoreOp{id, score, std::move(done)});
}

void SqliteStorage::createPlayer(std::string keyDigest,
                                 std::function<void(StoreResult<int64_t>)> done) {
    enqueue(CreateOp{std::move(keyDigest), std::move(done)});
}

StoreResult<std::vector<std::string>> SqliteStorage::findPlayerKeys(int64_t id) {
    try {
        auto db = takeReader();
        StoreResult<std::vector<std::string>> r;
        {
            sqlite::Stmt q(*db, "SELECT key_digest FROM player_keys WHERE player_id = ?1 "
                                "ORDER BY created_at DESC, rowid DESC");
            q.bind(1, id);
            while (q.step())
                r.value.push_back(q.text(0));
            q.reset();
        }
        giveReader(std::move(db));
        return r;
    } catch (const sqlite::Error& e) {
        std::fprintf(stderr, "storage: key lookup failed: %s\n", e.what());
        return unavailable<std::vector<std::string>>();
    }
}

StoreError SqliteStorage::addPlayerKey(int64_t id, const std::string& keyDigest) {
    std::lock_guard lock(adminMutex_);
    try {
        {
            sqlite::Stmt known(*adminDb_, "SELECT 1 FROM players WHERE id = ?1");
            known.bind(1, id);
            bool found = known.step();
            known.reset();
            if (!found) return StoreError::NotFound;
        }
        adminDb_->exec("BEGIN IMMEDIATE");
        try {
            sqlite::Stmt add(*adminDb_, "INSERT OR IGNORE INTO player_keys (player_id, "
                                        "key_digest, created_at) VALUES (?1, ?2, ?3)");
            add.bind(1, id).bind(2, keyDigest).bind(3, nowSeconds());
            add.run();
            sqlite::Stmt trim(*adminDb_,
                              "DELETE FROM player_keys WHERE player_id = ?1 AND rowid NOT IN "
                              "(SELECT rowid FROM player_keys WHERE player_id = ?1 ORDER BY "
                              "created_at DESC, rowid DESC LIMIT ?2)");
            trim.bind(1, id).bind(2, int64_t{kMaxKeysPerPlayer});
            trim.run();
            adminDb_->exec("COMMIT");
        } catch (...) {
            adminDb_->exec("ROLLBACK");
            throw;
        }
        return StoreError::None;
    } catch (const sqlite::Error& e) {
        std::fprintf(stderr, "storage: %s\n", e.what());
        return StoreError::Unavailable;
    }
}

StoreResult<int64_t> SqliteStorage::linkMemberPlayer(const std::string& email, int64_t id) {
    std::lock_guard lock(adminMutex_);
    try {
        sqlite::Stmt link(*adminDb_, "INSERT OR IGNORE INTO member_players (email, player_id) "
                                     "VALUES (?1, ?2)");
        link.bind(1, email).bind(2, id);
        link.run();
        sqlite::Stmt q(*adminDb_, "SELECT player_id FROM member_players WHERE email = ?1");
        q.bind(1, email);
        StoreResult<int64_t> r;
        if (q.step()) r.value = q.int64(0);
        q.reset();
        return r;
    } catch (const sqlite::Error& e) {
        std::fprintf(stderr, "storage: %s\n", e.what());
        return unavailable<int64_t>();
    }
}

struct SqliteStorage::Statements {
    explicit Statements(sqlite::Db& db)
        : addPoint(db, "UPDATE members SET points = points + 1 WHERE email = ?1 RETURNING points"),
          setBest(db, "UPDATE players SET best = ?2, best_seq = ?3 WHERE id = ?1"),
          create(db, "INSERT INTO players (id, best, best_seq, created_at) VALUES (?1, NULL, "
                     "NULL, ?2)"),
          createKey(db, "INSERT INTO player_keys (player_id, key_digest, created_at) VALUES "
                        "(?1, ?2, ?3)") {}
    sqlite::Stmt addPoint;
    sqlite::Stmt setBest;
    sqlite::Stmt create;
    sqlite::Stmt createKey;
};

void SqliteStorage::writerLoop() {
    std::unique_ptr<Statements> st;
    try {
        st = std::make_unique<Statements>(*writeDb_);
    } catch (const sqlite::Error& e) {
        std::fprintf(stderr, "storage: cannot prepare writes: %s\n", e.what());
    }
    for (;;) {
        std::deque<Op> batch;
        {
            std::unique_lock lock(queueMutex_);
            queueWake_.wait(lock, [this] { return closing_ || !queue_.empty(); });
            if (queue_.empty()) return; // closing and drained
            // Everything that arrived while the last COMMIT was syncing goes into this one.
            while (!queue_.empty() && batch.size() < options_.maxBatch) {
                batch.push_back(std::move(queue_.front()));
                queue_.pop_front();
            }
        }
        if (st)
            runBatch(batch, *st);
        else
            for (auto& op : batch)
                fail(op);
    }
}

void SqliteStorage::runBatch(std::deque<Op>& batch, Statements& st) {
    using Result = std::variant<StoreResult<int64_t>, StoreResult<ScoreResult>>;
    std::vector<Result> results;
    results.reserve(batch.size());
    Pending pending;
    const int64_t idBefore = nextId_;
    const int64_t seqBefore = nextSeq_;
    bool committed = false;
    try {
        writeDb_->exec("BEGIN IMMEDIATE");
        for (auto& op : batch) {
            if (auto* a = std::get_if<AddPointOp>(&op)) {
                StoreResult<int64_t> r;
                st.addPoint.bind(1, a->email);
                if (st.addPoint.step())
                    r.value = st.addPoint.int64(0);
                else
                    r.error = StoreError::NotFound;
                st.addPoint.reset();
                results.emplace_back(r);
            } else if (auto* s = std::get_if<ScoreOp>(&op)) {
                StoreResult<ScoreResult> r;
                std::optional<RankIndex::PlayerState> state;
                if (auto it = pending.players.find(s->id); it != pending.players.end())
                    state = it->second;
                else
                    state = index_.find(s->id); // only this thread changes the index
                if (!state) {
                    r.value = {ScoreOutcome::UnknownPlayer, 0};
                } else if (!state->scored || s->score > state->best) {
                    RankIndex::PlayerState next{true, true, s->score, nextSeq_++};
                    st.setBest.bind(1, s->id).bind(2, s->score).bind(3, next.reachedSeq);
                    if (st.setBest.run() != SQLITE_DONE) writeDb_->fail(SQLITE_ERROR, "best");
                    pending.players[s->id] = next;
                    r.value = {ScoreOutcome::NewBest, s->score};
                } else {
                    r.value = {ScoreOutcome::Kept, state->best};
                }
                results.emplace_back(r);
            } else {
                if (nextId_ >= reservedIds_) writeHighWater(nextId_ + kIdBlock);
                auto& c = std::get<CreateOp>(op);
                int64_t id = nextId_++;
                st.create.bind(1, id).bind(2, nowSeconds());
                if (st.create.run() != SQLITE_DONE) writeDb_->fail(SQLITE_ERROR, "create");
                st.createKey.bind(1, id).bind(2, c.keyDigest).bind(3, nowSeconds());
                if (st.createKey.run() != SQLITE_DONE) writeDb_->fail(SQLITE_ERROR, "key");
                pending.players[id] = RankIndex::PlayerState{true, false, 0, 0};
                results.emplace_back(StoreResult<int64_t>{StoreError::None, id});
            }
        }
        writeDb_->exec("COMMIT");
        committed = true;
    } catch (const sqlite::Error& e) {
        // A full or read-only disk fails every batch alike: one line when the trouble starts,
        // one when it ends, so the log does not fill what little room is left.
        if (failedBatches_++ == 0)
            std::fprintf(stderr,
                         "storage: writes failing, refused until one succeeds: write batch of "
                         "%zu failed: %s\n",
                         batch.size(), e.what());
        try {
            writeDb_->exec("ROLLBACK");
        } catch (const sqlite::Error&) {
            // Already rolled back by SQLite itself (e.g. after an I/O error).
        }
        nextId_ = idBefore;
        nextSeq_ = seqBefore;
    }
    if (!committed) {
        for (auto& op : batch)
            fail(op);
        return;
    }
    if (failedBatches_ > 0) {
        std::fprintf(stderr, "storage: writes succeed again after %zu failed batches\n",
                     failedBatches_);
        failedBatches_ = 0;
    }
    {
        std::unique_lock lock(indexMutex_);
        for (auto& [id, state] : pending.players)
            index_.put(id, state);
    }
    // Acknowledge only now: the data is committed and visible to rank reads.
    for (size_t i = 0; i < batch.size(); ++i) {
        Op& op = batch[i];
        if (auto* a = std::get_if<AddPointOp>(&op))
            a->done(std::get<StoreResult<int64_t>>(results[i]));
        else if (auto* s = std::get_if<ScoreOp>(&op))
            s->done(std::get<StoreResult<ScoreResult>>(results[i]));
        else
            std::get<CreateOp>(op).done(std::get<StoreResult<int64_t>>(results[i]));
    }
}

std::optional<RankIndex::PlayerState> SqliteStorage::player(int64_t id) {
    std::shared_lock lock(indexMutex_);
    return index_.find(id);
}

std::optional<RankingView> SqliteStorage::ranking(int64_t id, size_t top, size_t around) {
    std::shared_lock lock(indexMutex_);
    auto self = index_.entryOf(id);
    if (!self) return std::nullopt;
    RankingView view;
    view.self = *self;
    view.rows = index_.slice(0, top);
    auto tail = index_.rowsAround(id, top, around);
    view.rows.insert(view.rows.end(), tail.begin(), tail.end());
    return view;
}

size_t SqliteStorage::playerCount() {
    std::shared_lock lock(indexMutex_);
    return index_.playerCount();
}

StoreError SqliteStorage::addMember(const std::string& email, const std::string& passwordHash) {
    std::lock_guard lock(adminMutex_);
    try {
        sqlite::Stmt q(*adminDb_, "INSERT INTO members (email, password_hash, points, created_at) "
                                  "VALUES (?1, ?2, 0, ?3)");
        q.bind(1, email).bind(2, passwordHash).bind(3, nowSeconds());
        int rc = q.run();
        return rc == SQLITE_DONE ? StoreError::None : StoreError::AlreadyExists;
    } catch (const sqlite::Error& e) {
        std::fprintf(stderr, "storage: %s\n", e.what());
        return StoreError::Unavailable;
    }
}

StoreError SqliteStorage::setMemberPassword(const std::string& email,
                                            const std::string& passwordHash) {
    std::lock_guard lock(adminMutex_);
    try {
        sqlite::Stmt q(*adminDb_, "UPDATE members SET password_hash = ?2 WHERE email = ?1");
        q.bind(1, email).bind(2, passwordHash);
        q.run();
        return sqlite3_changes(adminDb_->get()) > 0 ? StoreError::None : StoreError::NotFound;
    } catch (const sqlite::Error& e) {
        std::fprintf(stderr, "storage: %s\n", e.what());
        return StoreError::Unavailable;
    }
}

StoreError SqliteStorage::removeMember(const std::string& email) {
    std::lock_guard lock(adminMutex_);
    try {
        sqlite::Stmt q(*adminDb_, "DELETE FROM members WHERE email = ?1");
        q.bind(1, email);
        q.run();
        const bool removed = sqlite3_changes(adminDb_->get()) > 0;
        sqlite::Stmt unlink(*adminDb_, "DELETE FROM member_players WHERE email = ?1");
        unlink.bind(1, email);
        unlink.run();
        return removed ? StoreError::None : StoreError::NotFound;
    } catch (const sqlite::Error& e) {
        std::fprintf(stderr, "storage: %s\n", e.what());
        return StoreError::Unavailable;
    }
}

StoreResult<std::vector<MemberRecord>> SqliteStorage::listMembers() {
    std::lock_guard lock(adminMutex_);
    try {
        StoreResult<std::vector<MemberRecord>> r;
        sqlite::Stmt q(*adminDb_, "SELECT email, points FROM members ORDER BY email");
        while (q.step())
            r.value.push_back(MemberRecord{q.text(0), {}, q.int64(1)});
        q.reset();
        return r;
    } catch (const sqlite::Error& e) {
        std::fprintf(stderr, "storage: %s\n", e.what());
        return unavailable<std::vector<MemberRecord>>();
    }
}

StoreError SqliteStorage::upgradeMemberHash(const std::string& email, const std::string& oldHash,
                                            const std::string& newHash) {
    std::lock_guard lock(adminMutex_);
    try {
        sqlite::Stmt q(*adminDb_, "UPDATE members SET password_hash = ?3 WHERE email = ?1 AND "
                                  "password_hash = ?2");
        q.bind(1, email).bind(2, oldHash).bind(3, newHash);
        q.run();
        return sqlite3_changes(adminDb_->get()) > 0 ? StoreError::None : StoreError::NotFound;
    } catch (const sqlite::Error& e) {
        std::fprintf(stderr, "storage: %s\n", e.what());
        return StoreError::Unavailable;
    }
}

StoreResult<std::string> SqliteStorage::commonHashCost() {
    std::lock_guard lock(adminMutex_);
    try {
        StoreResult<std::string> r;
        // The encoded form ends in "$" + 22 characters of salt + "$" + 43 of hash.
        sqlite::Stmt q(*adminDb_,
                       "SELECT substr(password_hash, 1, length(password_hash) - 67) AS cost "
                       "FROM members GROUP BY cost ORDER BY count(*) DESC, cost LIMIT 1");
        if (q.step()) r.value = q.text(0);
        q.reset();
        return r;
    } catch (const sqlite::Error& e) {
        std::fprintf(stderr, "storage: %s\n", e.what());
        return unavailable<std::string>();
    }
}

void SqliteStorage::seedPlayers(int64_t count, int64_t maxScore, uint32_t seed) {
    std::lock_guard lock(adminMutex_);
    adminDb_->exec("BEGIN IMMEDIATE");
    try {
        int64_t firstId = 1;
        int64_t seq = 1;
        {
            sqlite::Stmt q(*adminDb_,
                           "SELECT COALESCE(MAX(id), 0), COALESCE(MAX(best_seq), 0) FROM players");
            if (q.step()) {
                firstId = std::max(q.int64(0) + 1, readHighWater());
                seq = q.int64(1) + 1;
            }
            q.reset();
        }
        std::mt19937_64 rng(seed);
        std::uniform_int_distribution<int64_t> score(0, maxScore);
        sqlite::Stmt ins(*adminDb_, "INSERT INTO players (id, best, best_seq, created_at) "
                                    "VALUES (?1, ?2, ?3, ?4)");
        sqlite::Stmt key(*adminDb_, "INSERT INTO player_keys (player_id, key_digest, created_at) "
                                    "VALUES (?1, ?2, ?3)");
        int64_t now = nowSeconds();
        for (int64_t i = 0; i < count; ++i) {
            ins.bind(1, firstId + i).bind(2, score(rng)).bind(3, seq + i).bind(4, now);
            if (ins.run() != SQLITE_DONE) adminDb_->fail(SQLITE_ERROR, "seed");
            key.bind(1, firstId + i).bind(2, sha256Hex(seededPlayerKey(firstId + i))).bind(3, now);
            if (key.run() != SQLITE_DONE) adminDb_->fail(SQLITE_ERROR, "seed key");
        }
        adminDb_->exec("COMMIT");
    } catch (...) {
        adminDb_->exec("ROLLBACK");
        throw;
    }
}

void SqliteStorage::close() {
    {
        std::lock_guard lock(queueMutex_);
        if (closed_) return;
        closing_ = true;
        closed_ = true;
    }
    queueWake_.notify_all();
    if (writer_.joinable()) writer_.join();
    writeDb_.reset();
    {
        std::lock_guard lock(readersMutex_);
        readers_.clear();
    }
    std::lock_guard lock(adminMutex_);
    adminDb_.reset();
}

} // namespace pbserver
