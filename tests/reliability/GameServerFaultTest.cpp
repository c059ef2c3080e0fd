// The game-server requests of the ranking board and the sign-in against servers that refuse,
// hang, cut the body, send 10 MB, redirect or drip, through the real libcurl client: each ends
// as a failure the screen tells the player about, the busy indicator goes, and no redirect is
// followed (the query carries the account).

#include "FaultServer.h"

#include "online/GameServerRequest.h"
#include "platform/core/Layer.h"
#include "platform/core/Scene.h"
#include "platform/services/CurlTransport.h"
#include "startup/GameFixture.h"

#include <chrono>
#include <optional>
#include <thread>

using namespace std::chrono_literals;
using reliability::FaultServer;

namespace {

// A screen that sends the sign-in and the ranking request and keeps what their replies meant.
class AskingScreen : public platform::Layer {
  public:
    // Both callbacks capture this, so the screen must live until the two replies are in; the
    // RefPtr held by the test sees to that.
    void ask() {
        GameServerRequest::submitLogin(this,
                                       [this](platform::HttpClient*, platform::HttpResponse* r) {
                                           login = GameServerRequest::handleLoginReply(this, r);
                                       });
        GameServerRequest::loadRanking(
            this, [this](platform::HttpClient*, platform::HttpResponse* r) {
                // The reply handler reports failure through a bool pointer, which an optional
                // cannot supply, so the flag passes through a local.
                bool failed = false;
                list = GameServerRequest::handleRankingReply(this, r, &failed);
                rankingFailed = failed;
            });
    }
    // Both results stay empty until their callback runs. An empty optional equals neither Failed
    // nor true, so a request that ends without calling back fails the test too.
    std::optional<GameServerRequest::LoginOutcome> login;
    std::optional<bool> rankingFailed;
    platform::RefPtr<DataDict> list;
};

class GameServerFault : public GameFixture,
                        public ::testing::WithParamInterface<FaultServer::Fault> {
  protected:
    void SetUp() override {
        GameFixture::SetUp();
        // The file has to be in place before the first DataManager::getInstance() below: a first
        // run without it starts a settings download, which would join the requests the test waits
        // for.
        writeFile(dataPath("data.txt"), readFile(resourcePath("data.txt"))); // no download
        DataManager::getInstance()->setRankingOpen(true);
        platform::HttpClient& client = platform::HttpClient::getInstance();
        client.setTransport(std::make_unique<platform::CurlTransport>());
        platform::HttpSettings s;
        // One byte a second is under the limit of 10, so SlowDrip is given up after about a second
        // of it, and 3 s caps any transfer. Even one after the other, two requests take about 6 s,
        // well inside the 20 s the test waits.
        s.connectTimeoutMs = 1000;
        s.totalTimeoutMs = 3000;
        s.lowSpeedBytesPerS = 10;
        s.lowSpeedTimeS = 1;
        client.setSettings(s);
    }
    void TearDown() override {
        // The client is a singleton, so the short limits would otherwise carry over into later
        // tests.
        platform::HttpClient::getInstance().setSettings(platform::HttpSettings{});
        GameFixture::TearDown();
    }
};

TEST_P(GameServerFault, EveryFaultIsAFailureToTellAndNoRedirectIsFollowed) {
    FaultServer server(GetParam());
    BuildSettings::current().serverUrl = server.url();
    platform::RefPtr<platform::Scene> scene = platform::Scene::create();
    platform::RefPtr<AskingScreen> screen = platform::makeRef<AskingScreen>();
    scene->addChild(screen.get());
    platform::Director::getInstance().runWithScene(scene);
    screen->ask();
    // Checked before any frame runs, so that finding the indicator gone at the end proves it was
    // taken down.
    ASSERT_TRUE(platform::Alerts::getInstance().isBusyShown());

    platform::HttpClient& client = platform::HttpClient::getInstance();
    const auto start = std::chrono::steady_clock::now();
    // Each pass advances the game by a 60th of a second and sleeps 5 ms of real time for the
    // network; the 20 s bound turns a hang into a failure.
    while (client.pendingCount() > 0 && std::chrono::steady_clock::now() - start < 20s) {
        advance(1.0 / 60);
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(client.pendingCount(), 0u) << "a request never ended";
    EXPECT_EQ(screen->login, GameServerRequest::LoginOutcome::Failed);
    EXPECT_EQ(screen->rankingFailed, true);
    EXPECT_EQ(screen->list, nullptr);
    EXPECT_FALSE(platform::Alerts::getInstance().isBusyShown());
    if (GetParam() == FaultServer::Fault::RedirectLoop) {
        EXPECT_EQ(server.accepted(), 2) << "one connection a request: the redirect was not taken";
    }
}

// The names follow the order of the Fault enum, which serves as the index: RedirectLoop is 4 and
// picks the fifth name. A new fault needs its name at the same position.
std::string faultName(const ::testing::TestParamInfo<FaultServer::Fault>& info) {
    static const char* const names[] = {"Refused",  "NeverAnswers", "CutBody",
                                        "HugeBody", "RedirectLoop", "SlowDrip"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(
    Servers, GameServerFault,
    ::testing::Values(FaultServer::Fault::Refused, FaultServer::Fault::NeverAnswers,
                      FaultServer::Fault::CutBody, FaultServer::Fault::HugeBody,
                      FaultServer::Fault::RedirectLoop, FaultServer::Fault::SlowDrip),
    faultName);

} // namespace
