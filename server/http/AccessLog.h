#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

namespace pbserver {

// One line per request. Callers pass only the method, a known path, the function name, the
// status, the reply code and the latency: nothing a player typed ever reaches it.
class AccessLog {
  public:
    // "-" writes to standard error, "off" writes nothing, anything else appends to that file
    // (created 0600; an existing one readable by others is narrowed to its owner).
    explicit AccessLog(const std::string& target);
    ~AccessLog();
    AccessLog(const AccessLog&) = delete;
    AccessLog& operator=(const AccessLog&) = delete;

    [[nodiscard]] bool ok() const { return off_ || file_ != nullptr; }

    void write(const std::string& method, const std::string& path, const std::string& f, int status,
               const std::string& code, std::chrono::microseconds latency);
    void flush();

  private:
    std::mutex mutex_;
    FILE* file_ = nullptr;
    bool owned_ = false;
    bool off_ = false;
    std::chrono::steady_clock::time_point lastFlush_;
};

} // namespace pbserver
