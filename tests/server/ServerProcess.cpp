/*
 * Runs the server binary as a child process for tests: start() forks and execs the long-lived
 * `serve`, stop() and kill9() end and reap it, and run() executes one other command to completion
 * and hands back its exit status. Both launch paths take the store and hash-cost arguments from
 * commonArgs(), so one-off commands work on the same store as the server. The state they turn on
 * is pid_: above zero it names a child still to be reaped, -1 means there is none. End one server
 * before starting the next, because start() overwrites pid_.
 */
#include "ServerProcess.h"

#include "TestClient.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

namespace pbtest {
namespace {

std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The pointers lead into `args`, so that vector must stay alive and unchanged until execv; the
// final null marks the end of the list.
std::vector<char*> argv(std::vector<std::string>& args) {
    std::vector<char*> out;
    for (auto& a : args)
        out.push_back(a.data());
    out.push_back(nullptr);
    return out;
}

// A signal may interrupt waitpid before the child ends, hence the retry on EINTR. A child ended by
// a signal has no exit status and gives -1.
int waitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "pbserver-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs the string's own buffer; afterwards tmpl
    // holds the real name.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    // With an error_code a failed removal is ignored; an exception leaving a destructor would
    // terminate the test program.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

ServerProcess::ServerProcess(std::filesystem::path workDir, std::string settings,
                             std::vector<std::string> storeArgs)
    : dir_(std::move(workDir)), db_(dir_ / "server.db"),
      settings_(settings.empty() ? std::string(PB_SERVER_TEST_FIXTURES "/data.txt")
                                 : std::move(settings)),
      storeArgs_(std::move(storeArgs)) {
    if (storeArgs_.empty()) storeArgs_ = {"--db", db_.string()};
}

ServerProcess::~ServerProcess() {
    if (pid_ > 0) kill9();
}

std::string ServerProcess::binary() {
    return PB_SERVER_BINARY;
}

std::vector<std::string> ServerProcess::commonArgs() const {
    // The lowest argon2id cost keeps tests fast; the production default stays OWASP's.
    std::vector<std::string> args = storeArgs_;
    for (const char* a : {"--argon2-memory-kib", "64", "--argon2-iterations", "1"})
        args.emplace_back(a);
    return args;
}

bool ServerProcess::start(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {
        binary(),     "serve",   "--listen",       "127.0.0.1:0",
        "--settings", settings_, "--access-log",   (dir_ / "access.log").string(),
        "--threads",  "2",       "--hash-threads", "2"};
    for (auto& a : commonArgs())
        args.push_back(a);
    for (auto& a : extra)
        args.push_back(a);
    int out[2];
    if (pipe(out) != 0) return false;
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // Set between fork and exec, the limit carries over to the server and leaves the test
        // process alone.
        if (descriptorLimit_ > 0) {
            rlimit rl{static_cast<rlim_t>(descriptorLimit_), static_cast<rlim_t>(descriptorLimit_)};
            setrlimit(RLIMIT_NOFILE, &rl);
        }
        dup2(out[1], STDOUT_FILENO);
        int err = open((dir_ / "server.err").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (err >= 0) dup2(err, STDERR_FILENO);
        close(out[0]);
        close(out[1]);
        auto v = argv(args);
        execv(v[0], v.data());
        // Reached only when execv fails. _exit skips the exit handlers and unflushed buffers
        // copied from the test program.
        _exit(127);
    }
    // The parent must drop its write end, or a child that dies early would never produce
    // end-of-file here.
    close(out[1]);
    pid_ = pid;
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[256];
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    // "listening on HOST:PORT"; HOST is 127.0.0.1 unless `extra` gave another --listen.
    const std::string marker = "listening on ";
    auto at = line.find(marker);
    auto colon = at == std::string::npos ? at : line.find(':', at);
    if (colon == std::string::npos) {
        kill9();
        return false;
    }
    port_ = static_cast<uint16_t>(std::stoi(line.substr(colon + 1)));
    std::string store;
    for (const auto& a : storeArgs_)
        store += a + " ";
    serverStore(port_, store);
    return true;
}

int ServerProcess::pid() const {
    return static_cast<int>(pid_);
}

int ServerProcess::stop() {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    int status = waitFor(pid_);
    pid_ = -1;
    return status;
}

void ServerProcess::kill9() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitFor(pid_);
    pid_ = -1;
}

std::string ServerProcess::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::string ServerProcess::accessLog() const {
    return readAll(dir_ / "access.log");
}

std::string ServerProcess::errors() const {
    return readAll(dir_ / "server.err");
}

int ServerProcess::run(const std::vector<std::string>& extra, const std::string& input,
                       std::string* out) const {
    std::vector<std::string> args = {binary()};
    for (auto& a : extra)
        args.push_back(a);
    // The cheap hash cost unless the caller chose one.
    auto common = commonArgs();
    for (size_t i = 0; i < common.size(); ++i) {
        // If `extra` has "--argon2-memory-kib" "256", the default flag is skipped and ++i skips
        // its "64" too; "--argon2-iterations" "1" is still added.
        bool given = common[i].rfind("--argon2", 0) == 0 &&
                     std::find(extra.begin(), extra.end(), common[i]) != extra.end();
        if (given)
            ++i;
        else
            args.push_back(common[i]);
    }
    int in[2], outp[2];
    if (pipe(in) != 0 || pipe(outp) != 0) return -1;
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(outp[1], STDOUT_FILENO);
        int err = open((dir_ / "commands.err").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (err >= 0) dup2(err, STDERR_FILENO);
        close(in[0]);
        close(in[1]);
        close(outp[0]);
        close(outp[1]);
        auto v = argv(args);
        execv(v[0], v.data());
        _exit(127);
    }
    close(in[0]);
    close(outp[1]);
    // Inputs are a line or two, well below a pipe's capacity, so writing first cannot block.
    if (!input.empty() && write(in[1], input.data(), input.size()) < 0) {
    }
    // Gives the child end-of-file on its standard input.
    close(in[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    // Drained before waiting: a child with more output than the pipe holds would block and never
    // exit.
    while ((n = read(outp[0], buf, sizeof buf)) > 0)
        text.append(buf, static_cast<size_t>(n));
    close(outp[0]);
    if (out) *out = text;
    return waitFor(pid);
}

bool ServerProcess::addMember(const std::string& email, const std::string& password) const {
    return run({"member", "add", email, "--password-stdin"}, password + "\n") == 0;
}

} // namespace pbtest
