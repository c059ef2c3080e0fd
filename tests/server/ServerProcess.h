#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace pbtest {

// A private temporary directory, removed with everything in it on destruction.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// The real server binary on 127.0.0.1 with a free port, a database in `workDir` and a cheap
// password-hash cost, for tests of the server and end-to-end tests of the game.
class ServerProcess {
  public:
    // `workDir` holds the database (server.db), the access log (access.log) and the server's
    // standard error (server.err). `settings` defaults to the server tests' small document.
    // `storeArgs` (e.g. a TestBackend's args()) replace the default --db workDir/server.db.
    explicit ServerProcess(std::filesystem::path workDir, std::string settings = {},
                           std::vector<std::string> storeArgs = {});
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Starts `serve` with the arguments above plus `extra`; waits until it listens (10 s).
    [[nodiscard]] bool start(const std::vector<std::string>& extra = {});
    // SIGTERM, then waits; returns the exit status (-1 when it did not exit normally).
    int stop();
    // SIGKILL, then waits: nothing gets a chance to flush or close.
    void kill9();
    bool running() const { return pid_ > 0; }
    int pid() const;
    // Starts later runs with RLIMIT_NOFILE at `n` (soft and hard); 0 leaves it alone.
    void setDescriptorLimit(int n) { descriptorLimit_ = n; }

    uint16_t port() const { return port_; }
    std::string baseUrl() const; // "http://127.0.0.1:PORT"
    const std::filesystem::path& dbPath() const { return db_; }
    std::string accessLog() const;
    std::string errors() const;

    // Runs the binary once with `args` plus --db and the hash cost, feeding `input` on its
    // standard input; returns the exit status and fills `out` with its standard output.
    int run(const std::vector<std::string>& args, const std::string& input = {},
            std::string* out = nullptr) const;

    // `member add EMAIL --password-stdin` with `password`; true on success.
    bool addMember(const std::string& email, const std::string& password) const;

    static std::string binary();

  private:
    std::vector<std::string> commonArgs() const;

    std::filesystem::path dir_;
    std::filesystem::path db_;
    std::string settings_;
    std::vector<std::string> storeArgs_;
    pid_t pid_ = -1;
    uint16_t port_ = 0;
    int descriptorLimit_ = 0;
};

} // namespace pbtest
