#pragma once

// One real server with one member on 127.0.0.1 and a temporary database, and the headless game
// pointed at it. Every test ends with the secret search: no line the game or the server logged
// may carry the member's e-mail, password, password digest or the app key.

#include "BattlePlay.h"
#include "GamePipe.h"
#include "ServerProcess.h"
#include "TestClient.h"

#include "core/Digest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

inline std::string lowerCase(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

inline std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    return lines;
}

inline std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class ServerGameFixture : public ::testing::Test {
  protected:
    // A '+' and a '.' so the address must be percent-encoded to arrive intact.
    const std::string kEmail = "e2e.member+journey@example.com";
    const std::string kPassword = "Tr0ub4dor & 3";

    // Settings the server hands out; the packaged document unless a test changes them first.
    virtual std::map<std::string, std::string> settingsChanges() const { return {}; }

    void SetUp() override {
        m_settingsText = writeSettings(m_dir.path() / "settings.json", settingsChanges());
        std::filesystem::create_directories(m_dir.path() / "server");
        m_server = std::make_unique<pbtest::ServerProcess>(
            m_dir.path() / "server", (m_dir.path() / "settings.json").string());
        ASSERT_TRUE(m_server->addMember(kEmail, kPassword));
        ASSERT_TRUE(m_server->start()) << m_server->errors();
    }

    void TearDown() override {
        if (m_game) {
            EXPECT_EQ(m_game->finish(), 0) << m_game->errors();
        }
        if (m_server && m_server->running()) {
            EXPECT_EQ(m_server->stop(), 0) << m_server->errors();
        }
        expectNoSecretLogged();
    }

    // Starts the game (seeded) against the server; `before` runs ahead of launch.
    // A game already running is ended first (the same data directory carries over).
    void startGame(const std::vector<std::string>& before = {}, int seed = 5) {
        if (m_game) {
            EXPECT_EQ(m_game->finish(), 0) << m_game->errors();
            m_earlierLog = gameLogLines();
        }
        m_game = std::make_unique<GamePipe>(
            m_dir.path() / "game",
            std::vector<std::string>{"--seed", std::to_string(seed), "--server",
                                     m_server->baseUrl(), "--settings-url", m_server->baseUrl(),
                                     "--resources", PB_RESOURCE_ROOT});
        ASSERT_TRUE(m_game->start());
        std::vector<std::string> lines = before;
        lines.emplace_back("launch");
        ASSERT_TRUE(m_game->send(lines));
    }

    // Runs the game until the settings download has replaced the working copy.
    void waitForSettings() {
        auto d = game().waitFor(
            [&](const Dump&) { return readFile(game().dataDir() / "data.txt") == m_settingsText; });
        ASSERT_TRUE(d);
        ASSERT_EQ(readFile(game().dataDir() / "data.txt"), m_settingsText)
            << "the server's settings document never arrived";
    }

    // From the main menu: the login button, the e-mail prompt, a second later the password
    // prompt, then the reply's message. The dump that shows the message.
    std::optional<Dump> signIn(const std::string& email, const std::string& password) {
        auto prompt = game().dump({"tap 288 120", "advance 0.1"});
        if (!prompt || prompt->alerts.size() != 1 || prompt->alerts[0].fieldKind != "plain") {
            ADD_FAILURE() << "no e-mail prompt after the login button";
            return std::nullopt;
        }
        auto second = game().dump({"alert 0 " + email, "advance 1.0"});
        if (!second || second->alerts.size() != 1 || second->alerts[0].fieldKind != "masked") {
            ADD_FAILURE() << "no password prompt a second after the e-mail";
            return std::nullopt;
        }
        game().send({"alert 0 " + password});
        return game().waitFor([](const Dump& d) {
            return !d.alerts.empty() && d.alerts.back().fieldKind.empty() && !d.busy;
        });
    }

    // The member's points as the server's member list has them (-1 when not listed).
    long long serverPoints() const {
        std::string out;
        if (m_server->run({"member", "list"}, {}, &out) != 0) return -1;
        for (const std::string& line : splitLines(out))
            if (line.rfind(kEmail + "\t", 0) == 0)
                return std::stoll(line.substr(kEmail.size() + 1));
        return -1;
    }

    // Every line the games of this test logged (dumps and standard error).
    std::vector<std::string> gameLogLines() const {
        std::vector<std::string> lines = m_earlierLog;
        if (m_game) {
            lines.insert(lines.end(), m_game->loggedLines().begin(), m_game->loggedLines().end());
            for (const std::string& l : splitLines(m_game->errors()))
                lines.push_back(l);
        }
        return lines;
    }

    void expectNoSecretLogged() const {
        std::vector<std::string> lines = gameLogLines();
        if (m_server) {
            for (const std::string& l : splitLines(m_server->errors()))
                lines.push_back(l);
            for (const std::string& l : splitLines(m_server->accessLog()))
                lines.push_back(l);
        }
        EXPECT_GT(lines.size(), 3u) << "nothing was logged: the search would prove nothing";
        const std::string digest = pbserver::sha1Hex(kPassword);
        const std::string secrets[] = {
            kEmail,
            pbtest::percentEncode(kEmail),
            "e2e.member",
            kPassword,
            digest,
            PB_GAME_APP_KEY,
            pbserver::md5Hex(std::string(PB_GAME_DEVICE_ID) + PB_GAME_APP_KEY)};
        for (const std::string& line : lines)
            for (const std::string& secret : secrets)
                EXPECT_EQ(lowerCase(line).find(lowerCase(secret)), std::string::npos)
                    << "a log line carries a secret: \"" << line << "\"";
    }

    GamePipe& game() { return *m_game; }
    pbtest::ServerProcess& server() { return *m_server; }

    pbtest::TempDir m_dir;
    std::string m_settingsText;
    std::unique_ptr<pbtest::ServerProcess> m_server;
    std::unique_ptr<GamePipe> m_game;
    std::vector<std::string> m_earlierLog;
};

} // namespace e2e
