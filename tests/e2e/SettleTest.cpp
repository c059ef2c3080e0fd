// `settle`: a script that runs against a real server waits for its replies in real time, so a
// script written in one go (as a file is) can open the ranking board and see its list.

#include "ServerGameFixture.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace e2e {
namespace {

// A port that takes connections (the kernel completes them) and never answers.
class SilentPort {
  public:
    SilentPort() {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), len) != 0 ||
            ::listen(m_fd, 8) != 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len))
            return;
        m_port = ntohs(a.sin_port);
    }
    ~SilentPort() {
        if (m_fd >= 0) ::close(m_fd);
    }
    int port() const { return m_port; }

  private:
    int m_fd = -1;
    int m_port = 0;
};

const std::vector<std::string> kToTheRanking = {"launch",      "settle",      "advance 1",
                                                "tap 160 240", "advance 1.5", "tap 160 60",
                                                "advance 0.1", "settle"};

TEST_F(ServerGameFixture, SettleWaitsForTheRealRepliesOfAWholeScript) {
    m_game = std::make_unique<GamePipe>(
        m_dir.path() / "game",
        std::vector<std::string>{"--seed", "5", "--server", m_server->baseUrl(), "--settings-url",
                                 m_server->baseUrl(), "--resources", PB_RESOURCE_ROOT});
    ASSERT_TRUE(m_game->start());
    // Every line at once, no reading in between: the game alone has to wait.
    ASSERT_TRUE(game().send(kToTheRanking));
    auto board = game().dump();
    ASSERT_TRUE(board) << game().errors();
    EXPECT_EQ(board->screen(), "RankingScene");
    EXPECT_TRUE(board->scene.find("TableView")) << "the list arrived during the settle";
    EXPECT_FALSE(board->busy);
    EXPECT_EQ(readFile(game().dataDir() / "data.txt"), m_settingsText)
        << "the first settle waited for the settings download";
    // Both settles ended with their replies, long before ten seconds each.
    EXPECT_LT(board->time, 1 + 1.5 + 0.1 + 2 * 5.0);

    // Nothing in flight: settle returns at once.
    auto again = game().dump({"settle"});
    ASSERT_TRUE(again);
    EXPECT_NEAR(again->time, board->time, 1e-9);
}

TEST_F(ServerGameFixture, SettleGivesUpAfterItsSecondsWhileTheServerIsSilent) {
    SilentPort silent;
    ASSERT_NE(silent.port(), 0);
    const std::string silentUrl = "http://127.0.0.1:" + std::to_string(silent.port());
    m_game = std::make_unique<GamePipe>(
        m_dir.path() / "game",
        std::vector<std::string>{"--seed", "5", "--server", silentUrl, "--settings-url",
                                 m_server->baseUrl(), "--resources", PB_RESOURCE_ROOT});
    ASSERT_TRUE(m_game->start());
    ASSERT_TRUE(game().send({"launch", "settle", "advance 1", "tap 160 240", "advance 1.5",
                             "tap 160 60", "advance 0.1"}));
    const auto start = std::chrono::steady_clock::now();
    auto waiting = game().dump({"settle 1"});
    const double waited =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(waiting) << game().errors();
    EXPECT_EQ(waiting->screen(), "RankingScene");
    EXPECT_TRUE(waiting->busy) << "the silent server still has the request";
    EXPECT_GE(waited, 1.0);

    // The player leaves: nobody waits for that request any more.
    auto menu = game().dump({"key back", "advance 1.5"});
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->screen(), "MainMenuScene");
    EXPECT_FALSE(menu->busy);
}

TEST_F(ServerGameFixture, SettleEndsWithARefusedRequest) {
    int closedPort = 0;
    {
        SilentPort once; // its port is closed again at the end of this block
        closedPort = once.port();
    }
    ASSERT_NE(closedPort, 0);
    m_game = std::make_unique<GamePipe>(
        m_dir.path() / "game",
        std::vector<std::string>{"--seed", "5", "--server",
                                 "http://127.0.0.1:" + std::to_string(closedPort), "--settings-url",
                                 m_server->baseUrl(), "--resources", PB_RESOURCE_ROOT});
    ASSERT_TRUE(m_game->start());
    const auto start = std::chrono::steady_clock::now();
    auto board = game().dump(kToTheRanking);
    const double waited =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(board) << game().errors();
    EXPECT_EQ(board->screen(), "RankingScene");
    EXPECT_FALSE(board->busy);
    EXPECT_FALSE(board->scene.find("TableView"));
    EXPECT_LT(waited, 10.0) << "the refusal ended the wait, not the ten seconds";
}

} // namespace
} // namespace e2e
