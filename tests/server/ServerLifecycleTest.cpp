#include "ServerProcess.h"
#include "TestBackend.h"
#include "TestClient.h"

#include "core/Digest.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <poll.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

using namespace pbtest;

namespace {

// Compile-time values of the game build, sent with each sign-in and add-points request made here.
const std::string kUdid = PB_GAME_DEVICE_ID;
const std::string kKey = PB_GAME_APP_KEY;

// Gives the listed players as {rank, id, points}, kept as text so that tests compare exactly what
// was sent. `self`, when given, becomes "rank/id/points", such as "6/12/10". A body that is not an
// object or has no "ranking" gives an empty list and leaves `self` as it was.
std::vector<std::array<std::string, 3>> rows(const std::string& body, std::string* self = nullptr) {
    std::vector<std::array<std::string, 3>> out;
    rapidjson::Document doc;
    doc.Parse(body.c_str());
    if (!doc.IsObject() || !doc.HasMember("ranking")) return out;
    for (auto& v : doc["ranking"].GetArray())
        out.push_back({v["ranking"].GetString(), v["id"].GetString(), v["point"].GetString()});
    if (self)
        *self = std::string(doc["self"]["ranking"].GetString()) + "/" +
                doc["self"]["id"].GetString() + "/" + doc["self"]["point"].GetString();
    return out;
}

// One fresh server and store per test, on every backend.
class ServerLifecycleTest : public ::testing::TestWithParam<std::string> {
  protected:
    // A fatal failure in SetUp makes gtest skip the test body, so a backend that could not be
    // prepared is reported once instead of through a chain of failed requests.
    void SetUp() override { ASSERT_EQ(backend.error(), ""); }
    HttpResult post(const std::string& target) {
        return httpRequest(server.port(), "POST", target);
    }
    // Asking for the ranking as id 0 makes the server create a player. The id is the middle part
    // of "rank/id/points": for "8/21/0" the substring is "21/0" and stoll stops at the slash. If
    // the reply held no ranking, `self` is empty, npos + 1 wraps to 0 and stoll throws, which
    // fails the test.
    int64_t newPlayer() {
        std::string self;
        rows(post(rankingTarget(0)).body, &self);
        return std::stoll(self.substr(self.find('/') + 1));
    }
    // `f` names the request, either a plain sign-in or one that also adds a point. The codes the
    // tests expect are 100 for success, 101 for a wrong e-mail or password, 103 for an address
    // over its limit, 105 for an unknown player id and 107 for a score sent too soon.
    std::string login(const std::string& f, const std::string& email, const std::string& pw) {
        return replyCode(post(loginTarget(f, email, pw, kUdid, kKey)).body);
    }
    // The order of these three matters: the backend needs the directory's path and the server
    // needs the backend's arguments. Destruction runs in reverse, so the server is killed before
    // its store and directory go away.
    TempDir dir;
    TestBackend backend{GetParam(), dir.path()};
    ServerProcess server{dir.path(), {}, backend.args()};
};

} // namespace

// The backend's name becomes the suffix of the test name, so gtest needs it to be unique and made
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Backends, ServerLifecycleTest, ::testing::ValuesIn(backendKinds()),
                         [](const auto& info) { return info.param; });

TEST_P(ServerLifecycleTest, AcknowledgedWritesSurviveKillNine) {
    ASSERT_TRUE(server.addMember("m@x.com", "pw"));
    ASSERT_TRUE(server.addMember("n@x.com", "pw"));
    // Every new best comes from this one address.
    ASSERT_TRUE(server.start({"--new-bests-per-minute", "1000"}));
    std::vector<int64_t> ids;
    for (int i = 0; i < 20; ++i)
        ids.push_back(newPlayer());
    // Concurrent submissions land in shared commits; every acknowledged one must be kept.
    std::vector<std::thread> clients;
    for (int t = 0; t < 4; ++t)
        clients.emplace_back([&, t] {
            for (int i = t; i < 20; i += 4)
                EXPECT_EQ(replyCode(post(scoreTarget(ids[i], 100 + i)).body), "100");
        });
    for (auto& c : clients)
        c.join();
    EXPECT_EQ(login("addGamePoints", "m@x.com", "pw"), "100");
    EXPECT_EQ(login("addGamePoints", "n@x.com", "pw"), "100");
    server.kill9();

    ASSERT_TRUE(server.start());
    std::string self;
    auto list = rows(post(rankingTarget(ids[0])).body, &self);
    ASSERT_EQ(list.size(), 20u);
    EXPECT_EQ(list[0][1], std::to_string(ids[19]));
    EXPECT_EQ(list[0][2], "119");
    EXPECT_EQ(self, "20/" + std::to_string(ids[0]) + "/100");
    const int64_t fresh = newPlayer();
    EXPECT_GT(fresh, 0);
    EXPECT_EQ(std::find(ids.begin(), ids.end(), fresh), ids.end());
    std::string members;
    server.run({"member", "list"}, "", &members);
    EXPECT_EQ(members, "m@x.com\t1\nn@x.com\t1\n");
}

TEST_P(ServerLifecycleTest, SigtermStopsCleanlyAndKeepsEverything) {
    ASSERT_TRUE(server.start());
    int64_t id = newPlayer();
    EXPECT_EQ(replyCode(post(scoreTarget(id, 42)).body), "100");
    // Zero needs a normal exit; a process ended by the signal itself would give -1.
    EXPECT_EQ(server.stop(), 0);
    EXPECT_NE(server.errors().find("stopped"), std::string::npos);
    // A clean close checkpoints the write-ahead log into the database file.
    if (backend.isSqlite()) {
        // The log may be gone or left empty. The existence check comes first because file_size
        // throws on a missing file.
        EXPECT_FALSE(std::filesystem::exists(server.dbPath().string() + "-wal") &&
                     std::filesystem::file_size(server.dbPath().string() + "-wal") > 0);
    }
    ASSERT_TRUE(server.start());
    std::string self;
    rows(post(rankingTarget(id)).body, &self);
    EXPECT_EQ(self, "1/" + std::to_string(id) + "/42");
}

TEST_P(ServerLifecycleTest, RankingTiesTopCutAndNeighbourhood) {
    ASSERT_TRUE(server.start(
        {"--ranking-top", "3", "--ranking-around", "1", "--new-bests-per-minute", "1000"}));
    // Bests in the order submitted: 50, 80, 50, 20, 80, 10, 5  (ids a..g)
    std::vector<int64_t> id;
    for (int64_t best : {50, 80, 50, 20, 80, 10, 5}) {
        id.push_back(newPlayer());
        ASSERT_EQ(replyCode(post(scoreTarget(id.back(), best)).body), "100");
    }
    auto s = [&](size_t i) { return std::to_string(id[i]); };
    std::string self;
    auto top = rows(post(rankingTarget(id[1])).body, &self);
    std::vector<std::array<std::string, 3>> expectTop = {
        {"1", s(1), "80"}, {"1", s(4), "80"}, {"3", s(0), "50"}};
    EXPECT_EQ(top, expectTop);
    EXPECT_EQ(self, "1/" + s(1) + "/80");

    // id[5] (10 points) is 6th: the top three, then one above, itself and one below.
    auto around = rows(post(rankingTarget(id[5])).body, &self);
    std::vector<std::array<std::string, 3>> expectAround = {{"1", s(1), "80"}, {"1", s(4), "80"},
                                                            {"3", s(0), "50"}, {"5", s(3), "20"},
                                                            {"6", s(5), "10"}, {"7", s(6), "5"}};
    EXPECT_EQ(around, expectAround);
    EXPECT_EQ(self, "6/" + s(5) + "/10");

    // A newcomer is not listed; its rank comes after all seven.
    auto fresh = rows(post(rankingTarget(0)).body, &self);
    EXPECT_EQ(self.substr(0, 2), "8/");
    EXPECT_EQ(fresh.back()[1], s(6));
}

TEST_P(ServerLifecycleTest, FailedLoginsAreLimitedPerAddressAndNeverLockTheOwnerOut) {
    ASSERT_TRUE(server.addMember("a@x.com", "pw"));
    ASSERT_TRUE(server.addMember("b@x.com", "pw"));
    ASSERT_TRUE(server.start({"--login-fail-email-address", "3", "--login-fail-address", "5",
                              "--login-fail-email", "3"}));
    const std::string stranger = "127.0.0.9", owner = "127.0.0.1";
    auto from = [&](const std::string& address, const char* f, const char* email, const char* pw) {
        return replyCode(
            httpRequestFrom(address, server.port(), "POST", loginTarget(f, email, pw, kUdid, kKey))
                .body);
    };
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(from(stranger, "loginDRUX", "a@x.com", "guess"), "101");
    // The stranger's address is done with a@x.com, even with the right password ...
    EXPECT_EQ(from(stranger, "loginDRUX", "a@x.com", "pw"), "103");
    // ... but the owner signs in, and the next battle's point counts.
    EXPECT_EQ(from(owner, "loginDRUX", "a@x.com", "pw"), "100");
    EXPECT_EQ(from(owner, "addGamePoints", "a@x.com", "pw"), "100");
    // Two more failures use up the stranger's address's allowance: from now on its attempts
    // take turns, but a correct password there (a shared address) still signs in.
    EXPECT_EQ(from(stranger, "loginDRUX", "c@x.com", "guess"), "101");
    EXPECT_EQ(from(stranger, "loginDRUX", "d@x.com", "guess"), "101");
    EXPECT_EQ(from(stranger, "loginDRUX", "b@x.com", "pw"), "100");
    EXPECT_EQ(from(owner, "loginDRUX", "b@x.com", "pw"), "100");
    // Scores and rankings are never held up by the login limits.
    EXPECT_EQ(replyCode(httpRequestFrom(stranger, server.port(), "POST", scoreTarget(0, 1)).body),
              "105");
    std::string members;
    server.run({"member", "list"}, "", &members);
    EXPECT_EQ(members, "a@x.com\t1\nb@x.com\t0\n");
}

TEST_P(ServerLifecycleTest, MemberCommandsManageAccountsWhileServing) {
    ASSERT_TRUE(server.addMember("m@x.com", "first"));
    EXPECT_FALSE(server.addMember("m@x.com", "again")); // no silent overwrite
    // The input is an empty line, which means an empty password, and the command has to refuse it.
    EXPECT_NE(server.run({"member", "add", "e@x.com", "--password-stdin"}, "\n"), 0);
    ASSERT_TRUE(server.start());
    EXPECT_EQ(login("loginDRUX", "m@x.com", "first"), "100");
    // The password is changed by another process while the server runs, so the next two sign-ins
    // also check that the server picks up the new hash without a restart.
    EXPECT_EQ(server.run({"member", "passwd", "m@x.com", "--password-stdin"}, "second\n"), 0);
    EXPECT_EQ(login("loginDRUX", "m@x.com", "first"), "101");
    EXPECT_EQ(login("loginDRUX", "m@x.com", "second"), "100");
    EXPECT_NE(server.run({"member", "passwd", "ghost@x.com", "--password-stdin"}, "x\n"), 0);
    EXPECT_EQ(server.run({"member", "remove", "m@x.com"}), 0);
    EXPECT_EQ(login("loginDRUX", "m@x.com", "second"), "101");
    EXPECT_NE(server.run({"member", "remove", "m@x.com"}), 0);
    // An unknown subcommand has a fixed status of 2, while the failed commands above need only be
    // nonzero.
    EXPECT_EQ(server.run({"member", "bogus"}), 2);
    EXPECT_EQ(server.stop(), 0);
}

TEST_P(ServerLifecycleTest, StoresAnArgon2idHashNeverThePasswordOrItsDigest) {
    ASSERT_TRUE(server.addMember("m@x.com", "Sup3r-secret"));
    std::string db = backend.dumpMembers();
    // These parameters are the cheap cost that ServerProcess adds to each command, 64 KiB and one
    // iteration.
    EXPECT_NE(db.find("$argon2id$v=19$m=64,t=1,p=1$"), std::string::npos);
    EXPECT_EQ(db.find("Sup3r-secret"), std::string::npos);
    std::string digest = pbserver::sha1Hex("Sup3r-secret");
    EXPECT_EQ(db.find(digest), std::string::npos);
    // The search is case-sensitive, so the digest is looked for both as sha1Hex writes it and in
    // lower case.
    std::string lower = digest;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(c));
    EXPECT_EQ(db.find(lower), std::string::npos);
}

TEST_P(ServerLifecycleTest, IdleKeepAliveConnectionsAreClosedAfterTheIdleTimeout) {
    ASSERT_TRUE(server.start({"--idle-timeout-ms", "200"}));
    namespace asio = boost::asio;
    asio::io_context ioc;
    asio::ip::tcp::socket socket(ioc);
    socket.connect({asio::ip::make_address("127.0.0.1"), server.port()});
    asio::write(socket, asio::buffer(std::string("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n")));
    // The reply, then the server's close of the idle connection (end of stream). The deadline
    // only ends a wait for a close that never comes.
    std::string reply;
    bool closed = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!closed && std::chrono::steady_clock::now() < deadline) {
        pollfd p{socket.native_handle(), POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[4096];
        boost::system::error_code ec;
        const size_t n = socket.read_some(asio::buffer(buf), ec);
        if (ec || n == 0)
            closed = true;
        else
            reply.append(buf, n);
    }
    EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u);
    EXPECT_TRUE(closed) << "the server kept the idle connection open";
}

TEST_P(ServerLifecycleTest, ConnectionsBeyondTheCapAreTurnedAwayUnlessAnIdleOneMakesRoom) {
    ASSERT_TRUE(server.start({"--max-connections", "2"}));
    namespace asio = boost::asio;
    asio::io_context ioc;
    std::vector<asio::ip::tcp::socket> held;
    // Both slots taken by connections in the middle of a request: nothing can make room.
    for (int i = 0; i < 2; ++i) {
        held.emplace_back(ioc);
        held.back().connect({asio::ip::make_address("127.0.0.1"), server.port()});
        asio::write(held.back(), asio::buffer(std::string("GET /healthz HTTP/1.1\r\n")));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // let the server read them
    EXPECT_EQ(httpRequest(server.port(), "GET", "/healthz").status, 0);
    held.clear();
    bool served = false;
    for (int i = 0; i < 50 && !served; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        served = httpRequest(server.port(), "GET", "/healthz").status == 200;
    }
    EXPECT_TRUE(served);

    // Both taken by connections waiting for a request: the one waiting longest is closed and
    // the newcomer is answered, every time.
    for (int i = 0; i < 2; ++i) {
        held.emplace_back(ioc);
        held.back().connect({asio::ip::make_address("127.0.0.1"), server.port()});
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(httpRequest(server.port(), "GET", "/healthz").status, 200) << i;
    // The oldest was closed first (with a deadline: a connection left open would block).
    pollfd p{held.front().native_handle(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 2000), 1);
    char byte;
    boost::system::error_code ec;
    held.front().read_some(asio::buffer(&byte, 1), ec);
    EXPECT_TRUE(ec == asio::error::eof || ec == asio::error::connection_reset) << ec.message();
}

TEST_P(ServerLifecycleTest, RefusesToStartWithABrokenSettingsDocument) {
    auto broken = dir.path() / "broken.txt";
    // This is valid JSON, but "setting_drux" is an array where an object of settings belongs, so
    // the refusal has to come from checking the content and not from the parser.
    std::ofstream(broken) << "{\"setting_drux\": [1, 2]}";
    // Both server objects share the directory and so the same server.err. The fixture's own server
    // is not started in this test, so the text found below comes from this one.
    ServerProcess bad(dir.path(), broken.string(), backend.args());
    EXPECT_FALSE(bad.start());
    EXPECT_NE(bad.errors().find("setting_drux"), std::string::npos);
}

TEST_P(ServerLifecycleTest, IdsAreNeverHandedOutTwiceAfterARestoreFromAnOlderCopy) {
    ASSERT_TRUE(server.start());
    const int64_t kept = newPlayer();
    ASSERT_EQ(replyCode(post(scoreTarget(kept, 300)).body), "100");
    // The copy is taken from a stopped server, when the clean close has moved the log into the
    // database file; a copy of that file alone is then complete.
    ASSERT_EQ(server.stop(), 0);
    const auto backup = dir.path() / "backup.db";
    if (backend.isSqlite()) std::filesystem::copy_file(server.dbPath(), backup);

    // Players that join after the copy was taken, and then the copy is put back.
    ASSERT_TRUE(server.start());
    std::set<int64_t> lost;
    for (int i = 0; i < 20; ++i)
        lost.insert(newPlayer());
    const int64_t oneLost = *lost.begin();
    ASSERT_EQ(replyCode(post(scoreTarget(oneLost, 200)).body), "100");
    ASSERT_EQ(server.stop(), 0);
    if (backend.isSqlite()) {
        // The log files belong to the newer database. Left in place, they could be applied to the
        // older file and bring back rows that the restore should have dropped.
        for (const char* suffix : {"-wal", "-shm"})
            std::filesystem::remove(server.dbPath().string() + suffix);
        std::filesystem::copy_file(backup, server.dbPath(),
                                   std::filesystem::copy_options::overwrite_existing);
    } else {
        // Builds a comma-separated id list such as "2,3,4" for the SQL below.
        std::string list;
        for (int64_t id : lost)
            list += (list.empty() ? "" : ",") + std::to_string(id);
        // What an older dump gives back: the rows gone, the identity counter where it was.
        ASSERT_TRUE(backend.sql("DELETE FROM players WHERE id IN (" + list +
                                "); ALTER TABLE players ALTER COLUMN id RESTART WITH " +
                                std::to_string(kept + 1)));
    }

    ASSERT_TRUE(server.start());
    std::string self;
    rows(post(rankingTarget(kept)).body, &self);
    EXPECT_EQ(self, "1/" + std::to_string(kept) + "/300") << "the restored data is served";
    // Forty new players are twice the number lost. A counter that simply went on from the restored
    // state would give out the lost ids within the first twenty.
    for (int i = 0; i < 40; ++i) {
        const int64_t id = newPlayer();
        EXPECT_EQ(lost.count(id), 0u) << "id " << id << " was handed out before the restore";
        EXPECT_NE(id, kept);
    }
    // A game that kept a lost id is not ranked under it: its scores go nowhere else.
    EXPECT_EQ(replyCode(post(scoreTarget(oneLost, 250)).body), "105");
}

TEST_P(ServerLifecycleTest, SignInMovesAWeakerHashToTheCurrentCost) {
    ASSERT_TRUE(server.addMember("old@x.com", "pw"));   // made at t=1
    ASSERT_TRUE(server.addMember("older@x.com", "pw")); // made at t=1
    // The operator raises the cost: unknown e-mails must still cost what members cost.
    ASSERT_TRUE(server.start({"--argon2-iterations", "3"}));
    EXPECT_NE(server.errors().find("unknown e-mails are checked at m=64,t=1,p=1"),
              std::string::npos)
        << server.errors();
    EXPECT_EQ(login("loginDRUX", "old@x.com", "pw"), "100");
    bool upgraded = false;
    for (int i = 0; i < 100 && !upgraded; ++i) {
        // The new hash is stored after the answer.
        upgraded = backend.dumpMembers().find("$argon2id$v=19$m=64,t=3,p=1$") != std::string::npos;
        if (!upgraded) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(upgraded);
    // This sign-in is checked against the replaced hash. A wrong password and an unknown e-mail
    // have to give the same code.
    EXPECT_EQ(login("loginDRUX", "old@x.com", "pw"), "100");
    EXPECT_EQ(login("loginDRUX", "old@x.com", "wrong"), "101");
    EXPECT_EQ(login("loginDRUX", "nobody@x.com", "pw"), "101");
    std::string list;
    EXPECT_EQ(server.run({"member", "list"}, "", &list), 0);
    EXPECT_EQ(list, "old@x.com\t0\nolder@x.com\t0\n");
}

TEST_P(ServerLifecycleTest, BestsAndPointsComeNoFasterThanBattlesEnd) {
    // One-second rounds and a 50 % margin: the shortest battle is 6.3 s (the enemies left out
    // have the packaged 100 hit points or more, so 20 ticks), the interval 3.15 s.
    auto settings = dir.path() / "quick.txt";
    std::ofstream(settings) << R"({"setting_drux":{"CELLS_HORIZONTAL":{"value":"8"},)"
                            << R"("TIME":{"value":"1"},"HP":{"value":"100"}}})";
    ServerProcess quick(dir.path(), settings.string(), backend.args());
    ASSERT_TRUE(quick.addMember("m@x.com", "pw"));
    ASSERT_TRUE(quick.start({"--score-margin-percent", "50", "--login-fail-email-address", "1000",
                             "--login-fail-email", "1000", "--login-ok-per-email", "1000"}));
    EXPECT_NE(quick.errors().find("(a battle lasts 6.3 s at least)"), std::string::npos)
        << quick.errors();
    const auto interval = std::chrono::milliseconds(3150);
    auto at = [&](const std::string& target) { return httpRequest(quick.port(), "POST", target); };
    auto points = [&] {
        std::string list;
        quick.run({"member", "list"}, "", &list);
        return std::stoi(list.substr(list.find('\t') + 1));
    };
    // One captured add-points request replayed from 16 connections at once.
    const std::string addPoint = loginTarget("addGamePoints", "m@x.com", "pw", kUdid, kKey);
    std::vector<std::thread> replays;
    std::atomic<int> accepted{0};
    const auto started = std::chrono::steady_clock::now();
    for (int t = 0; t < 16; ++t)
        replays.emplace_back([&] {
            for (int i = 0; i < 12; ++i)
                if (replyCode(at(addPoint).body) == "100") ++accepted;
        });
    for (auto& t : replays)
        t.join();
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(accepted.load(), 16 * 12) << "replays are answered like the first";
    // One point per interval begun since the first: a slow build may see a second interval.
    EXPECT_GE(points(), 1);
    EXPECT_LE(points(), 1 + took / interval)
        << "192 replays in " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
        << " ms";

    rapidjson::Document d;
    d.Parse(at(rankingTarget(0)).body.c_str());
    const int64_t id = std::stoll(d["self"]["id"].GetString());
    const auto first = std::chrono::steady_clock::now();
    EXPECT_EQ(replyCode(at(scoreTarget(id, 100)).body), "100");
    const std::string second = replyCode(at(scoreTarget(id, 200)).body);
    if (std::chrono::steady_clock::now() - first < interval) {
        EXPECT_EQ(second, "107");
    }
    // Once a battle could have ended, both go through again.
    const int before = points();
    bool best = second == "100", point = false;
    for (int i = 0; i < 200 && !(best && point); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!best) best = replyCode(at(scoreTarget(id, 200)).body) == "100";
        if (!point) point = replyCode(at(addPoint).body) == "100" && points() == before + 1;
    }
    EXPECT_TRUE(best);
    EXPECT_TRUE(point);
    std::string self;
    rows(at(rankingTarget(id)).body, &self);
    EXPECT_EQ(self.substr(self.rfind('/')), "/200");
    EXPECT_EQ(quick.stop(), 0);
}
