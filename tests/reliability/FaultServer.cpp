/*
 * Plays a misbehaving HTTP server on a loopback port, with one fault chosen at construction for
 * all its connections. One thread accepts clients and hands each to a worker, which reads the
 * request head, acts out the fault and closes the connection. The destructor sets stop_, which the
 * loops poll, and mutex_ guards the list of open sockets shared with the workers.
 */
#include "FaultServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace reliability {

namespace {

void sendAll(int fd, const std::string& bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE could end the whole test process.
        ssize_t n = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        if (n <= 0) return; // the client gave up: that is its right
        off += static_cast<size_t>(n);
    }
}

// Reads until the end of the request head (or the client leaves).
void readHead(int fd) {
    std::string head;
    char buf[2048];
    // The size cap and the five-second poll keep a client that never finishes its head from
    // holding the worker forever.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) return;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return;
        head.append(buf, static_cast<size_t>(n));
    }
}

} // namespace

FaultServer::FaultServer(Fault fault) : fault_(fault) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) throw std::runtime_error("socket failed");
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        throw std::runtime_error("bind failed");
    // Port 0 let the system pick a free port; getsockname tells which one, for url() to use.
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    if (fault_ == Fault::Refused) {
        // The port was free a moment ago and nobody listens on it now: connections are refused.
        ::close(listenFd_);
        listenFd_ = -1;
        return;
    }
    ::listen(listenFd_, 64);
    thread_ = std::thread([this] { run(); });
}

FaultServer::~FaultServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    {
        // The accept thread has been joined, so no new worker can appear. Shutting the sockets
        // down wakes workers blocked on them, and the lock is released before the joins because
        // serve takes it to finish.
        std::lock_guard lock(mutex_);
        for (int fd : open_)
            ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& w : workers_)
        w.join();
    if (listenFd_ >= 0) ::close(listenFd_);
}

std::string FaultServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void FaultServer::run() {
    while (!stop_) {
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++accepted_;
        std::lock_guard lock(mutex_);
        open_.push_back(fd);
        workers_.emplace_back([this, fd] { serve(fd); });
    }
}

void FaultServer::serve(int fd) {
    readHead(fd);
    switch (fault_) {
    case Fault::Refused:
        break;
    case Fault::NeverAnswers:
        while (!stop_) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) {
                char c;
                // Input is read and dropped; zero or an error means the client has left.
                if (::recv(fd, &c, 1, 0) <= 0) break; // the client hung up
            }
        }
        break;
    case Fault::CutBody:
        // Promises 4000 bytes but sends 100 before the connection closes.
        sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 4000\r\n"
                    "\r\n" +
                        std::string(100, ' '));
        break;
    case Fault::HugeBody: {
        const size_t size = 10 * 1024 * 1024;
        sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                        std::to_string(size) + "\r\n\r\n");
        // 160 chunks of 64 KiB make up exactly the 10 MiB announced.
        const std::string chunk(64 * 1024, ' ');
        for (size_t sent = 0; sent < size && !stop_; sent += chunk.size())
            sendAll(fd, chunk);
        break;
    }
    case Fault::RedirectLoop:
        // The target is this same server, which answers any path with the same redirect.
        sendAll(fd, "HTTP/1.1 302 Found\r\nLocation: " + url("/sm/drux.php") +
                        "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        break;
    case Fault::SlowDrip:
        sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n");
        for (int i = 0; i < 1000 && !stop_; ++i) {
            sendAll(fd, "x");
            // Twenty naps of 50 ms space the bytes one second apart, yet let stop_ be noticed
            // quickly.
            for (int t = 0; t < 20 && !stop_; ++t)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        break;
    }
    // Closing and erasing under one lock keeps the destructor from shutting down a descriptor
    // number that has since been reused.
    std::lock_guard lock(mutex_);
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    std::erase(open_, fd);
}

} // namespace reliability
