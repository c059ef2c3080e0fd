/*
 * Stores members, players, best scores and signing keys in SQLite, and keeps a ranking index in
 * memory. Score, point, player-creation and last-seen writes go into a queue; one writer thread
 * commits them in batches, updates the index and then calls the callbacks. Lookups of members and
 * keys borrow pooled read connections, rank reads use the index under a shared lock, and
 * administrative calls share one connection under adminMutex_. Those that alter ranks record the
 * ids in rank_changes, which the writer reads at the start of its next batch. New ids are covered
 * by a synced side file before use.
 */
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
#include <future>
#include <random>
#include <unordered_map>

namespace pbserver {
namespace {

// Whole seconds of the wall clock, which can be set back. The order in which bests were reached
// therefore rests on best_seq and not on this time.
int64_t nowSeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// Run at each start, so every statement must tolerate existing tables. A NULL best means the
// player has no score yet. No foreign keys are declared: code that deletes a member or a player
// has to delete the dependent rows itself. The columns last_seen and removed_at are missing here
// on purpose, since the constructor adds them from kPlayerColumns to new and old databases alike.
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
-- Every accepted best, with when and from where (the address is erased after the retention).
CREATE TABLE IF NOT EXISTS best_history (
    player_id INTEGER NOT NULL,
    best INTEGER NOT NULL,
    best_seq INTEGER NOT NULL,
    at INTEGER NOT NULL,
    address TEXT,
    undone_at INTEGER
);
CREATE INDEX IF NOT EXISTS best_history_player ON best_history (player_id, best_seq);
CREATE INDEX IF NOT EXISTS best_history_addressed ON best_history (at) WHERE address IS NOT NULL;
-- Players changed by another connection (`ranks` commands): the serving process re-reads them.
CREATE TABLE IF NOT EXISTS rank_changes (
    n INTEGER PRIMARY KEY AUTOINCREMENT,
    player_id INTEGER NOT NULL
);
-- Above the highest id ever dropped, so the database alone never hands one out again.
CREATE TABLE IF NOT EXISTS id_floor (next_id INTEGER NOT NULL);
)sql";

// Columns added to databases made before them; last_seen is a UTC day number.
constexpr const char* kPlayerColumns[][2] = {
    {"last_seen", "ALTER TABLE players ADD COLUMN last_seen INTEGER; "
                  "UPDATE players SET last_seen = created_at / 86400"},
    {"removed_at", "ALTER TABLE players ADD COLUMN removed_at INTEGER"},
};

// Kept apart from kSchema because it names last_seen and removed_at, which exist only after the
// column upgrades have run. Its WHERE matches the conditions of the query in prune(), which is
// what lets SQLite use a partial index there.
constexpr const char* kPlayerIndexes =
    "CREATE INDEX IF NOT EXISTS players_unscored_seen ON players (last_seen) "
    "WHERE best IS NULL AND removed_at IS NULL";

// Uses the same division as the SQL that fills last_seen, so both give comparable days: second
// 86399 is day 0 and second 86400 is day 1.
int32_t dayOf(int64_t seconds) {
    return static_cast<int32_t>(seconds / 86400);
}

// Gives a failed result for any value type; the value stays default-constructed and means nothing
// while error is set.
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
    // These names are not plain file paths to SQLite, so creating a file of that name would be
    // wrong.
    if (path.empty() || path == ":memory:" || path.rfind("file:", 0) == 0) return;
    // O_EXCL makes this fail on an existing file, which keeps its contents and mode. The result is
    // not reported, because a real problem with the path shows up when the connection is opened
    // next. SQLite accepts the empty file as a new database.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
}

// write() may take fewer bytes than asked, so the loop continues from where it stopped: if 5 of 13
// bytes are written, the next call asks for the other 8. A signal before any byte was written is
// retried; any other error, or no progress, ends in false with part of the text possibly written.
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

// MAX over an empty table yields one NULL row, which COALESCE turns into 0. That value is harmless
// to callers, who take the maximum of it and other candidates.
int64_t nextIdFloor(sqlite::Db& db) {
    sqlite::Stmt f(db, "SELECT COALESCE(MAX(next_id), 0) FROM id_floor");
    int64_t v = f.step() ? f.int64(0) : 0;
    f.reset();
    return v;
}

} // namespace

// For a database at pb.db this is pb.db-ids, in the same directory.
std::string SqliteStorage::highWaterPath() const {
    return options_.path + "-ids";
}

// Returns 0 when the file is missing, cannot be parsed or holds a number below 1. Callers feed the
// result into std::max, so a 0 leaves the decision to the ids found in the database.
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
    // The text goes to a temporary file that is synced and then renamed over the real one, so a
    // crash leaves either the old number or the new one and no half-written file. Syncing before
    // the rename matters: otherwise the new name could survive a power loss without its contents.
    const std::string path = highWaterPath();
    const std::string tmp = path + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool ok =
        fd >= 0 && writeWhole(fd, "next-id " + std::to_string(next) + "\n") && ::fsync(fd) == 0;
    // close() stands first in the expression so that the descriptor is released even when an
    // earlier step failed.
    if (fd >= 0) ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(tmp.c_str(), path.c_str()) == 0;
    if (ok) {
        std::string dir = std::filesystem::path(path).parent_path().string();
        // The rename is an entry in the directory, so the directory is synced as well. This is
        // best effort: a failure here does not count as a failed write.
        int d = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (d >= 0) {
            ::fsync(d);
            ::close(d);
        }
    }
    if (!ok)
        throw sqlite::Error(SQLITE_IOERR, "cannot write " + path + ": " + std::strerror(errno));
    // Raised only after the file is in place. When the write fails, the exception leaves the old
    // limit, so no id beyond it can be given out.
    reservedIds_ = next;
}

// Player changes made inside the batch being written, applied to the index after COMMIT.
struct SqliteStorage::Pending {
    // Holds the latest state per id, so several changes to one player within a batch end as one
    // index update. On a rollback the whole map is simply discarded.
    std::unordered_map<int64_t, RankIndex::PlayerState> players;
};

// The order matters: the file is created privately before SQLite could create it with wider
// permissions, then come tables, added columns and the index that needs them. The ranking is
// loaded while no other thread exists, which is why loadIndex() takes no lock. Without the serving
// option there is no writer, and queued operations are refused.
SqliteStorage::SqliteStorage(SqliteOptions options) : options_(std::move(options)) {
    try {
        createPrivately(options_.path);
        adminDb_ = openConnection();
        adminDb_->exec(kSchema);
        for (const auto& [column, add] : kPlayerColumns) {
            // ALTER TABLE ADD COLUMN has no IF NOT EXISTS form, so the table is asked first.
            sqlite::Stmt q(*adminDb_, "SELECT 1 FROM pragma_table_info('players') WHERE name = ?1");
            q.bind(1, std::string_view(column));
            bool have = q.step();
            // Ends the read before the schema is changed on the same connection.
            q.reset();
            if (!have) {
                // Adding the column and filling it must succeed together. If a crash came between
                // them, the next start would find the column present and skip the fill for good.
                adminDb_->exec("BEGIN IMMEDIATE");
                adminDb_->exec(add);
                adminDb_->exec("COMMIT");
            }
        }
        adminDb_->exec(kPlayerIndexes);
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
    // Started last, when nothing after it can throw: the destructor does not run for a constructor
    // that throws, and destroying a joinable std::thread terminates the process.
    if (options_.serving) writer_ = std::thread([this] { writerLoop(); });
}

SqliteStorage::~SqliteStorage() {
    // close() returns at once if it has already been called, so an explicit close before
    // destruction is fine.
    close();
}

// Used for the admin and writer connections. The write-ahead log lets readers go on while a batch
// is being written. With fullSync each commit waits for the disk; without it a power loss may undo
// the latest commits, though the database stays consistent.
std::unique_ptr<sqlite::Db> SqliteStorage::openConnection() {
    auto db = std::make_unique<sqlite::Db>(options_.path, true);
    db->exec("PRAGMA journal_mode=WAL");
    db->exec(options_.fullSync ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
    return db;
}

// Fills the index and the three counters from the players table. It touches index_ without
// indexMutex_ and must therefore run before the writer thread and any reader exist.
void SqliteStorage::loadIndex() {
    sqlite::Stmt q(*adminDb_, "SELECT id, best, best_seq, last_seen, removed_at IS NOT NULL "
                              "FROM players ORDER BY id");
    int64_t maxSeq = 0;
    int64_t maxId = 0;
    while (q.step()) {
        RankIndex::PlayerState s;
        s.exists = true;
        s.scored = !q.isNull(1);
        s.best = s.scored ? q.int64(1) : 0;
        s.reachedSeq = q.isNull(2) ? 0 : q.int64(2);
        s.seenDay = static_cast<int32_t>(q.int64(3));
        int64_t id = q.int64(0);
        if (id <= 0) continue; // never handed out by us; keep them out of the dense table
        // Both maxima are taken before removed players are skipped. With ids 1, 2 and a removed 7,
        // the next id must be at least 8, although 7 never enters the index.
        maxSeq = std::max(maxSeq, s.reachedSeq);
        maxId = std::max(maxId, id);
        if (q.int64(4) != 0) continue; // removed: the id stays taken, unranked
        index_.put(id, s);
    }
    q.reset();
    const int64_t floor = nextIdFloor(*adminDb_);
    nextSeq_ = maxSeq + 1;
    // The highest of three sources wins: with a maximum id of 7, a floor of 0 and a file that says
    // 4097, numbering goes on at 4097. The unused rest of the last block is skipped, since after a
    // restore the rows alone cannot tell which ids were given out.
    nextId_ = std::max({maxId + 1, floor, readHighWater()});
    reservedIds_ = nextId_; // the first new player reserves a block
}

// Hands out an idle connection or opens a new one, so the pool grows to the highest number of
// reads that ran at the same time. The caller owns the connection until giveReader(). If a read
// throws, it is not given back and is closed instead of being reused.
std::unique_ptr<sqlite::Db> SqliteStorage::takeReader() {
    {
        std::lock_guard lock(readersMutex_);
        if (!readers_.empty()) {
            auto db = std::move(readers_.back());
            readers_.pop_back();
            return db;
        }
    }
    // Opened after the lock is released, so a slow open does not hold up other readers. query_only
    // makes SQLite refuse writes on this connection.
    auto db = std::make_unique<sqlite::Db>(options_.path, false);
    db->exec("PRAGMA query_only=ON");
    return db;
}

void SqliteStorage::giveReader(std::unique_ptr<sqlite::Db> db) {
    std::lock_guard lock(readersMutex_);
    readers_.push_back(std::move(db));
}

// An unknown e-mail is not an error: the result has StoreError::None and an empty optional. A
// member without a linked player gets player id 0, which the LEFT JOIN and COALESCE supply.
StoreResult<std::optional<MemberRecord>> SqliteStorage::findMember(const std::string& email) {
    try {
        auto db = takeReader();
        std::optional<MemberRecord> found;
        {
            // The inner scope finalizes the statement before the connection returns to the pool.
            // Otherwise another thread could already be using the connection while this one still
            // works on it.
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

// Accepts an operation only while the writer runs and is not closing, with both checked under the
// lock that close() uses to set closing_. An accepted operation is thus seen by the writer before
// it exits. A refused one fails at once on the calling thread, after the lock is released, so its
// callback may use the queue itself.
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

// Reports failure through whichever callback the operation carries. A TouchOp has none, so nothing
// is reported for it.
void SqliteStorage::fail(Op& op) {
    if (auto* a = std::get_if<AddPointOp>(&op)) a->done(unavailable<int64_t>());
    if (auto* s = std::get_if<ScoreOp>(&op)) s->done(unavailable<ScoreResult>());
    if (auto* c = std::get_if<CreateOp>(&op)) c->done(unavailable<int64_t>());
    if (auto* y = std::get_if<SyncOp>(&op)) y->done(false);
}

// Returns at once. The callback normally runs on the writer thread after the commit, with the new
// total, or with NotFound for an unknown e-mail; if the queue is refusing work it runs on the
// calling thread before this returns.
void SqliteStorage::addMemberPoint(std::string email,
                                   std::function<void(StoreResult<int64_t>)> done) {
    enqueue(AddPointOp{std::move(email), std::move(done)});
}

// The address is written to the history only if the score becomes a new best; for a kept or
// unknown result it is dropped.
void SqliteStorage::submitScore(int64_t id, int64_t score, std::string address,
                                std::function<void(StoreResult<ScoreResult>)> done) {
    enqueue(ScoreOp{id, score, std::move(address), std::move(done)});
}

// The id is chosen by the writer and reaches the caller through the callback, after the player and
// its first key are committed together.
void SqliteStorage::createPlayer(std::string keyDigest,
                                 std::function<void(StoreResult<int64_t>)> done) {
    enqueue(CreateOp{std::move(keyDigest), std::move(done)});
}

// Newest key first, with rowid deciding between keys added in the same second. An unknown player
// gives an empty list rather than NotFound.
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

// Adds a key and trims the player's list to the newest kMaxKeysPerPlayer in one transaction, so
// the limit holds whenever the change is visible. A removed player still counts as known here,
// because the lookup does not test removed_at.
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
            // A digest the player already has is ignored and keeps its first created_at, so adding
            // it again does not protect it from being trimmed.
            sqlite::Stmt add(*adminDb_, "INSERT OR IGNORE INTO player_keys (player_id, "
                                        "key_digest, created_at) VALUES (?1, ?2, ?3)");
            add.bind(1, id).bind(2, keyDigest).bind(3, nowSeconds());
            add.run();
            // The subquery names the rows to keep and the DELETE takes the rest. With a limit of 3
            // and keys from times 10, 20 and 30, adding one at 40 deletes the one from 10.
            sqlite::Stmt trim(*adminDb_,
                              "DELETE FROM player_keys WHERE player_id = ?1 AND rowid NOT IN "
                              "(SELECT rowid FROM player_keys WHERE player_id = ?1 ORDER BY "
                              "created_at DESC, rowid DESC LIMIT ?2)");
            trim.bind(1, id).bind(2, int64_t{kMaxKeysPerPlayer});
            trim.run();
            adminDb_->exec("COMMIT");
        } catch (...) {
            // The connection is shared by later admin calls, so it must not be left inside an open
            // transaction.
            adminDb_->exec("ROLLBACK");
            throw;
        }
        return StoreError::None;
    } catch (const sqlite::Error& e) {
        std::fprintf(stderr, "storage: %s\n", e.what());
        return StoreError::Unavailable;
    }
}

// The first link wins. The call returns the player the member is linked to afterwards, which may
// differ from the id passed in: a member linked to 7 who asks for 9 gets 7 back, so callers have
// to compare.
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

// Prepared once and reused for each batch, on the writer thread alone. These refer to the write
// connection and must be destroyed before it, which close() ensures by joining the thread first.
struct SqliteStorage::Statements {
    explicit Statements(sqlite::Db& db)
        : addPoint(db, "UPDATE members SET points = points + 1 WHERE email = ?1 RETURNING points"),
          setBest(db, "UPDATE players SET best = ?2, best_seq = ?3 WHERE id = ?1"),
          remember(db, "INSERT INTO best_history (player_id, best, best_seq, at, address) "
                       "VALUES (?1, ?2, ?3, ?4, ?5)"),
          create(db, "INSERT INTO players (id, best, best_seq, created_at, last_seen) VALUES "
                     "(?1, NULL, NULL, ?2, ?3)"),
          touch(db, "UPDATE players SET last_seen = ?2 WHERE id = ?1 AND last_seen < ?2"),
          changes(db, "SELECT n, player_id FROM rank_changes ORDER BY n LIMIT 10000"),
          changed(db, "SELECT best, best_seq, last_seen FROM players WHERE id = ?1 AND "
                      "removed_at IS NULL"),
          forget(db, "DELETE FROM rank_changes WHERE n <= ?1"),
          anyChange(db, "SELECT 1 FROM rank_changes LIMIT 1"),
          createKey(db, "INSERT INTO player_keys (player_id, key_digest, created_at) VALUES "
                        "(?1, ?2, ?3)") {}
    sqlite::Stmt addPoint;
    sqlite::Stmt setBest;
    sqlite::Stmt remember;
    sqlite::Stmt create;
    sqlite::Stmt touch;
    sqlite::Stmt changes;
    sqlite::Stmt changed;
    sqlite::Stmt forget;
    sqlite::Stmt anyChange;
    sqlite::Stmt createKey;
};

// Runs until closing_ is set and the queue is empty, so operations accepted before the close are
// still handled. If the statements cannot be prepared, the thread stays alive and fails what it
// takes from the queue, so that callers get an answer.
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
            // wait_for returns the value of the condition: false means a second passed with
            // nothing queued and no close requested. True with an empty queue can then only mean
            // closing.
            std::unique_lock lock(queueMutex_);
            // Idle, it still looks for changes made by `ranks` commands once a second.
            bool woken = queueWake_.wait_for(lock, std::chrono::seconds(1),
                                             [this] { return closing_ || !queue_.empty(); });
            if (woken && queue_.empty()) return; // closing and drained
            if (!woken) {
                // The queue is unlocked during the database read so that callers are not held up
                // by it.
                lock.unlock();
                // A read outside any transaction: an idle server takes the write lock only
                // when a command has left it something.
                bool pending = false;
                if (st) {
                    try {
                        pending = st->anyChange.step();
                        // Reset on success and on failure alike, since a statement left in
                        // mid-read would keep its read transaction open.
                        st->anyChange.reset();
                    } catch (const sqlite::Error&) {
                        st->anyChange.reset();
                    }
                }
                if (!pending) continue;
                // An operation with an empty callback gives runBatch() a batch to open; the
                // changes themselves are picked up at its start.
                batch.push_back(SyncOp{[](bool) {}});
                // The loop below reads queue_, so the lock is needed again; operations that came
                // in meanwhile join this batch.
                lock.lock();
            }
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

// Copies the current state of the players named in rank_changes into the pending map and deletes
// the rows it read, inside the batch's transaction. If the batch rolls back, the rows are still
// there for the next attempt. One call reads at most 10000 rows; the rest wait for later batches,
// which the idle check starts if nothing else does.
void SqliteStorage::takeChanges(Pending& pending, Statements& st) {
    int64_t last = 0;
    while (st.changes.step()) {
        // Noted before an unusable id is skipped, so that such a row is deleted too and does not
        // come back in each batch.
        last = st.changes.int64(0);
        const int64_t id = st.changes.int64(1);
        if (id <= 0) continue;
        RankIndex::PlayerState s; // not exists: removed or dropped
        // Reads the player as it is now and not as it was when the change was recorded, so an id
        // listed twice gives the same state twice.
        st.changed.bind(1, id);
        if (st.changed.step()) {
            s.exists = true;
            s.scored = !st.changed.isNull(0);
            s.best = s.scored ? st.changed.int64(0) : 0;
            s.reachedSeq = st.changed.isNull(1) ? 0 : st.changed.int64(1);
            s.seenDay = static_cast<int32_t>(st.changed.int64(2));
        }
        st.changed.reset();
        pending.players[id] = s;
    }
    st.changes.reset();
    // rank_changes.n counts up from 1, so 0 means no row was read.
    if (last > 0) {
        st.forget.bind(1, last);
        if (st.forget.run() != SQLITE_DONE) writeDb_->fail(SQLITE_ERROR, "changes");
    }
}

// Applies the batch in one transaction with all or nothing: one database error fails each
// operation in it, including those already carried out. Index changes and success callbacks wait
// until the commit has succeeded. An unknown e-mail or player is an ordinary result and does not
// disturb the others.
void SqliteStorage::runBatch(std::deque<Op>& batch, Statements& st) {
    using Result = std::variant<std::monostate, StoreResult<int64_t>, StoreResult<ScoreResult>>;
    // Holds one entry per operation at the same position, so each branch below must append exactly
    // one, an empty one where there is nothing to return. A missing entry would hand later callers
    // the wrong result.
    std::vector<Result> results;
    results.reserve(batch.size());
    Pending pending;
    const int64_t idBefore = nextId_;
    const int64_t seqBefore = nextSeq_;
    bool committed = false;
    // Looks at this batch's own changes first, then at the index. If one batch carries 600 and
    // then 550 for a player whose best was 500, the second is compared with 600 and kept out. A
    // player removed by a command is reported as absent.
    auto stateOf = [&](int64_t id) -> std::optional<RankIndex::PlayerState> {
        std::optional<RankIndex::PlayerState> state;
        if (auto it = pending.players.find(id); it != pending.players.end())
            state = it->second;
        else
            state = index_.find(id); // only this thread changes the index
        if (state && !state->exists) state.reset();
        return state;
    };
    try {
        writeDb_->exec("BEGIN IMMEDIATE");
        // Under the write lock: what `ranks` commands changed is in before this batch's writes.
        takeChanges(pending, st);
        for (auto& op : batch) {
            if (auto* a = std::get_if<AddPointOp>(&op)) {
                StoreResult<int64_t> r;
                st.addPoint.bind(1, a->email);
                // RETURNING yields a row only if the e-mail matched, so the absence of a row means
                // there is no such member.
                if (st.addPoint.step())
                    r.value = st.addPoint.int64(0);
                else
                    r.error = StoreError::NotFound;
                st.addPoint.reset();
                results.emplace_back(r);
            } else if (auto* s = std::get_if<ScoreOp>(&op)) {
                StoreResult<ScoreResult> r;
                std::optional<RankIndex::PlayerState> state = stateOf(s->id);
                if (!state) {
                    r.value = {ScoreOutcome::UnknownPlayer, 0};
                } else if (!state->scored || s->score > state->best) {
                    // Reached for a first score or a strictly higher one. An equal score keeps the
                    // old best and its sequence number, so repeating 500 does not change when 500
                    // was reached. Each new best takes the next number.
                    RankIndex::PlayerState next{true, true, s->score, nextSeq_++};
                    st.setBest.bind(1, s->id).bind(2, s->score).bind(3, next.reachedSeq);
                    if (st.setBest.run() != SQLITE_DONE) writeDb_->fail(SQLITE_ERROR, "best");
                    st.remember.bind(1, s->id)
                        .bind(2, s->score)
                        .bind(3, next.reachedSeq)
                        .bind(4, nowSeconds())
                        .bind(5, s->address);
                    if (st.remember.run() != SQLITE_DONE) writeDb_->fail(SQLITE_ERROR, "history");
                    pending.players[s->id] = next;
                    r.value = {ScoreOutcome::NewBest, s->score};
                } else {
                    r.value = {ScoreOutcome::Kept, state->best};
                }
                results.emplace_back(r);
            } else if (auto* t = std::get_if<TouchOp>(&op)) {
                // The player may have scored since the touch was queued; then the day no longer
                // matters and nothing is written.
                if (auto state = stateOf(t->id); state && !state->scored) {
                    st.touch.bind(1, t->id).bind(2, t->day);
                    if (st.touch.run() != SQLITE_DONE) writeDb_->fail(SQLITE_ERROR, "seen");
                    state->seenDay = std::max(state->seenDay, t->day);
                    pending.players[t->id] = *state;
                }
                results.emplace_back();
            } else if (std::holds_alternative<SyncOp>(op)) {
                results.emplace_back();
            } else {
                // Must come before the id is used. With nextId_ and reservedIds_ both 1, the file
                // is set to 4097 and ids 1 to 4096 need no further file write; at 4097 it moves to
                // 8193. If the batch later fails, the file merely stays ahead.
                if (nextId_ >= reservedIds_) writeHighWater(nextId_ + kIdBlock);
                auto& c = std::get<CreateOp>(op);
                int64_t id = nextId_++;
                const int64_t now = nowSeconds();
                st.create.bind(1, id).bind(2, now).bind(3, dayOf(now));
                if (st.create.run() != SQLITE_DONE) writeDb_->fail(SQLITE_ERROR, "create");
                st.createKey.bind(1, id).bind(2, c.keyDigest).bind(3, now);
                if (st.createKey.run() != SQLITE_DONE) writeDb_->fail(SQLITE_ERROR, "key");
                RankIndex::PlayerState fresh{true, false, 0, 0};
                fresh.seenDay = dayOf(now);
                pending.players[id] = fresh;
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
        // Nothing from this batch was acknowledged, so its ids and sequence numbers may be used
        // again. reservedIds_ is not put back, because the file already covers the higher limit.
        nextId_ = idBefore;
        nextSeq_ = seqBefore;
    }
    if (!committed) {
        for (auto& op : batch) {
            if (auto* t = std::get_if<TouchOp>(&op)) {
                std::lock_guard lock(touchMutex_);
                // Without this the id would count as still queued, and later views could not
                // record its day.
                touchQueued_.erase(t->id);
            }
            fail(op);
        }
        return;
    }
    if (failedBatches_ > 0) {
        std::fprintf(stderr, "storage: writes succeed again after %zu failed batches\n",
                     failedBatches_);
        failedBatches_ = 0;
    }
    {
        // The exclusive lock covers only the copying into memory, not the disk work, so rank reads
        // wait briefly. They see either none or all of the batch.
        std::unique_lock lock(indexMutex_);
        for (auto& [id, state] : pending.players)
            index_.put(id, state);
    }
    // Acknowledge only now: the data is committed and visible to rank reads.
    for (size_t i = 0; i < batch.size(); ++i) {
        // The callbacks run here on the writer thread, so a slow one delays the following batches,
        // and one that called syncChanges() would wait for itself forever.
        Op& op = batch[i];
        if (auto* a = std::get_if<AddPointOp>(&op)) {
            a->done(std::get<StoreResult<int64_t>>(results[i]));
        } else if (auto* s = std::get_if<ScoreOp>(&op)) {
            s->done(std::get<StoreResult<ScoreResult>>(results[i]));
        } else if (auto* t = std::get_if<TouchOp>(&op)) {
            std::lock_guard lock(touchMutex_);
            // Done after the index holds the new day. In the other order a view in between would
            // still see the old day and queue a second touch.
            touchQueued_.erase(t->id);
        } else if (auto* y = std::get_if<SyncOp>(&op)) {
            y->done(true);
        } else {
            std::get<CreateOp>(op).done(std::get<StoreResult<int64_t>>(results[i]));
        }
    }
}

std::optional<RankIndex::PlayerState> SqliteStorage::player(int64_t id) {
    std::shared_lock lock(indexMutex_);
    return index_.find(id);
}

// The player, the entry and the rows are read under one shared lock, so they belong to the same
// state of the ranking. An unknown id gives nullopt.
std::optional<RankingView> SqliteStorage::ranking(int64_t id, size_t top, size_t around) {
    RankingView view;
    RankIndex::PlayerState state;
    {
        std::shared_lock lock(indexMutex_);
        auto found = index_.find(id);
        if (!found) return std::nullopt;
        state = *found;
        view.self = *index_.entryOf(id);
        view.rows = index_.slice(0, top);
        auto tail = index_.rowsAround(id, top, around);
        view.rows.insert(view.rows.end(), tail.begin(), tail.end());
    }
    // Works on the copied state after the index lock is released, so index access is not held up
    // by the touch and queue locks.
    noteSeen(id, state);
    return view;
}

// Queues at most one touch per id at a time: insert() reports false when the id is already
// waiting. If an id was last seen on day 19999 and is viewed ten times on day 20000, the first
// view queues the write and the others return early.
void SqliteStorage::noteSeen(int64_t id, const RankIndex::PlayerState& state) {
    // Only ids without a best can be dropped, so only theirs are recorded: at most one write
    // a day per id, and none for a scored player.
    if (state.scored) return;
    const int32_t today = dayOf(nowSeconds());
    if (state.seenDay >= today) return;
    {
        std::lock_guard lock(touchMutex_);
        if (!touchQueued_.insert(id).second) return;
    }
    enqueue(TouchOp{id, today});
}

// Waits until the writer has finished a batch that began after this call, and with it read the
// changes committed before. Call it without an open admin transaction: the writer needs the
// database's write lock and could not proceed. The outcome is ignored, since changes that were not
// applied stay in rank_changes. Outside the serving process nothing is waited for.
void SqliteStorage::syncChanges() {
    if (!options_.serving) return;
    std::promise<bool> applied;
    enqueue(SyncOp{[&applied](bool ok) { applied.set_value(ok); }});
    applied.get_future().wait();
}

size_t SqliteStorage::playerCount() {
    std::shared_lock lock(indexMutex_);
    return index_.playerCount();
}

// The primary key on email detects the duplicate: the insert then ends with a constraint code
// instead of SQLITE_DONE, so no separate lookup is needed.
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
        // SQLite counts rows matched by an UPDATE even if the value is the same, so storing an
        // identical hash again still reports success.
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
        // Read before the next DELETE runs, because sqlite3_changes() describes the most recent
        // statement. The result depends on the member row alone, whether or not a link existed.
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
        // The password hash is left empty in these records; only the e-mail and the points are
        // filled in.
        while (q.step())
            r.value.push_back(MemberRecord{q.text(0), {}, q.int64(1)});
        q.reset();
        return r;
    } catch (const sqlite::Error& e) {
        std::fprintf(stderr, "storage: %s\n", e.what());
        return unavailable<std::vector<MemberRecord>>();
    }
}

// Replaces the hash only if it is still the one the caller read. If the password was changed in
// the meantime, the newer hash stays and NotFound is returned, the same answer as for a missing
// member.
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
        // The 67 characters cut off are 1 + 22 + 1 + 43, so a stored hash of 97 characters leaves
        // its first 30 as the cost. The most frequent prefix wins, and on a tie the one that sorts
        // first. With no members the value stays empty and there is no error.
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

// The `ranks` remedies run on the admin connection, in one transaction each, and name every
// player they change in rank_changes; the serving process applies those at its next batch
// (at once when it made the change itself, within a second when a command did).
namespace {

// Rolls back unless committed (every early return and exception of a remedy).
class Transaction {
  public:
    // IMMEDIATE takes the write lock at the start, so what a remedy reads cannot be changed by
    // another connection before it writes. If this throws, no object exists and nothing is rolled
    // back.
    explicit Transaction(sqlite::Db& db) : db_(db) { db_.exec("BEGIN IMMEDIATE"); }
    ~Transaction() {
        if (!open_) return;
        try {
            db_.exec("ROLLBACK");
        } catch (const sqlite::Error&) {
            // Already rolled back by SQLite itself (e.g. after an I/O error).
        }
    }
    void commit() {
        db_.exec("COMMIT");
        // Cleared only after COMMIT succeeded; if it throws, the destructor still rolls back.
        open_ = false;
    }

  private:
    sqlite::Db& db_;
    bool open_ = true;
};

// Must be called in the same transaction as the change it announces, so that the serving process
// sees both or neither.
void noteChange(sqlite::Db& db, int64_t id) {
    sqlite::Stmt q(db, "INSERT INTO rank_changes (player_id) VALUES (?1)");
    q.bind(1, id);
    if (q.run() != SQLITE_DONE) db.fail(SQLITE_ERROR, "rank change");
}

} // namespace

// Also answers for removed players, with the flag set. The entries come oldest first and include
// the undone ones; an entry whose address was erased gives an empty string.
StoreResult<PlayerHistory> SqliteStorage::bestHistory(int64_t id) {
    std::lock_guard lock(adminMutex_);
    try {
        StoreResult<PlayerHistory> r;
        sqlite::Stmt p(*adminDb_, "SELECT best, removed_at IS NOT NULL FROM players WHERE id = ?1");
        p.bind(1, id);
        if (!p.step()) {
            r.error = StoreError::NotFound;
            return r;
        }
        r.value.scored = !p.isNull(0);
        r.value.best = r.value.scored ? p.int64(0) : 0;
        r.value.removed = p.int64(1) != 0;
        p.reset();
        sqlite::Stmt q(*adminDb_, "SELECT best, best_seq, at, address, undone_at IS NOT NULL "
                                  "FROM best_history WHERE player_id = ?1 ORDER BY best_seq");
        q.bind(1, id);
        while (q.step())
            r.value.bests.push_back(BestRecord{q.int64(0), q.int64(1), q.int64(2),
                                               q.isNull(3) ? std::string() : q.text(3),
                                               q.int64(4) != 0});
        q.reset();
        return r;
    } catch (const sqlite::Error& e) {
        std::fprintf(stderr, "storage: %s\n", e.what());
        return unavailable<PlayerHistory>();
    }
}

StoreResult<std::vector<std::pair<int64_t, BestRecord>>>
SqliteStorage::bestsFrom(const std::string& address) {
    std::lock_guard lock(adminMutex_);
    try {
        StoreResult<std::vector<std::pair<int64_t, BestRecord>>> r;
        // Undone entries are left out. An erased address is NULL, which equals nothing in SQL, so
        // entries past the retention are no longer found.
        sqlite::Stmt q(*adminDb_, "SELECT player_id, best, best_seq, at FROM best_history WHERE "
                                  "address = ?1 AND undone_at IS NULL ORDER BY at, best_seq");
        q.bind(1, address);
        while (q.step())
            r.value.emplace_back(q.int64(0),
                                 BestRecord{q.int64(1), q.int64(2), q.int64(3), address, false});
        q.reset();
        return r;
    } catch (const sqlite::Error& e) {
        std::fprintf(stderr, "storage: %s\n", e.what());
        return unavailable<std::vector<std::pair<int64_t, BestRecord>>>();
    }
}

// Takes a player back to an earlier best from the history and marks the later entries as undone
// instead of deleting them. Suppose the history is 10, 20 and 30 with sequence numbers 1, 4 and 9:
// Previous goes back to 20 and undoes one entry, and a second Previous goes to 10. With no entry
// left that fits, the player becomes unscored.
StoreResult<ResetOutcome> SqliteStorage::resetBest(int64_t id, ResetTarget target) {
    StoreResult<ResetOutcome> r;
    {
        std::lock_guard lock(adminMutex_);
        try {
            // Declared before the statements so that they are finalized first when an early return
            // rolls the transaction back.
            Transaction tx(*adminDb_);
            sqlite::Stmt p(*adminDb_,
                           "SELECT best FROM players WHERE id = ?1 AND removed_at IS NULL");
            p.bind(1, id);
            if (!p.step()) {
                r.error = StoreError::NotFound;
                return r;
            }
            const std::optional<int64_t> current =
                p.isNull(0) ? std::nullopt : std::optional<int64_t>(p.int64(0));
            p.reset();
            if (!current) return r; // unscored already: nothing to take back
            // The newest standing entry the target allows (bests rise, so newest is highest).
            const char* pick = nullptr;
            int64_t bound = target.value;
            switch (target.kind) {
            case ResetTarget::Kind::Previous:
                pick = "SELECT best, best_seq FROM best_history WHERE player_id = ?1 AND "
                       "undone_at IS NULL AND best < ?2 ORDER BY best_seq DESC LIMIT 1";
                // The search is strictly below the present best. The other two kinds use the value
                // given by the caller, as a score for AtMost and as a time in seconds for Before.
                bound = current.value_or(INT64_MIN);
                break;
            case ResetTarget::Kind::AtMost:
                pick = "SELECT best, best_seq FROM best_history WHERE player_id = ?1 AND "
                       "undone_at IS NULL AND best <= ?2 ORDER BY best_seq DESC LIMIT 1";
                break;
            case ResetTarget::Kind::Before:
                pick = "SELECT best, best_seq FROM best_history WHERE player_id = ?1 AND "
                       "undone_at IS NULL AND at < ?2 ORDER BY best_seq DESC LIMIT 1";
                break;
            }
            sqlite::Stmt q(*adminDb_, pick);
            q.bind(1, id).bind(2, bound);
            std::optional<std::pair<int64_t, int64_t>> to;
            if (q.step()) to = std::make_pair(q.int64(0), q.int64(1));
            q.reset();
            // A target at or above the current best changes nothing.
            if (to && current && to->first >= *current) {
                r.value = {true, *current, 0};
                return r;
            }
            sqlite::Stmt undo(*adminDb_, "UPDATE best_history SET undone_at = ?3 WHERE "
                                         "player_id = ?1 AND undone_at IS NULL AND best_seq > ?2");
            // INT64_MIN stands below each sequence number, so without a target all standing
            // entries are undone.
            undo.bind(1, id).bind(2, to ? to->second : INT64_MIN).bind(3, nowSeconds());
            undo.run();
            r.value.undone = sqlite3_changes(adminDb_->get());
            // The old sequence number is restored with the old best, so the player gets back the
            // moment it was first reached. last_seen is set to today because scored players are
            // not touched on views: a player made unscored here could otherwise look long unseen
            // and be dropped by the next prune.
            sqlite::Stmt set(*adminDb_, "UPDATE players SET best = ?2, best_seq = ?3, "
                                        "last_seen = ?4 WHERE id = ?1");
            set.bind(1, id);
            if (to)
                set.bind(2, to->first).bind(3, to->second);
            else
                set.bindNull(2).bindNull(3);
            set.bind(4, dayOf(nowSeconds()));
            set.run();
            noteChange(*adminDb_, id);
            tx.commit();
            r.value.scored = to.has_value();
            r.value.best = to ? to->first : 0;
        } catch (const sqlite::Error& e) {
            std::fprintf(stderr, "storage: %s\n", e.what());
            return unavailable<ResetOutcome>();
        }
    }
    // Called after the block, when the transaction has ended and adminMutex_ is free; only then
    // can the writer take the write lock and read the change.
    syncChanges();
    return r;
}

// Only marks the player. The row stays, which keeps the id taken, and so do the best and its
// history, which bestHistory() can still show. A second removal finds no matching row and returns
// NotFound.
StoreError SqliteStorage::removePlayer(int64_t id) {
    {
        std::lock_guard lock(adminMutex_);
        try {
            Transaction tx(*adminDb_);
            sqlite::Stmt q(*adminDb_, "UPDATE players SET removed_at = ?2 WHERE id = ?1 AND "
                                      "removed_at IS NULL");
            q.bind(1, id).bind(2, nowSeconds());
            q.run();
            if (sqlite3_changes(adminDb_->get()) == 0) return StoreError::NotFound;
            noteChange(*adminDb_, id);
            tx.commit();
        } catch (const sqlite::Error& e) {
            std::fprintf(stderr, "storage: %s\n", e.what());
            return StoreError::Unavailable;
        }
    }
    syncChanges();
    return StoreError::None;
}

// Does one bounded pass in a single transaction. perPass limits the players dropped and the
// history entries examined separately, each oldest first, so a large backlog is worked off over
// several calls while the write lock is held for a limited time.
StoreResult<PruneReport> SqliteStorage::prune(const Retention& retention) {
    StoreResult<PruneReport> r;
    {
        std::lock_guard lock(adminMutex_);
        try {
            Transaction tx(*adminDb_);
            const int64_t now = nowSeconds();
            const auto limit = static_cast<int64_t>(retention.perPass);
            // A value of 0 or less turns the dropping of players off; the history is still aged
            // below.
            if (retention.unscoredPlayerDays > 0) {
                // Through the partial index: only unscored ids, oldest seen first.
                sqlite::Stmt old(*adminDb_,
                                 "SELECT id FROM players WHERE best IS NULL AND removed_at IS "
                                 "NULL AND last_seen < ?1 ORDER BY last_seen LIMIT ?2");
                // On day 20000 with 30 days allowed, players last seen on day 19969 or earlier
                // qualify and day 19970 does not.
                old.bind(1, dayOf(now) - retention.unscoredPlayerDays).bind(2, limit);
                // The ids are collected first so that rows are not deleted from the table while
                // the query still walks it.
                std::vector<int64_t> ids;
                while (old.step())
                    ids.push_back(old.int64(0));
                old.reset();
                sqlite::Stmt drop(*adminDb_, "DELETE FROM players WHERE id = ?1");
                sqlite::Stmt history(*adminDb_, "DELETE FROM best_history WHERE player_id = ?1");
                // A dropped id's keys and member link go with it.
                sqlite::Stmt keys(*adminDb_, "DELETE FROM player_keys WHERE player_id = ?1");
                sqlite::Stmt link(*adminDb_, "DELETE FROM member_players WHERE player_id = ?1");
                int64_t highest = 0;
                for (int64_t id : ids) {
                    drop.bind(1, id).run();
                    history.bind(1, id).run();
                    keys.bind(1, id).run();
                    link.bind(1, id).run();
                    // Lets the serving process take the dropped id out of its index; it will find
                    // no row for it.
                    noteChange(*adminDb_, id);
                    highest = std::max(highest, id);
                }
                if (highest > 0) {
                    adminDb_->exec("DELETE FROM id_floor");
                    sqlite::Stmt f(*adminDb_, "INSERT INTO id_floor (next_id) VALUES (?1)");
                    f.bind(1, std::max(highest + 1, nextIdFloor(*adminDb_)));
                    f.run();
                }
                r.value.players = static_cast<int64_t>(ids.size());
            }
            // Past the history days an entry loses its address; of a player's entries past it
            // only the newest standing one stays (the best held when the period began).
            sqlite::Stmt aged(*adminDb_, "SELECT rowid, player_id, best_seq, undone_at IS NOT NULL "
                                         "FROM best_history WHERE address IS NOT NULL AND at < ?1 "
                                         "ORDER BY at LIMIT ?2");
            // With 90 days this is 7,776,000 seconds before now. Entries older than that qualify
            // if they still have an address, so ones already handled are not picked again.
            const int64_t cutoff = now - retention.historyDays * 86400;
            aged.bind(1, cutoff).bind(2, limit);
            struct Aged {
                int64_t row, player, seq;
                bool undone;
            };
            std::vector<Aged> rows;
            while (aged.step())
                rows.push_back({aged.int64(0), aged.int64(1), aged.int64(2), aged.int64(3) != 0});
            aged.reset();
            sqlite::Stmt erase(*adminDb_,
                               "UPDATE best_history SET address = NULL WHERE rowid = ?1");
            sqlite::Stmt dropRow(*adminDb_, "DELETE FROM best_history WHERE rowid = ?1");
            sqlite::Stmt older(*adminDb_, "DELETE FROM best_history WHERE player_id = ?1 AND "
                                          "best_seq < ?2 AND at < ?3 AND address IS NULL");
            for (const Aged& a : rows) {
                if (a.undone) {
                    // An undone entry is no fallback for a later reset, so past the period it is
                    // deleted whole instead of just losing its address.
                    dropRow.bind(1, a.row).run();
                    ++r.value.entriesDropped;
                    continue;
                }
                erase.bind(1, a.row).run();
                ++r.value.addressesErased;
                // The rows come in order of time, so each standing entry clears away the ones
                // before it. With aged entries 3 and 5 of one player, 3 loses its address, then 5
                // does, and the delete below 5 takes 3. Entries inside the period are spared by
                // the cutoff.
                older.bind(1, a.player).bind(2, a.seq).bind(3, cutoff).run();
                r.value.entriesDropped += sqlite3_changes(adminDb_->get());
            }
            tx.commit();
        } catch (const sqlite::Error& e) {
            std::fprintf(stderr, "storage: prune failed: %s\n", e.what());
            return unavailable<PruneReport>();
        }
    }
    // Aging the history does not alter a rank, so the writer is only waited for when players were
    // dropped.
    if (r.value.players > 0) syncChanges();
    return r;
}

// Adds count scored players, each with a key, in one transaction. Unlike the other admin calls it
// passes errors on as exceptions after rolling back.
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
                // Starts above the ids in the table, the side file and the floor, so seeded
                // players do not take over an id that was given out before.
                firstId = std::max({q.int64(0) + 1, readHighWater(), nextIdFloor(*adminDb_)});
                seq = q.int64(1) + 1;
            }
            q.reset();
        }
        std::mt19937_64 rng(seed);
        // Both ends are included, so a score of 0 and one of maxScore can occur. The generator
        // depends on the seed alone, which makes a run repeatable.
        std::uniform_int_distribution<int64_t> score(0, maxScore);
        sqlite::Stmt ins(*adminDb_, "INSERT INTO players (id, best, best_seq, created_at) "
                                    "VALUES (?1, ?2, ?3, ?4)");
        sqlite::Stmt key(*adminDb_, "INSERT INTO player_keys (player_id, key_digest, created_at) "
                                    "VALUES (?1, ?2, ?3)");
        int64_t now = nowSeconds();
        for (int64_t i = 0; i < count; ++i) {
            ins.bind(1, firstId + i).bind(2, score(rng)).bind(3, seq + i).bind(4, now);
            if (ins.run() != SQLITE_DONE) adminDb_->fail(SQLITE_ERROR, "seed");
            // The key is derived from the id, and as for other players only its digest is stored.
            key.bind(1, firstId + i).bind(2, sha256Hex(seededPlayerKey(firstId + i))).bind(3, now);
            if (key.run() != SQLITE_DONE) adminDb_->fail(SQLITE_ERROR, "seed key");
        }
        adminDb_->exec("COMMIT");
    } catch (...) {
        adminDb_->exec("ROLLBACK");
        throw;
    }
}

// Stops accepting work, lets the writer finish the queue, then closes the connections. Operations
// sent afterwards fail through their callbacks, but admin calls must not follow, since they use
// adminDb_ without checking it.
void SqliteStorage::close() {
    {
        std::lock_guard lock(queueMutex_);
        if (closed_) return;
        closing_ = true;
        closed_ = true;
    }
    queueWake_.notify_all();
    if (writer_.joinable()) writer_.join();
    // The writer's prepared statements belong to this connection and are gone only once the thread
    // has been joined.
    writeDb_.reset();
    {
        std::lock_guard lock(readersMutex_);
        readers_.clear();
    }
    std::lock_guard lock(adminMutex_);
    adminDb_.reset();
}

} // namespace pbserver
