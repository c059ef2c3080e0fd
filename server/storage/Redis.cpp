/*
 * Speaks to Redis through hiredis: turns a URL into an Address, opens and authenticates
 * connections, runs commands, pipelines and scripts, and reports failures as Error. All traffic
 * goes through append(), which queues, and read(), which must be called once for each queued
 * command, since replies come back in queue order. Pool lends connections out through leases and
 * guards its idle list with a mutex; a connection's own state (context, script digests, run id)
 * has no lock and relies on having one holder at a time.
 */
#include "storage/Redis.h"

#include <hiredis/hiredis.h>
#include <poll.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace pbserver::redis {
namespace {

// Only ever sets `ok` to false, so parseUrl() can share one flag across several calls and test it
// once at the end.
std::string percentDecode(const std::string& s, bool& ok) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out.push_back(s[i]);
            continue;
        }
        if (i + 2 >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            ok = false;
            return {};
        }
        out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

// The six-character cap keeps std::stoi within int; `out` is left alone on failure.
bool parseNumber(const std::string& s, int min, int max, int& out) {
    if (s.empty() || s.size() > 6) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    int v = std::stoi(s);
    if (v < min || v > max) return false;
    out = v;
    return true;
}

} // namespace

std::optional<Address> parseUrl(const std::string& url, std::string& error) {
    const std::string scheme = "redis://";
    // Set up front so that every early return carries it; cleared only on success.
    error = "--ranks must be redis://[:password@]host[:port][/db][?prefix=P]";
    if (url.rfind(scheme, 0) != 0) return std::nullopt;
    std::string rest = url.substr(scheme.size());
    Address a;
    bool ok = true;
    // The query is cut off first, so an '@', ':' or '/' in the prefix is not taken for a
    // delimiter. A '?' in a password has to be written %3F.
    if (size_t q = rest.find('?'); q != std::string::npos) {
        std::string query = rest.substr(q + 1);
        rest.resize(q);
        size_t start = 0;
        while (start <= query.size()) {
            size_t amp = query.find('&', start);
            std::string item = query.substr(start, amp == std::string::npos ? amp : amp - start);
            if (item.rfind("prefix=", 0) == 0)
                a.prefix = percentDecode(item.substr(7), ok);
            else if (!item.empty())
                return std::nullopt;
            if (amp == std::string::npos) break;
            start = amp + 1;
        }
    }
    // Splitting at the last '@' and then the first ':' lets a password hold both: "u:a:b@c@host"
    // gives user "u" and password "a:b@c".
    if (size_t at = rest.rfind('@'); at != std::string::npos) {
        std::string cred = rest.substr(0, at);
        rest = rest.substr(at + 1);
        size_t colon = cred.find(':');
        a.user = percentDecode(cred.substr(0, colon), ok);
        if (colon != std::string::npos) a.password = percentDecode(cred.substr(colon + 1), ok);
    }
    if (size_t slash = rest.find('/'); slash != std::string::npos) {
        std::string db = rest.substr(slash + 1);
        rest.resize(slash);
        if (!db.empty() && !parseNumber(db, 0, 1 << 16, a.db)) return std::nullopt;
    }
    // A closing bracket at the end means an IPv6 address without a port: "[::1]" stays whole,
    // while "[::1]:6380" splits at its last colon.
    if (size_t colon = rest.rfind(':'); colon != std::string::npos && rest.back() != ']') {
        if (!parseNumber(rest.substr(colon + 1), 1, 65535, a.port)) return std::nullopt;
        rest.resize(colon);
    }
    if (rest.size() > 2 && rest.front() == '[' && rest.back() == ']')
        rest = rest.substr(1, rest.size() - 2);
    if (!rest.empty()) a.host = rest;
    if (!ok) return std::nullopt;
    error.clear();
    return a;
}

Reply::~Reply() {
    if (r_) freeReplyObject(r_);
}

Conn::Conn(const Address& a, int timeoutMs) {
    // Whole seconds plus the rest in microseconds: 2500 ms becomes 2 s and 500000 us.
    timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    c_ = redisConnectWithTimeout(a.host.c_str(), a.port, timeout);
    if (!c_ || c_->err) {
        // Copied before redisFree(), because errstr lives inside the context.
        std::string msg = c_ ? c_->errstr : "out of memory";
        if (c_) redisFree(c_);
        c_ = nullptr;
        throw Error("cannot connect to Redis at " + a.host + ":" + std::to_string(a.port) + ": " +
                    msg);
    }
    // A stalled Redis must not hold a network thread for ever.
    redisSetTimeout(c_, timeout);
    // A throwing constructor does not run the destructor, so the context has to be freed here.
    try {
        if (!a.password.empty()) {
            if (a.user.empty())
                command({"AUTH", a.password});
            else
                command({"AUTH", a.user, a.password});
        }
        if (a.db != 0) command({"SELECT", std::to_string(a.db)});
    } catch (const Error& e) {
        redisFree(c_);
        c_ = nullptr;
        throw Error(std::string("Redis refused the connection: ") + e.what());
    }
}

Conn::~Conn() {
    if (c_) redisFree(c_);
}

bool Conn::broken() const {
    return !c_ || c_->err != 0;
}

bool Conn::stillOpen() const {
    if (broken()) return false;
    // A zero timeout makes this a check without waiting. A closed peer or unread bytes make poll()
    // return 1 and a failure returns -1; both count as not open.
    pollfd p{c_->fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 0;
}

const std::string& Conn::runId() {
    if (runId_.empty()) {
        std::string info = asString(command({"INFO", "server"}).get());
        size_t at = info.find("run_id:");
        if (at == std::string::npos) throw Error("redis: INFO server has no run_id");
        size_t end = info.find_first_of("\r\n", at);
        // Skips the 7 characters of "run_id:": with `at` 0 and "run_id:ab12\r\n", `end` is 11 and
        // 4 characters are taken.
        runId_ = info.substr(at + 7, end == std::string::npos ? end : end - at - 7);
    }
    return runId_;
}

void Conn::append(const std::vector<std::string>& args) {
    std::vector<const char*> argv;
    std::vector<size_t> lens;
    for (const auto& a : args) {
        argv.push_back(a.data());
        lens.push_back(a.size());
    }
    if (redisAppendCommandArgv(c_, static_cast<int>(args.size()), argv.data(), lens.data()) !=
        REDIS_OK)
        throw Error(std::string("redis: ") + c_->errstr);
}

// Sends whatever is queued, then blocks for one reply. Error replies are returned, not thrown, so
// that pipeline() can drain the rest and script() can look for NOSCRIPT.
Reply Conn::read() {
    void* r = nullptr;
    if (redisGetReply(c_, &r) != REDIS_OK || !r)
        throw Error(std::string("redis: ") + (c_->err ? c_->errstr : "no reply"));
    return Reply(static_cast<redisReply*>(r));
}

Reply Conn::command(const std::vector<std::string>& args) {
    append(args);
    Reply r = read();
    if (r->type == REDIS_REPLY_ERROR) throw Error(std::string("redis: ") + r->str);
    return r;
}

// Not a transaction: when one command fails the others have still run, but their replies are
// discarded and the first error is thrown.
std::vector<Reply> Conn::pipeline(const std::vector<std::vector<std::string>>& commands) {
    for (const auto& c : commands)
        append(c);
    std::vector<Reply> out;
    out.reserve(commands.size());
    std::string firstError;
    for (size_t i = 0; i < commands.size(); ++i) {
        out.push_back(read());
        if (out.back()->type == REDIS_REPLY_ERROR && firstError.empty())
            firstError = out.back()->str;
    }
    if (!firstError.empty()) throw Error("redis: " + firstError);
    return out;
}

Reply Conn::script(const std::string& body, const std::vector<std::string>& keys,
                   const std::vector<std::string>& args) {
    auto digestOf = [&]() -> std::string {
        // Digests are found by the address of `body`, not its text, so callers must pass strings
        // that outlive the connection and do not change.
        for (auto& [b, d] : loaded_)
            if (b == &body) return d;
        Reply r = command({"SCRIPT", "LOAD", body});
        loaded_.emplace_back(&body, asString(r.get()));
        return loaded_.back().second;
    };
    std::vector<std::string> argv = {"EVALSHA", digestOf(), std::to_string(keys.size())};
    argv.insert(argv.end(), keys.begin(), keys.end());
    argv.insert(argv.end(), args.begin(), args.end());
    append(argv);
    Reply r = read();
    if (r->type == REDIS_REPLY_ERROR && std::strncmp(r->str, "NOSCRIPT", 8) == 0) {
        // Redis restarted or its script cache was flushed: load it again once.
        std::erase_if(loaded_, [&](auto& p) { return p.first == &body; });
        argv[1] = digestOf();
        append(argv);
        r = read();
    }
    if (r->type == REDIS_REPLY_ERROR) throw Error(std::string("redis: ") + r->str);
    return r;
}

// Checking and connecting happen outside the lock, so a slow Redis does not block other threads at
// the pool. There is no upper limit: an empty idle list means a new connection, whose constructor
// may throw.
Pool::Lease Pool::take() {
    for (;;) {
        std::unique_ptr<Conn> c;
        {
            std::lock_guard lock(mutex_);
            if (idle_.empty()) break;
            c = std::move(idle_.back());
            idle_.pop_back();
        }
        if (c->stillOpen()) return Lease(*this, std::move(c));
        // Redis restarted: this one and its idle neighbours are closed.
    }
    return Lease(*this, std::make_unique<Conn>(address_, timeoutMs_));
}

void Pool::giveBack(std::unique_ptr<Conn> c) {
    if (c->broken()) return;
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(c));
}

// Closes idle connections only; those on lease come back through giveBack() later.
void Pool::clear() {
    std::lock_guard lock(mutex_);
    idle_.clear();
}

int64_t asInt64(const redisReply* r) {
    if (r->type == REDIS_REPLY_INTEGER) return r->integer;
    if (r->type == REDIS_REPLY_STRING) {
        // Scores are whole numbers kept exactly by the double (the server caps them at 2^53).
        double d = std::strtod(r->str, nullptr);
        return static_cast<int64_t>(std::llround(d));
    }
    throw Error("redis: unexpected reply type");
}

// Uses the reply's length, so zero bytes survive. Nil and arrays give an empty string; callers
// that must tell nil from empty check the type first.
std::string asString(const redisReply* r) {
    if (r->type == REDIS_REPLY_STRING || r->type == REDIS_REPLY_STATUS)
        return std::string(r->str, r->len);
    if (r->type == REDIS_REPLY_INTEGER) return std::to_string(r->integer);
    return {};
}

} // namespace pbserver::redis
