#pragma once

#include <libpq-fe.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace pbserver::pg {

// A failure of the database or the connection; callers turn it into StoreError::Unavailable.
// `sqlState` is the five-character SQLSTATE when the server sent one.
struct Error : std::runtime_error {
    std::string sqlState;
    Error(std::string state, const std::string& what)
        : std::runtime_error(what), sqlState(std::move(state)) {}
};

// The rows of one statement.
class Result {
  public:
    explicit Result(PGresult* r) : r_(r) {}
    Result(Result&& o) noexcept : r_(o.r_) { o.r_ = nullptr; }
    Result& operator=(Result&&) = delete;
    ~Result() {
        if (r_) PQclear(r_);
    }

    int rows() const { return PQntuples(r_); }
    bool isNull(int row, int col) const { return PQgetisnull(r_, row, col) != 0; }
    std::string text(int row, int col) const { return PQgetvalue(r_, row, col); }
    int64_t int64(int row, int col) const;
    // Rows touched by an UPDATE/INSERT/DELETE.
    int64_t affected() const;

  private:
    PGresult* r_;
};

// One connection, used by one thread at a time.
class Conn {
  public:
    // `url` is a libpq connection string or postgres:// URI; it may hold a password, so it is
    // never part of an error message. A connect that takes longer than `connectTimeoutS`
    // seconds fails (a connect_timeout in the URL wins).
    explicit Conn(const std::string& url, int connectTimeoutS = 2);
    ~Conn();
    Conn(const Conn&) = delete;
    Conn& operator=(const Conn&) = delete;

    // Runs one statement with text parameters (bound, never spliced into the SQL).
    Result exec(const std::string& sql, const std::vector<std::optional<std::string>>& params = {});
    // Several statements without parameters (schema, BEGIN/COMMIT).
    void run(const char* sql);

    bool broken() const { return dead_ || PQstatus(c_) != CONNECTION_OK; }
    // Waits at most this long for each reply (0: as long as it takes); past it the connection
    // is given up (a server that stopped answering cannot enforce its own statement_timeout).
    void setReplyTimeout(int ms) { replyTimeoutMs_ = ms; }
    // False when the server has closed this idle connection (restarted, or ended the session):
    // that shows as something to read, the goodbye or the end of the stream. Sends nothing.
    bool stillOpen();

  private:
    // The reply of a statement sent with PQsendQuery*, within the reply timeout.
    PGresult* await();

    PGconn* c_ = nullptr;
    int replyTimeoutMs_ = 0;
    bool dead_ = false;
};

// Connections handed out to whichever thread needs one; broken ones are dropped on return.
class Pool {
  public:
    struct Limits {
        size_t maxConnections = 0;            // open at once (idle or leased); 0: no bound
        std::chrono::milliseconds wait{2000}; // for a free one when all are leased
        int connectTimeoutS = 2;
        int replyTimeoutMs = 0; // see Conn::setReplyTimeout
    };
    // `setup` runs once on every new connection (session settings).
    explicit Pool(std::string url, std::string setup = {})
        : url_(std::move(url)), setup_(std::move(setup)) {}
    Pool(std::string url, std::string setup, Limits limits)
        : url_(std::move(url)), setup_(std::move(setup)), limits_(limits) {}

    class Lease {
      public:
        Lease(Pool& pool, std::unique_ptr<Conn> c) : pool_(&pool), c_(std::move(c)) {}
        Lease(Lease&&) = default;
        ~Lease() {
            if (c_) pool_->giveBack(std::move(c_));
        }
        Conn& operator*() { return *c_; }
        Conn* operator->() { return c_.get(); }

      private:
        Pool* pool_;
        std::unique_ptr<Conn> c_;
    };

    // An idle connection that is still open, or a new one (throws Error when it cannot connect,
    // or when every connection stayed leased for the limit's wait: SQLSTATE 53300).
    Lease take();
    // A new connection, for the retry after a connection failed.
    Lease takeNew();
    void clear();

  private:
    void giveBack(std::unique_ptr<Conn> c);
    // Counts one more open connection, waiting for room under the bound.
    void reserve();
    void release();

    std::string url_;
    std::string setup_;
    Limits limits_;
    std::mutex mutex_;
    std::condition_variable freed_;
    size_t open_ = 0;
    std::vector<std::unique_ptr<Conn>> idle_;
};

// Whether an error means the connection failed (the statement may not have reached the server)
// rather than that the statement was refused.
bool isConnectionFailure(const Error& e);

// The URL with any password replaced, for messages.
std::string redacted(const std::string& url);

} // namespace pbserver::pg
