#pragma once

#include "api/GameApi.h"
#include "http/HttpServer.h"
#include "http/SharedBody.h"
#include "http/StaticSite.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace pbserver {

// One connection: wait for bytes (idle timer), read one request (read timeout), hand it to the
// API, write the reply, repeat while keep-alive holds. Between requests a connection keeps
// no request, reply or buffer: only its socket and timer.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
  public:
    // `key` is the slot taken for `peer` in the server's per-address count ("" for none).
    HttpSession(boost::asio::ip::tcp::socket socket, HttpServer& server, HttpServer::IdleList& idle,
                const boost::asio::ip::address& peer, std::string key);
    ~HttpSession();

    void start();
    // Closes the connection unless a request is being answered; runs on the session's strand.
    void shutdownIfIdle();
    // Closes the connection if it is still waiting for a request (another needs its slot).
    void evictIfIdle();

  private:
    friend class HttpServer;
    friend class HttpServer::IdleList;
    enum class State { Idle, Reading, Busy };

    // The request's framing is one this server reads the same way as any proxy in front of
    // it; otherwise the status to refuse it with (the connection is then closed).
    int framingError(const boost::beast::http::request<boost::beast::http::string_body>& req) const;

    void waitForRequest();
    void readRequest();
    void onRead(boost::beast::error_code ec);
    void respond(ApiReply reply);
    // The browser build's files (StaticSite), written like an API reply.
    void respondSite(StaticSite::Reply reply);
    void write(bool close);
    void respondPrepared();
    void onWrite(boost::beast::error_code ec, bool close);
    void close();
    void releaseRequest();

    boost::beast::tcp_stream stream_;
    HttpServer& server_;
    boost::beast::flat_buffer buffer_;
    boost::asio::steady_timer idleTimer_;
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
    std::optional<boost::beast::http::response<boost::beast::http::string_body>> response_;
    std::optional<boost::beast::http::response<SharedBody>> siteResponse_;
    State state_ = State::Idle;
    bool first_ = true;
    bool keepAlive_ = false;
    bool head_ = false;
    std::string method_;
    std::string pathForLog_;
    std::string address_;
    bool fromLoopback_ = false;
    std::string addressKey_;
    // Its place among its thread's sessions waiting for a request (guarded by that list).
    HttpServer::IdleList& idle_;
    HttpSession* idlePrev_ = nullptr;
    HttpSession* idleNext_ = nullptr;
    bool idleListed_ = false;
    std::chrono::steady_clock::time_point idleSince_;
    std::chrono::steady_clock::time_point started_;
    ApiReply reply_;
};

} // namespace pbserver
