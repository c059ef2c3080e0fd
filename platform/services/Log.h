#pragma once

#include <string>
#include <vector>

namespace platform {

// How much a line matters. The terminal shows warnings and errors unless the run asked for
// everything (--verbose); the headless capture keeps every line whatever its level.
enum class LogLevel { Debug = 0, Info = 1, Warning = 2, Error = 3 };

// Lines go to standard output normally; in headless mode they go to standard error and are
// also captured for the scenario driver's dump. The plain forms are debug lines: the game's
// own trace of what it does.
void log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logLine(const std::string& line);

void log(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void logLine(LogLevel level, const std::string& line);

// Shorthands for the levels that reach the terminal in a normal run.
void logWarning(const std::string& line);
void logError(const std::string& line);
void logInfo(const std::string& line);

class LogCapture {
  public:
    static void setCapturing(bool on);
    static void setToStderr(bool on);
    // Lines below this level are kept from the terminal (they are still captured).
    // Warning by default.
    static void setPrintLevel(LogLevel level);
    static LogLevel printLevel();
    // Lines logged since the last take, oldest first.
    static std::vector<std::string> take();
};

} // namespace platform
