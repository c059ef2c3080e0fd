#include "storage/OpenStorage.h"

#include "storage/SqliteStorage.h"
#ifdef PB_HAVE_PGREDIS
#include "storage/PgRedisStorage.h"
#include "storage/Postgres.h"
#endif

#include "core/Digest.h"

#include <stdexcept>

namespace pbserver {

bool isPostgresUrl(const std::string& db) {
    return db.rfind("postgres://", 0) == 0 || db.rfind("postgresql://", 0) == 0;
}

std::unique_ptr<Storage> openStorage(const ServerConfig& config, bool serving) {
    if (!isPostgresUrl(config.dbPath)) {
        if (!config.ranksUrl.empty())
            throw std::runtime_error("--ranks needs a postgres:// --db (SQLite ranks itself)");
        return std::make_unique<SqliteStorage>(
            SqliteOptions{config.dbPath, config.fullSync, serving});
    }
#ifdef PB_HAVE_PGREDIS
    if (config.ranksUrl.empty())
        throw std::runtime_error("a postgres:// --db needs --ranks redis://... for the ranking");
    if (serving && config.scoreCeiling > PgRedisStorage::kMaxScore)
        throw std::runtime_error("--score-ceiling above 2^53 cannot be ranked exactly in Redis");
    PgRedisOptions o;
    o.pgUrl = config.dbPath;
    o.redisUrl = config.ranksUrl;
    o.fullSync = config.fullSync;
    o.serving = serving;
    o.rankingTop = config.rankingTop;
    return std::make_unique<PgRedisStorage>(std::move(o));
#else
    throw std::runtime_error("this server was built without PostgreSQL and Redis support "
                             "(install libpq-dev and libhiredis-dev and rebuild)");
#endif
}

Retention retentionOf(const ServerConfig& config) {
    Retention r;
    r.historyDays = config.bestHistoryDays;
    r.unscoredPlayerDays = config.unscoredPlayerDays;
    return r;
}

std::string describeStorage(const ServerConfig& config) {
#ifdef PB_HAVE_PGREDIS
    if (isPostgresUrl(config.dbPath))
        return "PostgreSQL " + pg::redacted(config.dbPath) + ", Redis ranking";
#endif
    return "SQLite " + config.dbPath;
}

} // namespace pbserver

namespace pbserver {

std::string seededPlayerKey(int64_t id) {
    return sha256Hex("seeded player " + std::to_string(id));
}

} // namespace pbserver
