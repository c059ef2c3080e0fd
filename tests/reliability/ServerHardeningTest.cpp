// The game server against a determined client on one machine: parallel password guesses from
// one address, floods of distinct keys aimed at the limiters' memory, new players by the
// thousand, running out of descriptors, and the modes of the files that hold the members.

#ifdef PB_HAVE_SERVER

#include "ReliabilitySupport.h"
#include "ServerProcess.h"
#include "TestClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <rapidjson/document.h>
#include <set>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;
using namespace pbtest;

namespace {

// A prefix and a number, appended: "u" + std::to_string(i) inserts at the front of the
// number's string, which GCC 12 misreads in optimised builds as an overlapping copy.
std::string numbered(const char* prefix, int i) {
    std::string text(prefix);
    text += std::to_string(i);
    return text;
}

const std::string kUdid = PB_GAME_DEVICE_ID;
const std::string kKey = PB_GAME_APP_KEY;

// Runs `count` requests at once (one thread each) and counts the reply codes.
std::map<std::string, int> burst(int count, const std::function<HttpResult(int)>& request) {
    std::map<std::string, int> codes;
    std::mutex mutex;
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i)
        threads.emplace_back([&, i] {
            ++ready;
            while (!go)
                std::this_thread::yield();
            HttpResult r = request(i);
            std::string code = r.status == 0 ? "no reply" : replyCode(r.body);
            std::lock_guard lock(mutex);
            ++codes[code];
        });
    while (ready < count)
        std::this_thread::yield();
    go = true;
    for (auto& t : threads)
        t.join();
    return codes;
}

int64_t healthFigure(uint16_t port, const char* name) {
    HttpResult r = httpRequest(port, "GET", "/healthz");
    rapidjson::Document d;
    d.Parse(r.body.c_str());
    if (!d.IsObject() || !d.HasMember(name)) return -1;
    return d[name].GetInt64();
}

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

// True when the server has closed the connection (EOF or reset) within `ms`.
bool closedByPeer(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return false;
    char buf[512];
    ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno == ECONNRESET);
}

// CPU seconds the process has used so far (user + system).
double cpuSeconds(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

size_t startLineNumber(const std::string& errors, const std::string& before) {
    auto at = errors.rfind(before);
    return at == std::string::npos ? 0 : std::stoull(errors.substr(at + before.size()));
}

class ServerHardening : public ::testing::Test {
  protected:
    HttpResult from(const std::string& address, const std::string& target) {
        return httpRequestFrom(address, server.port(), "POST", target);
    }
    std::string login(const std::string& address, const std::string& email,
                      const std::string& password, const char* f = "loginDRUX") {
        return replyCode(from(address, loginTarget(f, email, password, kUdid, kKey)).body);
    }
    TempDir dir;
    ServerProcess server{dir.path()};
};

TEST_F(ServerHardening, ParallelGuessesFromOneAddressGetOnlyTheirAllowance) {
    // A member hash that takes a while, so that hundreds of checks are in flight at once.
    const std::vector<std::string> cost = {"--argon2-memory-kib", "4096", "--argon2-iterations",
                                           "2"};
    std::vector<std::string> add = {"member", "add", "owner@x.com", "--password-stdin"};
    add.insert(add.end(), cost.begin(), cost.end());
    ASSERT_EQ(server.run(add, "right one\n"), 0);
    // Defaults: 5 per (e-mail, address), 50 per address; the 300 connections of one address
    // are let in, to reach the limiter.
    std::vector<std::string> serve = cost;
    serve.insert(serve.end(), {"--max-connections-per-address", "1000"});
    ASSERT_TRUE(server.start(serve));

    auto guesses = burst(300, [&](int i) {
        return from("127.0.0.9", loginTarget("loginDRUX", "owner@x.com",
                                             "guess " + std::to_string(i), kUdid, kKey));
    });
    EXPECT_EQ(guesses["101"], 5) << "checks beyond the allowance ran";
    EXPECT_EQ(guesses["103"], 295);
    auto spray = burst(300, [&](int i) {
        return from("127.0.0.10",
                    loginTarget("loginDRUX", numbered("u", i) + "@x.com", "guess", kUdid, kKey));
    });
    // Past its allowance the address takes turns (0.25 s, doubling, within 8 s): a handful of
    // checks more, then the rest of the burst is refused.
    EXPECT_GE(spray["101"], 50);
    EXPECT_LE(spray["101"], 60) << "checks beyond the address's allowance and turns ran";
    EXPECT_EQ(spray["101"] + spray["103"], 300);
    reliability::figure("password checks run for 300 parallel guesses at one account",
                        std::to_string(guesses["101"]));
    // The owner, elsewhere, is not locked out; the stranger's address is.
    EXPECT_EQ(login("127.0.0.1", "owner@x.com", "right one"), "100");
    EXPECT_EQ(login("127.0.0.9", "owner@x.com", "right one"), "103");
}

TEST_F(ServerHardening, LimiterMemoryStaysBounded) {
    // The burst below comes from one address at once: its connections are not what is tested.
    ASSERT_TRUE(
        server.start({"--login-fail-address", "3", "--limiter-entries", "100",
                      "--new-players-per-minute", "20", "--max-connections-per-address", "1000"}));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(login("127.0.0.9", numbered("e", i) + "@x.com", "guess"), "101");
    const int64_t held = healthFigure(server.port(), "limiter_entries");
    ASSERT_GT(held, 0);
    // An address past its allowance spraying distinct e-mails all at once: the few that get a
    // turn leave their entries, the refused ones nothing.
    auto spray = burst(300, [&](int i) {
        return from("127.0.0.9", loginTarget("loginDRUX", "spray" + std::to_string(i) + "@x.com",
                                             "guess", kUdid, kKey));
    });
    EXPECT_GE(spray["103"], 290);
    EXPECT_EQ(spray["101"] + spray["103"], 300);
    EXPECT_EQ(healthFigure(server.port(), "limiter_entries"), held + 2 * spray["101"])
        << "a pair and an e-mail for each that ran";
    // Failures from many addresses fill the tables only up to their cap.
    for (int i = 0; i < 400; ++i) {
        std::string address =
            "127.0." + std::to_string(1 + i / 200) + "." + std::to_string(i % 200 + 1);
        EXPECT_EQ(login(address, numbered("n", i) + "@x.com", "guess"), "101");
    }
    EXPECT_LE(healthFigure(server.port(), "limiter_entries"), 300);
    reliability::figure("limiter entries after 700 failed logins (cap 100 a table)",
                        std::to_string(healthFigure(server.port(), "limiter_entries")));

    // New players: 20 a minute from one address; a flood gets empty boards and no ids.
    std::set<std::string> ids;
    int refused = 0;
    for (int i = 0; i < 200; ++i) {
        HttpResult r = from("127.0.0.20", rankingTarget(0));
        rapidjson::Document d;
        d.Parse(r.body.c_str());
        ASSERT_TRUE(d.IsObject() && d.HasMember("self") && d.HasMember("ranking")) << r.body;
        std::string id = d["self"]["id"].GetString();
        if (id == "0") {
            ++refused;
            EXPECT_EQ(replyCode(r.body), "103");
        } else {
            ids.insert(id);
        }
    }
    EXPECT_EQ(ids.size(), 20u);
    EXPECT_EQ(refused, 180);
    HttpResult other = from("127.0.0.21", rankingTarget(0));
    EXPECT_EQ(other.body.find("\"id\":\"0\""), std::string::npos) << other.body;
    EXPECT_LE(healthFigure(server.port(), "new_player_entries"), 100);
}

TEST_F(ServerHardening, ConnectionsFollowTheDescriptorLimit) {
    server.setDescriptorLimit(256);
    ASSERT_TRUE(server.start({"--max-connections-per-address", "100000"}));
    const size_t cap = startLineNumber(server.errors(), "puzzle-battle-server: up to ");
    EXPECT_NE(server.errors().find("descriptor limit 256"), std::string::npos) << server.errors();
    ASSERT_GT(cap, 50u);
    ASSERT_LT(cap, 256u);
    std::vector<int> held;
    for (size_t i = 0; i < cap + 40; ++i)
        held.push_back(connectTo(server.port()));
    // For each past the cap one is closed at once (the one waiting longest), the others stay
    // open.
    std::this_thread::sleep_for(500ms);
    int closed = 0;
    for (int fd : held)
        if (fd >= 0 && closedByPeer(fd, 0)) ++closed;
    EXPECT_GE(closed, 40);
    EXPECT_LE(closed, 45);
    const double before = cpuSeconds(server.pid());
    std::this_thread::sleep_for(1s);
    EXPECT_LT(cpuSeconds(server.pid()) - before, 0.5) << "the server spins while full";
    for (int fd : held)
        if (fd >= 0) ::close(fd);
    bool served = false;
    for (int i = 0; i < 100 && !served; ++i) {
        served = httpRequest(server.port(), "GET", "/healthz").status == 200;
        if (!served) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(served);
}

TEST_F(ServerHardening, OutOfDescriptorsTheAcceptLoopBacksOffAndRecovers) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' own checks open pipes: a process out of descriptors fails inside them.
    GTEST_SKIP() << "not under the sanitizers: their runtime needs free descriptors";
#endif
    // A cap above what the limit allows: the process itself runs out of descriptors.
    server.setDescriptorLimit(160);
    ASSERT_TRUE(
        server.start({"--max-connections", "1000", "--max-connections-per-address", "1000"}));
    EXPECT_NE(server.errors().find("warning: --max-connections 1000"), std::string::npos);
    std::vector<int> held;
    for (int i = 0; i < 300; ++i)
        held.push_back(connectTo(server.port()));
    std::this_thread::sleep_for(300ms);
    const double before = cpuSeconds(server.pid());
    std::this_thread::sleep_for(1s);
    const double spent = cpuSeconds(server.pid()) - before;
    EXPECT_LT(spent, 0.5) << "the accept loop spins on EMFILE";
    reliability::figure("server CPU seconds in a second without descriptors",
                        std::to_string(spent));
    // The connections the server could not take were closed, not left waiting.
    int closed = 0;
    for (int fd : held)
        if (fd >= 0 && closedByPeer(fd, 0)) ++closed;
    EXPECT_GT(closed, 100);
    for (int fd : held)
        if (fd >= 0) ::close(fd);
    bool served = false;
    for (int i = 0; i < 100 && !served; ++i) {
        served = httpRequest(server.port(), "GET", "/healthz").status == 200;
        if (!served) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(served) << "service did not resume after the sockets closed";
}

TEST_F(ServerHardening, TheDatabaseIsReadableByItsOwnerOnly) {
    mode_t old = ::umask(022); // the usual umask, which would leave the files world-readable
    ASSERT_TRUE(server.start());
    ::umask(old);
    ASSERT_EQ(from("127.0.0.1", rankingTarget(0)).status, 200); // a write: -wal, -shm, -ids
    for (const char* suffix : {"", "-wal", "-shm", "-ids"}) {
        SCOPED_TRACE(suffix);
        struct stat st {};
        ASSERT_EQ(::stat((server.dbPath().string() + suffix).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

} // namespace

#endif
