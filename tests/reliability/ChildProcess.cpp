/*
 * Runs this binary again as a child process, collects its standard output through a pipe and ends
 * it by SIGKILL or by waiting for its exit. After the constructor's fork and exec, reading goes
 * through drainOnce, which cuts the bytes into the whole lines the other methods share. A positive
 * pid_ means a child not yet reaped, and out_ becomes -1 once the pipe has ended.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace reliability {

// A function-local static exists by the time RegisterChild objects in other source files fill it
// during static initialisation.
std::map<std::string, ChildMain>& childModes() {
    static std::map<std::string, ChildMain> modes;
    return modes;
}

// Writes straight to the descriptor, so no line waits in a stdio buffer that SIGKILL would
// discard. A short write continues where it stopped.
void report(const std::string& line) {
    std::string text = line + "\n";
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(STDOUT_FILENO, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

std::string selfPath() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) throw std::runtime_error("cannot find the test binary");
    return std::string(buf, static_cast<size_t>(n));
}

Child::Child(const std::string& mode, const std::vector<std::string>& args,
             const std::vector<std::string>& extraEnv) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> argv = {selfPath(), "--reliability-child", mode};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> cargv, cenv;
    // The pointers refer into argv and env, so neither vector may change before execve.
    for (auto& a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);
    for (auto& e : env)
        cenv.push_back(e.data());
    cenv.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        // The victims' log lines would only bury the test's own output.
        int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0 && std::getenv("PB_RELIABILITY_CHILD_STDERR") == nullptr)
            ::dup2(null, STDERR_FILENO);
        ::execve(cargv[0], cargv.data(), cenv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    // The parent's write end is closed by now; while it stayed open, read could never report the
    // end of the pipe.
    out_ = fds[0];
}

Child::~Child() {
    if (pid_ > 0) kill9();
    if (out_ >= 0) ::close(out_);
}

bool Child::drainOnce(int timeoutMs) {
    if (out_ < 0) return false;
    pollfd p{out_, POLLIN, 0};
    if (::poll(&p, 1, std::max(0, timeoutMs)) <= 0) return false;
    char buf[4096];
    ssize_t n = ::read(out_, buf, sizeof buf);
    if (n <= 0) {
        ::close(out_);
        out_ = -1;
        return false;
    }
    partial_.append(buf, static_cast<size_t>(n));
    size_t nl;
    // After "ack 1\nack" the line "ack 1" is stored and "ack" stays in partial_ for the next read.
    // A line cut off by a kill therefore never counts as reported.
    while ((nl = partial_.find('\n')) != std::string::npos) {
        lines_.push_back(partial_.substr(0, nl));
        partial_.erase(0, nl + 1);
    }
    return true;
}

void Child::drain(int timeoutMs) {
    // Everything already in the pipe, then whatever arrives within the timeout.
    while (drainOnce(0)) {
    }
    if (timeoutMs > 0 && drainOnce(timeoutMs))
        while (drainOnce(0)) {
        }
}

const std::vector<std::string>& Child::lines() {
    drain(0);
    return lines_;
}

bool Child::waitFor(const std::string& prefix, std::chrono::milliseconds wait) {
    auto deadline = std::chrono::steady_clock::now() + wait;
    size_t seen = 0;
    while (true) {
        for (; seen < lines_.size(); ++seen)
            if (lines_[seen].rfind(prefix, 0) == 0) return true;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Checked after the scan, so a line that came with the last read still matches when time
        // is up or the pipe has closed.
        if (left.count() <= 0 || out_ < 0) return false;
        drainOnce(static_cast<int>(left.count()));
    }
}

void Child::kill9() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Cleared once reaped, so a later call cannot signal another process that was given the same
    // number.
    pid_ = -1;
    // Whatever reached the pipe before the kill counts as reported; the pipe closes with the
    // child (its grandchildren, if any, hold no copy: the write end is close-on-exec).
    while (out_ >= 0 && drainOnce(1000)) {
    }
}

int Child::wait(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return -1;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        // Reading while waiting keeps a talkative child from blocking on a full pipe and never
        // exiting.
        drain(20);
        int status = 0;
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            pid_ = -1;
            while (out_ >= 0 && drainOnce(1000)) {
            }
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
    }
    kill9();
    return -1;
}

} // namespace reliability
