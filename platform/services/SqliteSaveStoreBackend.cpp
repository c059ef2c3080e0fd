/*
 * Keeps saved values in one SQLite table and loads them into the caller's map when the store
 * opens. Opening narrows the file's mode, creates the table if needed and reads the rows; a
 * damaged file is moved aside and the open runs once more on a new one. Writing puts just the
 * dirty keys into one transaction, so a flush lands whole or not at all. These steps share one
 * connection handle, which is null while the store is closed.
 */
#include "platform/services/SqliteSaveStoreBackend.h"

#include "platform/services/Log.h"
#include "platform/services/SaveStore.h"

#include <sqlite3.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// lstat() looks at the name itself, so a dangling symlink also counts as taken.
bool fileExists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Just these two codes let openFile() move the file away; a locked one (SQLITE_BUSY) stays where
// it is.
bool isDamaged(int rc) {
    return rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT;
}

struct Statement {
    sqlite3_stmt* stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

std::string boolText(bool b) {
    return b ? "true" : "false";
}

// The store holds the e-mail and the password digest that signs in: only the player may read
// it. SQLite gives its journal the mode of the database file, so the file is made (or narrowed
// to) 0600 before SQLite opens it.
void restrictToOwner(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return; // SQLite's own open reports why
    struct stat st;
    // Drops group and other bits and keeps the owner's: 0644 & 077 is 044, so the mode becomes
    // 0644 & 0700 = 0600.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0 &&
        ::fchmod(fd, st.st_mode & 0700) != 0)
        logWarning("save store: cannot make " + path + " private: " + std::strerror(errno));
    ::close(fd);
}

} // namespace

SqliteSaveStoreBackend::~SqliteSaveStoreBackend() {
    close();
}

bool SqliteSaveStoreBackend::open(const std::string& path, SavedValues& values) {
    close();
    return openFile(path, values, true);
}

bool SqliteSaveStoreBackend::openFile(const std::string& path, SavedValues& values,
                                      bool retryAfterMovingAside) {
    // SQLite's name for a database that lives in memory only: there is no file to make private.
    if (path != SaveStore::kInMemory) restrictToOwner(path);
    int rc =
        sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        logError("save store: cannot open " + path + ": " + sqlite3_errstr(rc));
        // SQLite can hand back a handle even when the open fails, and it still has to be closed.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        return false;
    }
    sqlite3_busy_timeout(m_db, 2000);

    // A rollback journal with full syncs: a committed flush survives power loss, and the
    // store stays one file plus a short-lived journal.
    rc = sqlite3_exec(m_db,
                      "PRAGMA journal_mode=DELETE;"
                      "PRAGMA synchronous=FULL;"
                      "CREATE TABLE IF NOT EXISTS store("
                      "key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL, value)",
                      nullptr, nullptr, nullptr);
    Statement select;
    if (rc == SQLITE_OK)
        rc = sqlite3_prepare_v2(m_db, "SELECT key, kind, value FROM store", -1, &select.stmt,
                                nullptr);
    // A failed exec or prepare skips the loop and reaches the error path below with its own code.
    // SQLite reads the file lazily, so damage often shows here and not at the open.
    while (rc == SQLITE_OK || rc == SQLITE_ROW) {
        rc = sqlite3_step(select.stmt);
        if (rc != SQLITE_ROW) break;
        const auto* k = reinterpret_cast<const char*>(sqlite3_column_text(select.stmt, 0));
        std::string key(k ? k : "", static_cast<size_t>(sqlite3_column_bytes(select.stmt, 0)));
        const int kind = sqlite3_column_int(select.stmt, 1);
        if (kind == 0) {
            const auto* v = reinterpret_cast<const char*>(sqlite3_column_text(select.stmt, 2));
            values[key] = {
                SaveKind::String,
                std::string(v ? v : "", static_cast<size_t>(sqlite3_column_bytes(select.stmt, 2))),
                0};
        } else if (kind == 1 || kind == 2) {
            long long n = sqlite3_column_int64(select.stmt, 2);
            // Clamps instead of letting the cast wrap: 3000000000 loads as 2147483647.
            if (n > INT_MAX || n < INT_MIN) n = n > 0 ? INT_MAX : INT_MIN;
            const int i = static_cast<int>(n);
            if (kind == 1)
                values[key] = {SaveKind::Integer, std::to_string(i), i};
            else
                values[key] = {SaveKind::Bool, boolText(i != 0), i != 0};
        } else {
            logWarning("save store: key " + key + " has an unknown kind, ignored");
        }
    }
    if (rc == SQLITE_DONE) return true;

    const std::string why = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
    // With a live statement, sqlite3_close_v2() would keep the connection and its file open until
    // the statement is finalized. The null then keeps the destructor from finalizing it twice.
    sqlite3_finalize(select.stmt);
    select.stmt = nullptr;
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    // Damage can surface after some rows were read; none of them may leak into the retry or a
    // failed open.
    values.clear();
    if (isDamaged(rc) && retryAfterMovingAside) {
        logWarning("save store: " + path + " is damaged (" + why + "); starting an empty store");
        if (moveAside(path)) return openFile(path, values, false);
    }
    logError("save store: cannot read " + path + ": " + why);
    return false;
}

// Takes the first number whose main and side names are all free: with .corrupt-1 present the file
// becomes .corrupt-2. Returns false when no number up to 9999 works, and openFile() then reports
// the failure.
bool SqliteSaveStoreBackend::moveAside(const std::string& path) {
    for (int n = 1; n < 10000; ++n) {
        const std::string aside = path + ".corrupt-" + std::to_string(n);
        if (fileExists(aside) || fileExists(aside + "-journal") || fileExists(aside + "-wal"))
            continue;
        // link() refuses to replace an existing name, so an earlier copy is never overwritten.
        if (::link(path.c_str(), aside.c_str()) == 0) {
            ::unlink(path.c_str());
        } else if (errno == EEXIST) {
            continue;
        } else if (::rename(path.c_str(), aside.c_str()) != 0) {
            logError("save store: cannot move the damaged file aside");
            return false;
        }
        // The journal has to leave with its database: left behind, SQLite could roll its old pages
        // into the new file of the same name.
        for (const char* side : {"-journal", "-wal"}) {
            if (fileExists(path + side)) ::rename((path + side).c_str(), (aside + side).c_str());
        }
        ::unlink((path + "-shm").c_str());
        logWarning("save store: damaged file kept as " + aside);
        return true;
    }
    return false;
}

// Counts BEGIN, each insert and COMMIT, and fails the n-th once: with n = 3 and two dirty keys,
// the second insert fails. At 0 it is off.
bool SqliteSaveStoreBackend::injectedFailure() {
    return m_failCountdown > 0 && --m_failCountdown == 0;
}

bool SqliteSaveStoreBackend::exec(const char* sql) {
    if (injectedFailure()) return false;
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

void SqliteSaveStoreBackend::close() {
    if (!m_db) return;
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

bool SqliteSaveStoreBackend::write(const SavedValues& values, const std::set<std::string>& dirty) {
    if (!m_db) return false;
    // Takes the write lock up front, so a competing writer is met here and not halfway through the
    // inserts.
    bool ok = exec("BEGIN IMMEDIATE");
    Statement insert;
    if (ok)
        ok =
            sqlite3_prepare_v2(m_db, "INSERT OR REPLACE INTO store(key, kind, value) VALUES(?,?,?)",
                               -1, &insert.stmt, nullptr) == SQLITE_OK;
    for (auto it = dirty.begin(); ok && it != dirty.end(); ++it) {
        // Each dirty key must be present in values, or at() throws.
        const SavedValue& v = values.at(*it);
        // A statement that has been stepped refuses new bindings until it is reset.
        sqlite3_reset(insert.stmt);
        sqlite3_bind_text(insert.stmt, 1, it->data(), static_cast<int>(it->size()),
                          SQLITE_TRANSIENT);
        // The enum's number is part of the file format: openFile() reads 0 as text, 1 as integer
        // and 2 as bool.
        sqlite3_bind_int(insert.stmt, 2, static_cast<int>(v.kind));
        if (v.kind == SaveKind::String)
            sqlite3_bind_text(insert.stmt, 3, v.text.data(), static_cast<int>(v.text.size()),
                              SQLITE_TRANSIENT);
        else
            sqlite3_bind_int(insert.stmt, 3, v.intValue);
        ok = !injectedFailure() && sqlite3_step(insert.stmt) == SQLITE_DONE;
    }
    if (ok) ok = exec("COMMIT");
    if (!ok) {
        // Copied before the rollback, which replaces the connection's message.
        const std::string why = sqlite3_errmsg(m_db);
        // Bypasses exec() so that an injected failure cannot hit the rollback.
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        logError("save store: flush failed (" + why + "); changes kept in memory");
        return false;
    }
    return true;
}

} // namespace platform
