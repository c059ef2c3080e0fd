// Player keys against the real server: only the holder of a player's key changes that
// player's best, a captured request cannot be used again or changed, and a member signing in
// on another device gets a key of its own for the member's id.
#include "ServerProcess.h"
#include "TestBackend.h"
#include "TestClient.h"

#include "core/Digest.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <chrono>
#include <memory>

using namespace pbtest;

namespace {

const std::string kUdid = PB_GAME_DEVICE_ID;
const std::string kAppKey = PB_GAME_APP_KEY;
constexpr const char* kEmail = "owner@example.com";
constexpr const char* kPassword = "owner's password";

std::string member(const std::string& body, const char* name) {
    rapidjson::Document doc;
    doc.Parse(body.c_str());
    if (!doc.IsObject() || !doc.HasMember(name) || !doc[name].IsString()) return "";
    return doc[name].GetString();
}

std::string selfMember(const std::string& body, const char* name) {
    rapidjson::Document doc;
    doc.Parse(body.c_str());
    if (!doc.IsObject() || !doc.HasMember("self")) return "";
    return doc["self"][name].GetString();
}

int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string withScore(int64_t id, int64_t score) {
    return scoreTarget(id, score);
}

class PlayerKeyTest : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        backend = std::make_unique<TestBackend>(GetParam(), dir.path());
        ASSERT_EQ(backend->error(), "");
        server = std::make_unique<ServerProcess>(dir.path(), "", backend->args());
        ASSERT_TRUE(server->addMember(kEmail, kPassword));
        // Bests may follow each other at once: the interval is not what is tested here.
        ASSERT_TRUE(server->start({"--min-interval-ms", "0"})) << server->errors();
    }
    HttpResult post(const std::string& target) {
        return httpRequest(server->port(), "POST", target);
    }
    // A new player as the game makes one: id 0 asks, the reply hands out the id and its key.
    int64_t newPlayer() {
        auto r = post(rankingTarget(0));
        EXPECT_EQ(member(r.body, "key").size(), 64u) << r.body;
        return std::stoll(selfMember(r.body, "id"));
    }
    std::string best(int64_t id) { return selfMember(post(rankingTarget(id)).body, "point"); }
    std::string login(const std::string& extra = {}) {
        return post(loginTarget("loginDRUX", kEmail, kPassword, kUdid, kAppKey) + extra).body;
    }

    TempDir dir;
    std::unique_ptr<TestBackend> backend;
    std::unique_ptr<ServerProcess> server;
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Backends, PlayerKeyTest, ::testing::ValuesIn(backendKinds()),
                         [](const auto& info) { return info.param; });

TEST_P(PlayerKeyTest, AStrangerCannotWriteAnotherPlayersBest) {
    const int64_t owner = newPlayer();
    const int64_t stranger = newPlayer();
    const std::string ownerKey = playerKey(server->port(), owner);
    const std::string strangerKey = playerKey(server->port(), stranger);
    ASSERT_FALSE(ownerKey.empty());
    ASSERT_NE(ownerKey, strangerKey);
    ASSERT_EQ(replyCode(post(withScore(owner, 300)).body), "100");

    const std::string plain = withScore(owner, 900);
    std::string lowerSum = plain;
    for (size_t i = lowerSum.find("checksum=") + 9; i < lowerSum.size(); ++i)
        lowerSum[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(lowerSum[i])));
    const std::string ownSigned = signTarget(plain, ownerKey);
    struct Case {
        const char* what;
        std::string target;
    } cases[] = {
        {"the old checksum alone", plain},
        {"the old checksum in lower case", lowerSum},
        {"signed with the stranger's own key", signTarget(plain, strangerKey)},
        {"signed with a made-up key", signTarget(plain, std::string(64, 'A'))},
        {"a signature that is not the last parameter", ownSigned + "&x=1"},
        {"a signature without its time",
         ownSigned.substr(0, ownSigned.find("&t=")) + ownSigned.substr(ownSigned.find("&sig="))},
        {"a signature cut short", ownSigned.substr(0, ownSigned.size() - 1)},
    };
    UnsignedRequests asGiven;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = post(c.target);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(replyCode(r.body), "108") << r.body;
    }
    EXPECT_EQ(best(owner), "300") << "the owner's best is untouched";
    EXPECT_EQ(best(stranger), "0");
}

TEST_P(PlayerKeyTest, ACapturedRequestCannotBeReplayedAlteredOrKeptForLater) {
    const int64_t id = newPlayer();
    const std::string key = playerKey(server->port(), id);
    const std::string captured = signTarget(withScore(id, 400), key);
    UnsignedRequests asGiven;
    ASSERT_EQ(replyCode(post(captured).body), "100");

    std::string raised = captured;
    raised.replace(raised.find("score=400"), 9, "score=800");
    const std::string sum = pbserver::md5Hex(std::to_string(id) + "800800");
    raised.replace(raised.find("checksum=") + 9, 32, sum);
    struct Case {
        const char* what;
        std::string target;
    } cases[] = {
        {"the same request again", captured},
        {"the score raised and its checksum mended", raised},
        {"signed ten minutes ago", signTarget(withScore(id, 500), key, nowMs() - 600000)},
        {"signed ten minutes ahead", signTarget(withScore(id, 500), key, nowMs() + 600000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = post(c.target);
        EXPECT_EQ(replyCode(r.body), "108") << r.body;
        // The refusal tells the game the server's clock, so a device whose clock is off can
        // sign its next request in the server's time.
        EXPECT_NEAR(std::stod(member(r.body, "time")), static_cast<double>(nowMs()), 60000.0);
    }
    EXPECT_EQ(best(id), "400");
    EXPECT_EQ(replyCode(post(signTarget(withScore(id, 500), key)).body), "100")
        << "a fresh request of the owner still goes through";
}

TEST_P(PlayerKeyTest, AnIdWithoutAKeyCanBeReadButNeverWritten) {
    const int64_t id = newPlayer();
    ASSERT_EQ(replyCode(post(withScore(id, 250)).body), "100");
    // An id handed out before players had keys: nobody can prove it is theirs, so nobody,
    // not even its first holder, can take it over.
    ASSERT_TRUE(backend->sql("DELETE FROM player_keys WHERE player_id = " + std::to_string(id)));
    const std::string key = playerKey(server->port(), id);
    auto r = post(withScore(id, 260));
    EXPECT_EQ(replyCode(r.body), "108") << r.body;
    EXPECT_EQ(best(id), "250") << "its best stays listed";
    auto fresh = post(rankingTarget(0));
    EXPECT_NE(selfMember(fresh.body, "id"), std::to_string(id));
    EXPECT_NE(member(fresh.body, "key"), key);
}

TEST_P(PlayerKeyTest, AMemberOnANewDeviceGetsAKeyForTheirId) {
    const int64_t id = newPlayer();
    const std::string firstKey = playerKey(server->port(), id);
    // The first device signs in with its id, signed: the id becomes the member's.
    const std::string proof = "&id=" + std::to_string(id);
    std::string first = login(proof);
    EXPECT_EQ(replyCode(first), "100");
    EXPECT_EQ(member(first, "key"), "") << "a device that proved its key needs no new one";

    // A new device signs in without an id: it is given the member's id and a new key.
    std::string second = login();
    ASSERT_EQ(replyCode(second), "100") << second;
    EXPECT_EQ(member(second, "id"), std::to_string(id));
    const std::string secondKey = member(second, "key");
    ASSERT_EQ(secondKey.size(), 64u);
    EXPECT_NE(secondKey, firstKey);

    UnsignedRequests asGiven;
    EXPECT_EQ(replyCode(post(signTarget(withScore(id, 120), secondKey)).body), "100");
    EXPECT_EQ(replyCode(post(signTarget(withScore(id, 130), firstKey)).body), "100")
        << "the first device keeps its key";
    EXPECT_EQ(best(id), "130");

    // A wrong password hands out nothing, and another id that a device claims without its
    // key is never linked.
    auto wrong = post(loginTarget("loginDRUX", kEmail, "guess", kUdid, kAppKey));
    EXPECT_EQ(replyCode(wrong.body), "101");
    EXPECT_EQ(member(wrong.body, "key"), "");
    const int64_t other = newPlayer();
    std::string claim = login("&id=" + std::to_string(other));
    EXPECT_EQ(member(claim, "id"), std::to_string(id)) << "the member's id stays theirs";
}
