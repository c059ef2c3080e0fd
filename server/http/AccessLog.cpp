#include "http/AccessLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

namespace pbserver {

AccessLog::AccessLog(const std::string& target) : lastFlush_(std::chrono::steady_clock::now()) {
    if (target == "off") {
        off_ = true;
    } else if (target == "-") {
        // A stream of its own on standard error: setvbuf has no effect on stderr itself once
        // the start-up lines have been written to it, and unbuffered, every line would be a
        // system call of its own (measured: 40 % of the settings endpoint's throughput).
        const int fd = ::dup(STDERR_FILENO);
        file_ = fd >= 0 ? ::fdopen(fd, "a") : nullptr;
        if (!file_ && fd >= 0) ::close(fd);
        owned_ = file_ != nullptr;
    } else {
        // Owner only, whatever the umask: the log tells who used the server when. A file left
        // readable by others is narrowed too.
        const int fd = ::open(target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        struct stat st {};
        if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077))
            (void)::fchmod(fd, st.st_mode & 0700);
        file_ = fd >= 0 ? ::fdopen(fd, "a") : nullptr;
        if (!file_ && fd >= 0) ::close(fd);
        owned_ = file_ != nullptr;
    }
    // Buffered: at tens of thousands of requests a second a write per line would dominate.
    if (file_) std::setvbuf(file_, nullptr, _IOFBF, 1 << 16);
}

AccessLog::~AccessLog() {
    flush();
    if (owned_) std::fclose(file_);
}

void AccessLog::write(const std::string& method, const std::string& path, const std::string& f,
                      int status, const std::string& code, std::chrono::microseconds latency) {
    if (!file_) return;
    auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    gmtime_r(&now, &tm);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &tm);
    std::lock_guard lock(mutex_);
    std::fprintf(file_, "%s %s %s f=%s status=%d code=%s latency_us=%lld\n", when, method.c_str(),
                 path.c_str(), f.empty() ? "-" : f.c_str(), status,
                 code.empty() ? "-" : code.c_str(), static_cast<long long>(latency.count()));
    auto steady = std::chrono::steady_clock::now();
    if (steady - lastFlush_ >= std::chrono::seconds(1)) {
        std::fflush(file_);
        lastFlush_ = steady;
    }
}

void AccessLog::flush() {
    std::lock_guard lock(mutex_);
    if (file_) std::fflush(file_);
    lastFlush_ = std::chrono::steady_clock::now();
}

} // namespace pbserver
