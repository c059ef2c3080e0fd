#pragma once

#include "api/GameApi.h"
#include "core/Config.h"
#include "http/AccessLog.h"
#include "http/StaticSite.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace pbserver {

class HttpSession;

// Accepts connections and runs one HttpSession per connection on its own strand. Idle
// keep-alive connections only wait on the socket, so they hold no thread.
//
// Slots: one client address (IPv4 address, IPv6 /64) holds at most
// --max-connections-per-address connections; a connection past that is closed at once. When
// all --max-connections slots are taken, the connection that has waited longest for a request
// (an idle keep-alive one, or one that has sent nothing yet) is closed to make room, so a
// newcomer always gets in; only when every connection is busy reading or answering is the
// newcomer turned away.
class HttpServer {
  public:
    // Whether a peer is exempt from the per-address cap (a trusted reverse proxy carries many
    // clients on its one address). Empty: every peer is capped.
    using PeerPredicate = std::function<bool(const boost::asio::ip::address&)>;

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
    // Peers exempt from --max-connections-per-address (set before start()).
    void setAddressCapExempt(PeerPredicate exempt) { capExempt_ = std::move(exempt); }

    // The key connections are counted under: the IPv4 address (also when mapped into IPv6),
    // or the first 64 bits of an IPv6 address.
    static std::string addressKey(const boost::asio::ip::address& address);

    bool stopping() const { return stopping_.load(); }
    size_t openConnections() const { return connections_.load(); }

  private:
    friend class HttpSession;
    void accept();
    void shedWhenOutOfDescriptors();
    void track(const std::shared_ptr<HttpSession>& s);
    // Takes a slot for a connection from `peer`, making room when all are taken; false when
    // it must be turned away. `key` is what the session gives back (empty: not counted).
    bool admit(const boost::asio::ip::address& peer, std::string& key);
    void release(const std::string& key);
    // Takes the session that has waited longest for a request off its list (null: none).
    std::shared_ptr<HttpSession> takeLongestIdle();

  public:
    // The sessions of one network thread that wait for a request, longest waiting first (an
    // intrusive list: no allocation per request). Each thread locks only its own list; the
    // acceptor looks at all of them when it needs a slot.
    class IdleList {
      public:
        void add(HttpSession* s);    // at the end, as the one waiting least
        void remove(HttpSession* s); // if it is listed
        // Removes the front and returns it (null: none, or it is being destroyed).
        std::shared_ptr<HttpSession> takeOldest();
        // When the front started waiting; false when the list is empty.
        bool oldestSince(std::chrono::steady_clock::time_point& since);

      private:
        void unlink(HttpSession* s);
        std::mutex mutex_;
        HttpSession* head_ = nullptr;
        HttpSession* tail_ = nullptr;
    };

  private:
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
    PeerPredicate capExempt_;
    std::mutex slotsMutex_; // guards perAddress_
    std::unordered_map<std::string, size_t> perAddress_;
    std::vector<std::unique_ptr<IdleList>> idle_; // one per worker
};

} // namespace pbserver
