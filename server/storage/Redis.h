#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

struct redisContext;
struct redisReply;

namespace pbserver::redis {

// A failed command or a lost connection; callers turn it into StoreError::Unavailable.
struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Where the ranking lives: redis://[[user]:password@]host[:port][/db][?prefix=P]. Every key
// the server writes starts with the prefix (default "pb:"), so one Redis can hold several.
struct Address {
    std::string host = "127.0.0.1";
    int port = 6379;
    int db = 0;
    std::string user;
    std::string password;
    std::string prefix = "pb:";
};

// nullopt (with `error`) for anything that is not such a URL.
std::optional<Address> parseUrl(const std::string& url, std::string& error);

// A reply, owned.
class Reply {
  public:
    explicit Reply(redisReply* r) : r_(r) {}
    Reply(Reply&& o) noexcept : r_(o.r_) { o.r_ = nullptr; }
    Reply& operator=(Reply&& o) noexcept {
        std::swap(r_, o.r_);
        return *this;
    }
    ~Reply();
    const redisReply* get() const { return r_; }
    const redisReply* operator->() const { return r_; }

  private:
    redisReply* r_;
};

// One connection, used by one thread at a time.
class Conn {
  public:
    // `timeoutMs` bounds the connect and every reply: a stalled Redis must not hold a thread
    // for long (the request path uses a short one).
    explicit Conn(const Address& address, int timeoutMs = 5000);
    ~Conn();
    Conn(const Conn&) = delete;
    Conn& operator=(const Conn&) = delete;

    // One command, arguments passed as they are (binary-safe, never parsed as a command line).
    // An error reply throws.
    Reply command(const std::vector<std::string>& args);
    // Many commands in one round trip; the replies in order. An error reply throws after all
    // replies are read, so the connection stays usable.
    std::vector<Reply> pipeline(const std::vector<std::vector<std::string>>& commands);
    // Runs a Lua script by its digest, loading it again when Redis has forgotten it.
    Reply script(const std::string& body, const std::vector<std::string>& keys,
                 const std::vector<std::string>& args);

    bool broken() const;
    // False when Redis has closed this idle connection (it restarted): an idle connection
    // has nothing to read otherwise. Sends nothing.
    bool stillOpen() const;

    // The Redis process's run id (INFO server), asked once per connection: it changes whenever
    // Redis restarts, whatever it may have reloaded from disk.
    const std::string& runId();

  private:
    void append(const std::vector<std::string>& args);
    Reply read();

    redisContext* c_ = nullptr;
    std::vector<std::pair<const std::string*, std::string>> loaded_; // body -> digest
    std::string runId_;
};

class Pool {
  public:
    explicit Pool(Address address, int timeoutMs = 5000)
        : address_(std::move(address)), timeoutMs_(timeoutMs) {}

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

    Lease take();
    void clear();
    const Address& address() const { return address_; }

  private:
    void giveBack(std::unique_ptr<Conn> c);

    Address address_;
    int timeoutMs_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Conn>> idle_;
};

// Integer or number-in-a-string reply as int64 (Redis formats sorted-set scores as text).
int64_t asInt64(const redisReply* r);
std::string asString(const redisReply* r);

} // namespace pbserver::redis
