#pragma once

#include "api/GameApi.h"
#include "core/Config.h"
#include "http/AccessLog.h"
#include "http/StaticSite.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace pbserver {

class HttpSession;

// Accepts connections and runs one HttpSession per connection on its own strand. Idle
// keep-alive connections only wait on the socket, so they hold no thread.
class HttpServer {
  public:
    // Accepts on `ioc`; each connection then lives on one of `workers` in turn. Every one of
    // those contexts must be run by exactly one thread: a connection's handlers then never run
    // at once, with no strand to pass through and no wake-up of another thread.
    HttpServer(boost::asio::io_context& ioc, std::vector<boost::asio::io_context*> workers,
               const ServerConfig& config, GameApi& api, AccessLog& log);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds and starts accepting; throws boost::system::system_error when the address is taken.
    boost::asio::ip::tcp::endpoint start();

    // Stops accepting and closes idle connections; requests in flight are answered first.
    // Safe from any thread.
    void stop();

    // Serves the browser build under /play/ (set before start(); the site outlives the server).
    void setSite(const StaticSite* site) { site_ = site; }

    bool stopping() const { return stopping_.load(); }
    size_t openConnections() const { return connections_.load(); }

  private:
    friend class HttpSession;
    void accept();
    void shedWhenOutOfDescriptors();
    void track(const std::shared_ptr<HttpSession>& s);

    boost::asio::io_context& ioc_;
    std::vector<boost::asio::io_context*> workers_;
    size_t nextWorker_ = 0; // acceptor's thread only
    const ServerConfig& config_;
    GameApi& api_;
    AccessLog& log_;
    const StaticSite* site_ = nullptr;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer backoff_; // on the acceptor's strand
    int spare_;                         // a descriptor held back for shedding when none is left
    size_t shed_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<size_t> connections_{0};
    std::mutex sessionsMutex_;
    std::vector<std::weak_ptr<HttpSession>> weak_;
};

} // namespace pbserver
