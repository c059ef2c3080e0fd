#pragma once

#include "api/GameApi.h"
#include "http/StaticSite.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <memory>
#include <optional>

namespace pbserver {

class HttpServer;

// One connection: wait for bytes (idle timer), read one request (read timeout), hand it to the
// API, write the reply, repeat while keep-alive holds.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
  public:
    HttpSession(boost::asio::ip::tcp::socket socket, HttpServer& server);
    ~HttpSession();

    void start();
    // Closes the connection unless a request is being answered; runs on the session's strand.
    void shutdownIfIdle();

  private:
    enum class State { Idle, Reading, Busy };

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

    boost::beast::tcp_stream stream_;
    HttpServer& server_;
    boost::beast::flat_buffer buffer_;
    boost::asio::steady_timer idleTimer_;
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
    boost::beast::http::response<boost::beast::http::string_body> response_;
    State state_ = State::Idle;
    bool first_ = true;
    bool keepAlive_ = false;
    bool head_ = false;
    std::string method_;
    std::string pathForLog_;
    std::string address_;
    std::chrono::steady_clock::time_point started_;
    ApiReply reply_;
};

} // namespace pbserver
