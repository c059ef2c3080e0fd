#include "storage/Postgres.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <regex>

namespace pbserver::pg {
namespace {

std::string stateOf(const PGresult* r) {
    const char* s = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    return s ? s : "";
}

std::string firstLine(const char* text) {
    std::string s = text ? text : "";
    if (auto nl = s.find('\n'); nl != std::string::npos) s.resize(nl);
    return s;
}

} // namespace

int64_t Result::int64(int row, int col) const {
    return std::strtoll(PQgetvalue(r_, row, col), nullptr, 10);
}

int64_t Result::affected() const {
    return std::strtoll(PQcmdTuples(r_), nullptr, 10);
}

Conn::Conn(const std::string& url, int connectTimeoutS) {
    // The URL is expanded after the timeout, so a connect_timeout it names wins.
    const std::string timeout = std::to_string(connectTimeoutS);
    const char* keys[] = {"connect_timeout", "dbname", nullptr};
    const char* values[] = {timeout.c_str(), url.c_str(), nullptr};
    c_ = PQconnectdbParams(keys, values, 1);
    if (!c_ || PQstatus(c_) != CONNECTION_OK) {
        // libpq's message names host and port, never the password.
        std::string msg = c_ ? firstLine(PQerrorMessage(c_)) : "out of memory";
        if (c_) PQfinish(c_);
        c_ = nullptr;
        throw Error("08006", "cannot connect to PostgreSQL: " + msg);
    }
    // Notices (e.g. "relation already exists, skipping") are not errors; keep them off stderr.
    PQsetNoticeProcessor(
        c_, [](void*, const char*) {}, nullptr);
}

Conn::~Conn() {
    if (c_) PQfinish(c_);
}

Result Conn::exec(const std::string& sql, const std::vector<std::optional<std::string>>& params) {
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const auto& p : params)
        values.push_back(p ? p->c_str() : nullptr);
    PGresult* r = nullptr;
    if (replyTimeoutMs_ <= 0) {
        r = PQexecParams(c_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                         nullptr, nullptr, 0);
    } else {
        if (dead_ || !PQsendQueryParams(c_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                        values.data(), nullptr, nullptr, 0))
            throw Error("08006", "PostgreSQL connection lost");
        r = await();
    }
    ExecStatusType st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) {
        std::string state = stateOf(r);
        std::string msg = firstLine(r ? PQresultErrorMessage(r) : PQerrorMessage(c_));
        if (r) PQclear(r);
        throw Error(state, msg);
    }
    return Result(r);
}

PGresult* Conn::await() {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(replyTimeoutMs_);
    auto ready = [&] {
        while (PQisBusy(c_)) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count();
            pollfd p{PQsocket(c_), POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) == 0) {
                dead_ = true; // the reply may still come: this connection is never used again
                throw Error("08006", "PostgreSQL did not answer in time");
            }
            if (PQconsumeInput(c_) == 0) throw Error("08006", firstLine(PQerrorMessage(c_)));
        }
    };
    auto good = [](PGresult* r) {
        ExecStatusType st = PQresultStatus(r);
        return st == PGRES_TUPLES_OK || st == PGRES_COMMAND_OK;
    };
    // Several statements (run()) give several results: the first error, else the last.
    PGresult* keep = nullptr;
    try {
        for (;;) {
            ready();
            PGresult* r = PQgetResult(c_);
            if (!r) break;
            if (keep && !good(keep)) {
                PQclear(r);
            } else {
                if (keep) PQclear(keep);
                keep = r;
            }
        }
    } catch (...) {
        if (keep) PQclear(keep);
        throw;
    }
    return keep;
}

void Conn::run(const char* sql) {
    PGresult* r = nullptr;
    if (replyTimeoutMs_ <= 0) {
        r = PQexec(c_, sql);
    } else {
        if (dead_ || !PQsendQuery(c_, sql)) throw Error("08006", "PostgreSQL connection lost");
        r = await();
    }
    ExecStatusType st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) {
        std::string state = stateOf(r);
        std::string msg = firstLine(r ? PQresultErrorMessage(r) : PQerrorMessage(c_));
        if (r) PQclear(r);
        throw Error(state, msg);
    }
    PQclear(r);
}

bool Conn::stillOpen() {
    if (broken()) return false;
    pollfd p{PQsocket(c_), POLLIN, 0};
    if (p.fd < 0) return false;
    if (::poll(&p, 1, 0) == 0) return true; // nothing pending: open as far as anyone can tell
    // An idle connection only hears from the server when it is being closed (or a notice).
    if (PQconsumeInput(c_) == 0) return false;
    return !broken();
}

bool isConnectionFailure(const Error& e) {
    return e.sqlState.empty() || e.sqlState.rfind("08", 0) == 0 || e.sqlState == "57P01" ||
           e.sqlState == "57P02" || e.sqlState == "57P03";
}

Pool::Lease Pool::take() {
    for (;;) {
        std::unique_ptr<Conn> c;
        {
            std::unique_lock lock(mutex_);
            if (idle_.empty()) {
                if (limits_.maxConnections == 0 || open_ < limits_.maxConnections) break;
                // Every connection is leased: wait for one back rather than open more than
                // PostgreSQL was sized for.
                if (!freed_.wait_for(lock, limits_.wait, [this] {
                        return !idle_.empty() || open_ < limits_.maxConnections;
                    }))
                    throw Error("53300", "no PostgreSQL connection free");
                if (idle_.empty()) break;
            }
            c = std::move(idle_.back());
            idle_.pop_back();
        }
        if (c->stillOpen()) return Lease(*this, std::move(c));
        // Closed by the server: its neighbours are as old, and a new one costs one connect.
        release();
    }
    return takeNew();
}

void Pool::reserve() {
    std::unique_lock lock(mutex_);
    if (limits_.maxConnections != 0 &&
        !freed_.wait_for(lock, limits_.wait, [this] { return open_ < limits_.maxConnections; }))
        throw Error("53300", "no PostgreSQL connection free");
    ++open_;
}

void Pool::release() {
    std::lock_guard lock(mutex_);
    if (open_ > 0) --open_;
    freed_.notify_one();
}

Pool::Lease Pool::takeNew() {
    reserve();
    try {
        auto c = std::make_unique<Conn>(url_, limits_.connectTimeoutS);
        c->setReplyTimeout(limits_.replyTimeoutMs);
        if (!setup_.empty()) c->run(setup_.c_str());
        return Lease(*this, std::move(c));
    } catch (...) {
        release();
        throw;
    }
}

void Pool::giveBack(std::unique_ptr<Conn> c) {
    if (c->broken()) {
        c.reset();
        return release(); // a later take() reconnects
    }
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(c));
    freed_.notify_one();
}

void Pool::clear() {
    std::lock_guard lock(mutex_);
    open_ -= std::min(open_, idle_.size());
    idle_.clear();
    freed_.notify_all();
}

std::string redacted(const std::string& url) {
    // postgres://user:secret@host -> postgres://user:***@host; password=secret -> password=***
    static const std::regex uri(R"(^([a-z]+://[^:/@]*:)[^@]*@)");
    static const std::regex kw(R"((password\s*=\s*)('[^']*'|\S+))");
    std::string out = std::regex_replace(url, uri, "$1***@");
    out = std::regex_replace(out, kw, "$1***");
    static const std::regex query(R"(([?&]password=)[^&]*)");
    return std::regex_replace(out, query, "$1***");
}

} // namespace pbserver::pg
