#include "platform/services/Log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace platform {

namespace {

// Never destroyed: other singletons may still log while the process exits.
struct LogState {
    std::mutex mutex;
    bool capturing = false;
    bool toStderr = false;
    std::vector<std::string> lines;
};

LogState& state() {
    static LogState* s = new LogState;
    return *s;
}

} // namespace

void logLine(const std::string& line) {
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // While capturing (headless runs) standard output belongs to the dumps alone.
    FILE* out = (s.toStderr || s.capturing) ? stderr : stdout;
    std::fwrite(line.data(), 1, line.size(), out);
    std::fputc('\n', out);
    std::fflush(out);
    if (s.capturing) s.lines.push_back(line);
}

void log(const char* format, ...) {
    char small[512];
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) {
        va_end(copy);
        logLine(format); // unusable format: keep the line rather than drop it
        return;
    }
    if (static_cast<size_t>(n) < sizeof small) {
        va_end(copy);
        logLine(std::string(small, static_cast<size_t>(n)));
        return;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), format, copy);
    va_end(copy);
    big.resize(static_cast<size_t>(n));
    logLine(big);
}

void LogCapture::setCapturing(bool on) {
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.capturing = on;
    if (!on) s.lines.clear();
}

void LogCapture::setToStderr(bool on) {
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.toStderr = on;
}

std::vector<std::string> LogCapture::take() {
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::vector<std::string> out;
    out.swap(s.lines);
    return out;
}

} // namespace platform
