// Network faults seen by the game: the settings download at first launch against servers that
// refuse, hang, cut the body, send 10 MB, redirect forever or drip a byte a second. The real
// libcurl client runs with short timeouts; frames must keep coming while the request is out,
// the reply is dropped, the stored settings stay the packaged ones and no busy indicator is
// left up.

#include "FaultServer.h"

#include "platform/services/CurlTransport.h"
#include "startup/GameFixture.h"

#include <chrono>
#include <thread>

using namespace std::chrono_literals;
using reliability::FaultServer;

namespace {

struct FaultCase {
    const char* name;
    FaultServer::Fault fault;
};
void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

class NetworkFault : public GameFixture, public ::testing::WithParamInterface<FaultCase> {
  protected:
    void SetUp() override {
        GameFixture::SetUp();
        platform::HttpClient& client = platform::HttpClient::getInstance();
        client.setTransport(std::make_unique<platform::CurlTransport>());
        platform::HttpSettings s;
        s.connectTimeoutMs = 1000;
        s.totalTimeoutMs = 3000;
        s.lowSpeedBytesPerS = 10;
        s.lowSpeedTimeS = 1;
        client.setSettings(s);
    }
    void TearDown() override {
        platform::HttpClient::getInstance().setSettings(platform::HttpSettings{});
        GameFixture::TearDown();
    }
};

TEST_P(NetworkFault, GameKeepsRunningDropsTheReplyAndKeepsItsSettings) {
    FaultServer server(GetParam().fault);
    BuildSettings::current().settingsUrl = server.url();
    const std::string packaged = readFile(resourcePath("data.txt"));

    DataManager* data = DataManager::getInstance(); // first run: copy, then download
    platform::HttpClient& client = platform::HttpClient::getInstance();
    ASSERT_EQ(client.pendingCount(), 1u);

    // Frames run while the request is out; none waits for the network. Where the server holds
    // the request (silence, dripping: a second at least before the transport gives up), many
    // frames end while it is still out; a frame that waited for the network would see it end
    // within the first few. The deadline only stops a request that never ends.
    const FaultServer::Fault fault = GetParam().fault;
    const bool held =
        fault == FaultServer::Fault::NeverAnswers || fault == FaultServer::Fault::SlowDrip;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    int frames = 0;
    int framesWhileOut = 0;
    while (client.pendingCount() > 0 && std::chrono::steady_clock::now() < deadline) {
        advance(1.0 / 60);
        ++frames;
        if (client.pendingCount() > 0) ++framesWhileOut;
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(client.pendingCount(), 0u) << "the request never ended";
    EXPECT_GE(frames, 1);
    if (held) {
        EXPECT_GE(framesWhileOut, 20) << "a frame waited for the network";
    }
    advance(0.5); // and the game carries on afterwards
    if (GetParam().fault != FaultServer::Fault::Refused) {
        EXPECT_GE(server.accepted(), 1);
    }
    if (GetParam().fault == FaultServer::Fault::RedirectLoop) {
        EXPECT_LE(server.accepted(), 1 + client.settings().maxRedirects);
    }

    EXPECT_EQ(readFile(dataPath("data.txt")), packaged);
    EXPECT_EQ(data->getSetting("HP"), "150");
    EXPECT_FALSE(platform::Alerts::getInstance().isBusyShown());
    EXPECT_TRUE(platform::Alerts::getInstance().openAlerts().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Servers, NetworkFault,
    ::testing::Values(FaultCase{"ConnectionRefused", FaultServer::Fault::Refused},
                      FaultCase{"AcceptsAndNeverAnswers", FaultServer::Fault::NeverAnswers},
                      FaultCase{"BodyCutShort", FaultServer::Fault::CutBody},
                      FaultCase{"TenMegabyteBody", FaultServer::Fault::HugeBody},
                      FaultCase{"RedirectLoop", FaultServer::Fault::RedirectLoop},
                      FaultCase{"OneByteASecond", FaultServer::Fault::SlowDrip}),
    [](const auto& info) { return std::string(info.param.name); });

// The transport's own outcome for each fault: a failure without status or body, so no caller
// can mistake part of a reply for the whole.
TEST(NetworkFaultTransport, EveryFaultEndsAsAFailureWithoutABody) {
    const FaultServer::Fault faults[] = {
        FaultServer::Fault::Refused,      FaultServer::Fault::NeverAnswers,
        FaultServer::Fault::CutBody,      FaultServer::Fault::HugeBody,
        FaultServer::Fault::RedirectLoop, FaultServer::Fault::SlowDrip};
    for (FaultServer::Fault fault : faults) {
        SCOPED_TRACE(static_cast<int>(fault));
        FaultServer server(fault);
        platform::CurlTransport transport;
        std::mutex mutex;
        std::condition_variable cv;
        std::optional<platform::HttpResult> result;
        transport.setCompletion([&](platform::HttpResult r) {
            std::lock_guard lock(mutex);
            result = std::move(r);
            cv.notify_all();
        });
        platform::HttpTransfer t;
        t.id = 1;
        t.url = server.url("/sm/drux.php");
        t.settings.connectTimeoutMs = 1000;
        t.settings.totalTimeoutMs = 3000;
        t.settings.lowSpeedBytesPerS = 10;
        t.settings.lowSpeedTimeS = 1;
        transport.start(t);
        std::unique_lock lock(mutex);
        ASSERT_TRUE(cv.wait_for(lock, 15s, [&] { return result.has_value(); }));
        EXPECT_FALSE(result->succeeded);
        EXPECT_EQ(result->responseCode, 0);
        EXPECT_TRUE(result->body.empty());
        EXPECT_FALSE(result->error.empty());
    }
}

} // namespace
