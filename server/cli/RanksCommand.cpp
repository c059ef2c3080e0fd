/*
 * Has the PostgreSQL and Redis storage rebuild its ranking and prints how many players were
 * ranked. The words and both URLs are checked in every build, but without PB_HAVE_PGREDIS the
 * command then ends with an error.
 */
#include "cli/Commands.h"

#include "storage/OpenStorage.h"
#ifdef PB_HAVE_PGREDIS
#include "storage/PgRedisStorage.h"
#endif

#include <cstdio>

namespace pbserver {

int runRanks(const CommandLine& cl) {
    if (cl.words.size() != 2 || cl.words[1] != "rebuild") {
        std::fprintf(stderr, "usage: puzzle-battle-server ranks rebuild --db postgres://... "
                             "--ranks redis://...\n");
        return 2;
    }
    if (!isPostgresUrl(cl.config.dbPath) || cl.config.ranksUrl.empty()) {
        std::fprintf(stderr, "error: ranks rebuild needs a postgres:// --db and --ranks; the "
                             "SQLite backend rebuilds its ranking at every start\n");
        return 2;
    }
#ifdef PB_HAVE_PGREDIS
    try {
        auto store = openStorage(cl.config, false);
        auto& pg = static_cast<PgRedisStorage&>(*store);
        auto report = pg.rebuildRanks();
        std::printf("ranked %lld of %lld players (%lld caught up after the copy)\n",
                    static_cast<long long>(report.scored), static_cast<long long>(report.players),
                    static_cast<long long>(report.caughtUp));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
#else
    std::fprintf(stderr, "error: this server was built without PostgreSQL and Redis support\n");
    return 1;
#endif
}

} // namespace pbserver
