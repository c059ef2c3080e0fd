#include "http/HttpServer.h"

#include "http/HttpSession.h"

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace pbserver {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {
int openSpare() {
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}
} // namespace

HttpServer::HttpServer(asio::io_context& ioc, std::vector<asio::io_context*> workers,
                       const ServerConfig& config, GameApi& api, AccessLog& log)
    : ioc_(ioc), workers_(std::move(workers)), config_(config), api_(api), log_(log),
      acceptor_(ioc), backoff_(ioc), spare_(openSpare()) {
    if (workers_.empty()) workers_.push_back(&ioc_);
    for (size_t i = 0; i < workers_.size(); ++i)
        idle_.push_back(std::make_unique<IdleList>());
}

HttpServer::~HttpServer() {
    if (spare_ >= 0) ::close(spare_);
}

tcp::endpoint HttpServer::start() {
    tcp::endpoint ep(asio::ip::make_address(config_.listenHost), config_.listenPort);
    acceptor_.open(ep.protocol());
    acceptor_.set_option(asio::socket_base::reuse_address(true));
    acceptor_.bind(ep);
    acceptor_.listen(asio::socket_base::max_listen_connections);
    accept();
    return acceptor_.local_endpoint();
}

// Out of descriptors the listening socket stays readable, so accepting again at once would
// spin. The spare descriptor makes room to take the waiting connections off the queue and
// close them (their clients learn at once instead of timing out); then the loop pauses until
// connections have had a chance to close.
void HttpServer::shedWhenOutOfDescriptors() {
    if (spare_ >= 0) {
        ::close(spare_);
        spare_ = -1;
    }
    for (int i = 0; i < 256; ++i) {
        int fd = ::accept4(acceptor_.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) break;
        ::close(fd);
        ++shed_;
    }
    spare_ = openSpare();
}

void HttpServer::accept() {
    const size_t index = nextWorker_++ % workers_.size();
    acceptor_.async_accept(*workers_[index], [this, index](boost::system::error_code ec,
                                                           tcp::socket socket) {
        if (ec) {
            if (ec == asio::error::operation_aborted || stopping_) return;
            // Out of descriptors and the like: keep serving the connections we have, and
            // try again a little later.
            bool noDescriptors = ec == asio::error::no_descriptors || ec.value() == ENFILE ||
                                 ec == asio::error::no_buffer_space;
            if (noDescriptors) shedWhenOutOfDescriptors();
            backoff_.expires_after(std::chrono::milliseconds(noDescriptors ? 50 : 10));
            backoff_.async_wait([this](boost::system::error_code e) {
                if (!e && !stopping_) accept();
            });
            return;
        }
        if (stopping_) return;
        boost::system::error_code peerError;
        const tcp::endpoint peer = socket.remote_endpoint(peerError);
        std::string key;
        if (!peerError && admit(peer.address(), key)) {
            auto session = std::make_shared<HttpSession>(std::move(socket), *this, *idle_[index],
                                                         peer.address(), std::move(key));
            track(session);
            session->start();
        } else {
            boost::system::error_code ignored;
            socket.close(ignored);
        }
        accept();
    });
}

std::string HttpServer::addressKey(const asio::ip::address& address) {
    if (address.is_v4()) {
        const auto bytes = address.to_v4().to_bytes();
        return std::string("4") + std::string(bytes.begin(), bytes.end());
    }
    const asio::ip::address_v6 v6 = address.to_v6();
    if (v6.is_v4_mapped()) return addressKey(asio::ip::make_address_v4(asio::ip::v4_mapped, v6));
    // One /64 is what a single subscriber is usually given: counted as one address.
    const auto bytes = v6.to_bytes();
    return std::string("6") + std::string(bytes.begin(), bytes.begin() + 8);
}

bool HttpServer::admit(const asio::ip::address& peer, std::string& key) {
    const bool exempt = capExempt_ && capExempt_(peer);
    std::shared_ptr<HttpSession> evicted;
    {
        std::lock_guard lock(slotsMutex_);
        size_t* held = nullptr;
        if (!exempt) {
            key = addressKey(peer);
            auto it = perAddress_.find(key);
            if (it != perAddress_.end()) {
                if (it->second >= config_.maxConnectionsPerAddress) return false;
                held = &it->second;
            }
        }
        // Only the acceptor adds connections, so the count cannot rise behind this check.
        if (connections_.load() >= config_.maxConnections && !(evicted = takeLongestIdle()))
            return false;
        if (held) {
            ++*held;
        } else if (!exempt) {
            perAddress_.emplace(key, 1);
        }
    }
    // Closed on its own thread; its slot is free once it is gone.
    if (evicted) evicted->evictIfIdle();
    return true;
}

std::shared_ptr<HttpSession> HttpServer::takeLongestIdle() {
    for (;;) {
        IdleList* oldest = nullptr;
        std::chrono::steady_clock::time_point oldestSince{};
        for (auto& list : idle_) {
            std::chrono::steady_clock::time_point since;
            if (list->oldestSince(since) && (!oldest || since < oldestSince)) {
                oldest = list.get();
                oldestSince = since;
            }
        }
        if (!oldest) return nullptr;
        // The front may have changed meanwhile: any of the longest waiting will do. Each
        // round takes one off a list or finds it empty, so the loop ends.
        if (auto s = oldest->takeOldest()) return s;
    }
}

void HttpServer::IdleList::add(HttpSession* s) {
    std::lock_guard lock(mutex_);
    if (s->idleListed_) unlink(s);
    s->idleSince_ = std::chrono::steady_clock::now();
    s->idlePrev_ = tail_;
    s->idleNext_ = nullptr;
    (tail_ ? tail_->idleNext_ : head_) = s;
    tail_ = s;
    s->idleListed_ = true;
}

void HttpServer::IdleList::remove(HttpSession* s) {
    std::lock_guard lock(mutex_);
    if (s->idleListed_) unlink(s);
}

std::shared_ptr<HttpSession> HttpServer::IdleList::takeOldest() {
    std::lock_guard lock(mutex_);
    HttpSession* s = head_;
    if (!s) return nullptr;
    unlink(s);
    // Under the lock: a session being destroyed waits in remove() until this is done.
    return s->weak_from_this().lock();
}

bool HttpServer::IdleList::oldestSince(std::chrono::steady_clock::time_point& since) {
    std::lock_guard lock(mutex_);
    if (!head_) return false;
    since = head_->idleSince_;
    return true;
}

void HttpServer::IdleList::unlink(HttpSession* s) {
    (s->idlePrev_ ? s->idlePrev_->idleNext_ : head_) = s->idleNext_;
    (s->idleNext_ ? s->idleNext_->idlePrev_ : tail_) = s->idlePrev_;
    s->idlePrev_ = s->idleNext_ = nullptr;
    s->idleListed_ = false;
}

void HttpServer::release(const std::string& key) {
    if (key.empty()) return;
    std::lock_guard lock(slotsMutex_);
    auto it = perAddress_.find(key);
    if (it != perAddress_.end() && --it->second == 0) perAddress_.erase(it);
}

void HttpServer::track(const std::shared_ptr<HttpSession>& s) {
    std::lock_guard lock(sessionsMutex_);
    weak_.push_back(s);
    // Drop expired handles now and then so the list stays about the size of the live set.
    if (weak_.size() > 2 * connections_.load() + 64)
        std::erase_if(weak_, [](const auto& w) { return w.expired(); });
}

void HttpServer::stop() {
    if (stopping_.exchange(true)) return;
    asio::post(acceptor_.get_executor(), [this] {
        boost::system::error_code ignored;
        acceptor_.close(ignored);
        backoff_.cancel();
    });
    std::vector<std::shared_ptr<HttpSession>> live;
    {
        std::lock_guard lock(sessionsMutex_);
        for (auto& w : weak_)
            if (auto s = w.lock()) live.push_back(std::move(s));
    }
    for (auto& s : live)
        s->shutdownIfIdle();
}

} // namespace pbserver
