// One player's requests must never read or change another's data beyond what the protocol
// itself allows: every attempt below is made by member A against member B (and B's player id)
// on the real server, and each is refused or harmless, leaving B's points and best as they were.

#ifdef PB_HAVE_SERVER

#include "ReliabilitySupport.h"
#include "ServerProcess.h"
#include "TestClient.h"

#include "core/Digest.h"

#include <rapidjson/document.h>
#include <sstream>

using namespace pbtest;

namespace {

// signedWith sends kUdid openly, while kKey enters its request just through the checksum hash.
const std::string kUdid = PB_GAME_DEVICE_ID;
const std::string kKey = PB_GAME_APP_KEY;
const std::string kApi = "/client/drux/api/api.php?";
const std::string kEmailA = "alice@example.com", kPasswordA = "alice's password";
const std::string kEmailB = "bob@example.com", kPasswordB = "bob's password";

// Gives each test a running server with two members and two players. A starts with a best of 300
// and no point added, B with a best of 700 and one point, so a change to B in either direction
// shows.
class CrossPlayer : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.addMember(kEmailA, kPasswordA));
        ASSERT_TRUE(server.addMember(kEmailB, kPasswordB));
        // Failed logins against B are the point here; the limiter is tested elsewhere.
        ASSERT_TRUE(server.start({"--login-fail-email", "1000", "--login-fail-address", "1000",
                                  "--login-fail-email-address", "1000"}));
        idA = newPlayer();
        idB = newPlayer();
        ASSERT_GT(idA, 0);
        // newPlayer gives 0 for an unreadable reply, which the check above catches. This one
        // proves that B is a separate, later player, without which the attempts would test
        // nothing.
        ASSERT_GT(idB, idA);
        ASSERT_EQ(code(scoreTarget(idA, 300)), "100");
        ASSERT_EQ(code(scoreTarget(idB, 700)), "100");
        // The single point is the baseline that pointsOf(kEmailB) is compared with after each
        // attempt.
        ASSERT_EQ(code(loginTarget("addGamePoints", kEmailB, kPasswordB, kUdid, kKey)), "100");
    }

    HttpResult post(const std::string& target) {
        return httpRequest(server.port(), "POST", target);
    }
    std::string code(const std::string& target) { return replyCode(post(target).body); }

    // Asks for the ranking with id 0 and takes the id the server puts in "self" as the new
    // player's. Returns 0 when the reply is not an object with "self".
    int64_t newPlayer() {
        rapidjson::Document d;
        d.Parse(post(rankingTarget(0)).body.c_str());
        if (!d.IsObject() || !d.HasMember("self")) return 0;
        return std::stoll(d["self"]["id"].GetString());
    }
    // Reads the best score from the "self" row of the ranking reply. An unreadable reply gives -1,
    // which can match neither 300 nor 700, so it fails the comparison instead of passing
    // unnoticed.
    int64_t bestOf(int64_t id) {
        rapidjson::Document d;
        d.Parse(post(rankingTarget(id)).body.c_str());
        if (!d.IsObject() || !d.HasMember("self")) return -1;
        return std::stoll(d["self"]["point"].GetString());
    }
    // Reads the points from the server's own member listing, not from a reply to the game, so the
    // check does not depend on the interface under test. Gives -1 when the command fails or the
    // address is not listed.
    int64_t pointsOf(const std::string& email) {
        std::string list;
        if (server.run({"member", "list"}, "", &list) != 0) return -1;
        std::istringstream lines(list);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind(email + "\t", 0) == 0) return std::stoll(line.substr(email.size() + 1));
        // The tab in the prefix makes the whole address match, not just its beginning. The number
        // starts right after that tab, and stoll stops at the first character that is not a digit.
        return -1;
    }

    // The credential part of a request signed correctly by the game, with A's digest.
    std::string signedWith(const std::string& email) const {
        // The checksum covers the device id and key but not the e-mail, so it stays correct
        // whichever address is passed in. With B's address, the password digest is the one part
        // that does not belong.
        return "&email=" + percentEncode(email) + "&password=" + pbserver::sha1Hex(kPasswordA) +
               "&udid=" + kUdid + "&checksum=" + pbserver::md5Hex(kUdid + kKey);
    }
    // The score goes in twice after the id: id 5 with score 300 hashes "5300300". Since the id is
    // part of the text, a sum made for A does not fit B.
    static std::string scoreSum(const std::string& id, const std::string& score) {
        return pbserver::md5Hex(id + score + score);
    }

    // Declared before the server because the server is built from its path. Members are destroyed
    // in reverse order, so the server goes before its directory does.
    TempDir dir;
    ServerProcess server{dir.path()};
    int64_t idA = 0, idB = 0;
};

TEST_F(CrossPlayer, NoAttemptByAReadsOrChangesB) {
    const std::string a = std::to_string(idA), b = std::to_string(idB);
    // A correctly signed score for A. Each attempt that uses it also repeats a parameter and
    // expects 400, which is why A's best must still be 300 at the end.
    const std::string aScore = "id=" + a + "&score=9999&checksum=" + scoreSum(a, "9999");
    const std::string int64Max = "9223372036854775807";
    struct Attempt {
        const char* name;
        // Some numbers are chosen to land on something valid if cut to fewer bits. B's id plus
        // 2^32 keeps B's id in its low 32 bits, and the score 18446744073709551617 is 2^64 + 1,
        // which would wrap to 1. A best of 700 would not reveal that 1, so the expected code
        // matters there.
        std::string target;
        // The refusal expected; "" a ranking list (it has no code); nullptr any answer, as long
        // as B is untouched.
        const char* code;
    } attempts[] = {
        {"add a point for B with A's digest", kApi + "f=addGamePoints" + signedWith(kEmailB),
         "101"},
        {"log in as B with A's digest", kApi + "f=loginDRUX" + signedWith(kEmailB), "101"},
        {"B's e-mail with a trailing space", kApi + "f=addGamePoints" + signedWith(kEmailB + " "),
         "101"},
        {"B's e-mail upper-cased", kApi + "f=addGamePoints" + signedWith("BOB@example.com"), "101"},
        {"B's e-mail with a NUL after it",
         kApi + "f=addGamePoints" + signedWith(kEmailB + std::string(1, '\0')), "104"},
        {"A's credentials, then B's e-mail again",
         kApi + "f=addGamePoints" + signedWith(kEmailA) + "&email=" + percentEncode(kEmailB),
         "400"},
        {"B's e-mail, then A's credentials",
         kApi + "f=addGamePoints&email=" + percentEncode(kEmailB) + signedWith(kEmailA), "400"},
        {"B's e-mail behind an escaped name",
         kApi + "f=addGamePoints" + signedWith(kEmailA) + "&em%61il=" + percentEncode(kEmailB),
         nullptr},
        {"login, then add points, in one request",
         kApi + "f=loginDRUX" + signedWith(kEmailA) + "&f=addGamePoints", "400"},
        {"score for B with the checksum made for A",
         kApi + "f=getDRUXRanking&id=" + b + "&score=9999&checksum=" + scoreSum(a, "9999"), "102"},
        {"A's signed score, then B's id", kApi + "f=getDRUXRanking&" + aScore + "&id=" + b, "400"},
        {"B's id, then A's signed score", kApi + "f=getDRUXRanking&id=" + b + "&" + aScore, "400"},
        {"A's signed score, then a higher score",
         kApi + "f=getDRUXRanking&" + aScore + "&score=99999", "400"},
        {"A's signed score with B's id in the checksum's place",
         kApi + "f=getDRUXRanking&id=" + a + "&score=9999&checksum=" + scoreSum(b, "9999"), "102"},
        {"B's ranking with a score in it",
         kApi + "f=getDRUXRanking&id=" + b + "&score=99999&checksum=" + scoreSum(b, "99999") +
             "&ref=drux",
         ""},
        {"B's ranking twice over",
         kApi + "f=getDRUXRanking&ref=drux&ref=drux&id=" + b +
             "&score=0&checksum=" + scoreSum(b, "0"),
         "400"},
        {"score for B's id written with a leading plus",
         kApi + "f=getDRUXRanking&id=%2B" + b + "&score=9999&checksum=" + scoreSum(b, "9999"),
         "104"},
        {"score for B's id negated",
         kApi + "f=getDRUXRanking&id=-" + b + "&score=9999&checksum=" + scoreSum("-" + b, "9999"),
         "104"},
        {"score for B's id plus 2^32",
         kApi + "f=getDRUXRanking&id=" + std::to_string(idB + (int64_t{1} << 32)) +
             "&score=999&checksum=" + scoreSum(std::to_string(idB + (int64_t{1} << 32)), "999"),
         "105"},
        {"score for the largest id",
         kApi + "f=getDRUXRanking&id=" + int64Max +
             "&score=999&checksum=" + scoreSum(int64Max, "999"),
         "105"},
        {"score for an id past 64 bits",
         kApi + "f=getDRUXRanking&id=18446744073709551616" + b +
             "&score=9999&checksum=" + scoreSum("18446744073709551616" + b, "9999"),
         "104"},
        {"score that wraps to a small number",
         kApi + "f=getDRUXRanking&id=" + b +
             "&score=18446744073709551617&checksum=" + scoreSum(b, "18446744073709551617"),
         "104"},
        {"ranking for the largest id",
         kApi + "f=getDRUXRanking&id=" + int64Max + "&score=0&checksum=" + scoreSum(int64Max, "0") +
             "&ref=drux",
         ""},
    };
    // Counts replies with a code other than 100; ranking lists have no code and are left out. Of
    // the 23 attempts 20 expect such a code, so a passing run reports 20, or 21 if the escaped
    // name is refused too.
    int refused = 0;
    for (const Attempt& attempt : attempts) {
        SCOPED_TRACE(attempt.name);
        HttpResult r = post(attempt.target);
        const std::string got = replyCode(r.body);
        // Tests the pointer, not the text: "" is still compared and demands a reply without a
        // code, while nullptr skips the comparison.
        if (attempt.code) {
            EXPECT_EQ(got, attempt.code) << r.body;
        }
        refused += got != "100" && !got.empty();
        // A ranking reply may show B's public row, never B's e-mail or points.
        EXPECT_EQ(r.body.find(kEmailB), std::string::npos) << r.body;
        // The escaped-name attempt carries A's valid credentials and may be accepted, so a reply
        // with points is allowed if it shows A's first one.
        if (r.body.find("\"points\"") != std::string::npos) {
            EXPECT_NE(r.body.find("\"points\":\"1\""), std::string::npos)
                << "only A's own first point may be counted: " << r.body;
        }
        // B stays as it was after every single attempt, not just at the end.
        EXPECT_EQ(bestOf(idB), 700);
        EXPECT_EQ(pointsOf(kEmailB), 1);
    }
    reliability::figure("cross-player attempts", std::to_string(std::size(attempts)) + " made, " +
                                                     std::to_string(refused) +
                                                     " refused, none changed the other player");
    // A's own data moved only by A's own correctly signed requests.
    EXPECT_EQ(bestOf(idA), 300);
    // Zero or one, depending on how the server took the escaped name; the other attempts to add
    // points must be refused.
    EXPECT_LE(pointsOf(kEmailA), 1);
    // The ranking of B's id shows B's own row, the same one everybody sees in the list.
    rapidjson::Document d;
    d.Parse(post(rankingTarget(idB)).body.c_str());
    // Fatal, because the lines below read members that must exist.
    ASSERT_TRUE(d.IsObject() && d.HasMember("self"));
    EXPECT_STREQ(d["self"]["id"].GetString(), std::to_string(idB).c_str());
    // B's 700 beats A's 300, so B has to be first.
    EXPECT_STREQ(d["self"]["ranking"].GetString(), "1");
}

} // namespace

#endif
