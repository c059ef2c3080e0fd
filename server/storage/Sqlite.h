#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pbserver::sqlite {

// Thrown for failures of the database itself (open, prepare, I/O); callers turn it into
// StoreError::Unavailable. Expected outcomes (no row, duplicate key) are return values.
struct Error : std::runtime_error {
    int code;
    Error(int c, const std::string& what) : std::runtime_error(what), code(c) {}
};

// One connection; used by one thread at a time.
class Db {
  public:
    Db(const std::string& path, bool create);
    ~Db();
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    void exec(const char* sql);
    sqlite3* get() const { return db_; }
    [[noreturn]] void fail(int rc, const char* what) const;

  private:
    sqlite3* db_ = nullptr;
};

// A prepared statement, reset after each use so it can be run again.
class Stmt {
  public:
    Stmt(Db& db, const char* sql);
    ~Stmt();
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    Stmt& bind(int index, int64_t value);
    Stmt& bind(int index, std::string_view text);
    Stmt& bindNull(int index);

    // Advances one row: true when a row is available, false when done.
    bool step();
    // Runs to completion; returns sqlite's result code (SQLITE_DONE or a constraint error).
    int run();
    void reset();

    int64_t int64(int column) const { return sqlite3_column_int64(stmt_, column); }
    bool isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
    std::string text(int column) const;

  private:
    Db& db_;
    sqlite3_stmt* stmt_ = nullptr;
};

} // namespace pbserver::sqlite
