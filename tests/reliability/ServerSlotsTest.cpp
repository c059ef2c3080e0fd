// A stranger holding connections: one address keeping as many keep-alive connections open as
// the server takes (and opening new ones as soon as any is closed) while a player from
// another address makes requests; and the memory those idle connections hold after each
// fetched the browser build's largest file.

#ifdef PB_HAVE_SERVER

#include "ReliabilitySupport.h"
#include "ServerProcess.h"
#include "TestClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <thread>

using namespace std::chrono_literals;
using namespace pbtest;

namespace {

// A connection from the loopback address `source` to 127.0.0.1:port, or -1.
int connectFrom(const char* source, uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends a keep-alive GET of `target` and reads its reply: the status (0: no reply before the
// connection closed or `timeoutMs` passed) and the length of the body received.
int keepAliveGet(int fd, const std::string& target, int timeoutMs, size_t* bodyBytes = nullptr) {
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: a\r\n\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size()))
        return 0;
    std::string head;
    size_t expected = 0, got = 0;
    bool inBody = false;
    char buf[65536];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!inBody || got < expected) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return 0;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return 0;
        if (inBody) {
            got += static_cast<size_t>(n);
            continue;
        }
        head.append(buf, static_cast<size_t>(n));
        const size_t end = head.find("\r\n\r\n");
        if (end == std::string::npos) continue;
        const size_t length = head.find("Content-Length: ");
        if (length == std::string::npos || length > end) return 0;
        expected = std::stoull(head.substr(length + 16));
        got = head.size() - end - 4;
        inBody = true;
    }
    if (bodyBytes) *bodyBytes = got;
    if (got != expected || head.rfind("HTTP/1.1 ", 0) != 0) return 0;
    return std::stoi(head.substr(9, 3));
}

// Resident memory of a process in KiB.
long rssKiB(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// One address holding what it can: connections that each made a request and then wait, and
// a new one (with its request) for each the server closes, until `stop`.
class Hoarder {
  public:
    Hoarder(const char* source, uint16_t port, size_t count) : source_(source), port_(port) {
        for (size_t i = 0; i < count; ++i)
            fds_.push_back(open());
        for (int fd : fds_)
            held_ += fd >= 0;
        thread_ = std::thread([this] { refill(); });
    }
    ~Hoarder() {
        stop_ = true;
        thread_.join();
        for (int fd : fds_)
            if (fd >= 0) ::close(fd);
    }
    size_t heldAtFirst() const { return held_; }
    int reopened() const { return reopened_; }

  private:
    // A connection that made its request and got its answer, or -1 when the server closed it.
    int open() {
        int fd = connectFrom(source_, port_);
        if (fd >= 0 && keepAliveGet(fd, "/healthz", 2000) != 200) {
            ::close(fd);
            fd = -1;
        }
        return fd;
    }
    void refill() {
        while (!stop_) {
            std::vector<pollfd> polls;
            for (int fd : fds_)
                polls.push_back({fd, POLLIN, 0});
            if (::poll(polls.data(), polls.size(), 20) < 0) break;
            // A few at a time: enough to take back every slot within a second.
            int budget = 16;
            for (size_t i = 0; i < fds_.size() && !stop_ && budget > 0; ++i) {
                if (fds_[i] >= 0 && !(polls[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                if (fds_[i] >= 0) ::close(fds_[i]); // closed by the server: take it again
                fds_[i] = open();
                ++reopened_;
                --budget;
            }
        }
    }
    const char* source_;
    uint16_t port_;
    std::vector<int> fds_;
    size_t held_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> reopened_{0};
    std::thread thread_;
};

TEST(ServerSlots, OneAddressHoldingConnectionsLeavesOthersServed) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        size_t hoarded;        // connections the stranger opens
        size_t maxHeldAtFirst; // of those, at most this many are let in
    } cases[] = {
        // The stranger's address reaches its cap long before the slots run out.
        {"per-address cap",
         {"--max-connections", "400", "--max-connections-per-address", "64"},
         300,
         64},
        // A trusted balancer carries everybody's connections: the cap is not its.
        {"trusted balancer",
         {"--max-connections", "400", "--max-connections-per-address", "64", "--trusted-proxy",
          "127.0.0.2"},
         100,
         100},
        // Without that cap (a proxy's address, say) the stranger takes every slot: each
        // newcomer then closes the one that has waited longest.
        {"every slot taken",
         {"--max-connections", "120", "--max-connections-per-address", "100000"},
         120,
         120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ServerProcess server(dir.path());
        std::vector<std::string> options = c.options;
        options.insert(options.end(), {"--access-log", "off"});
        ASSERT_TRUE(server.start(options));
        Hoarder stranger("127.0.0.2", server.port(), c.hoarded);
        EXPECT_LE(stranger.heldAtFirst(), c.maxHeldAtFirst);
        EXPECT_GE(stranger.heldAtFirst(), c.maxHeldAtFirst * 9 / 10);

        const int requests = 200;
        int served = 0;
        for (int i = 0; i < requests; ++i)
            served += httpRequestFrom("127.0.0.1", server.port(), "GET", "/healthz").status == 200;
        reliability::figure(std::string("player's requests answered beside a hoarder (") + c.name +
                                ")",
                            std::to_string(served) + " of " + std::to_string(requests) + ", " +
                                std::to_string(stranger.heldAtFirst()) + " connections held, " +
                                std::to_string(stranger.reopened()) + " reopened");
        EXPECT_GE(served * 100, requests * 99);
    }
}

TEST(ServerSlots, IdleConnectionsKeepNoCopyOfWhatTheyFetched) {
    // A browser build with a module about the size of the real one (random bytes, so that no
    // compressed variant would be smaller).
    TempDir dir;
    const auto site = dir.path() / "site";
    std::filesystem::create_directories(site);
    std::ofstream(site / "index.html") << "<!doctype html>page";
    const std::string module = "/play/game.0123456789ab.wasm";
    const size_t moduleBytes = 944 * 1024;
    {
        std::mt19937 rng(7);
        std::string bytes(moduleBytes, '\0');
        for (char& b : bytes)
            b = static_cast<char>(rng());
        std::ofstream(site / "game.0123456789ab.wasm", std::ios::binary) << bytes;
    }
    ServerProcess server(dir.path());
    ASSERT_TRUE(server.start({"--web-root", site.string(), "--access-log", "off",
                              "--max-connections-per-address", "100000"}));
    // One fetch first, so that the site and the first buffers are counted before.
    {
        int fd = connectFrom("127.0.0.1", server.port());
        size_t got = 0;
        ASSERT_EQ(keepAliveGet(fd, module, 5000, &got), 200);
        ASSERT_EQ(got, moduleBytes);
        ::close(fd);
    }
    std::this_thread::sleep_for(200ms);
    const long before = rssKiB(server.pid());
    ASSERT_GT(before, 0);

    const int count = reliability::scaled(1000);
    std::vector<int> held;
    int good = 0;
    for (int i = 0; i < count; ++i) {
        int fd = connectFrom("127.0.0.1", server.port());
        ASSERT_GE(fd, 0) << i;
        size_t got = 0;
        good += keepAliveGet(fd, module, 5000, &got) == 200 && got == moduleBytes;
        held.push_back(fd);
    }
    ASSERT_EQ(good, count) << "every fetch must have been answered whole";
    std::this_thread::sleep_for(200ms);
    const long after = rssKiB(server.pid());
    for (int fd : held)
        ::close(fd);
    const double growthMb = static_cast<double>(after - before) / 1024.0;
    reliability::figure("server memory held by " + std::to_string(count) +
                            " idle connections after a 944 KB fetch each",
                        std::to_string(before / 1024) + " MB before, " +
                            std::to_string(after / 1024) + " MB after");
    // A copy a connection would be 944 MB here; what is left is sockets, timers and buffers.
    EXPECT_LT(growthMb, 200.0);
}

} // namespace

#endif
