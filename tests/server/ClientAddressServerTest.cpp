// The client address of the limits, against the real server: behind a trusted proxy (played by
// the test itself, then by a real nginx) each client is counted under its own address, and
// without one the forwarding headers change nothing.
#include "ServerProcess.h"
#include "TestClient.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

using namespace pbtest;

namespace {

const std::string kUdid = PB_GAME_DEVICE_ID;
const std::string kKey = PB_GAME_APP_KEY;
constexpr const char* kOwner = "owner@example.com";
constexpr const char* kPassword = "owner's password";

// Sends a request as `client` and returns the reply body; how `client` reaches the server
// (a forwarding header, a loopback source address behind nginx) is up to the test.
using Send = std::function<std::string(const std::string& client, const std::string& target)>;

std::string login(const char* f, const std::string& email, const std::string& password) {
    return loginTarget(f, email, password, kUdid, kKey);
}

// The member's points and the self id of replies (empty when missing).
std::string member(const std::string& body, const char* key) {
    rapidjson::Document doc;
    doc.Parse(body.c_str());
    if (!doc.IsObject() || !doc.HasMember(key) || !doc[key].IsString()) return "";
    return doc[key].GetString();
}
std::string selfId(const std::string& body) {
    rapidjson::Document doc;
    doc.Parse(body.c_str());
    if (!doc.IsObject() || !doc.HasMember("self")) return "";
    return doc["self"]["id"].GetString();
}

// What went wrong behind a balancer that the server took for one client: 50 wrong guesses on
// random e-mails and 60 new ids from one stranger. The owner, a different client, must still
// sign in, gain the battle's point and, as a new player, get an id.
void strangerLeavesTheOwnerAlone(const Send& send, const std::string& stranger,
                                 const std::string& owner) {
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(replyCode(send(stranger,
                                 login("loginDRUX", "r" + std::to_string(i) + "@x.com", "guess"))),
                  "101")
            << i;
    EXPECT_EQ(replyCode(send(owner, login("loginDRUX", kOwner, kPassword))), "100");
    std::string points = send(owner, login("addGamePoints", kOwner, kPassword));
    EXPECT_EQ(replyCode(points), "100");
    EXPECT_EQ(member(points, "points"), "1");

    for (int i = 0; i < 60; ++i)
        ASSERT_NE(selfId(send(stranger, rankingTarget(0))), "0") << i;
    std::string refused = send(stranger, rankingTarget(0));
    EXPECT_EQ(replyCode(refused), "103");
    EXPECT_EQ(selfId(refused), "0");
    std::string fresh = send(owner, rankingTarget(0));
    EXPECT_EQ(replyCode(fresh), "") << fresh; // a ranking reply, not a refusal
    EXPECT_NE(selfId(fresh), "0");
    EXPECT_NE(selfId(fresh), "");
}

struct ClientAddressServerTest : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(server.addMember(kOwner, kPassword)); }
    TempDir dir;
    ServerProcess server{dir.path()};
};

} // namespace

TEST_F(ClientAddressServerTest, BehindATrustedProxyEachForwardedClientCountsOnItsOwn) {
    ASSERT_TRUE(server.start({"--trusted-proxy", "127.0.0.1"})) << server.errors();
    // The test is the proxy: it connects from 127.0.0.1 and appends the client, as nginx does
    // (a stranger's own made-up entries stay on the left).
    int n = 0;
    Send send = [&](const std::string& client, const std::string& target) {
        std::string spoof = "198.51.100." + std::to_string(++n % 250) + ", ";
        return httpRequestFrom("127.0.0.1", server.port(), "POST", target,
                               {{"X-Forwarded-For", spoof + client}})
            .body;
    };
    strangerLeavesTheOwnerAlone(send, "203.0.113.66", "2001:db8:1:2::7");
    // An IPv6 client is its /64: another address of it is the same client ...
    EXPECT_EQ(replyCode(send("2001:db8:1:2::8", rankingTarget(0))), "");
    // ... the stranger's /64 is used up whatever address of it asks.
    strangerLeavesTheOwnerAlone(send, "2001:db8:66:66::1", "2001:db8:1:3::1");
    EXPECT_EQ(replyCode(send("2001:db8:66:66:ffff::2", rankingTarget(0))), "103");
}

TEST_F(ClientAddressServerTest, ForwardingHeadersFromAnUntrustedPeerAreIgnored) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
    } cases[] = {
        {"no trusted proxy", {}},
        {"127.0.0.9 is not the trusted proxy", {"--trusted-proxy", "127.0.0.1, 10.0.0.0/8"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = c.args;
        for (const char* a : {"--new-players-per-minute", "3"})
            args.emplace_back(a);
        ASSERT_TRUE(server.start(args)) << server.errors();
        // Every request names another client; the socket is what counts all the same.
        int n = 0;
        auto from = [&](const std::string& source, const std::string& target) {
            std::string xff = "198.51.100." + std::to_string(++n);
            return httpRequestFrom(source, server.port(), "POST", target,
                                   {{"X-Forwarded-For", xff}, {"Forwarded", "for=" + xff}})
                .body;
        };
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(replyCode(from("127.0.0.9", login("loginDRUX", kOwner, "guess"))), "101");
        EXPECT_EQ(replyCode(from("127.0.0.9", login("loginDRUX", kOwner, kPassword))), "103");
        EXPECT_EQ(replyCode(from("127.0.0.2", login("loginDRUX", kOwner, kPassword))), "100");
        for (int i = 0; i < 3; ++i)
            EXPECT_NE(selfId(from("127.0.0.9", rankingTarget(0))), "0");
        EXPECT_EQ(replyCode(from("127.0.0.9", rankingTarget(0))), "103");
        EXPECT_EQ(server.stop(), 0);
    }
}

TEST_F(ClientAddressServerTest, NewBestsAreLimitedPerClientAddress) {
    ASSERT_TRUE(server.start({"--trusted-proxy", "127.0.0.1", "--new-bests-per-minute", "2"}))
        << server.errors();
    auto from = [&](const std::string& client, const std::string& target) {
        return httpRequestFrom("127.0.0.1", server.port(), "POST", target,
                               {{"X-Forwarded-For", client}})
            .body;
    };
    std::vector<int64_t> ids;
    for (int i = 0; i < 3; ++i)
        ids.push_back(std::stoll(selfId(from("203.0.113.66", rankingTarget(0)))));
    // Fresh ids, each with its first best: one address plants two rows a minute, not more.
    EXPECT_EQ(replyCode(from("203.0.113.66", scoreTarget(ids[0], 500))), "100");
    EXPECT_EQ(replyCode(from("203.0.113.66", scoreTarget(ids[1], 500))), "100");
    std::string refused = from("203.0.113.66", scoreTarget(ids[2], 500));
    EXPECT_EQ(replyCode(refused), "103");
    EXPECT_EQ(member(refused, "best"), "0");
    // A best that is no new one costs nothing; another address has its own quota.
    EXPECT_EQ(replyCode(from("203.0.113.66", scoreTarget(ids[0], 10))), "100");
    EXPECT_EQ(replyCode(from("198.51.100.1", scoreTarget(ids[2], 500))), "100");
}

TEST_F(ClientAddressServerTest, OneAccountsCorrectSignInsAreCappedPerMinute) {
    ASSERT_TRUE(server.addMember("other@example.com", "other"));
    ASSERT_TRUE(server.start({"--trusted-proxy", "127.0.0.1", "--login-ok-per-email", "3"}))
        << server.errors();
    auto from = [&](const std::string& client, const std::string& target) {
        return replyCode(httpRequestFrom("127.0.0.1", server.port(), "POST", target,
                                         {{"X-Forwarded-For", client}})
                             .body);
    };
    // From a new address each time: the cap is the account's, not an address's.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(from("198.51.100." + std::to_string(i), login("loginDRUX", kOwner, kPassword)),
                  "100");
    EXPECT_EQ(from("198.51.100.9", login("loginDRUX", kOwner, kPassword)), "103");
    EXPECT_EQ(from("198.51.100.9", login("loginDRUX", "other@example.com", "other")), "100");
}

TEST(ClientAddressConfig, ABadTrustedProxyStopsTheStartWithTheReason) {
    TempDir dir;
    ServerProcess server(dir.path());
    EXPECT_FALSE(server.start({"--trusted-proxy", "10.0.0.1/8"}));
    EXPECT_NE(server.errors().find("--trusted-proxy: \"10.0.0.1/8\" has bits set past its prefix"),
              std::string::npos)
        << server.errors();
}

namespace {

// A real nginx on 127.0.0.1 in front of the server, appending the client to X-Forwarded-For as
// the deployment guide tells; one process (no master), everything in `dir`.
class Nginx {
  public:
    static std::string binary() {
        for (const char* p : {"/usr/sbin/nginx", "/usr/local/sbin/nginx", "/usr/bin/nginx"})
            if (access(p, X_OK) == 0) return p;
        return "";
    }
    Nginx(std::filesystem::path dir, uint16_t upstream) : dir_(std::move(dir)) {
        std::filesystem::create_directories(dir_ / "tmp");
        port_ = freePort();
        std::ofstream(dir_ / "nginx.conf")
            << "daemon off;\nmaster_process off;\nworker_processes 1;\npid nginx.pid;\n"
            << "error_log error.log;\nevents { worker_connections 64; }\nhttp {\n"
            << "  access_log off;\n  client_body_temp_path tmp/body;\n"
            << "  proxy_temp_path tmp/proxy;\n  fastcgi_temp_path tmp/fastcgi;\n"
            << "  uwsgi_temp_path tmp/uwsgi;\n  scgi_temp_path tmp/scgi;\n"
            << "  upstream game { server 127.0.0.1:" << upstream << "; keepalive 8; }\n"
            << "  server {\n    listen 127.0.0.1:" << port_ << ";\n    location / {\n"
            << "      proxy_pass http://game;\n      proxy_http_version 1.1;\n"
            << "      proxy_set_header Connection \"\";\n"
            << "      proxy_set_header X-Forwarded-For $proxy_add_x_forwarded_for;\n"
            << "    }\n  }\n}\n";
    }
    ~Nginx() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    Nginx(const Nginx&) = delete;
    Nginx& operator=(const Nginx&) = delete;

    [[nodiscard]] bool start() {
        const std::string prefix = dir_.string() + "/";
        std::vector<std::string> args = {
            binary(), "-p", prefix, "-c", prefix + "nginx.conf", "-e", prefix + "error.log"};
        pid_ = fork();
        if (pid_ == 0) {
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        // Listening once it answers (a 404 from the server through nginx, or nginx's own 502).
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (httpRequest(port_, "GET", "/healthz").status != 0) return true;
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    uint16_t port() const { return port_; }
    std::string errors() const {
        std::ifstream in(dir_ / "error.log");
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

  private:
    static uint16_t freePort() {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        uint16_t port = 0;
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port = ntohs(a.sin_port);
        close(fd);
        return port;
    }
    std::filesystem::path dir_;
    uint16_t port_ = 0;
    pid_t pid_ = -1;
};

} // namespace

TEST_F(ClientAddressServerTest, BehindARealNginxEachClientCountsOnItsOwn) {
    if (Nginx::binary().empty()) GTEST_SKIP() << "nginx is not installed";
    ASSERT_TRUE(server.start({"--trusted-proxy", "127.0.0.1"})) << server.errors();
    Nginx nginx(dir.path() / "nginx", server.port());
    ASSERT_TRUE(nginx.start()) << nginx.errors();
    ASSERT_EQ(httpRequest(nginx.port(), "GET", "/healthz").status, 200) << nginx.errors();
    // Clients are loopback source addresses; the stranger also writes made-up entries of its
    // own into the header, which nginx passes on with the real address appended.
    int n = 0;
    Send send = [&](const std::string& client, const std::string& target) {
        std::map<std::string, std::string> headers;
        if (client == "127.0.0.9")
            headers["X-Forwarded-For"] = "198.51.100." + std::to_string(++n % 250);
        return httpRequestFrom(client, nginx.port(), "POST", target, headers).body;
    };
    strangerLeavesTheOwnerAlone(send, "127.0.0.9", "127.0.0.2");
    // The made-up entries did not make the stranger anyone else: its guesses at the owner's
    // e-mail use up its own pair, and the owner still signs in.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(replyCode(send("127.0.0.9", login("loginDRUX", kOwner, "guess"))), "101");
    EXPECT_EQ(replyCode(send("127.0.0.9", login("loginDRUX", kOwner, "guess"))), "103");
    EXPECT_EQ(replyCode(send("127.0.0.2", login("addGamePoints", kOwner, kPassword))), "100");
}
