#pragma once

#include "storage/Storage.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace pbtest {

// The stores the server can run on; "postgres" only when the server was built with it.
std::vector<std::string> backendKinds();

// One store for one test: an SQLite file in `dir`, or a fresh PostgreSQL database with its own
// Redis key prefix on the servers the test run started (scripts/pg-redis). Removed with
// everything in it on destruction.
class TestBackend {
  public:
    TestBackend(std::string kind, std::filesystem::path dir);
    ~TestBackend();
    TestBackend(const TestBackend&) = delete;
    TestBackend& operator=(const TestBackend&) = delete;

    const std::string& kind() const { return kind_; }
    bool isSqlite() const { return kind_ == "sqlite"; }
    // Empty when the store is ready; otherwise why not (PostgreSQL/Redis not running...).
    const std::string& error() const { return error_; }

    // The server's options naming this store: --db ... [--ranks ...].
    std::vector<std::string> args() const;
    // The same store opened in this process.
    std::unique_ptr<pbserver::Storage> open(bool serving = true) const;

    // Runs SQL on the store directly (fault injection); true on success.
    bool sql(const std::string& text) const;
    // Every member row as text (what an attacker who reads the store would see).
    std::string dumpMembers() const;
    // Loses every Redis key of this store, as when Redis is flushed (postgres only).
    void loseRanking() const;

    const std::string& dbUrl() const { return db_; }
    const std::string& ranksUrl() const { return ranks_; }

  private:
    std::string kind_;
    std::filesystem::path dir_;
    std::string error_;
    std::string db_;
    std::string ranks_;
    std::string adminUrl_;
    std::string dbName_;
    std::string redisUrl_;
    std::string prefix_;
};

} // namespace pbtest
