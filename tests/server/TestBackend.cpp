/*
 * Gives each test a private store and takes it away again. For SQLite that is just a file path in
 * the test's folder; for PostgreSQL the constructor finds the shared servers, creates a database
 * with a unique name and derives a Redis key prefix from it. The resulting db_ and ranks_ are then
 * used both for the server's command line and for opening the store in the test process. Setup
 * problems end up in error_, which has to be checked before anything else is used.
 */
#include "TestBackend.h"

#include "storage/SqliteStorage.h"
#ifdef PB_HAVE_PGREDIS
#include "storage/PgRedisStorage.h"
#include "storage/Postgres.h"
#include "storage/Redis.h"

#include <hiredis/hiredis.h>
#endif

#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>

namespace pbtest {
namespace {

// The URLs from the environment, or from the file the test run's start step wrote.
bool serviceUrls(std::string& pg, std::string& redis, std::string& why) {
    const char* p = std::getenv("PB_TEST_POSTGRES_URL");
    const char* r = std::getenv("PB_TEST_REDIS_URL");
    // Both variables must be set and not empty. With only one of them, neither is used and the
    // file decides.
    if (p && r && *p && *r) {
        pg = p;
        redis = r;
        return true;
    }
    // If the file does not exist, getline fails at once, both strings stay empty and the caller
    // gets the reason below.
    std::ifstream in(PB_PG_REDIS_STATE "/env");
    std::string line;
    while (std::getline(in, line)) {
        // 21 and 18 are the lengths of the two prefixes including "=", so changing a name means
        // changing its number.
        if (line.rfind("PB_TEST_POSTGRES_URL=", 0) == 0) pg = line.substr(21);
        if (line.rfind("PB_TEST_REDIS_URL=", 0) == 0) redis = line.substr(18);
    }
    if (!pg.empty() && !redis.empty()) return true;
    why = "PostgreSQL and Redis are not running for this test run: run the tests through ctest "
          "(its server_pg_redis_start step starts them) or under scripts/pg-redis, or set "
          "PB_TEST_POSTGRES_URL and PB_TEST_REDIS_URL";
    return false;
}

// The process id separates test processes, the counter separates stores within one, and the random
// part helps when a process id comes round again. The result has only lower-case letters, digits
// and underscores, so it can go unquoted into CREATE DATABASE, which takes no bound parameters.
std::string uniqueName() {
    static std::atomic<int> counter{0};
    std::random_device rd;
    return "pbt_" + std::to_string(getpid()) + "_" + std::to_string(counter++) + "_" +
           std::to_string(rd() % 100000);
}

// postgres://u@h:p/db -> postgres://u@h:p/other
std::string withDatabase(const std::string& url, const std::string& db) {
    size_t slash = url.find('/', url.find("://") + 3);
    size_t q = url.find('?');
    std::string base = slash == std::string::npos ? url.substr(0, q) : url.substr(0, slash);
    return base + "/" + db + (q == std::string::npos ? "" : url.substr(q));
}

} // namespace

std::vector<std::string> backendKinds() {
#ifdef PB_HAVE_PGREDIS
    return {"sqlite", "postgres"};
#else
    return {"sqlite"};
#endif
}

TestBackend::TestBackend(std::string kind, std::filesystem::path dir)
    : kind_(std::move(kind)), dir_(std::move(dir)) {
    if (isSqlite()) {
        db_ = (dir_ / "server.db").string();
        return;
    }
#ifdef PB_HAVE_PGREDIS
    if (!serviceUrls(adminUrl_, redisUrl_, error_)) return;
    dbName_ = uniqueName();
    prefix_ = dbName_ + ":";
    try {
        pbserver::pg::Conn admin(adminUrl_);
        // Sent over the given URL's own database, since a connection needs an existing one before
        // it can create another.
        admin.run(("CREATE DATABASE " + dbName_).c_str());
    } catch (const std::exception& e) {
        error_ = std::string("cannot create a test database: ") + e.what();
        return;
    }
    db_ = withDatabase(adminUrl_, dbName_);
    // The prefix travels as a query parameter, so it is joined with "&" when the URL already has a
    // query.
    ranks_ =
        redisUrl_ + (redisUrl_.find('?') == std::string::npos ? "?" : "&") + "prefix=" + prefix_;
#else
    error_ = "the server was built without PostgreSQL and Redis";
#endif
}

TestBackend::~TestBackend() {
#ifdef PB_HAVE_PGREDIS
    // An empty name means SQLite, whose file belongs to the folder's owner, or no servers. With an
    // error set, no database was created that needs dropping.
    if (dbName_.empty() || !error_.empty()) return;
    try {
        loseRanking();
        pbserver::pg::Conn admin(adminUrl_);
        // FORCE: a server killed by the test may leave its sessions for a moment.
        admin.run(("DROP DATABASE IF EXISTS " + dbName_ + " WITH (FORCE)").c_str());
    } catch (const std::exception&) {
        // Throwaway servers; the data goes with them at the end of the run.
    }
#endif
}

std::vector<std::string> TestBackend::args() const {
    if (isSqlite()) return {"--db", db_};
    return {"--db", db_, "--ranks", ranks_};
}

// Each call makes a new Storage on the same data, which is how tests reopen a store.
std::unique_ptr<pbserver::Storage> TestBackend::open(bool serving) const {
    if (isSqlite())
        return std::make_unique<pbserver::SqliteStorage>(
            pbserver::SqliteOptions{db_, true, serving});
#ifdef PB_HAVE_PGREDIS
    pbserver::PgRedisOptions o;
    o.pgUrl = db_;
    o.redisUrl = ranks_;
    o.serving = serving;
    return std::make_unique<pbserver::PgRedisStorage>(o);
#else
    return nullptr;
#endif
}

bool TestBackend::sql(const std::string& text) const {
    if (isSqlite()) {
        sqlite3* db = nullptr;
        bool ok = sqlite3_open(db_.c_str(), &db) == SQLITE_OK &&
                  sqlite3_exec(db, text.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
        // SQLite can hand out a handle even when opening fails, so it is closed on both paths;
        // closing a null handle does nothing.
        sqlite3_close(db);
        return ok;
    }
#ifdef PB_HAVE_PGREDIS
    try {
        pbserver::pg::Conn c(db_);
        c.run(text.c_str());
        return true;
    } catch (const std::exception&) {
        return false;
    }
#else
    return false;
#endif
}

std::string TestBackend::dumpMembers() const {
    if (isSqlite()) {
        std::string out;
        // Recent rows may still be only in the write-ahead log, so that is read too. If it does
        // not exist, it adds nothing.
        for (auto suffix : {"", "-wal"}) {
            std::ifstream in(db_ + suffix, std::ios::binary);
            out.append(std::istreambuf_iterator<char>(in), {});
        }
        return out;
    }
#ifdef PB_HAVE_PGREDIS
    pbserver::pg::Conn c(db_);
    auto r = c.exec("SELECT email || ' ' || password_hash || ' ' || points FROM members");
    std::string out;
    for (int i = 0; i < r.rows(); ++i)
        out += r.text(i, 0) + "\n";
    return out;
#else
    return {};
#endif
}

void TestBackend::loseRanking() const {
#ifdef PB_HAVE_PGREDIS
    if (isSqlite()) return;
    std::string why;
    auto address = pbserver::redis::parseUrl(ranks_, why);
    if (!address) return;
    // Every key of this store's prefix, as a FLUSHDB would lose them (the other tests of the
    // run share the Redis and keep theirs).
    pbserver::redis::Conn r(*address);
    std::string cursor = "0";
    // SCAN is finished when the cursor comes back as "0". A page can be empty before that, so the
    // loop tests the cursor and not the number of keys.
    do {
        auto page = r.command({"SCAN", cursor, "MATCH", prefix_ + "*", "COUNT", "1000"});
        cursor = pbserver::redis::asString(page->element[0]);
        const redisReply* keys = page->element[1];
        std::vector<std::string> del = {"DEL"};
        for (size_t i = 0; i < keys->elements; ++i)
            del.push_back(pbserver::redis::asString(keys->element[i]));
        // DEL without a key is an error in Redis, so a page that holds only the command word is
        // skipped.
        if (del.size() > 1) r.command(del);
    } while (cursor != "0");
#endif
}

} // namespace pbtest
