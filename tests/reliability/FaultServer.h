#pragma once

// A small misbehaving HTTP server on 127.0.0.1 for the network-fault tests: it accepts on a
// free port and then does one wrong thing to every connection.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace reliability {

class FaultServer {
  public:
    enum class Fault {
        Refused,      // nothing listens on the port
        NeverAnswers, // accepts, reads the request, keeps the connection open in silence
        CutBody,      // promises 4000 bytes, sends 100, closes
        HugeBody,     // a complete 10 MB reply with status 200
        RedirectLoop, // 302 to itself, forever
        SlowDrip,     // status line, then one byte a second
    };

    explicit FaultServer(Fault fault);
    ~FaultServer();
    FaultServer(const FaultServer&) = delete;
    FaultServer& operator=(const FaultServer&) = delete;

    uint16_t port() const { return port_; }
    std::string url(const std::string& path = "") const;
    // Connections accepted so far.
    int accepted() const { return accepted_.load(); }

  private:
    void run();
    void serve(int fd);

    Fault fault_;
    int listenFd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::thread> workers_;
    std::vector<int> open_;
};

} // namespace reliability
