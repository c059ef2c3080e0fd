#pragma once

#include "core/Config.h"

namespace pbserver {

// `serve`: runs until SIGTERM or SIGINT; returns the process exit status.
int runServe(const CommandLine& cl);

// `member add|passwd|remove|list ...`; returns the process exit status.
int runMember(const CommandLine& cl);

// `seed-players COUNT`: bulk-loads scored players for load tests.
int runSeedPlayers(const CommandLine& cl);

// `ranks rebuild` (the Redis ranking from PostgreSQL), `ranks history|reset|remove ID` and
// `ranks prune` (the operator's remedies, docs/server.md).
int runRanks(const CommandLine& cl);

// `hash-cost`: times the configured argon2id cost (for sizing the hashing pool).
int runHashCost(const CommandLine& cl);

} // namespace pbserver
