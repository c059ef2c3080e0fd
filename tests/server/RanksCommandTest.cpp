// The operator's `ranks` commands against a running server on a real store: what they change
// reaches the server's ranking lists (SQLite: the serving process re-reads what the command
// changed; PostgreSQL + Redis: through the ranking's change log).
#include "ServerProcess.h"
#include "TestBackend.h"
#include "TestClient.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <chrono>
#include <thread>

using namespace pbtest;

namespace {

// A ranking reply cut down to what the tests compare. It stays empty, with selfId 0, when the
// reply holds no list, so a refused request shows as a mismatch in the test that made it.
struct Listing {
    std::vector<std::pair<int64_t, int64_t>> rows; // id, best
    int64_t selfId = 0;
};

// Id 0 makes the server hand out a new player, which is how these tests create one. An id the
// server does not know, such as a removed one, also gets a new player, so even a plain look at the
// list can add an unscored id.
Listing listing(uint16_t port, int64_t id) {
    Listing out;
    rapidjson::Document doc;
    doc.Parse(httpRequest(port, "POST", rankingTarget(id)).body.c_str());
    if (!doc.IsObject() || !doc.HasMember("ranking")) return out;
    // The protocol sends its numbers as JSON strings, hence the conversion.
    for (auto& v : doc["ranking"].GetArray())
        out.rows.emplace_back(std::stoll(v["id"].GetString()), std::stoll(v["point"].GetString()));
    out.selfId = std::stoll(doc["self"]["id"].GetString());
    return out;
}

// Polls every 20 ms for up to 15 seconds. The check runs at least once, and the deadline is looked
// at only after a check has failed, so one that comes true late still counts.
template <typename Check> bool eventually(Check check) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!check()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The source address is what the store keeps with a best: the history and from commands print it
// back, so a test can tell two senders apart.
std::string submitFrom(const std::string& source, uint16_t port, int64_t id, int64_t score) {
    return replyCode(httpRequestFrom(source, port, "POST", scoreTarget(id, score)).body);
}

class RanksCommandTest : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        ASSERT_EQ(backend.error(), "");
        // Without a minimum interval of 0, new bests sent in quick succession would be answered
        // 107 instead of 100.
        ASSERT_TRUE(server.start({"--min-interval-ms", "0"})) << server.errors();
    }
    // Runs the command beside the server and returns its exit code: 0 when done, 1 when a player
    // is unknown, 2 for arguments it does not take.
    int ranks(const std::vector<std::string>& args, std::string* out = nullptr) {
        std::vector<std::string> all = {"ranks"};
        all.insert(all.end(), args.begin(), args.end());
        return server.run(all, "", out);
    }
    // The order of these three matters: members are built top to bottom, the backend needs the
    // directory and the server needs both.
    TempDir dir;
    TestBackend backend{GetParam(), dir.path()};
    ServerProcess server{dir.path(), {}, backend.args()};
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Backends, RanksCommandTest, ::testing::ValuesIn(backendKinds()),
                         [](const auto& info) { return info.param; });

TEST_P(RanksCommandTest, HistoryResetAndRemoveUndoAVandalOnTheRunningServer) {
    const uint16_t port = server.port();
    // The two ids are handed out from left to right, so p2 is the newer and larger one.
    const int64_t p1 = listing(port, 0).selfId, p2 = listing(port, 0).selfId;
    ASSERT_GT(p2, p1);
    ASSERT_EQ(submitFrom("127.0.0.1", port, p1, 100), "100");
    ASSERT_EQ(submitFrom("127.0.0.1", port, p1, 200), "100");
    ASSERT_EQ(submitFrom("127.0.0.1", port, p2, 150), "100");
    ASSERT_EQ(submitFrom("127.0.0.3", port, p1, 900), "100"); // the vandal
    ASSERT_EQ(listing(port, p2).rows.front(), std::make_pair(p1, int64_t{900}));

    std::string out;
    ASSERT_EQ(ranks({"history", std::to_string(p1)}, &out), 0);
    EXPECT_EQ(out.substr(0, out.find('\n')), "player " + std::to_string(p1) + ": best 900");
    for (const char* line : {"\t100\t127.0.0.1\n", "\t200\t127.0.0.1\n", "\t900\t127.0.0.3\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << " in\n" << out;

    // What the vandal's address did: its standing bests, one per line, id first.
    ASSERT_EQ(ranks({"from", "127.0.0.3"}, &out), 0);
    EXPECT_EQ(out.substr(0, out.find('\t')), std::to_string(p1));
    EXPECT_NE(out.find("\t900\n"), std::string::npos) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
    // Taken as a plain value this matches no address and prints nothing. Spliced into a statement,
    // its OR would hold for every row.
    ASSERT_EQ(ranks({"from", "127.0.0.3' OR '1'='1"}, &out), 0);
    EXPECT_EQ(out, "");

    using Rows = std::vector<std::pair<int64_t, int64_t>>;
    // Each step builds on the one before. A plain reset takes back the latest best, 900, and
    // leaves 200. With --to 120 the highest best not above 120 stands, so 200 goes as well, 100 is
    // left and p2 leads with 150.
    struct Step {
        std::vector<std::string> args;
        const char* says;
        Rows rows;
    } steps[] = {
        {{"reset", std::to_string(p1)}, ": best 200 (1 later", Rows{{p1, 200}, {p2, 150}}},
        {{"reset", std::to_string(p1), "--to", "120"}, ": best 100", Rows{{p2, 150}, {p1, 100}}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.says);
        ASSERT_EQ(ranks(step.args, &out), 0);
        EXPECT_NE(out.find(step.says), std::string::npos) << out;
        // The command is a process of its own and the server learns of the change a little later,
        // so the list is polled rather than read once.
        EXPECT_TRUE(eventually([&] { return listing(port, p2).rows == step.rows; }));
    }
    ASSERT_EQ(ranks({"history", std::to_string(p1)}, &out), 0);
    // An undone best stays in the history with a mark, although it no longer counts as standing.
    EXPECT_NE(out.find("\t900\t127.0.0.3\tundone\n"), std::string::npos) << out;
    ASSERT_EQ(ranks({"from", "127.0.0.3"}, &out), 0);
    EXPECT_EQ(out, ""); // taken back: no standing best from there

    ASSERT_EQ(ranks({"remove", std::to_string(p2)}, &out), 0);
    EXPECT_TRUE(eventually([&] { return listing(port, p1).rows == Rows{{p1, 100}}; }));
    EXPECT_EQ(submitFrom("127.0.0.1", port, p2, 500), "105");
    // The new player is unscored and therefore not listed, so the exact rows expected further down
    // still hold.
    const int64_t fresh = listing(port, p2).selfId; // the removed id gets a new one
    EXPECT_GT(fresh, p2);
    EXPECT_EQ(ranks({"remove", std::to_string(p2)}), 1);
    EXPECT_EQ(ranks({"reset", std::to_string(p2)}), 1);
    EXPECT_EQ(ranks({"history", "999999"}), 1);

    // Several players at once: each on its own, an unknown one does not stop the others.
    const int64_t p3 = listing(port, 0).selfId;
    ASSERT_EQ(submitFrom("127.0.0.1", port, p3, 300), "100");
    ASSERT_EQ(submitFrom("127.0.0.3", port, p3, 800), "100");
    // 800 is above 400, so 300 stands. The exit code is 1 for the unknown player even though the
    // other one was reset.
    EXPECT_EQ(ranks({"reset", "999999", std::to_string(p3), "--to", "400"}, &out), 1);
    EXPECT_NE(out.find("player " + std::to_string(p3) + ": best 300"), std::string::npos) << out;
    EXPECT_TRUE(eventually([&] { return listing(port, p1).rows == Rows{{p3, 300}, {p1, 100}}; }));
    // Leaves p1 as the only scored player, which the last check of the list relies on.
    ASSERT_EQ(ranks({"remove", std::to_string(p3)}), 0);

    // Wrong usage must end with 2 and change nothing. Several of these name p1, whose best is
    // checked again after the loop.
    for (const auto& bad : std::vector<std::vector<std::string>>{
             {"history"},
             {"reset", "abc"},
             {"reset", "0"},
             {"reset", std::to_string(p1), "--to", "5", "--before", "0"},
             {"reset", std::to_string(p1), "--before", "yesterday"},
             {"remove", std::to_string(p1), "--to", "5"},
             {"prune", "now"},
             {"from"},
             {"from", "127.0.0.3", "127.0.0.4"},
             {"bogus"}}) {
        SCOPED_TRACE(bad.front());
        EXPECT_EQ(ranks(bad), 2);
    }
    EXPECT_TRUE(eventually([&] { return listing(port, p1).rows == Rows{{p1, 100}}; }));
    EXPECT_EQ(server.stop(), 0);
}

TEST_P(RanksCommandTest, PruneDropsUnseenUnscoredIdsAndTheServerNeverHandsThemOutAgain) {
    const uint16_t port = server.port();
    const int64_t scored = listing(port, 0).selfId;
    const int64_t kept = listing(port, 0).selfId;
    const int64_t unseen = listing(port, 0).selfId;
    ASSERT_EQ(submitFrom("127.0.0.1", port, scored, 50), "100");
    // Moves the last seen day of the scored and the unseen player back by 8. A limit of 30 days
    // then drops nobody, while 7 days drops only the unseen one: the scored player is just as old
    // but has a best, and the kept one was seen today.
    ASSERT_TRUE(backend.sql("UPDATE players SET last_seen = last_seen - 8 WHERE id <> " +
                            std::to_string(kept)));
    std::string out;
    ASSERT_EQ(ranks({"prune", "--unscored-player-days", "30"}, &out), 0);
    EXPECT_NE(out.find("dropped 0 unscored ids"), std::string::npos) << out;
    ASSERT_EQ(ranks({"prune", "--unscored-player-days", "7"}, &out), 0);
    EXPECT_NE(out.find("dropped 1 unscored ids"), std::string::npos) << out;
    EXPECT_EQ(ranks({"history", std::to_string(unseen)}), 1);
    // The server forgets it too: its game is handed a new id, above every one given out.
    EXPECT_TRUE(eventually([&] { return listing(port, unseen).selfId != unseen; }));
    EXPECT_GT(listing(port, unseen).selfId, unseen);
    EXPECT_EQ(submitFrom("127.0.0.1", port, unseen, 10), "105");
    EXPECT_EQ(listing(port, kept).selfId, kept);
    EXPECT_EQ(listing(port, scored).selfId, scored);
    EXPECT_EQ(server.stop(), 0);
    ASSERT_TRUE(server.start({"--min-interval-ms", "0"})) << server.errors();
    // At least two ids above the dropped one were given out before the stop, so a new one must be
    // larger than unseen + 1. This shows that the restarted server does not go back to numbers
    // already used.
    EXPECT_GT(listing(server.port(), 0).selfId, unseen + 1);
    EXPECT_EQ(server.stop(), 0);
}
