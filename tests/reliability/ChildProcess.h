#pragma once

// The crash tests run their victims as children: this binary started again with
// "--reliability-child MODE ARGS...". A child reports progress as lines on its standard output
// (read here through a pipe) and is killed with SIGKILL at a moment the test picks.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace reliability {

// Child modes by name; main() runs the one named on the command line.
using ChildMain = std::function<int(const std::vector<std::string>& args)>;
std::map<std::string, ChildMain>& childModes();
struct RegisterChild {
    RegisterChild(const std::string& mode, ChildMain run) { childModes()[mode] = std::move(run); }
};

// Writes one progress line to the parent and makes sure it left the process.
void report(const std::string& line);

class Child {
  public:
    // Starts this binary in `mode` with `args`; extraEnv adds NAME=VALUE pairs.
    Child(const std::string& mode, const std::vector<std::string>& args,
          const std::vector<std::string>& extraEnv = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Progress lines read so far (without waiting).
    const std::vector<std::string>& lines();
    // Waits at most `wait` until a line starting with `prefix` has arrived; false on timeout.
    bool waitFor(const std::string& prefix, std::chrono::milliseconds wait);
    // Kills the child with SIGKILL and reaps it; the lines it wrote before dying are kept.
    void kill9();
    // Waits for a normal exit; its status, or -1 when it was killed or the wait timed out.
    int wait(std::chrono::milliseconds limit = std::chrono::seconds(60));

  private:
    void drain(int timeoutMs);
    bool drainOnce(int timeoutMs);

    pid_t pid_ = -1;
    int out_ = -1;
    std::string partial_;
    std::vector<std::string> lines_;
};

// The path of this test binary.
std::string selfPath();

} // namespace reliability
