/*
 * Plays the game's client and misbehaving clients against a server on the loopback address. The
 * target builders produce signed API paths, httpRequest and httpRequestFrom send them as
 * well-formed requests, and rawExchange sends bytes that need not be HTTP at all. Every call opens
 * its own connection and blocks until it is done, so no state passes from one request to the next.
 * Network failures come back as values, status 0 or a short reply, and not as exceptions.
 */
#include "TestClient.h"

#include "core/Digest.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <rapidjson/document.h>

#include <poll.h>

namespace pbtest {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

HttpResult httpRequest(uint16_t port, const std::string& method, const std::string& target,
                       const std::map<std::string, std::string>& headers) {
    return httpRequestFrom("", port, method, target, headers);
}

HttpResult httpRequestFrom(const std::string& source, uint16_t port, const std::string& method,
                           const std::string& target,
                           const std::map<std::string, std::string>& headers) {
    HttpResult result;
    try {
        asio::io_context ioc;
        beast::tcp_stream stream(ioc);
        stream.expires_after(std::chrono::seconds(30));
        if (!source.empty()) {
            // bind needs an open socket, so it is opened here and not left to connect. Port 0 lets
            // the system choose a free one.
            stream.socket().open(tcp::v4());
            stream.socket().bind(tcp::endpoint(asio::ip::make_address(source), 0));
        }
        stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
        http::request<http::empty_body> req(http::string_to_verb(method), target, 11);
        req.set(http::field::host, "127.0.0.1");
        // set replaces an existing field, so a caller can override the Host given above.
        for (const auto& [k, v] : headers)
            req.set(k, v);
        req.keep_alive(false);
        http::write(stream, req);
        beast::flat_buffer buffer;
        http::response_parser<http::string_body> parser;
        // A HEAD reply may announce a Content-Length but carries no body. Without this the parser
        // would wait for bytes that never come.
        parser.skip(method == "HEAD");
        http::read(stream, buffer, parser);
        auto& res = parser.get();
        result.status = static_cast<int>(res.result_int());
        result.body = res.body();
        for (const auto& f : res) {
            std::string name(f.name_string());
            // Lower case lets tests look a header up however the server spelled it. If a name is
            // repeated, the last value stays.
            for (char& c : name)
                c = static_cast<char>(std::tolower(c));
            result.headers[name] = std::string(f.value());
        }
    } catch (const std::exception&) {
        result.status = 0;
    }
    return result;
}

std::string rawExchange(uint16_t port, const std::string& bytes, int timeoutMs) {
    std::string reply;
    try {
        asio::io_context ioc;
        tcp::socket socket(ioc);
        socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
        asio::write(socket, asio::buffer(bytes));
        char buf[4096];
        for (;;) {
            pollfd p{socket.native_handle(), POLLIN, 0};
            // The timeout applies to each wait and starts again after every piece received, so a
            // slow but steady reply can take longer in total. A result of 0 is a timeout and a
            // negative one an error.
            if (poll(&p, 1, timeoutMs) <= 0) break;
            boost::system::error_code ec;
            size_t n = socket.read_some(asio::buffer(buf), ec);
            // A close by the server arrives here as an error code. What was received before it is
            // still returned.
            if (ec || n == 0) break;
            reply.append(buf, n);
        }
    } catch (const std::exception&) {
    }
    return reply;
}

std::string replyCode(const std::string& body) {
    rapidjson::Document doc;
    doc.Parse(body.c_str(), body.size());
    if (doc.HasParseError() || !doc.IsObject()) return "";
    // Each level is looked up and its type checked before use, because RapidJSON asserts on a
    // missing member or a wrong type. A malformed reply therefore gives "" and not a crash.
    auto sys = doc.FindMember("system");
    if (sys == doc.MemberEnd() || !sys->value.IsObject()) return "";
    auto code = sys->value.FindMember("code");
    if (code == sys->value.MemberEnd() || !code->value.IsString()) return "";
    return code->value.GetString();
}

std::string percentEncode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The bytes must be unsigned: a negative char would be invalid for isalnum and would index
    // outside hex. For example, "&" is 0x26 and becomes "%26".
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '@' || c == '.' || c == '_' || c == '-' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

// Only the email is percent-encoded. f and udid go in as they are and must already be fit for a
// URL, while the two digests are plain hex. The checksum covers the udid followed by the key, not
// the email or password.
std::string loginTarget(const std::string& f, const std::string& email, const std::string& password,
                        const std::string& udid, const std::string& appKey) {
    return "/client/drux/api/api.php?f=" + f + "&email=" + percentEncode(email) +
           "&password=" + pbserver::sha1Hex(password) + "&udid=" + udid +
           "&checksum=" + pbserver::md5Hex(udid + appKey);
}

// The signed text is the id followed by the score twice, without separators: id 7 with score 50
// signs "75050".
std::string scoreTarget(int64_t id, int64_t score) {
    std::string s = std::to_string(score);
    return "/client/drux/api/api.php?f=getDRUXRanking&id=" + std::to_string(id) + "&score=" + s +
           "&checksum=" + pbserver::md5Hex(std::to_string(id) + s + s);
}

// Follows the same rule with a score of 0, so id 7 signs "700". The ref parameter is not part of
// the signed text.
std::string rankingTarget(int64_t id) {
    return "/client/drux/api/api.php?f=getDRUXRanking&id=" + std::to_string(id) +
           "&score=0&checksum=" + pbserver::md5Hex(std::to_string(id) + "00") + "&ref=drux";
}

} // namespace pbtest
