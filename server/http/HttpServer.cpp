#include "http/HttpServer.h"

#include "http/HttpSession.h"

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

namespace pbserver {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

HttpServer::HttpServer(asio::io_context& ioc, const ServerConfig& config, GameApi& api,
                       AccessLog& log)
    : ioc_(ioc), config_(config), api_(api), log_(log), acceptor_(asio::make_strand(ioc)) {}

tcp::endpoint HttpServer::start() {
    tcp::endpoint ep(asio::ip::make_address(config_.listenHost), config_.listenPort);
    acceptor_.open(ep.protocol());
    acceptor_.set_option(asio::socket_base::reuse_address(true));
    acceptor_.bind(ep);
    acceptor_.listen(asio::socket_base::max_listen_connections);
    accept();
    return acceptor_.local_endpoint();
}

void HttpServer::accept() {
    acceptor_.async_accept(
        asio::make_strand(ioc_), [this](boost::system::error_code ec, tcp::socket socket) {
            if (ec) {
                if (ec == asio::error::operation_aborted || stopping_) return;
                // Out of descriptors and the like: keep serving the connections we have.
                return accept();
            }
            if (stopping_) return;
            if (connections_.load() >= config_.maxConnections) {
                boost::system::error_code ignored;
                socket.close(ignored);
            } else {
                auto session = std::make_shared<HttpSession>(std::move(socket), *this);
                track(session);
                session->start();
            }
            accept();
        });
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
