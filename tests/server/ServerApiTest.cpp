/*
 * Sends HTTP requests to a running server and checks its replies for logins, points, scores,
 * rankings, malformed requests, the settings document and the access log, once per storage
 * backend. The first test of a backend adds the members and starts the server; later tests reuse
 * both, so whatever one test stores is still there for the next. Tests therefore make their own
 * players or use a member whose points no other test touches. A well-formed game request is
 * answered with status 200 and a code in the JSON body, while a malformed one gets an HTTP error
 * status that the body repeats.
 */
#include "ServerProcess.h"
#include "TestBackend.h"
#include "TestClient.h"

#include "core/Digest.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>

using namespace pbtest;

namespace {

// The device id and the key come from the build. A login request carries the MD5 of the two joined
// in this order as its checksum.
const std::string kUdid = PB_GAME_DEVICE_ID;
const std::string kKey = PB_GAME_APP_KEY;
constexpr const char* kEmail = "player@example.com";
constexpr const char* kPassword = "correct horse";

// E-mails whose characters could break a query string or an SQL statement if they were not
// encoded and bound; each must match only itself.
const std::vector<std::pair<std::string, std::string>> kOddMembers = {
    {"a&f=addGamePoints@x.com", "amp"},
    {"o'brien@x.com", "quote"},
    {"x--@x.com", "dashes"},
    {"100%@x.com", "percent"},
    {"\"q\"@x.com", "dquote"},
    {"\xE5\xBC\xB5\xE4\xB8\x89@\xE4\xBE\x8B.com", "cjk"},
};

// Used to send digests in lower-case hex. The cast to unsigned char is needed because tolower is
// undefined for negative values, which a plain char can hold.
std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The values stay strings, as the protocol sends them, so a test can compare the exact text.
struct Ranking {
    std::vector<std::array<std::string, 3>> rows; // ranking, id, point
    std::array<std::string, 3> self;
};

// A reply without a ranking gives empty strings, and a caller that converts one to a number then
// fails with an exception. EXPECT is used because ASSERT works only in functions that return void,
// so the early return has to be written out.
Ranking parseRanking(const std::string& body) {
    Ranking r;
    rapidjson::Document doc;
    doc.Parse(body.c_str());
    EXPECT_TRUE(doc.IsObject()) << body;
    if (!doc.IsObject() || !doc.HasMember("ranking") || !doc.HasMember("self")) return r;
    auto row = [](const rapidjson::Value& v) {
        return std::array<std::string, 3>{v["ranking"].GetString(), v["id"].GetString(),
                                          v["point"].GetString()};
    };
    for (auto& v : doc["ranking"].GetArray())
        r.rows.push_back(row(v));
    r.self = row(doc["self"]);
    return r;
}

// One server per backend, shared by the tests of this file; started on first use.
class ServerApiTest : public ::testing::TestWithParam<std::string> {
  protected:
    // The members depend on each other in this order: the backend lives in the directory and the
    // server uses both. Destruction runs backwards, so the server goes before its store and files.
    struct Shared {
        explicit Shared(const std::string& kind)
            : backend(kind, dir.path()), server(dir.path(), {}, backend.args()) {}
        TempDir dir;
        TestBackend backend;
        ServerProcess server;
    };
    // Rate limits are tested on a server of their own; here they would only get in the way.
    static std::vector<std::string> serverArgs() {
        // The ceiling is set above the bound that the settings document gives, so the score test
        // meets the document's bound and not this one.
        return {"--score-ceiling",      "50000",  "--login-fail-email",         "1000",
                "--login-fail-address", "100000", "--login-fail-email-address", "1000"};
    }
    // GoogleTest builds a new fixture object for each test, so what the tests share has to be
    // static. There is one entry per backend name.
    static std::map<std::string, std::unique_ptr<Shared>>& shared() {
        static std::map<std::string, std::unique_ptr<Shared>> servers;
        return servers;
    }
    void SetUp() override {
        // The slot is filled before the checks that follow. If one of them fails, later tests of
        // this backend do not repeat the set-up but stop at the running() check below.
        auto& slot = shared()[GetParam()];
        if (!slot) {
            slot = std::make_unique<Shared>(GetParam());
            ASSERT_EQ(slot->backend.error(), "");
            ASSERT_TRUE(slot->server.addMember(kEmail, kPassword));
            for (const auto& [email, password] : kOddMembers)
                ASSERT_TRUE(slot->server.addMember(email, password)) << password;
            ASSERT_TRUE(slot->server.start(serverArgs())) << slot->server.errors();
        }
        ASSERT_TRUE(slot->server.running());
        server = &slot->server;
    }
    // Runs once after the last test. An exit code other than 0 from a server still running counts
    // as a failure, and clearing the map here ends the servers and their directories before static
    // objects are destroyed.
    static void TearDownTestSuite() {
        for (auto& [kind, s] : shared()) {
            if (s->server.running()) {
                EXPECT_EQ(s->server.stop(), 0) << kind;
            }
        }
        shared().clear();
    }
    HttpResult post(const std::string& target) {
        return httpRequest(server->port(), "POST", target);
    }
    // Id 0 asks for a new player, and the reply's own row carries the id given.
    int64_t newPlayer() {
        auto r = parseRanking(post(rankingTarget(0)).body);
        return std::stoll(r.self[1]);
    }
    // The score bound the server derived from its settings document (its start-up line).
    int64_t scoreLimit() {
        // Reads the number after the last such line, 13 being the length of the searched text;
        // stoll stops at the first character that is not a digit. When the line is missing, -1
        // makes the caller's check of the limit fail.
        std::string err = server->errors();
        auto at = err.rfind("scores up to ");
        return at == std::string::npos ? -1 : std::stoll(err.substr(at + 13));
    }
    // Points into the shared map, which owns the server; SetUp sets it anew for each test.
    ServerProcess* server = nullptr;
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Backends, ServerApiTest, ::testing::ValuesIn(backendKinds()),
                         [](const auto& info) { return info.param; });

TEST_P(ServerApiTest, CredentialChecksAnswerWithTheirOwnCodes) {
    const std::string api = "/client/drux/api/api.php?f=";
    const std::string digest = pbserver::sha1Hex(kPassword);
    // Each case below departs from the good request in one respect. The bad udid case therefore
    // carries a checksum that is right for its own device id, so only the device can be the reason
    // for 102. Code 101 stands for credentials that do not match, 104 for a value of the wrong
    // form.
    const std::string sum = pbserver::md5Hex(kUdid + kKey);
    struct Case {
        const char* what;
        std::string query;
        const char* code;
    } cases[] = {
        {"good",
         "email=player%40example.com&password=" + digest + "&udid=" + kUdid + "&checksum=" + sum,
         "100"},
        {"lower-case hex",
         "email=player%40example.com&password=" + lower(digest) + "&udid=" + kUdid +
             "&checksum=" + lower(sum),
         "100"},
        {"wrong password",
         "email=player%40example.com&password=" + pbserver::sha1Hex("nope") + "&udid=" + kUdid +
             "&checksum=" + sum,
         "101"},
        {"unknown e-mail",
         "email=ghost%40example.com&password=" + digest + "&udid=" + kUdid + "&checksum=" + sum,
         "101"},
        {"bad udid",
         "email=player%40example.com&password=" + digest +
             "&udid=OTHERDEVIC&checksum=" + pbserver::md5Hex("OTHERDEVIC" + kKey),
         "102"},
        {"bad checksum",
         "email=player%40example.com&password=" + digest + "&udid=" + kUdid +
             "&checksum=" + pbserver::md5Hex(kUdid + "wrongkey"),
         "102"},
        {"password not a digest",
         "email=player%40example.com&password=" + percentEncode(kPassword) + "&udid=" + kUdid +
             "&checksum=" + sum,
         "104"},
        {"empty e-mail", "email=&password=" + digest + "&udid=" + kUdid + "&checksum=" + sum,
         "104"},
        {"control character",
         "email=player%0A%40example.com&password=" + digest + "&udid=" + kUdid + "&checksum=" + sum,
         "104"},
    };
    // Both functions must check credentials alike. The good cases also earn the player points
    // under addGamePoints, which disturbs nothing because no test reads that member's points.
    for (const char* f : {"loginDRUX", "addGamePoints"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(f) + ": " + c.what);
            auto r = post(api + f + "&" + c.query);
            EXPECT_EQ(r.status, 200);
            EXPECT_EQ(r.headers["content-type"], "application/json; charset=utf-8");
            EXPECT_EQ(replyCode(r.body), c.code) << r.body;
        }
    }
}

TEST_P(ServerApiTest, UnknownEmailAndWrongPasswordAreIndistinguishable) {
    auto wrong = post(loginTarget("loginDRUX", kEmail, "guess", kUdid, kKey));
    auto unknown = post(loginTarget("loginDRUX", "nobody@example.com", "guess", kUdid, kKey));
    EXPECT_EQ(wrong.status, unknown.status);
    // The whole body is compared: any difference in wording would tell a caller which addresses
    // have an account.
    EXPECT_EQ(wrong.body, unknown.body);
}

TEST_P(ServerApiTest, OddEmailsMatchOnlyThemselves) {
    for (const auto& [email, password] : kOddMembers) {
        SCOPED_TRACE(password);
        EXPECT_EQ(replyCode(post(loginTarget("loginDRUX", email, password, kUdid, kKey)).body),
                  "100");
        // The same password under a neighbouring address, or the address cut at its odd
        // character, must not be accepted.
        for (const std::string& near :
             {email + " ", email.substr(0, 1), std::string("' OR '1'='1")})
            EXPECT_EQ(replyCode(post(loginTarget("loginDRUX", near, password, kUdid, kKey)).body),
                      "101");
    }
}

TEST_P(ServerApiTest, AddGamePointsCountsOnePointPerBattleAndIgnoresReplays) {
    auto points = [](const std::string& body) {
        rapidjson::Document doc;
        doc.Parse(body.c_str());
        return doc.HasMember("points") ? std::string(doc["points"].GetString()) : "";
    };
    // No other test earns points for this member, so the count starts at 0 and the first request
    // makes it 1.
    const auto& [email, password] = kOddMembers[3];
    auto first = post(loginTarget("addGamePoints", email, password, kUdid, kKey));
    EXPECT_EQ(replyCode(first.body), "100");
    EXPECT_EQ(points(first.body), "1");
    // A refused request between the two good ones must not add a point either; the replay would
    // show it as 2.
    EXPECT_EQ(replyCode(post(loginTarget("addGamePoints", email, "bad", kUdid, kKey)).body), "101");
    // The same request again before a battle could have ended: answered, nothing added.
    auto replay = post(loginTarget("addGamePoints", email, password, kUdid, kKey));
    EXPECT_EQ(replyCode(replay.body), "100");
    EXPECT_EQ(points(replay.body), "1");
    // Reads the total through the member command, so the point must be in the store and not just
    // in the reply. The tab and line end around the 1 keep a total such as 10 or 21 from matching.
    std::string list;
    EXPECT_EQ(server->run({"member", "list"}, "", &list), 0);
    EXPECT_NE(list.find(email + "\t1\n"), std::string::npos) << list;
}

TEST_P(ServerApiTest, ScoreSubmissionKeepsTheBestWithinTheRules) {
    int64_t id = newPlayer();
    const int64_t limit = scoreLimit();
    ASSERT_GT(limit, 1000);
    // The fixture's document leaves the multipliers and the enemies out: the game plays them
    // at the packaged values (multiplier 4, weakest enemy 100), and so does the bound.
    ASSERT_LT(limit, 50000) << "the settings document's bound, below --score-ceiling";
    // Gives the best that the reply reports, or an empty string when there is none, as with the
    // refusals 102 and 104 to 106.
    auto best = [](const HttpResult& r) {
        rapidjson::Document doc;
        doc.Parse(r.body.c_str());
        return doc.HasMember("best") ? std::string(doc["best"].GetString()) : "";
    };
    // The whole table is built before the first request, including its new players, and the cases
    // then run in order and depend on it. The first stores 537. 400 and 537 are no new bests, so
    // the interval does not concern them and they are answered 100. 600 would be one, comes too
    // soon and gets 107 with 537 still standing. The two cases at the bound use fresh players,
    // since this one would be held back by the interval. The last case has a bad checksum too, yet
    // expects 104: the form of the values is judged first.
    struct Case {
        const char* what;
        std::string target;
        const char* code;
        std::string best;
    } cases[] = {
        {"first score", scoreTarget(id, 537), "100", "537"},
        {"lower is kept out", scoreTarget(id, 400), "100", "537"},
        {"equal changes nothing", scoreTarget(id, 537), "100", "537"},
        {"a second new best sooner than a battle ends", scoreTarget(id, 600), "107", "537"},
        {"the largest a battle can give", scoreTarget(newPlayer(), limit), "100",
         std::to_string(limit)},
        {"one more than that", scoreTarget(newPlayer(), limit + 1), "106", ""},
        {"the old attack value", scoreTarget(newPlayer(), 1000000), "106", ""},
        {"negative", scoreTarget(id, -5), "106", ""},
        {"id 0", scoreTarget(0, 100), "105", ""},
        {"unknown id", scoreTarget(id + 100000, 100), "105", ""},
        {"bad checksum",
         "/client/drux/api/api.php?f=getDRUXRanking&id=" + std::to_string(id) +
             "&score=9999&checksum=" + pbserver::md5Hex("999"),
         "102", ""},
        {"score not a number",
         "/client/drux/api/api.php?f=getDRUXRanking&id=1&score=1e3&"
         "checksum=X",
         "104", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = post(c.target);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(replyCode(r.body), c.code) << r.body;
        EXPECT_EQ(best(r), c.best);
    }
    // Asks again through the ranking: none of the refused scores may have replaced the first one.
    auto ranking = parseRanking(post(rankingTarget(id)).body);
    EXPECT_EQ(ranking.self[2], "537");
}

TEST_P(ServerApiTest, RankingGivesANewPlayerAnIdAndARankButNoRow) {
    auto first = parseRanking(post(rankingTarget(0)).body);
    auto second = parseRanking(post(rankingTarget(0)).body);
    int64_t a = std::stoll(first.self[1]);
    EXPECT_GT(a, 0);
    EXPECT_GT(std::stoll(second.self[1]), 0);
    EXPECT_NE(std::stoll(second.self[1]), a);
    EXPECT_EQ(second.self[2], "0");
    for (const auto& row : second.rows)
        EXPECT_NE(row[1], second.self[1]);
    // Unscored players stand after every scored one.
    EXPECT_EQ(std::stoll(second.self[0]), static_cast<int64_t>(second.rows.size()) + 1);
    // An id this server never handed out is treated like a new player.
    auto stranger = parseRanking(post(rankingTarget(987654)).body);
    EXPECT_NE(stranger.self[1], "987654");
    // ref=drux passes the check of the parameters, while another value is answered 400 in the next
    // test. What refuses this request is its checksum.
    EXPECT_EQ(replyCode(post("/client/drux/api/api.php?f=getDRUXRanking&id=0&score=0&checksum=" +
                             pbserver::md5Hex("001") + "&ref=drux")
                            .body),
              "102");
}

// These requests fail before any game rule is looked at. A parameter that is missing, given twice
// or wrongly percent-encoded is a 400, unlike one that is there but has a value of the wrong form,
// which gets status 200 and code 104. The API takes POST only and the settings document GET only.
TEST_P(ServerApiTest, ProtocolErrorsAreClientErrorsWithJsonBodies) {
    const std::string api = "/client/drux/api/api.php";
    struct Case {
        const char* method;
        std::string target;
        int status;
    } cases[] = {
        {"GET", api + "?f=loginDRUX", 405},
        {"PUT", api + "?f=loginDRUX", 405},
        {"POST", api, 400},
        {"POST", api + "?f=deleteEverything", 400},
        {"POST", api + "?f=loginDRUX&email=a%40b.c", 400},
        {"POST", api + "?f=getDRUXRanking&id=1&score=0", 400},
        {"POST", api + "?f=getDRUXRanking&id=1&id=2&score=0&checksum=x", 400},
        {"POST", api + "?f=getDRUXRanking&id=1&score=0&checksum=x&ref=other", 400},
        {"POST", api + "?f=loginDRUX&email=%zz", 400},
        {"POST", "/sm/drux.php", 405},
        {"GET", "/client/drux/api/other.php", 404},
        {"GET", "/", 404},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.target);
        auto r = httpRequest(server->port(), c.method, c.target);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(replyCode(r.body), std::to_string(c.status)) << r.body;
        EXPECT_EQ(r.headers["content-type"], "application/json; charset=utf-8");
    }
    // HTTP requires a 405 to name the allowed methods. This request has no parameters at all and
    // still gets 405, so the method is checked before them.
    EXPECT_EQ(httpRequest(server->port(), "GET", "/client/drux/api/api.php").headers["allow"],
              "POST");
}

TEST_P(ServerApiTest, OversizedRequestsAreRefused) {
    std::string longTarget = "/client/drux/api/api.php?f=loginDRUX&email=" + std::string(3000, 'a');
    EXPECT_EQ(post(longTarget).status, 414);
    // Sent as raw bytes because these two requests are deliberately not what a normal client would
    // send.
    std::string reply = rawExchange(server->port(), "GET /healthz HTTP/1.1\r\nHost: x\r\nX-Big: " +
                                                        std::string(20000, 'b') + "\r\n\r\n");
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the reply begins with that status line.
    EXPECT_EQ(reply.rfind("HTTP/1.1 431", 0), 0u) << reply.substr(0, 80);
    reply = rawExchange(server->port(), "this is not http\r\n\r\n");
    EXPECT_EQ(reply.rfind("HTTP/1.1 400", 0), 0u) << reply.substr(0, 80);
}

TEST_P(ServerApiTest, SettingsDocumentIsServedWithAnEtag) {
    // Binary mode keeps line ends as they are in the file; the served body must equal it byte for
    // byte.
    std::ifstream in(PB_SERVER_TEST_FIXTURES "/data.txt", std::ios::binary);
    std::stringstream file;
    file << in.rdbuf();
    auto r = httpRequest(server->port(), "GET", "/sm/drux.php");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, file.str());
    EXPECT_EQ(r.headers["content-type"], "application/json; charset=utf-8");
    ASSERT_FALSE(r.headers["etag"].empty());
    // Sending the tag back says that the client already holds this version, so the server answers
    // 304 and leaves the body out.
    auto again =
        httpRequest(server->port(), "GET", "/sm/drux.php", {{"If-None-Match", r.headers["etag"]}});
    EXPECT_EQ(again.status, 304);
    EXPECT_TRUE(again.body.empty());
    auto health = httpRequest(server->port(), "GET", "/healthz");
    EXPECT_EQ(health.status, 200);
}

TEST_P(ServerApiTest, AccessLogNamesRequestsButNoSecrets) {
    const auto& [email, password] = kOddMembers[0];
    post(loginTarget("loginDRUX", email, password, kUdid, kKey));
    post(loginTarget("loginDRUX", kEmail, "wrong", kUdid, kKey));
    int64_t id = newPlayer();
    post(scoreTarget(id, 77));
    server->stop(); // flushes the log
    // The server is shared, so it has to run again for the tests that follow; the same arguments
    // keep their limits unchanged.
    ASSERT_TRUE(server->start(serverArgs()));
    std::string log = server->accessLog();
    EXPECT_NE(log.find("POST /client/drux/api/api.php f=loginDRUX status=200 code=100"),
              std::string::npos);
    EXPECT_NE(log.find("f=getDRUXRanking status=200 code=100"), std::string::npos);
    // Covers the digest of a right and of a wrong password, parts of both e-mails, the device id,
    // the key and the checksums of a login and of the score 77. The at sign in addGamePoints@
    // matters: without it the text would also match the function name, which the log may well
    // contain.
    for (const std::string& secret :
         {std::string("example.com"), std::string("addGamePoints@"), pbserver::sha1Hex(password),
          pbserver::sha1Hex("wrong"), pbserver::md5Hex(kUdid + kKey), kUdid, kKey,
          pbserver::md5Hex(std::to_string(id) + "7777")}) {
        SCOPED_TRACE(secret);
        EXPECT_EQ(log.find(secret), std::string::npos);
        // What the server writes to its error output is held to the same rule as the access log.
        EXPECT_EQ(server->errors().find(secret), std::string::npos);
    }
}
