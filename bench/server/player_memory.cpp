// What an unscored player costs the server, for the creation-flood figures of
// docs/reliability.md: creates COUNT unscored players in a store, reports the heap the store
// holds for them and the bytes on disk (SQLite) or in PostgreSQL and Redis, then ages them
// past --unscored-player-days, prunes and reports again. Every id handed out is checked to be
// new, and the prune to have dropped exactly those players, before a figure is printed.
//
//   bench_player_memory sqlite [COUNT]
//   PB_TEST_POSTGRES_URL=... PB_TEST_REDIS_URL=... bench_player_memory postgres [COUNT]
#include "storage/SqliteStorage.h"
#ifdef PB_HAVE_PGREDIS
#include "storage/PgRedisStorage.h"
#include "storage/Postgres.h"
#include "storage/Redis.h"

#include <hiredis/hiredis.h>
#endif

#include <malloc.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <set>
#include <string>

using namespace pbserver;

namespace {

// Adds the bytes in use inside malloc's arenas to the blocks it maps separately, since large
// allocations appear only in the second count. Callers use differences between two readings, never
// one alone.
size_t heapInUse() {
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// Exits with status 1 from any depth. Because it never returns, callers can use a checked value
// straight after the test, and main can end on it.
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "bench_player_memory: %s\n", what);
    std::exit(1);
}

// Issues every create without waiting in between, then blocks until the last callback has run.
// Each callback writes only its own slot of a vector sized in advance, so the slots need no lock.
// The count must be positive: with 0 no callback would ever fulfil the promise.
std::vector<int64_t> createMany(Storage& s, int64_t count) {
    std::vector<int64_t> ids(static_cast<size_t>(count), 0);
    std::atomic<int64_t> left{count};
    std::atomic<bool> bad{false};
    std::promise<void> all;
    for (int64_t i = 0; i < count; ++i)
        s.createPlayer("key-digest", [&, i](StoreResult<int64_t> r) {
            if (!r.ok()) bad = true;
            ids[static_cast<size_t>(i)] = r.value;
            // The decrement comes after the writes to bad and ids, so whoever brings it to zero
            // releases the waiter with every result in place.
            if (--left == 0) all.set_value();
        });
    // The callbacks hold references to these locals, so nothing may be read or returned before
    // this wait ends.
    all.get_future().wait();
    if (bad) fail("a new player was refused");
    std::set<int64_t> distinct(ids.begin(), ids.end());
    // The set is sorted, so checking its smallest element proves that all ids are positive.
    if (distinct.size() != ids.size() || *distinct.begin() <= 0) fail("an id was handed out twice");
    return ids;
}

void report(const char* what, int64_t count, size_t heap, double storeBytes,
            const char* storeName) {
    std::printf("%s: %lld unscored players, heap %.1f MB (%.1f bytes a player), %s %.1f MB "
                "(%.1f bytes a player)\n",
                what, static_cast<long long>(count), heap / 1e6,
                static_cast<double>(heap) / static_cast<double>(count), storeName, storeBytes / 1e6,
                storeBytes / static_cast<double>(count));
}

// Repeats passes until one reports nothing more. The pass that ends the loop adds nothing to the
// total, which callers compare with the number created.
int64_t pruneAll(Storage& s) {
    Retention r;
    r.unscoredPlayerDays = 7;
    int64_t dropped = 0;
    for (;;) {
        auto pass = s.prune(r);
        if (!pass.ok()) fail("a prune pass failed");
        if (!pass.value.more()) return dropped;
        dropped += pass.value.players;
    }
}

void sqliteRun(int64_t count) {
    // mkdtemp replaces the X's in place, so this must be a writable array; it then names the
    // directory to remove at the end.
    char dirTemplate[] = "/tmp/pb-player-memory-XXXXXX";
    if (!mkdtemp(dirTemplate)) fail("no temporary directory");
    const std::string path = std::string(dirTemplate) + "/bench.db";
    // Read before the store opens, so the figure includes the store's own structures as well as
    // its players.
    const size_t before = heapInUse();
    {
        SqliteStorage s(SqliteOptions{path, false, true});
        auto ids = createMany(s, count);
        if (s.playerCount() != static_cast<size_t>(count)) fail("players missing");
        const size_t heap = heapInUse() - before;
        s.close();
        // The heap is read before closing, but the file only after this second open and close:
        // file_size sees bench.db alone and would miss data still held beside it.
        SqliteStorage checkpointed(SqliteOptions{path, false, false});
        checkpointed.close();
        report("sqlite, created", count, heap,
               static_cast<double>(std::filesystem::file_size(path)), "database");
    }
    sqlite3* db = nullptr;
    // Done while no store is open, so the next one loads the aged rows. Going back 8 passes the
    // limit of 7 set in pruneAll.
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK ||
        sqlite3_exec(db, "UPDATE players SET last_seen = last_seen - 8", nullptr, nullptr,
                     nullptr) != SQLITE_OK)
        fail("cannot age the players");
    sqlite3_close(db);
    const size_t start = heapInUse();
    SqliteStorage s(SqliteOptions{path, false, true});
    const size_t loaded = heapInUse() - start;
    const auto began = std::chrono::steady_clock::now();
    const int64_t dropped = pruneAll(s);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    if (dropped != count || s.playerCount() != 0) fail("the prune left players behind");
    const size_t after = heapInUse() - start;
    std::printf("sqlite, after a restart: heap %.1f MB; after pruning all %lld (%.0f a second "
                "in passes of 2000): heap %.1f MB\n",
                loaded / 1e6, static_cast<long long>(dropped), dropped / seconds, after / 1e6);
    s.close();
    std::filesystem::remove_all(dirTemplate);
}

#ifdef PB_HAVE_PGREDIS
// Cuts the number out of the INFO text: in "used_memory:1048576" it starts 12 characters after the
// match, and atoll stops at the line's end. The colon keeps longer names such as used_memory_human
// from matching. The figure covers the whole Redis server, so other clients' activity shows in it.
int64_t redisUsedMemory(redis::Conn& r) {
    auto info = r.command({"INFO", "memory"});
    std::string text(info->str, info->len);
    auto at = text.find("used_memory:");
    if (at == std::string::npos) fail("no used_memory in INFO");
    return std::atoll(text.c_str() + at + 12);
}

void postgresRun(int64_t count) {
    const char* pgUrl = std::getenv("PB_TEST_POSTGRES_URL");
    const char* redisUrl = std::getenv("PB_TEST_REDIS_URL");
    if (!pgUrl || !redisUrl) fail("set PB_TEST_POSTGRES_URL and PB_TEST_REDIS_URL");
    // The process id gives each run its own database and Redis key prefix.
    const std::string name = "pbbench_" + std::to_string(getpid());
    std::string url(pgUrl);
    const size_t slash = url.find('/', url.find("://") + 3);
    const std::string dbUrl = url.substr(0, slash) + "/" + name;
    pg::Conn admin(pgUrl);
    admin.run(("CREATE DATABASE " + name).c_str());
    std::string why;
    auto address = redis::parseUrl(std::string(redisUrl) + "?prefix=" + name + ":", why);
    if (!address) fail("bad Redis URL");
    redis::Conn raw(*address);
    PgRedisOptions o;
    o.pgUrl = dbUrl;
    o.redisUrl = std::string(redisUrl) + "?prefix=" + name + ":";
    o.fullSync = false;
    {
        PgRedisStorage s(o);
        // Both baselines are taken with the store already open, so the differences leave out its
        // fixed cost.
        const int64_t redisBefore = redisUsedMemory(raw);
        const size_t before = heapInUse();
        auto ids = createMany(s, count);
        // Creation is acknowledged separately from the copy catching up, so the heap is read only
        // once the copy holds every player.
        if (!s.waitCaughtUp(std::chrono::seconds(30)) ||
            s.playerCount() != static_cast<size_t>(count))
            fail("players missing");
        const size_t heap = heapInUse() - before;
        const int64_t redisBytes = redisUsedMemory(raw) - redisBefore;
        pg::Conn c(dbUrl);
        c.run("VACUUM ANALYZE players");
        // The total relation size takes in the table's indexes too.
        const int64_t pgBytes = c.exec("SELECT pg_total_relation_size('players')").int64(0, 0);
        report("postgres, created (this instance's copy)", count, heap,
               static_cast<double>(pgBytes), "PostgreSQL players");
        std::printf("postgres, created: Redis %.1f MB (%.1f bytes a player, with the change log)\n",
                    redisBytes / 1e6, static_cast<double>(redisBytes) / static_cast<double>(count));
        c.run("UPDATE players SET last_seen = last_seen - 8");
        const auto began = std::chrono::steady_clock::now();
        const int64_t dropped = pruneAll(s);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        if (dropped != count || s.playerCount() != 0) fail("the prune left players behind");
        if (!s.waitCaughtUp(std::chrono::seconds(30)) || s.player(ids.back()))
            fail("the copy kept a pruned player");
        // The heap may end below its baseline, so both readings become double before subtracting;
        // unsigned subtraction would wrap.
        std::printf("postgres, after pruning all %lld (%.0f a second): Redis %.1f MB above the "
                    "start (the change log), this instance's heap %.1f MB above it\n",
                    static_cast<long long>(dropped), dropped / seconds,
                    (redisUsedMemory(raw) - redisBefore) / 1e6,
                    (static_cast<double>(heapInUse()) - static_cast<double>(before)) / 1e6);
    }
    // Runs from the admin connection, since PostgreSQL refuses to drop the database a session is
    // connected to, and after the block has closed the store.
    admin.run(("DROP DATABASE " + name + " WITH (FORCE)").c_str());
}
#endif

} // namespace

int main(int argc, char** argv) {
    const std::string kind = argc > 1 ? argv[1] : "sqlite";
    // atoll turns text that is not a number into 0, which the next check refuses.
    const int64_t count = argc > 2 ? std::atoll(argv[2]) : 200000;
    if (count <= 0) fail("COUNT must be positive");
    if (kind == "sqlite") {
        sqliteRun(count);
        return 0;
    }
#ifdef PB_HAVE_PGREDIS
    if (kind == "postgres") {
        postgresRun(count);
        return 0;
    }
#endif
    // A build without PB_HAVE_PGREDIS also ends here when asked for postgres.
    fail("unknown store (sqlite or postgres)");
}
