/*
 * Drives the game's server requests through a fake transport: a test submits from a screen,
 * inspects the URLs that were started, queues replies and then delivers them to the screen's
 * handlers. The expected checksums are fixed strings, so they hold only with the device id and app
 * key that the fixture sets. Other checks follow the busy indicator, what happens to replies for a
 * closed screen, and what the log may show. The later tests add a player key and recompute the
 * request signature independently.
 */
#include "online/GameServerRequest.h"
#include "online/Digest.h"
#include "startup/GameFixture.h"

#include "platform/core/Layer.h"
#include "platform/core/Scene.h"

#include <chrono>
#include <optional>

namespace {

const char* const kEndpoint = "https://api.puzzle-battle.example/client/drux/api/api.php";
const char* const kAppChecksum = "F934BC3AD565705003D1563C61654996"; // MD5 of TESTDEVICEtestkey1
const char* const kEmail = "a&b=c+d e@\xE4\xBE\x8B.com";             // "a&b=c+d e@例.com"
// Encoding works on bytes: the three UTF-8 bytes of the last letter become three escapes, while
// '@' and '.' stay as they are.
const char* const kEmailEncoded = "a%26b%3Dc%2Bd%20e@%E4%BE%8B.com";
const char* const kDigest = "E5937D08C6B48E1212D1437483308CBA6F117DF9"; // SHA-1 of "secret"

// A screen with the four senders and their handlers, built the way the game's screens use the
// request piece.
class RequestScreen : public platform::Layer {
  public:
    void submitLogin() {
        GameServerRequest::submitLogin(this,
                                       GameServerRequest::bind(this, &RequestScreen::onLogin));
    }
    void submitPoint() {
        GameServerRequest::submitPoints(this,
                                        GameServerRequest::bind(this, &RequestScreen::onLogOnly));
    }
    void submitScore(int score) {
        GameServerRequest::submitScore(this, score,
                                       GameServerRequest::bind(this, &RequestScreen::onLogOnly));
    }
    void loadListData() {
        GameServerRequest::loadRanking(this,
                                       GameServerRequest::bind(this, &RequestScreen::onRanking));
    }

    // The count goes up before the handler decides anything, so an ignored reply still counts as
    // one that arrived.
    void onLogin(platform::HttpClient*, platform::HttpResponse* response) {
        ++replies;
        login = GameServerRequest::handleLoginReply(this, response);
    }
    void onLogOnly(platform::HttpClient*, platform::HttpResponse* response) {
        ++replies;
        GameServerRequest::handleLogOnlyReply(this, response);
    }
    void onRanking(platform::HttpClient*, platform::HttpResponse* response) {
        ++replies;
        ranking = GameServerRequest::handleRankingReply(this, response);
    }

    int replies = 0;
    // Empty until a reply has been handled, which keeps "nothing arrived" apart from each real
    // outcome, Ignored included.
    std::optional<GameServerRequest::LoginOutcome> login;
    // Null when the reply was dropped or failed, otherwise the parsed document.
    platform::RefPtr<DataDict> ranking;
};

class GameServerRequestTest : public GameFixture {
  protected:
    void SetUp() override {
        GameFixture::SetUp();
        // A stored settings copy: the manager (which carries the ranking flag) sends nothing.
        writeFile(dataPath("data.txt"), readFile(resourcePath("data.txt")));
        (void)DataManager::getInstance();
        // These two values feed the checksum constant above; changing either one invalidates the
        // expected URLs.
        BuildSettings::current().deviceId = "TESTDEVICE";
        BuildSettings::current().appKey = "testkey1";
        scene = platform::Scene::create();
        screen = platform::makeRef<RequestScreen>();
        scene->addChild(screen.get());
        platform::Director::getInstance().runWithScene(scene);
        // A signed-in account. What is stored under "password" is the SHA-1 digest, and the
        // queries send it just as stored.
        store().setStringForKey("login", kEmail);
        store().setStringForKey("password", kDigest);
        store().setBoolForKey("loginCheck", true);
    }
    void TearDown() override {
        // The fixture's own references go first, so the screen isn't kept alive past the base
        // class's teardown.
        screen.reset();
        scene.reset();
        GameFixture::TearDown();
    }
    // Takes the screen off the stage; only pending requests still hold it.
    RequestScreen* closeScreen() {
        // The returned pointer owns nothing. It stays valid only while a pending request holds the
        // screen, so a caller must stop using it once the last reply has been delivered.
        RequestScreen* raw = screen.get();
        platform::Director::getInstance().replaceScene(platform::Scene::create());
        // One frame lets the director finish the scene change; after that the two resets drop the
        // fixture's references.
        advance(1.0 / 60);
        scene.reset();
        screen.reset();
        return raw;
    }
    bool busy() { return platform::Alerts::getInstance().isBusyShown(); }
    // No log line may carry the e-mail, the password digest, the app key or any checksum.
    void expectNoSecretLogged(const std::vector<std::string>& secrets) {
        for (const std::string& line : log())
            for (const std::string& secret : secrets)
                EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }

    platform::RefPtr<platform::Scene> scene;
    platform::RefPtr<RequestScreen> screen;
};

// All four requests are started before any is answered, so their order, their URLs and the shared
// busy indicator can be checked together.
TEST_F(GameServerRequestTest, QueriesAreBuiltInOrderAndSignedAsPost) {
    store().setIntegerForKey("player_id", 12);
    screen->submitLogin();
    screen->submitPoint();
    screen->submitScore(537);
    // The score above went out with id 12; resetting the id here makes the list request carry id
    // 0.
    store().setIntegerForKey("player_id", 0);
    screen->loadListData();

    const std::string e = kEndpoint;
    const std::vector<std::string> expected = {
        e + "?f=loginDRUX&email=" + kEmailEncoded + "&password=" + kDigest +
            "&udid=TESTDEVICE&checksum=" + kAppChecksum,
        e + "?f=addGamePoints&email=" + kEmailEncoded + "&password=" + kDigest +
            "&udid=TESTDEVICE&checksum=" + kAppChecksum,
        e + "?f=getDRUXRanking&id=12&score=537&checksum=AC256DFA40C54401A647D096C4757D0C",
        e + "?f=getDRUXRanking&id=0&score=0&checksum=C6F057B86584942E415435FFB1FA93D4&ref=drux",
    };
    auto sent = transport().started();
    // Stops the test on a wrong count, since the loop below indexes both lists.
    ASSERT_EQ(sent.size(), expected.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(expected[i]);
        EXPECT_EQ(sent[i].url, expected[i]);
        EXPECT_EQ(sent[i].method, platform::HttpMethod::POST);
        EXPECT_TRUE(sent[i].body.empty());
        // The query carries the account: no redirect may carry it elsewhere.
        EXPECT_EQ(sent[i].settings.maxRedirects, 0);
    }
    EXPECT_TRUE(busy());
    // The sign-in and points requests log no URL at all, because theirs holds the account. The
    // list request logs under the same "submit score url:" label as the score, with its checksum
    // hidden and the trailing ref kept.
    EXPECT_EQ(log(),
              (std::vector<std::string>{
                  "submit login", "submit login done", "submit points", "submit score",
                  "submit score url:" + e + "?f=getDRUXRanking&id=12&score=537&checksum=(hidden)",
                  "submit score url:" + e +
                      "?f=getDRUXRanking&id=0&score=0&checksum=(hidden)&ref=drux"}));
    // The address is searched for both raw and percent-encoded, as either form would give it away.
    expectNoSecretLogged({kEmail, kEmailEncoded, kDigest, kAppChecksum, "testkey1",
                          "AC256DFA40C54401A647D096C4757D0C", "C6F057B86584942E415435FFB1FA93D4"});
}

TEST_F(GameServerRequestTest, EmailIsOneQueryValue) {
    struct Case {
        const char* email;
        const char* encoded;
    } cases[] = {
        {"plain.name-x_y~z@example.com", "plain.name-x_y~z@example.com"},
        {"a&f=addGamePoints@x.com", "a%26f%3DaddGamePoints@x.com"},
        {"a#b?c/d%e", "a%23b%3Fc%2Fd%25e"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.email);
        EXPECT_EQ(GameServerRequest::percentEncode(c.email), c.encoded);
        std::string query = GameServerRequest::loginQuery(c.email, kDigest);
        // The first '&' must be the one that opens the email parameter, so nothing has slipped in
        // before it.
        EXPECT_EQ(query.find('&', 0), query.find("&email="));
        // Exactly the five parameters, whatever the e-mail holds.
        EXPECT_EQ(std::count(query.begin(), query.end(), '&'), 4);
        EXPECT_EQ(std::count(query.begin(), query.end(), '='), 5);
    }
}

TEST_F(GameServerRequestTest, SameUdidAndChecksumForEveryPlayer) {
    std::string first = GameServerRequest::loginQuery("one@x.com", "AAAA");
    std::string second = GameServerRequest::addPointsQuery("two@y.org", "BBBB");
    // Takes everything from the udid to the end. The two queries differ in function, address and
    // password, yet this part must be identical because it depends only on the device id and app
    // key.
    auto tail = [](const std::string& q) { return q.substr(q.find("&udid=")); };
    EXPECT_EQ(tail(first), tail(second));
    EXPECT_EQ(tail(first), std::string("&udid=TESTDEVICE&checksum=") + kAppChecksum);
}

TEST_F(GameServerRequestTest, ScoreChecksumOfIdScoreScore) {
    EXPECT_EQ(GameServerRequest::scoreChecksum(0, 0), "C6F057B86584942E415435FFB1FA93D4");
    EXPECT_EQ(GameServerRequest::scoreChecksum(12, 537), "AC256DFA40C54401A647D096C4757D0C");
    // A new best score with no player id yet sends id 0.
    screen->submitScore(537);
    ASSERT_EQ(transport().started().size(), 1u);
    // Id 0 with score 537 has a checksum unlike either pair above, so both numbers take part in
    // it.
    EXPECT_EQ(transport().started()[0].url,
              std::string(kEndpoint) +
                  "?f=getDRUXRanking&id=0&score=537&checksum=DAC1173A65756D65C51ED2CF985F8595");
}

TEST_F(GameServerRequestTest, PointsAreSentOnlyWhileSignedIn) {
    store().setBoolForKey("loginCheck", false);
    screen->submitPoint();
    EXPECT_TRUE(transport().started().empty());
    EXPECT_FALSE(busy());
    // The log line is written before the signed-in check, so it appears even though no request
    // follows.
    EXPECT_EQ(log(), std::vector<std::string>{"submit points"});
}

TEST_F(GameServerRequestTest, LoginReplies) {
    struct Case {
        const char* name;
        long status; // 0: no reply
        const char* body;
        GameServerRequest::LoginOutcome result;
    };
    using Outcome = GameServerRequest::LoginOutcome;
    // With status 200 and a "system" object, code 100 is Accepted, as text or number, and anything
    // else in it is Refused. Without that object, or with another status, the outcome is Failed,
    // even when a 500 carries code 100.
    const Case cases[] = {
        {"accepted", 200, R"({"system":{"code":"100"}})", Outcome::Accepted},
        {"numeric code", 200, R"({"system":{"code":100}})", Outcome::Accepted},
        {"refused", 200, R"({"system":{"code":"101"}})", Outcome::Refused},
        {"empty code", 200, R"({"system":{"code":""}})", Outcome::Refused},
        {"no code", 200, R"({"system":{}})", Outcome::Refused},
        // No answer about the account at all: the server could not be used.
        {"no system", 200, R"({"ok":true})", Outcome::Failed},
        {"not JSON", 200, "<html>", Outcome::Failed},
        {"server error", 500, R"({"system":{"code":"100"}})", Outcome::Failed},
        {"redirect", 302, "", Outcome::Failed},
        {"no reply", 0, "", Outcome::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The screen is reused for every case, so the last outcome and count are cleared before
        // the next request.
        screen->login.reset();
        screen->replies = 0;
        screen->submitLogin();
        ASSERT_TRUE(busy());
        if (c.status)
            transport().respond(c.status, c.body);
        else
            transport().fail();
        // Drops the lines written while submitting, so the first line left is the first one the
        // reply handler wrote.
        clearLog();
        deliver();
        EXPECT_EQ(screen->replies, 1);
        EXPECT_EQ(screen->login, c.result);
        EXPECT_FALSE(busy());
        // The handler reports through its return value and opens no alert itself.
        EXPECT_TRUE(platform::Alerts::getInstance().openAlerts().empty());
        EXPECT_EQ(log().front(), "on submit login response");
        // The status is logged only when there was one: a request that failed outright, status 0
        // here, must leave no "response code:0" line.
        EXPECT_EQ(logged("response code:" + std::to_string(c.status)), c.status != 0);
        EXPECT_EQ(logged("onHttpRequestCompleted!!!"), c.result != Outcome::Failed);
        EXPECT_EQ(logMentions("login request failed: "), c.result == Outcome::Failed);
    }
}

TEST_F(GameServerRequestTest, LogOnlyRepliesWriteTheBodyOfA200) {
    screen->submitScore(10);
    screen->submitPoint();
    // Replies go to the oldest pending request first, so the score gets the 200 and the points get
    // the 503. Both share one handler, hence the same "completed" line, but the body of the 503
    // isn't logged.
    transport().respond(200, "{\"saved\":1}");
    transport().respond(503, "busy");
    clearLog();
    deliver();
    EXPECT_EQ(screen->replies, 2);
    EXPECT_EQ(log(),
              (std::vector<std::string>{"on submit points completed", "response {\"saved\":1}",
                                        "on submit points completed"}));
    EXPECT_FALSE(busy());
}

TEST_F(GameServerRequestTest, RepliesToAClosedScreenAreIgnored) {
    screen->submitLogin();
    screen->submitScore(5);
    // The board is marked open so that the closed screen, not a closed board, is what makes the
    // list reply ignored.
    DataManager::getInstance()->setRankingOpen(true);
    screen->loadListData();
    ASSERT_TRUE(busy());
    RequestScreen* closed = closeScreen();
    // Only the three requests keep it now, and they no longer show anything to the player.
    EXPECT_EQ(closed->getReferenceCount(), 3u);
    EXPECT_FALSE(busy());

    transport().respond(200, R"({"system":{"code":"100"}})");
    deliver();
    EXPECT_EQ(closed->replies, 1);
    // The body would have signed the player in, yet a closed screen gets Ignored. Reading the
    // screen is still valid here, since two requests hold it.
    EXPECT_EQ(closed->login, GameServerRequest::LoginOutcome::Ignored);
    EXPECT_FALSE(busy());

    transport().respond(200, "{}");
    transport().respond(200, R"({"ranking":[],"self":{}})");
    deliver();
    // From here on the screen may be gone, so the remaining checks look at the transport and the
    // log and no longer touch the pointer.
    EXPECT_EQ(transport().pending().size(), 0u);
    // The screen died with its last request; nothing else ran on it.
    EXPECT_FALSE(logMentions("response {"));
}

TEST_F(GameServerRequestTest, RankingReplyOnlyWhileTheBoardIsOpen) {
    const char* body =
        R"({"ranking":[{"ranking":"1","id":"7","point":"90"}],"self":{"ranking":"3","id":"12","point":"5"}})";
    DataManager* data = DataManager::getInstance();

    data->setRankingOpen(false);
    screen->loadListData();
    transport().respond(200, body);
    deliver();
    EXPECT_EQ(screen->replies, 1);
    // The handler did run, as the count shows, but it returned no list because the board was
    // marked closed.
    EXPECT_FALSE(screen->ranking);
    EXPECT_FALSE(busy()); // the reply is ignored, and nothing waits any more

    data->setRankingOpen(true);
    screen->loadListData();
    transport().respond(200, body);
    deliver();
    // Must hold before the lookups below, which go through the pointer.
    ASSERT_TRUE(screen->ranking);
    EXPECT_FALSE(busy());
    ASSERT_TRUE(screen->ranking->listForKey("ranking"));
    EXPECT_EQ(screen->ranking->listForKey("ranking")->dictAt(0)->stringForKey("point"), "90");
    EXPECT_EQ(screen->ranking->dictForKey("self")->stringForKey("id"), "12");

    struct Case {
        const char* name;
        // The board stays open for these, so only the failed reply can explain a missing list. The
        // 404 even carries a valid body, which must not be used.
        long status;
    } drops[] = {{"404", 404}, {"no reply", 0}};
    for (const Case& c : drops) {
        SCOPED_TRACE(c.name);
        // Cleared first, so a list found after delivery could only come from this reply.
        screen->ranking.reset();
        screen->loadListData();
        if (c.status)
            transport().respond(c.status, body);
        else
            transport().fail();
        deliver();
        EXPECT_FALSE(screen->ranking);
        EXPECT_FALSE(busy());
    }
}

TEST_F(GameServerRequestTest, RefusedEndpointSendsNothingAndShowsNoBusyIndicator) {
    // With no server address each sender must give up before it starts a request or raises the
    // busy indicator; otherwise the indicator would wait for a reply that can't come.
    BuildSettings::current().serverUrl.clear();
    screen->submitLogin();
    screen->submitScore(1);
    screen->loadListData();
    EXPECT_TRUE(transport().started().empty());
    EXPECT_FALSE(busy());
}

TEST(RedactTest, HidesOnlyTheChecksumValue) {
    EXPECT_EQ(GameServerRequest::redactedForLog("u?f=x&checksum=ABC&ref=drux"),
              "u?f=x&checksum=(hidden)&ref=drux");
    // The hidden value ends at the next '&' or, as here, at the end of the string.
    EXPECT_EQ(GameServerRequest::redactedForLog("u?f=x&checksum=ABC"), "u?f=x&checksum=(hidden)");
    EXPECT_EQ(GameServerRequest::redactedForLog("u?f=x"), "u?f=x");
}

TEST(RedactTest, HidesTheSignatureAndItsTimeToo) {
    EXPECT_EQ(GameServerRequest::redactedForLog("u?f=x&id=4&checksum=A&t=17&sig=BEEF"),
              "u?f=x&id=4&checksum=(hidden)&t=(hidden)&sig=(hidden)");
    // In a reply body only the key is hidden; the id and time stay readable. The expected text
    // contains a parenthesis followed by a quote, which would end a plain raw string, hence the J
    // delimiter.
    EXPECT_EQ(GameServerRequest::bodyForLog(R"({"self":{"id":"4"},"key":"0123ABCD","time":"5"})"),
              R"J({"self":{"id":"4"},"key":"(hidden)","time":"5"})J");
    // A body cut off before the key's value has nothing to hide and comes back unchanged.
    EXPECT_EQ(GameServerRequest::bodyForLog(R"({"key":)"), R"({"key":)");
}

// The player's key signs every request made for the player's id.
class PlayerKeyTest : public GameServerRequestTest {
  protected:
    const std::string key = std::string(32, 'C') + std::string(32, '3');
    // The signature the server checks, computed here from the rule rather than the game's code.
    static std::string expectedSignature(const std::string& key, const std::string& url) {
        // Takes the text between '?' and "&sig=", so a query of "f=x&t=5&sig=AB" is signed as
        // "f=x&t=5". The time is therefore covered by the signature, and the signature can't cover
        // itself.
        const std::string query =
            url.substr(url.find('?') + 1, url.find("&sig=") - url.find('?') - 1);
        // The HMAC key is the hex text of the player key's SHA-256, not the player key itself.
        // Method, path and query each end in a newline.
        return Digest::hmacSha256Hex(Digest::sha256Hex(key),
                                     "POST\n/client/drux/api/api.php\n" + query + "\n");
    }
    static std::string param(const std::string& url, const std::string& name) {
        // The leading '&' keeps "id" from matching inside "udid". It also means that the first
        // parameter, which follows '?', isn't found.
        size_t at = url.find("&" + name + "=");
        if (at == std::string::npos) return "";
        at += name.size() + 2;
        // The added 2 skipped the '&' and '='. For the last parameter the search finds no further
        // '&', and the huge length that results makes substr run to the end of the URL.
        return url.substr(at, url.find('&', at) - at);
    }
    static int64_t nowMs() {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    }
};

TEST_F(PlayerKeyTest, ScoresAndSignInsForAnIdAreSignedWithItsKey) {
    store().setIntegerForKey("player_id", 12);
    store().setStringForKey("player_key", key);
    screen->submitScore(537);
    screen->submitLogin();
    screen->submitPoint();
    screen->loadListData();
    auto sent = transport().started();
    ASSERT_EQ(sent.size(), 4u);
    const std::string e = kEndpoint;
    // The score keeps its form; the signature follows it, last.
    EXPECT_EQ(sent[0].url.rfind(e + "?f=getDRUXRanking&id=12&score=537&checksum=" +
                                    GameServerRequest::scoreChecksum(12, 537) + "&t=",
                                0),
              0u);
    EXPECT_EQ(param(sent[0].url, "sig"), expectedSignature(key, sent[0].url));
    // Times are in milliseconds, so the tolerance is one minute.
    EXPECT_NEAR(static_cast<double>(std::stoll(param(sent[0].url, "t"))),
                static_cast<double>(nowMs()), 60000.0);
    // A sign-in proves the id it holds, so the server can tie it to the member.
    EXPECT_EQ(sent[1].url.rfind(e + "?f=loginDRUX&email=" + kEmailEncoded, 0), 0u);
    EXPECT_EQ(param(sent[1].url, "id"), "12");
    EXPECT_EQ(param(sent[1].url, "sig"), expectedSignature(key, sent[1].url));
    // Both requests are built almost at once, so a bare clock reading could repeat; the times must
    // differ all the same.
    EXPECT_NE(param(sent[0].url, "t"), param(sent[1].url, "t")) << "two requests, two times";
    // Points belong to the account, the list to everyone: neither is signed.
    EXPECT_EQ(sent[2].url.find("&sig="), std::string::npos);
    // The list still names the player, with score 0, although it carries no signature.
    EXPECT_NE(sent[3].url.find("&id=12&score=0&"), std::string::npos);
    EXPECT_EQ(sent[3].url.find("&sig="), std::string::npos);
    expectNoSecretLogged({key, Digest::sha256Hex(key), param(sent[0].url, "sig")});
}

TEST_F(PlayerKeyTest, AnIdWithoutItsKeyAsksForANewOne) {
    store().setIntegerForKey("player_id", 12);
    store().setStringForKey("player_key", "");
    screen->loadListData();
    screen->submitLogin();
    auto sent = transport().started();
    ASSERT_EQ(sent.size(), 2u);
    // Without the key the stored 12 can't be proven, so the list request falls back to id 0, while
    // the sign-in below leaves the id out altogether.
    EXPECT_NE(sent[0].url.find("&id=0&score=0&"), std::string::npos) << sent[0].url;
    EXPECT_EQ(sent[1].url.find("&id="), std::string::npos);
    EXPECT_EQ(sent[1].url.find("&sig="), std::string::npos);
}

TEST_F(PlayerKeyTest, ASignInOnANewDeviceKeepsTheMembersIdAndKeyUnlogged) {
    store().setIntegerForKey("player_id", 0);
    screen->submitLogin();
    // The id arrives as text and is stored as the integer 31, together with the key that signs for
    // it.
    transport().respond(200, R"({"system":{"code":"100"},"id":"31","key":")" + key + R"("})");
    deliver();
    EXPECT_EQ(screen->login, GameServerRequest::LoginOutcome::Accepted);
    EXPECT_EQ(store().getIntegerForKey("player_id"), 31);
    EXPECT_EQ(store().getStringForKey("player_key"), key);
    expectNoSecretLogged({key});
    // A refused sign-in hands out nothing, whatever its body says.
    store().setIntegerForKey("player_id", 0);
    // Both values from the accepted sign-in are cleared, or the checks at the end would find that
    // earlier key rather than show that the refusal stored nothing.
    store().setStringForKey("player_key", "");
    screen->submitLogin();
    transport().respond(200, R"({"system":{"code":"101"},"id":"32","key":")" + key + R"("})");
    deliver();
    EXPECT_EQ(store().getIntegerForKey("player_id"), 0);
    EXPECT_EQ(store().getStringForKey("player_key"), "");
}

TEST_F(PlayerKeyTest, ADeviceWhoseClockIsOffSignsInTheServersTime) {
    store().setIntegerForKey("player_id", 12);
    store().setStringForKey("player_key", key);
    screen->submitScore(537);
    const int64_t serverNow = nowMs() + 3600 * 1000; // the server is an hour ahead
    // Code 108 comes with the server's own time in milliseconds, from which the game must learn
    // the offset for its next request.
    transport().respond(200, R"({"system":{"code":"108"},"time":")" + std::to_string(serverNow) +
                                 R"("})");
    deliver();
    screen->submitScore(537);
    auto sent = transport().started();
    ASSERT_EQ(sent.size(), 2u);
    // The server is 3,600,000 ms ahead and the tolerance is 60,000, so a time taken from the
    // device's own clock would miss by far.
    EXPECT_NEAR(static_cast<double>(std::stoll(param(sent[1].url, "t"))),
                static_cast<double>(serverNow), 60000.0);
    // The corrected time is part of the signed query, so the signature must have been computed
    // after the correction.
    EXPECT_EQ(param(sent[1].url, "sig"), expectedSignature(key, sent[1].url));
}

} // namespace
