#pragma once

#include "core/Config.h"
#include "storage/Storage.h"

#include <memory>

namespace pbserver {

// True for postgres:// and postgresql:// URLs (libpq's URI forms).
bool isPostgresUrl(const std::string& db);

// The backend named by --db (and --ranks): an SQLite file, or PostgreSQL with Redis ranks.
// `serving` starts the background writers; administration commands pass false. Throws with
// a message fit for the operator (no password in it) when the store cannot be opened.
std::unique_ptr<Storage> openStorage(const ServerConfig& config, bool serving);

// The retention the settings ask for (docs/server.md).
Retention retentionOf(const ServerConfig& config);

// A description of the store for log lines: the file, or host/port of each server.
std::string describeStorage(const ServerConfig& config);

} // namespace pbserver
