// No log line of the game or the server carries the e-mail, the password, its digest or the
// app key: a signed-in player's login, a refused login, a member point and a score go from the
// game (real HTTP client) to the real server, and every line both sides wrote is searched.

#ifdef PB_HAVE_SERVER

#include "ServerProcess.h"
#include "TestClient.h"

#include "core/Digest.h"
#include "online/GameServerRequest.h"
#include "platform/services/CurlTransport.h"
#include "startup/GameFixture.h"
#include "startup/SaveKeys.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;

namespace {

// The cast matters for bytes above 127, such as UTF-8 text in a log: tolower is undefined for a
// negative char.
std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

class SecretHygiene : public GameFixture {
  protected:
    void SetUp() override {
        GameFixture::SetUp();
        platform::HttpClient::getInstance().setTransport(
            std::make_unique<platform::CurlTransport>());
    }
    // Runs frames until every request has been answered.
    void settle() {
        // A failed assertion here leaves only this helper, not the test; the later check on the
        // number of statuses stops the test if replies are missing.
        auto start = std::chrono::steady_clock::now();
        while (platform::HttpClient::getInstance().pendingCount() > 0 &&
               std::chrono::steady_clock::now() - start < 20s) {
            advance(1.0 / 60);
            std::this_thread::sleep_for(2ms);
        }
        ASSERT_EQ(platform::HttpClient::getInstance().pendingCount(), 0u);
    }
    // The request calls take no credentials, so the sign-in has to be in the store before they are
    // made. The password is stored as its SHA-1 digest, not as typed.
    void signIn(const std::string& email, const std::string& digest) {
        store().setStringForKey(SaveKeys::Login, email);
        store().setStringForKey(SaveKeys::Password, digest);
        store().setBoolForKey(SaveKeys::LoginCheck, true);
    }
};

TEST_F(SecretHygiene, NoLogLineOfGameOrServerCarriesASecret) {
    const std::string email = "secret.player+tag@example.com";
    const std::string password = "Correct horse 42";
    const std::string digest = pbserver::sha1Hex(password);
    pbtest::TempDir serverDir;
    pbtest::ServerProcess server(serverDir.path());
    ASSERT_TRUE(server.addMember(email, password));
    ASSERT_TRUE(server.start());
    BuildSettings::current().serverUrl = server.baseUrl();

    auto target = DataDict::create(); // stands for the screen that sends
    std::vector<long> statuses;
    auto handler = [&](platform::HttpClient*, platform::HttpResponse* r) {
        // A null response is kept as -1, so it counts as an answer but fails the check for 200.
        statuses.push_back(r ? r->responseCode() : -1);
        GameServerRequest::handleLogOnlyReply(target.get(), r);
    };
    signIn(email, digest);
    GameServerRequest::submitLogin(target.get(), handler);
    GameServerRequest::submitPoints(target.get(), handler);
    GameServerRequest::submitScore(target.get(), 1234, handler);
    GameServerRequest::loadRanking(target.get(), handler);
    // The first four requests must be over before the stored digest is replaced, so that only the
    // fifth is sent with the wrong password.
    settle();
    signIn(email, pbserver::sha1Hex("a wrong password"));
    GameServerRequest::submitLogin(target.get(), handler);
    settle();
    ASSERT_EQ(statuses.size(), 5u);
    // The refused login is expected to give 200 as well: the server puts its refusal in the body,
    // not in the HTTP status.
    for (long s : statuses)
        EXPECT_EQ(s, 200);
    // Stopped before its logs are read, so it can write no further line after the search.
    server.stop();

    std::vector<std::string> lines = log();
    for (const std::string& source : {server.errors(), server.accessLog()}) {
        // Splits at newlines, with or without one at the end: "a\nb" and "a\nb\n" both give "a"
        // and "b".
        size_t start = 0;
        while (start < source.size()) {
            size_t end = source.find('\n', start);
            if (end == std::string::npos) end = source.size();
            lines.push_back(source.substr(start, end - start));
            start = end + 1;
        }
    }
    // With no lines the search below would pass without having checked anything.
    EXPECT_GT(lines.size(), 5u) << "nothing was logged at all";
    // Besides the plain values, this lists the forms they take on the way: the e-mail as encoded
    // in a query, and the digest made from device id and app key. "secret.player" catches an
    // e-mail logged only in part. No entry may be empty, since an empty string is found in every
    // line.
    const std::string secrets[] = {
        email,
        pbtest::percentEncode(email),
        "secret.player",
        password,
        digest,
        lower(digest),
        BuildSettings::current().appKey,
        pbserver::md5Hex(BuildSettings::current().deviceId + BuildSettings::current().appKey)};
    for (const std::string& line : lines)
        for (const std::string& secret : secrets)
            EXPECT_EQ(lower(line).find(lower(secret)), std::string::npos)
                << "\"" << line << "\" carries a secret";
}

} // namespace

#endif
