#include "TestClient.h"

#include "core/Digest.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <rapidjson/document.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <mutex>

namespace pbtest {

namespace {

// Guards both maps below. It is not recursive, so a function holding it must not call playerKey,
// rememberKey or serverStore.
std::mutex keysMutex;
std::map<uint16_t, std::string> storeOfPort;                    // port -> its store
std::map<std::pair<std::string, int64_t>, std::string> keyRing; // (store, id) -> key
// A count rather than a flag, so scopes may nest or overlap and signing resumes only when the last
// one ends.
std::atomic<int> unsignedScopes{0};

// The caller must hold keysMutex. A port with no named store gets a name of its own, so its keys
// stay apart.
std::string storeOf(uint16_t port) {
    auto it = storeOfPort.find(port);
    return it == storeOfPort.end() ? "port " + std::to_string(port) : it->second;
}

std::string param(const std::string& target, const std::string& name) {
    size_t q = target.find('?');
    if (q == std::string::npos) return {};
    // The added "&" at both ends lets the first and last parameters match like the middle ones,
    // and keeps "id" from matching inside "udid=". The value comes back still percent-encoded.
    std::string query = "&" + target.substr(q + 1) + "&";
    size_t at = query.find("&" + name + "=");
    if (at == std::string::npos) return {};
    at += name.size() + 2;
    return query.substr(at, query.find('&', at) - at);
}

// Score submissions and sign-ins are signed for their id when its key is known.
std::string signedForSending(uint16_t port, const std::string& target) {
    if (unsignedScopes.load() > 0 || target.find("&sig=") != std::string::npos) return target;
    const std::string f = param(target, "f");
    // The ranking list uses the same f as a score submission; its "&ref=" tells them apart and
    // leaves it unsigned.
    const bool score = f == "getDRUXRanking" && target.find("&ref=") == std::string::npos;
    if (!score && f != "loginDRUX") return target;
    const std::string id = param(target, "id");
    if (id.empty() || id == "0") return target;
    std::string key;
    // std::stoll throws on an id that is no number or is out of range; such a target goes out as
    // the test wrote it.
    try {
        key = playerKey(port, std::stoll(id));
    } catch (const std::exception&) {
        return target;
    }
    return key.empty() ? target : signTarget(target, key);
}

void learnKey(uint16_t port, const std::string& body) {
    // A cheap test that spares parsing the many bodies that hold no key.
    if (body.find("\"key\"") == std::string::npos) return;
    rapidjson::Document doc;
    doc.Parse(body.c_str(), body.size());
    if (doc.HasParseError() || !doc.IsObject()) return;
    auto key = doc.FindMember("key");
    if (key == doc.MemberEnd() || !key->value.IsString()) return;
    const rapidjson::Value* id = nullptr;
    // The id inside "self" wins. The top-level id is read only when "self" is absent or not an
    // object.
    if (auto self = doc.FindMember("self"); self != doc.MemberEnd() && self->value.IsObject()) {
        if (auto i = self->value.FindMember("id"); i != self->value.MemberEnd()) id = &i->value;
    } else if (auto i = doc.FindMember("id"); i != doc.MemberEnd()) {
        id = &i->value;
    }
    if (!id || !id->IsString()) return;
    rememberKey(port, std::stoll(id->GetString()), key->value.GetString());
}

} // namespace

// Keys already filed under the port's former store name are not moved.
void serverStore(uint16_t port, const std::string& store) {
    std::lock_guard lock(keysMutex);
    storeOfPort[port] = store;
}

std::string playerKey(uint16_t port, int64_t id) {
    std::lock_guard lock(keysMutex);
    auto it = keyRing.find({storeOf(port), id});
    return it == keyRing.end() ? std::string() : it->second;
}

void rememberKey(uint16_t port, int64_t id, const std::string& key) {
    std::lock_guard lock(keysMutex);
    keyRing[{storeOf(port), id}] = key;
}

std::string signTarget(const std::string& target, const std::string& key, int64_t atMs) {
    if (atMs == 0) {
        using namespace std::chrono;
        static std::atomic<int64_t> last{0};
        // Two requests of one test in the same millisecond still carry distinct times.
        int64_t now = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
        int64_t prev = last.load();
        // With last at 1000 and the clock also at 1000, this yields 1001. A failed exchange
        // reloads prev, so the time is worked out again from the other thread's value.
        do {
            atMs = std::max(now, prev + 1);
        } while (!last.compare_exchange_weak(prev, atMs));
    }
    const std::string path = "/client/drux/api/api.php";
    size_t q = target.find('?');
    std::string query = (q == std::string::npos ? std::string() : target.substr(q + 1)) +
                        "&t=" + std::to_string(atMs);
    // The time is part of the signed query, while "&sig=" is added after hashing. The HMAC key is
    // the hex SHA-256 of the player key, not the key itself.
    const std::string text = "POST\n" + path + "\n" + query + "\n";
    return target.substr(0, q) + "?" + query +
           "&sig=" + pbserver::hmacSha256Hex(pbserver::sha256Hex(key), text);
}

UnsignedRequests::UnsignedRequests() {
    ++unsignedScopes;
}

UnsignedRequests::~UnsignedRequests() {
    --unsignedScopes;
}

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
            // A socket must be open before it can be bound; port 0 lets the system choose the
            // local port.
            stream.socket().open(tcp::v4());
            stream.socket().bind(tcp::endpoint(asio::ip::make_address(source), 0));
        }
        stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
        http::request<http::empty_body> req(http::string_to_verb(method),
                                            signedForSending(port, target), 11);
        req.set(http::field::host, "127.0.0.1");
        for (const auto& [k, v] : headers)
            req.set(k, v);
        req.keep_alive(false);
        http::write(stream, req);
        beast::flat_buffer buffer;
        http::response_parser<http::string_body> parser;
        // A HEAD reply may announce a Content-Length yet carries no body; without this the parser
        // would wait for one.
        parser.skip(method == "HEAD");
        http::read(stream, buffer, parser);
        auto& res = parser.get();
        result.status = static_cast<int>(res.result_int());
        result.body = res.body();
        learnKey(port, result.body);
        for (const auto& f : res) {
            std::string name(f.name_string());
            for (char& c : name)
                c = static_cast<char>(std::tolower(c));
            // When a header is repeated, the last value stays.
            result.headers[name] = std::string(f.value());
        }
    } catch (const std::exception&) {
        // Also undoes a status already stored when something after the read throws.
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
            // The timeout starts again before each read, so it limits the silence between pieces,
            // not the whole exchange.
            if (poll(&p, 1, timeoutMs) <= 0) break;
            boost::system::error_code ec;
            size_t n = socket.read_some(asio::buffer(buf), ec);
            // The server's close arrives as an error code; the bytes read so far are still
            // returned.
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
    auto sys = doc.FindMember("system");
    if (sys == doc.MemberEnd() || !sys->value.IsObject()) return "";
    auto code = sys->value.FindMember("code");
    // A numeric code counts as none: {"system":{"code":100}} gives "".
    if (code == sys->value.MemberEnd() || !code->value.IsString()) return "";
    return code->value.GetString();
}

std::string percentEncode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Unsigned, because UTF-8 bytes above 127 could be negative as char, which breaks both isalnum
    // and the hex index. Byte 0xE5 becomes "%E5".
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

std::string loginTarget(const std::string& f, const std::string& email, const std::string& password,
                        const std::string& udid, const std::string& appKey) {
    // Only the password's SHA-1 is sent. The udid is not encoded, so it must already be fit for a
    // query.
    return "/client/drux/api/api.php?f=" + f + "&email=" + percentEncode(email) +
           "&password=" + pbserver::sha1Hex(password) + "&udid=" + udid +
           "&checksum=" + pbserver::md5Hex(udid + appKey);
}

std::string scoreTarget(int64_t id, int64_t score) {
    std::string s = std::to_string(score);
    // The checksum covers the id and then the score twice: id 42 with score 1500 hashes
    // "4215001500".
    return "/client/drux/api/api.php?f=getDRUXRanking&id=" + std::to_string(id) + "&score=" + s +
           "&checksum=" + pbserver::md5Hex(std::to_string(id) + s + s);
}

std::string rankingTarget(int64_t id) {
    // The same checksum with score 0, so id 42 hashes "4200".
    return "/client/drux/api/api.php?f=getDRUXRanking&id=" + std::to_string(id) +
           "&score=0&checksum=" + pbserver::md5Hex(std::to_string(id) + "00") + "&ref=drux";
}

} // namespace pbtest
