// Abuse of the game server: crowds of idle and slow connections, oversized requests, hostile
// characters in every parameter, credential probing, and SIGKILL under a load of writes.

#ifdef PB_HAVE_SERVER

#include "ReliabilitySupport.h"
#include "ServerProcess.h"
#include "TestClient.h"

#include "core/Digest.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <rapidjson/document.h>
#include <thread>

using namespace std::chrono_literals;
using namespace pbtest;

namespace {

const std::string kUdid = PB_GAME_DEVICE_ID;
const std::string kKey = PB_GAME_APP_KEY;

int connectTo(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// True when the server has closed the connection (EOF or reset), after waiting up to `ms`.
bool closedByPeer(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return false;
    char buf[512];
    ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno == ECONNRESET) || (n > 0 && closedByPeer(fd, ms));
}

class ServerAbuse : public ::testing::Test {
  protected:
    HttpResult post(const std::string& target) {
        return httpRequest(server.port(), "POST", target);
    }
    std::string login(const std::string& email, const std::string& password,
                      const std::string& f = "loginDRUX") {
        return post(loginTarget(f, email, password, kUdid, kKey)).body;
    }
    TempDir dir;
    ServerProcess server{dir.path()};
};

TEST_F(ServerAbuse, IdleAndSlowCrowdsDoNotStopOthersAndSlowSocketsAreClosed) {
    ASSERT_TRUE(server.addMember("player@example.com", "pw"));
    // Timeouts long enough that a loaded machine's slow logins still end well before the crowd
    // is cut: that is what tells a server serving beside the crowd from one held up by it.
    // All of the crowd comes from 127.0.0.1, like the player: no per-address cap here, and the
    // measuring client signs in over and over (the per-account cap would answer 103).
    ASSERT_TRUE(server.start({"--read-timeout-ms", "8000", "--idle-timeout-ms", "8000",
                              "--max-connections-per-address", "1000000", "--login-ok-per-email",
                              "1000000"}));
    const int idleCount = reliability::scaled(1000), slowCount = reliability::scaled(500);

    std::vector<int> idle, slow;
    for (int i = 0; i < idleCount; ++i)
        if (int fd = connectTo(server.port()); fd >= 0) idle.push_back(fd);
    for (int i = 0; i < slowCount; ++i)
        if (int fd = connectTo(server.port()); fd >= 0) slow.push_back(fd);
    ASSERT_EQ(idle.size(), static_cast<size_t>(idleCount));
    ASSERT_EQ(slow.size(), static_cast<size_t>(slowCount));
    const auto crowdHeld = std::chrono::steady_clock::now();

    // The slow clients type a request one byte a second.
    std::atomic<bool> stop{false};
    std::thread dripper([&] {
        const std::string request = "POST /client/drux/api/api.php?f=loginDRUX HTTP/1.1\r\n";
        for (size_t i = 0; !stop && i < request.size(); ++i) {
            for (int fd : slow)
                (void)::send(fd, &request[i], 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            for (int t = 0; t < 10 && !stop; ++t)
                std::this_thread::sleep_for(100ms);
        }
    });

    std::vector<double> ms;
    const auto phaseStart = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - phaseStart < 2s) {
        auto t0 = std::chrono::steady_clock::now();
        std::string body = login("player@example.com", "pw");
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count());
        ASSERT_EQ(replyCode(body), "100");
    }
    std::sort(ms.begin(), ms.end());
    const double p99 = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    reliability::figure("crowd", std::to_string(idle.size()) + " idle and " +
                                     std::to_string(slow.size()) + " slow connections held; " +
                                     std::to_string(ms.size()) + " logins, p99 " +
                                     std::to_string(p99) + " ms");
    // Not a speed figure: a server that the crowd held up would answer only once the crowd's
    // sockets are cut at the 8 s read timeout, so anything clearly below that means the others
    // were served beside the crowd (a sanitizer build on a busy machine takes over 2 s).
    EXPECT_LT(p99, 6000.0);

    // Past the read timeout every slow and idle socket has been closed by the server.
    std::this_thread::sleep_until(crowdHeld + 8500ms);
    int slowClosed = 0, idleClosed = 0;
    for (int fd : slow)
        slowClosed += closedByPeer(fd, 1500);
    for (int fd : idle)
        idleClosed += closedByPeer(fd, 100);
    stop = true;
    dripper.join();
    EXPECT_EQ(slowClosed, slowCount);
    EXPECT_EQ(idleClosed, idleCount);
    for (int fd : idle)
        ::close(fd);
    for (int fd : slow)
        ::close(fd);
    // And the server is still there for the next player.
    EXPECT_EQ(replyCode(login("player@example.com", "pw")), "100");
}

TEST_F(ServerAbuse, OversizedRequestLinesHeadersAndQueriesAreRefused) {
    ASSERT_TRUE(server.start());
    struct Case {
        const char* name;
        std::string request;
        const char* status;
    } cases[] = {
        {"long target",
         "GET /sm/drux.php?" + std::string(3000, 'a') + " HTTP/1.1\r\nHost: a\r\n\r\n", " 414 "},
        {"long query",
         "POST /client/drux/api/api.php?f=loginDRUX&email=" + std::string(2100, 'b') +
             " HTTP/1.1\r\nHost: a\r\n\r\n",
         " 414 "},
        {"long header",
         "GET /healthz HTTP/1.1\r\nHost: a\r\nX-Junk: " + std::string(9000, 'c') + "\r\n\r\n",
         " 431 "},
        {"many headers",
         "GET /healthz HTTP/1.1\r\n" +
             [] {
                 std::string h;
                 for (int i = 0; i < 2000; ++i)
                     h += "X-" + std::to_string(i) + ": v\r\n";
                 return h;
             }() +
             "\r\n",
         " 431 "},
        {"body",
         "POST /client/drux/api/api.php?f=loginDRUX HTTP/1.1\r\nHost: a\r\n"
         "Content-Length: 100000\r\n\r\n" +
             std::string(4096, 'd'),
         " 413 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string reply = rawExchange(server.port(), c.request, 3000);
        EXPECT_NE(reply.find(c.status), std::string::npos) << reply.substr(0, 80);
    }
    EXPECT_EQ(httpRequest(server.port(), "GET", "/healthz").status, 200);
}

TEST_F(ServerAbuse, HostileCharactersAreStoredAndComparedLiterally) {
    const std::string emails[] = {
        "o'brien@example.com",
        "x@example.com' OR '1'='1",
        "a\";DROP TABLE members;--@x",
        "%@example.com",
        "_@example.com",
        "*@example.com",
        "\\'\\\"@example.com",
        "\xe4\xb8\xad@example.com",
    };
    for (const std::string& e : emails)
        ASSERT_TRUE(server.addMember(e, "pw " + e)) << e;
    ASSERT_TRUE(server.start());
    for (const std::string& e : emails) {
        SCOPED_TRACE(e);
        EXPECT_EQ(replyCode(login(e, "pw " + e)), "100");
        // Its neighbours' passwords, wildcards and case changes all fail.
        EXPECT_EQ(replyCode(login(e, "pw " + emails[0] + (e == emails[0] ? "x" : ""))), "101");
        EXPECT_EQ(replyCode(login(e + " ", "pw " + e)), "101");
    }
    EXPECT_EQ(replyCode(login("%", "pw %@example.com")), "101");
    EXPECT_EQ(replyCode(login("' OR 1=1 --", "anything")), "101");
    // Control characters are refused as a wrong form, never stored or matched.
    EXPECT_EQ(replyCode(login(std::string("a\x01@example.com"), "pw")), "104");
    // Numbers with SQL in them are refused before anything is looked up.
    for (const char* bad :
         {"1 OR 1=1", "1;DROP TABLE players", "0x10", "1e3", "--1", "9999999999999999999999"}) {
        SCOPED_TRACE(bad);
        const std::string target =
            "/client/drux/api/api.php?f=getDRUXRanking&id=" + percentEncode(bad) +
            "&score=1&checksum=" + pbserver::md5Hex(std::string(bad) + "11");
        EXPECT_EQ(replyCode(post(target).body), "104");
    }
    std::string members;
    ASSERT_EQ(server.run({"member", "list"}, "", &members), 0);
    for (const std::string& e : emails)
        EXPECT_NE(members.find(e + "\t0\n"), std::string::npos) << e;
}

TEST_F(ServerAbuse, EveryCredentialFailureLooksTheSame) {
    ASSERT_TRUE(server.addMember("real@example.com", "right"));
    ASSERT_TRUE(server.start({"--login-fail-email", "1000", "--login-fail-address", "1000",
                              "--login-fail-email-address", "1000"}));
    struct Probe {
        const char* name;
        std::string email, password;
    } probes[] = {
        {"unknown e-mail", "nobody@example.com", "right"},
        {"wrong password", "real@example.com", "wrong"},
        {"injection in e-mail", "real@example.com' --", "right"},
        {"injection with wildcard", "%", "right"},
        {"case changed", "REAL@example.com", "right"},
    };
    // The work each sign-in did, as the server counts it: the checks run and their summed cost.
    auto work = [&] {
        rapidjson::Document d;
        d.Parse(httpRequest(server.port(), "GET", "/healthz").body.c_str());
        EXPECT_TRUE(d.IsObject() && d.HasMember("password_checks") &&
                    d.HasMember("password_check_cost"));
        if (!d.IsObject() || !d.HasMember("password_check_cost"))
            return std::pair<uint64_t, uint64_t>{};
        return std::pair<uint64_t, uint64_t>{d["password_checks"].GetUint64(),
                                             d["password_check_cost"].GetUint64()};
    };
    std::map<std::string, std::vector<double>> times;
    std::string firstBody;
    uint64_t firstCost = 0;
    for (int round = 0; round < 8; ++round)
        for (const Probe& p : probes) {
            SCOPED_TRACE(p.name);
            const auto before = work();
            auto t0 = std::chrono::steady_clock::now();
            HttpResult r = post(loginTarget("loginDRUX", p.email, p.password, kUdid, kKey));
            times[p.name].push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                    .count());
            const auto after = work();
            EXPECT_EQ(r.status, 200);
            if (firstBody.empty()) firstBody = r.body;
            EXPECT_EQ(r.body, firstBody);
            // Same cost: every failure runs exactly one hash, and of the same cost, whether the
            // e-mail is a member's or not. (Counted rather than timed: timings on a busy machine
            // tell nothing either way.)
            EXPECT_EQ(after.first - before.first, 1u);
            const uint64_t cost = after.second - before.second;
            EXPECT_GT(cost, 0u);
            if (firstCost == 0) firstCost = cost;
            EXPECT_EQ(cost, firstCost);
        }
    std::vector<double> medians;
    std::string each;
    for (auto& [name, t] : times) {
        std::sort(t.begin(), t.end());
        medians.push_back(t[t.size() / 2]);
        each += " " + name + "=" + std::to_string(medians.back());
    }
    std::printf("credential failure medians (ms):%s\n", each.c_str());
    auto [lo, hi] = std::minmax_element(medians.begin(), medians.end());
    reliability::figure("credential failures",
                        "median " + std::to_string(*lo) + " to " + std::to_string(*hi) + " ms");
}

TEST_F(ServerAbuse, EveryAcknowledgedScoreSurvivesKillsUnderLoad) {
    ASSERT_TRUE(server.start({"--min-interval-ms", "0"}));
    std::mt19937 rng(99);
    const int players = 8;
    std::vector<int64_t> ids;
    for (int i = 0; i < players; ++i) {
        rapidjson::Document d;
        std::string body = post(rankingTarget(0)).body;
        d.Parse(body.c_str());
        ids.push_back(std::stoll(d["self"]["id"].GetString()));
    }
    std::vector<int64_t> acked(players, 0);
    int64_t totalAcked = 0;
    const int rounds = reliability::scaled(4);
    for (int round = 0; round < rounds; ++round) {
        std::atomic<bool> stop{false};
        std::vector<std::thread> clients;
        std::mutex mutex;
        for (int p = 0; p < players; ++p)
            clients.emplace_back([&, p] {
                for (int64_t score = acked[p] + 1; !stop; ++score) {
                    HttpResult r = post(scoreTarget(ids[p], score));
                    if (r.status != 200 || replyCode(r.body) != "100") break; // killed
                    std::lock_guard lock(mutex);
                    acked[p] = score;
                    ++totalAcked;
                }
            });
        std::this_thread::sleep_for(std::chrono::milliseconds(200 + rng() % 400));
        server.kill9();
        stop = true;
        for (auto& c : clients)
            c.join();
        ASSERT_TRUE(server.start({"--min-interval-ms", "0"}));
        for (int p = 0; p < players; ++p) {
            rapidjson::Document d;
            std::string body = post(rankingTarget(ids[p])).body;
            d.Parse(body.c_str());
            ASSERT_TRUE(d.IsObject() && d.HasMember("self")) << body;
            const int64_t best = std::stoll(d["self"]["point"].GetString());
            EXPECT_GE(best, acked[p]) << "player " << ids[p] << " lost an acknowledged score";
            acked[p] = std::max(acked[p], best);
        }
    }
    reliability::figure("server kills", std::to_string(rounds) + " kills under " +
                                            std::to_string(players) + " writers, " +
                                            std::to_string(totalAcked) + " scores acknowledged");
    EXPECT_GT(totalAcked, 0);
}

} // namespace

#endif
