// The HTTP layer against requests a proxy might read differently, strangers asking /healthz,
// and the access log's mode; against the real server process over raw sockets.
#include "ServerProcess.h"
#include "TestClient.h"

#include "http/HttpServer.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>

using namespace pbtest;

namespace {

struct Exchange {
    std::string reply;
    bool closed = false; // the server closed the connection (rather than the deadline passing)
};

// Connects to `host`:`port` (IPv4), sends `bytes` and reads until the server closes or
// `timeoutMs` passes without a byte.
Exchange exchange(const std::string& host, uint16_t port, const std::string& bytes,
                  int timeoutMs = 2000) {
    Exchange out;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, host.c_str(), &a.sin_addr);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (fd >= 0) ::close(fd);
        return out;
    }
    (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    char buf[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) break;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            out.closed = true;
            break;
        }
        out.reply.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

size_t countOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// An IPv4 address of this machine that is not loopback, or "" when it has none.
std::string externalAddress() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return {};
    std::string found;
    for (ifaddrs* i = list; i && found.empty(); i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        if ((i->ifa_flags & IFF_LOOPBACK) || !(i->ifa_flags & IFF_UP)) continue;
        char text[INET_ADDRSTRLEN];
        auto* in = reinterpret_cast<sockaddr_in*>(i->ifa_addr);
        if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) found = text;
    }
    ::freeifaddrs(list);
    return found;
}

const std::string kRanking = rankingTarget(0);
// A complete request that must never be answered when it arrives as another one's body.
const std::string kSmuggled = "GET /healthz HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n";

TEST(HttpFraming, AmbiguousFramingIsRefusedAndTheConnectionClosed) {
    TempDir dir;
    ServerProcess server(dir.path());
    ASSERT_TRUE(server.start());
    const std::string post = "POST " + kRanking + " HTTP/1.1\r\n";
    struct Case {
        const char* name;
        std::string request;
    } refused[] = {
        {"unknown coding", post + "Host: a\r\nTransfer-Encoding: xchunked\r\n\r\n" + kSmuggled},
        {"identity", post + "Host: a\r\nTransfer-Encoding: identity\r\n\r\n" + kSmuggled},
        {"gzip", post + "Host: a\r\nTransfer-Encoding: gzip\r\n\r\n" + kSmuggled},
        {"chunked not last",
         post + "Host: a\r\nTransfer-Encoding: chunked, identity\r\n\r\n" + kSmuggled},
        {"a coding before chunked",
         post + "Host: a\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n" + kSmuggled},
        {"two fields",
         post + "Host: a\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n" +
             "0\r\n\r\n" + kSmuggled},
        {"coding then length", post + "Host: a\r\nTransfer-Encoding: identity\r\nContent-Length: " +
                                   std::to_string(kSmuggled.size()) + "\r\n\r\n" + kSmuggled},
        {"chunked then length",
         post + "Host: a\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n" +
             kSmuggled},
        {"length then chunked",
         post + "Host: a\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" +
             kSmuggled},
        {"two lengths",
         post + "Host: a\r\nContent-Length: 0\r\nContent-Length: 5\r\n\r\n" + kSmuggled},
        {"HTTP/1.1 without Host", post + "\r\n" + kSmuggled},
        {"two Hosts", post + "Host: a\r\nHost: b\r\n\r\n" + kSmuggled},
        {"GET without Host", "GET /healthz HTTP/1.1\r\n\r\n" + kSmuggled},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        const Exchange e = exchange("127.0.0.1", server.port(), c.request);
        EXPECT_EQ(e.reply.rfind("HTTP/1.1 400 ", 0), 0u) << e.reply.substr(0, 60);
        EXPECT_EQ(countOf(e.reply, "HTTP/1.1 "), 1u) << "the body was answered as a request";
        EXPECT_TRUE(e.closed) << "the connection was left open";
    }
    // What the server frames the same way as anyone: answered, and the next request too.
    const Case served[] = {
        {"chunked", post + "Host: a\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + kSmuggled},
        {"Chunked, blanks",
         post + "Host: a\r\nTransfer-Encoding:  Chunked \r\n\r\n0\r\n\r\n" + kSmuggled},
        {"length", post + "Host: a\r\nContent-Length: 0\r\n\r\n" + kSmuggled},
        {"no body", post + "Host: a\r\n\r\n" + kSmuggled},
    };
    for (const Case& c : served) {
        SCOPED_TRACE(c.name);
        const Exchange e = exchange("127.0.0.1", server.port(), c.request);
        EXPECT_EQ(e.reply.rfind("HTTP/1.1 200 ", 0), 0u) << e.reply.substr(0, 60);
        EXPECT_EQ(countOf(e.reply, "HTTP/1.1 200 "), 2u) << e.reply.substr(0, 200);
    }
    // HTTP/1.0 needs no Host.
    const Exchange old = exchange("127.0.0.1", server.port(), "GET /healthz HTTP/1.0\r\n\r\n");
    EXPECT_EQ(old.reply.rfind("HTTP/1.1 200 ", 0), 0u) << old.reply.substr(0, 60);
    EXPECT_EQ(httpRequest(server.port(), "GET", "/healthz").status, 200);
}

// The body of a /healthz reply, sent from `host` with `extraHeaders` ("Name: value\r\n"...).
std::string health(const std::string& host, uint16_t port, const std::string& extraHeaders) {
    const Exchange e = exchange(host, port,
                                "GET /healthz HTTP/1.1\r\nHost: a\r\nConnection: close\r\n" +
                                    extraHeaders + "\r\n");
    EXPECT_EQ(e.reply.rfind("HTTP/1.1 200 ", 0), 0u) << e.reply.substr(0, 60);
    const size_t at = e.reply.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : e.reply.substr(at + 4);
}

bool showsCounters(const std::string& body) {
    rapidjson::Document d;
    d.Parse(body.c_str());
    EXPECT_TRUE(d.IsObject() && d.HasMember("status")) << body;
    return d.IsObject() && d.HasMember("limiter_entries") && d.HasMember("password_checks");
}

TEST(HttpHealth, CountersOnlyForThisMachineOrTheTokenHolder) {
    const std::string token = "c0unters-f0r-the-0perator-only";
    TempDir dir;
    ServerProcess server(dir.path());
    // On every address, so that a request can come from one that is not loopback.
    ASSERT_TRUE(server.start({"--listen", "0.0.0.0:0", "--healthz-token", token}));
    const std::string external = externalAddress();
    struct Case {
        const char* name;
        bool fromExternal;
        std::string headers;
        bool counters;
    } cases[] = {
        {"loopback", false, "", true},
        {"loopback through a proxy", false, "X-Forwarded-For: 203.0.113.9\r\n", false},
        {"loopback, Forwarded", false, "Forwarded: for=203.0.113.9\r\n", false},
        {"loopback through a proxy, with the token", false,
         "X-Forwarded-For: 203.0.113.9\r\nAuthorization: Bearer " + token + "\r\n", true},
        {"stranger", true, "", false},
        {"stranger, wrong token", true, "Authorization: Bearer not-the-right-one-at-all\r\n",
         false},
        {"stranger, token and more", true, "Authorization: Bearer " + token + "x\r\n", false},
        {"stranger, token less its end", true,
         "Authorization: Bearer " + token.substr(0, token.size() - 1) + "\r\n", false},
        {"stranger, other scheme", true, "Authorization: Basic " + token + "\r\n", false},
        {"stranger, bare token", true, "Authorization: " + token + "\r\n", false},
        {"stranger, empty", true, "Authorization: Bearer \r\n", false},
        {"token holder", true, "Authorization: Bearer " + token + "\r\n", true},
        {"token holder, scheme in lower case", true, "Authorization: bearer " + token + "\r\n",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fromExternal && external.empty()) continue;
        const std::string body =
            health(c.fromExternal ? external : "127.0.0.1", server.port(), c.headers);
        EXPECT_EQ(showsCounters(body), c.counters) << body;
        if (!c.counters) {
            EXPECT_EQ(body, "{\"status\":\"ok\"}");
        }
    }
    if (external.empty()) std::printf("no address but loopback here: strangers not tried\n");
    server.stop();
    // The token is a secret: neither log has it.
    EXPECT_EQ(server.accessLog().find(token), std::string::npos);
    EXPECT_EQ(server.errors().find(token), std::string::npos);

    // Without a token, a bearer of anything is a stranger.
    if (external.empty()) return;
    TempDir other;
    ServerProcess plain(other.path());
    ASSERT_TRUE(plain.start({"--listen", "0.0.0.0:0"}));
    EXPECT_FALSE(showsCounters(health(external, plain.port(), "Authorization: Bearer \r\n")));
    EXPECT_FALSE(showsCounters(health(external, plain.port(), "Authorization: Bearer x\r\n")));
    EXPECT_TRUE(showsCounters(health("127.0.0.1", plain.port(), "")));
}

TEST(HttpHealth, ATokenTooShortToBeASecretIsRefused) {
    TempDir dir;
    ServerProcess server(dir.path());
    EXPECT_FALSE(server.start({"--healthz-token", "tiny7q"}));
    EXPECT_NE(server.errors().find("--healthz-token"), std::string::npos) << server.errors();
    EXPECT_EQ(server.errors().find("tiny7q"), std::string::npos) << "the value was echoed";
}

mode_t modeOf(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

TEST(HttpAccessLog, IsReadableByItsOwnerOnlyWhateverTheUmask) {
    struct Case {
        const char* name;
        std::optional<mode_t> existing; // a file already there, with this mode
    } cases[] = {{"new file", std::nullopt},
                 {"existing, world-writable", 0666},
                 {"existing, group-readable", 0640},
                 {"existing, private", 0600}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto log = dir.path() / "requests.log";
        if (c.existing) {
            std::ofstream(log) << "earlier line\n";
            ASSERT_EQ(::chmod(log.c_str(), *c.existing), 0);
        }
        ServerProcess server(dir.path());
        const mode_t old = ::umask(0); // the server inherits it
        const bool started = server.start({"--access-log", log.string()});
        ::umask(old);
        ASSERT_TRUE(started) << server.errors();
        EXPECT_EQ(httpRequest(server.port(), "GET", "/healthz").status, 200);
        ASSERT_EQ(server.stop(), 0);
        EXPECT_EQ(modeOf(log), 0600u);
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_NE(text.str().find("/healthz"), std::string::npos) << text.str();
        if (c.existing) {
            EXPECT_EQ(text.str().rfind("earlier line\n", 0), 0u) << "not appended";
        }
    }
}

TEST(HttpSlots, ConnectionsAreCountedByIpv4AddressAndIpv6Slash64) {
    namespace ip = boost::asio::ip;
    auto key = [](const char* a) { return pbserver::HttpServer::addressKey(ip::make_address(a)); };
    struct Case {
        const char *a, *b;
        bool same;
    } cases[] = {
        {"192.0.2.1", "192.0.2.1", true},
        {"192.0.2.1", "192.0.2.2", false},
        {"127.0.0.1", "127.0.0.2", false},
        {"::ffff:192.0.2.1", "192.0.2.1", true},
        {"2001:db8:1:2::1", "2001:db8:1:2:ffff:ffff:ffff:ffff", true},
        {"2001:db8:1:2::1", "2001:db8:1:3::1", false},
        {"2001:db8::1", "2001:db9::1", false},
        {"::1", "::2", true},
        // The same bytes in either family are not one address.
        {"32.1.13.184", "2001:db8::", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(key(c.a) == key(c.b), c.same);
    }
}

} // namespace
