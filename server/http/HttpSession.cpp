#include "http/HttpSession.h"

#include "http/HttpServer.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

namespace pbserver {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {
constexpr size_t kBodyLimit = 1024; // the game's requests have empty bodies

std::string knownPath(std::string_view target) {
    std::string_view path = target.substr(0, target.find('?'));
    for (std::string_view known : {"/client/drux/api/api.php", "/sm/drux.php", "/healthz"})
        if (path == known) return std::string(known);
    if (StaticSite::isSiteTarget(path)) return std::string(StaticSite::kPrefix);
    // Anything else is logged without its text: a mistyped client could put anything there.
    return "(other)";
}

bool isLoopback(const asio::ip::address& a) {
    if (a.is_v6() && a.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6()).is_loopback();
    return a.is_loopback();
}

// Whether a Transfer-Encoding value is exactly "chunked" (any case, optional blanks): the one
// coding this server decodes, and the last, so the body's end is known.
bool onlyChunked(beast::string_view value) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
    return beast::iequals(value, "chunked");
}
} // namespace

HttpSession::HttpSession(asio::ip::tcp::socket socket, HttpServer& server,
                         HttpServer::IdleList& idle, const asio::ip::address& peer, std::string key)
    : stream_(std::move(socket)), server_(server), idleTimer_(stream_.get_executor()),
      address_(peer.to_string()), fromLoopback_(isLoopback(peer)), addressKey_(std::move(key)),
      idle_(idle) {
    ++server_.connections_;
}

HttpSession::~HttpSession() {
    idle_.remove(this);
    server_.release(addressKey_);
    --server_.connections_;
}

void HttpSession::start() {
    // The session is built in the acceptor's handler, so the first step is moved to the socket's
    // own executor. shared_from_this needs an owning shared_ptr, which is why this is not done in
    // the constructor.
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->waitForRequest(); });
}

void HttpSession::shutdownIfIdle() {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] {
        // Reading counts as closable too, so a half-received request is dropped. A Busy session
        // finishes its answer and closes afterwards, because the server is stopping.
        if (self->state_ != State::Busy) self->close();
    });
}

void HttpSession::evictIfIdle() {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] {
        if (self->state_ == State::Idle) self->close();
    });
}

void HttpSession::waitForRequest() {
    if (server_.stopping()) return close();
    state_ = State::Idle;
    if (buffer_.size() > 0) return readRequest(); // a pipelined request is already here
    buffer_.shrink_to_fit();                      // empty: nothing is kept while idle
    idle_.add(this);
    // Waiting for readability rather than reading keeps an idle connection at a socket and a
    // timer: no buffer in use and no thread held.
    idleTimer_.expires_after(first_ ? server_.config_.readTimeout : server_.config_.idleTimeout);
    idleTimer_.async_wait([self = shared_from_this()](beast::error_code ec) {
        if (!ec && self->state_ == State::Idle) self->close();
    });
    stream_.socket().async_wait(asio::ip::tcp::socket::wait_read,
                                [self = shared_from_this()](beast::error_code ec) {
                                    self->idle_.remove(self.get());
                                    self->idleTimer_.cancel();
                                    if (ec || self->state_ != State::Idle) return self->close();
                                    self->readRequest();
                                });
}

void HttpSession::readRequest() {
    state_ = State::Reading;
    // A parser handles a single message, so every request gets a new one, with its limits set
    // before the read starts.
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(server_.config_.maxHeaderBytes));
    parser_->body_limit(kBodyLimit);
    // One deadline covers the whole header and body, so sending a few bytes at a time does not
    // extend it.
    stream_.expires_after(server_.config_.readTimeout);
    http::async_read(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, size_t) { self->onRead(ec); });
}

void HttpSession::onRead(beast::error_code ec) {
    first_ = false;
    if (ec == http::error::end_of_stream || ec == asio::error::operation_aborted ||
        ec == beast::error::timeout || ec == asio::error::connection_reset)
        return close();
    started_ = std::chrono::steady_clock::now();
    state_ = State::Busy;
    stream_.expires_never();
    if (ec) {
        // The request cannot be trusted any further: answer and drop the connection.
        keepAlive_ = false;
        method_ = "-";
        pathForLog_ = "(unparsed)";
        head_ = false;
        bool tooBig = ec == http::error::header_limit || ec == http::error::buffer_overflow;
        int status = tooBig ? 431 : (ec == http::error::body_limit ? 413 : 400);
        parser_.reset();
        return respond(GameApi::httpError(status, "bad request"));
    }
    auto& req = parser_->get();
    keepAlive_ = req.keep_alive();
    method_ = std::string(req.method_string());
    head_ = req.method() == http::verb::head;
    pathForLog_ = knownPath(std::string_view(req.target().data(), req.target().size()));
    if (int status = framingError(req)) {
        // What follows on this connection cannot be told apart from this request's body.
        keepAlive_ = false;
        parser_.reset();
        return respond(GameApi::httpError(status, "bad request"));
    }
    if (req.target().size() > server_.config_.maxUrlBytes) {
        keepAlive_ = false;
        return respond(GameApi::httpError(414, "request target too long"));
    }
    const std::string_view target(req.target().data(), req.target().size());
    if (server_.site_ && StaticSite::isSiteTarget(target)) {
        auto header = [&](http::field f) {
            auto it = req.find(f);
            return it == req.end() ? std::string_view()
                                   : std::string_view(it->value().data(), it->value().size());
        };
        StaticSite::Reply r =
            server_.site_->answer(method_, target, header(http::field::accept_encoding),
                                  header(http::field::if_none_match));
        parser_.reset();
        return respondSite(std::move(r));
    }
    if (req.version() == 11 && (req.method() == http::verb::get || head_) &&
        req.target() == "/sm/drux.php" && req.find(http::field::if_none_match) == req.end())
        return respondPrepared();
    ApiRequest request;
    request.method = method_;
    request.target = std::string(req.target());
    if (auto it = req.find(http::field::if_none_match); it != req.end())
        request.ifNoneMatch = std::string(it->value());
    // Read per request: a proxy's kept-alive connection carries many clients.
    request.clientAddress =
        clientLimitKey(address_, server_.config_.clientAddress, [&req](std::string_view name) {
            std::string lines;
            for (auto [it, end] = req.equal_range(beast::string_view(name.data(), name.size()));
                 it != end; ++it) {
                if (!lines.empty()) lines += ", ";
                lines.append(it->value().data(), it->value().size());
            }
            return lines;
        });
    request.body = req.body();
    // A request forwarded by a proxy on this machine is not a local one.
    request.fromLoopback = fromLoopback_ && req.find("X-Forwarded-For") == req.end() &&
                           req.find(http::field::forwarded) == req.end();
    if (auto it = req.find(http::field::authorization); it != req.end())
        request.authorization = std::string(it->value());
    parser_.reset();

    // The answer may come from a hashing or storage thread; the guard keeps the I/O threads
    // running until it is back on this session's strand, also while shutting down.
    auto guard =
        std::make_shared<asio::executor_work_guard<asio::any_io_executor>>(stream_.get_executor());
    server_.api_.handle(request, [self = shared_from_this(), guard](ApiReply reply) {
        asio::dispatch(self->stream_.get_executor(), [self, guard, r = std::move(reply)]() mutable {
            self->respond(std::move(r));
        });
    });
}

int HttpSession::framingError(const http::request<http::string_body>& req) const {
    // HTTP/1.1 names its host exactly once.
    const size_t hosts = req.count(http::field::host);
    if (hosts > 1 || (hosts == 0 && req.version() >= 11)) return 400;
    // The parser takes a Transfer-Encoding that does not end in chunked as no body at all,
    // and one beside a Content-Length as it comes; a proxy may read either otherwise, and
    // what it takes for a body would here be the next request. Only a lone "chunked" passes.
    const size_t codings = req.count(http::field::transfer_encoding);
    if (codings == 0) return 0;
    if (codings > 1 || req.count(http::field::content_length) > 0) return 400;
    return onlyChunked(req.find(http::field::transfer_encoding)->value()) ? 0 : 400;
}

void HttpSession::respond(ApiReply reply) {
    bool close = !keepAlive_ || server_.stopping();
    auto& response = response_.emplace();
    response.version(11);
    response.result(static_cast<http::status>(reply.status));
    response.set(http::field::server, "puzzle-battle-server");
    if (reply.status != 304) response.set(http::field::content_type, reply.contentType);
    if (!reply.etag.empty()) response.set(http::field::etag, reply.etag);
    if (!reply.allow.empty()) response.set(http::field::allow, reply.allow);
    if (pathForLog_ == "/client/drux/api/api.php")
        response.set(http::field::cache_control, "no-store");
    response.keep_alive(!close);
    if (reply.status == 304) {
        response.content_length(boost::none);
    } else {
        response.content_length(reply.body.size());
        if (!head_) response.body() = std::move(reply.body);
    }
    reply_.f = std::move(reply.f);
    reply_.code = std::move(reply.code);
    reply_.status = reply.status;
    write(close);
}

// The body is the site's own bytes, shared: nothing of the file is copied per connection.
void HttpSession::respondSite(StaticSite::Reply reply) {
    bool close = !keepAlive_ || server_.stopping();
    auto& response = siteResponse_.emplace();
    response.version(11);
    response.result(static_cast<http::status>(reply.status));
    response.set(http::field::server, "puzzle-battle-server");
    if (reply.status != 304) response.set(http::field::content_type, reply.contentType);
    for (const auto& [name, value] : reply.headers)
        response.set(name, value);
    response.keep_alive(!close);
    if (reply.status == 304) {
        response.content_length(boost::none);
    } else {
        response.content_length(SharedBody::size(reply.body));
        if (!head_) response.body() = std::move(reply.body);
    }
    reply_ = {};
    reply_.status = reply.status;
    reply_.code = std::to_string(reply.status);
    stream_.expires_after(server_.config_.readTimeout);
    http::async_write(stream_, response,
                      [self = shared_from_this(), close](beast::error_code ec, size_t) {
                          self->onWrite(ec, close);
                      });
}

void HttpSession::write(bool close) {
    stream_.expires_after(server_.config_.readTimeout);
    http::async_write(stream_, *response_,
                      [self = shared_from_this(), close](beast::error_code ec, size_t) {
                          self->onWrite(ec, close);
                      });
}

// The settings document: its response was made whole at start, nothing is built per request.
void HttpSession::respondPrepared() {
    parser_.reset();
    bool close = !keepAlive_ || server_.stopping();
    const std::string& bytes = server_.api_.settings().prepared(!close, head_);
    reply_.f.clear();
    reply_.code.clear();
    reply_.status = 200;
    stream_.expires_after(server_.config_.readTimeout);
    // asio::buffer only points at the prepared string, so that string must stay alive and
    // unchanged until onWrite.
    asio::async_write(stream_, asio::buffer(bytes),
                      [self = shared_from_this(), close](beast::error_code ec, size_t) {
                          self->onWrite(ec, close);
                      });
}

void HttpSession::onWrite(beast::error_code ec, bool close) {
    auto latency = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - started_);
    server_.log_.write(method_, pathForLog_, reply_.f, reply_.status, reply_.code, latency);
    releaseRequest();
    stream_.expires_never();
    if (ec || close) return this->close();
    waitForRequest();
}

// Written: the reply, its body and the request go, so an idle connection holds none of them.
void HttpSession::releaseRequest() {
    response_.reset();
    siteResponse_.reset();
    parser_.reset();
    reply_.body.clear();
}

void HttpSession::close() {
    state_ = State::Busy; // nothing more is read from a closed session
    idle_.remove(this);
    idleTimer_.cancel();
    beast::error_code ignored;
    stream_.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
    stream_.socket().close(ignored);
}

} // namespace pbserver
