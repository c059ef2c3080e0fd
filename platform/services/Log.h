#pragma once

#include <string>
#include <vector>

namespace platform {

// Plain text lines, no levels. Lines go to standard output normally; in headless mode they go
// to standard error and are also captured for the scenario driver's dump.
void log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logLine(const std::string& line);

class LogCapture {
  public:
    static void setCapturing(bool on);
    static void setToStderr(bool on);
    // Lines logged since the last take, oldest first.
    static std::vector<std::string> take();
};

} // namespace platform
