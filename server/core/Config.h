#pragma once

#include "core/ClientAddress.h"
#include "core/PasswordHasher.h"
#include "core/RateLimits.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pbserver {

struct ServerConfig {
    std::string listenHost = "127.0.0.1";
    uint16_t listenPort = 8080;              // 0 picks a free port (printed at start)
    std::string dbPath = "puzzle-battle.db"; // an SQLite file, or postgres://... (then --ranks)
    std::string ranksUrl;                    // redis://... beside a PostgreSQL --db
    std::string settingsPath;
    unsigned threads = 2;
    unsigned hashThreads = 0; // 0: one per core not taken by the network threads
    size_t hashQueue = 4096;
    std::string deviceId; // secrets: never logged
    std::string appKey;
    int64_t scoreCeiling = 1000000;
    int plausibilityMarginPercent = 25;
    std::optional<std::chrono::milliseconds> minInterval; // unset: derived from the settings
    size_t rankingTop = 50;
    size_t rankingAround = 5;
    Argon2Params argon2;
    RateLimits rateLimits;
    ClientAddressRules clientAddress; // --trusted-proxy, --forwarded-header
    std::chrono::milliseconds readTimeout{10000};
    std::chrono::milliseconds idleTimeout{30000};
    size_t maxConnections = 0; // 0: from RLIMIT_NOFILE (see descriptorBudget)
    // Open connections from one client address (IPv6: one /64) at most.
    size_t maxConnectionsPerAddress = 64;
    size_t maxHeaderBytes = 8192;
    size_t maxUrlBytes = 2048;
    std::string accessLog = "-"; // "-" standard error, "off", or a file to append to
    bool fullSync = true;
    std::string webRoot; // the packed browser build, served under /play/ (empty: not served)
    // A secret: /healthz shows its counters to a request with "Authorization: Bearer TOKEN"
    // (empty: to loopback clients only). Never logged.
    std::string healthzToken;
    int64_t bestHistoryDays = 30;   // address and entries of a player's best history
    int64_t unscoredPlayerDays = 7; // unscored ids unseen this long are dropped (0: never)
};

// The command line after the program name: a command with its operands and the options.
struct CommandLine {
    std::vector<std::string> words; // e.g. {"member", "add", "a@b.c"}; empty means "serve"
    ServerConfig config;
    bool passwordStdin = false;
    bool help = false;
    int64_t seedMaxScore = 100000;
    std::optional<int64_t> resetTo;         // ranks reset --to SCORE
    std::optional<std::string> resetBefore; // ranks reset --before TIME
};

using EnvLookup = std::function<const char*(const char*)>;

// Builds the configuration from, lowest first: built-in defaults, the file named by --config
// (or PB_SERVER_CONFIG), PB_SERVER_* environment variables, then flags. nullopt with `error`
// set for an unknown option or a bad value.
std::optional<CommandLine> parseCommandLine(const std::vector<std::string>& args,
                                            const EnvLookup& env, std::string& error);

// One line per option for --help.
std::string optionsHelp();

} // namespace pbserver
