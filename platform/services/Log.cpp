#include "platform/services/Log.h"

#include "platform/core/Threading.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace platform {

namespace {

// Never destroyed: other singletons may still log while the process exits.
struct LogState {
    Mutex mutex;
    bool capturing = false;
    bool toStderr = false;
    std::atomic<int> printLevel{static_cast<int>(LogLevel::Warning)};
    std::vector<std::string> lines;
};

LogState& state() {
    static LogState* s = new LogState;
    return *s;
}

const char* prefixOf(LogLevel level) {
    switch (level) {
    case LogLevel::Debug:
        return "debug: ";
    case LogLevel::Info:
        return "info: ";
    case LogLevel::Warning:
        return "warning: ";
    case LogLevel::Error:
        return "error: ";
    }
    return "";
}

bool printed(const LogState& s, LogLevel level) {
    // Levels compare by number: with the default Warning (2), Info (1) is held back and Error (3)
    // is printed.
    return static_cast<int>(level) >= s.printLevel.load(std::memory_order_relaxed);
}

// Whether a line of this level goes anywhere; a debug line nobody keeps is not even formatted
// (the board logs one for every batch it clears).
bool wanted(LogLevel level) {
    LogState& s = state();
    if (printed(s, level)) return true;
    LockGuard<Mutex> lock(s.mutex);
    return s.capturing;
}

void write(LogLevel level, const std::string& line) {
    LogState& s = state();
    LockGuard<Mutex> lock(s.mutex);
    if (printed(s, level)) {
        // While capturing (headless runs) standard output belongs to the dumps alone.
        FILE* out = (s.toStderr || s.capturing) ? stderr : stdout;
        std::fputs(prefixOf(level), out);
        std::fwrite(line.data(), 1, line.size(), out);
        std::fputc('\n', out);
        std::fflush(out);
    }
    // The capture keeps the text alone: scripts and tests compare whole lines.
    if (s.capturing) s.lines.push_back(line);
}

void vlog(LogLevel level, const char* format, va_list args) {
    char small[512];
    va_list copy;
    // The first vsnprintf uses up args, so a second pass over the arguments needs its own copy,
    // ended on each path out.
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, format, args);
    if (n < 0) {
        va_end(copy);
        write(level, format); // unusable format: keep the line rather than drop it
        return;
    }
    // The returned count leaves out the terminating NUL: 511 characters fit in the 512 bytes,
    // while 512 need the larger buffer.
    if (static_cast<size_t>(n) < sizeof small) {
        va_end(copy);
        write(level, std::string(small, static_cast<size_t>(n)));
        return;
    }
    // One extra byte takes the NUL that vsnprintf writes; the resize below drops it again.
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), format, copy);
    va_end(copy);
    big.resize(static_cast<size_t>(n));
    write(level, big);
}

} // namespace

void logLine(LogLevel level, const std::string& line) {
    if (wanted(level)) write(level, line);
}

void logLine(const std::string& line) {
    logLine(LogLevel::Debug, line);
}

void logWarning(const std::string& line) {
    logLine(LogLevel::Warning, line);
}

void logError(const std::string& line) {
    logLine(LogLevel::Error, line);
}

void logInfo(const std::string& line) {
    logLine(LogLevel::Info, line);
}

void log(LogLevel level, const char* format, ...) {
    if (!wanted(level)) return;
    va_list args;
    va_start(args, format);
    vlog(level, format, args);
    va_end(args);
}

void log(const char* format, ...) {
    // Checked before the arguments are touched, so an unwanted line costs no formatting.
    if (!wanted(LogLevel::Debug)) return;
    va_list args;
    va_start(args, format);
    vlog(LogLevel::Debug, format, args);
    va_end(args);
}

void LogCapture::setCapturing(bool on) {
    LogState& s = state();
    LockGuard<Mutex> lock(s.mutex);
    s.capturing = on;
    if (!on) s.lines.clear();
}

void LogCapture::setToStderr(bool on) {
    LogState& s = state();
    LockGuard<Mutex> lock(s.mutex);
    s.toStderr = on;
}

void LogCapture::setPrintLevel(LogLevel level) {
    state().printLevel.store(static_cast<int>(level), std::memory_order_relaxed);
}

LogLevel LogCapture::printLevel() {
    return static_cast<LogLevel>(state().printLevel.load(std::memory_order_relaxed));
}

std::vector<std::string> LogCapture::take() {
    LogState& s = state();
    LockGuard<Mutex> lock(s.mutex);
    std::vector<std::string> out;
    out.swap(s.lines);
    return out;
}

} // namespace platform
