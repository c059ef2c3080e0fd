// A signed-in member's whole visit against the real server: the settings download, sign-in,
// the ranking board (which hands out the player's id), a won battle whose member point and
// best score reach the server, and the board again with the player's own row picked out.

#include "ServerGameFixture.h"

#include <rapidjson/document.h>
#include <sqlite3.h>

namespace e2e {
namespace {

class MemberJourney : public ServerGameFixture {
  protected:
    std::map<std::string, std::string> settingsChanges() const override {
        return easyWinSettings();
    }

    // A text the game keeps in its save store, read from the store's file.
    std::string savedString(const std::string& key) {
        sqlite3* db = nullptr;
        std::string value;
        const std::string path = (game().dataDir() / "savestore.sqlite").string();
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* q = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT value FROM store WHERE key = ?1", -1, &q, nullptr) ==
                SQLITE_OK) {
                sqlite3_bind_text(q, 1, key.c_str(), -1, SQLITE_TRANSIENT);
                if (sqlite3_step(q) == SQLITE_ROW)
                    value = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
            }
            sqlite3_finalize(q);
        }
        sqlite3_close(db);
        return value;
    }

    // Opens the ranking board from the main menu and waits for its table.
    std::optional<Dump> openRanking() {
        game().send({"tap 160 60", "advance 0.1"});
        return game().waitFor([](const Dump& d) {
            return d.screen() == "RankingScene" && d.scene.find("TableView") && !d.busy;
        });
    }

    // The rows of the board: (id text, own-row highlight).
    static std::vector<std::pair<std::string, bool>> rows(const Dump& d) {
        std::vector<std::pair<std::string, bool>> out;
        const DumpNode* table = d.scene.find("TableView");
        if (!table) return out;
        for (const DumpNode* cell :
             table->all([](const DumpNode& n) { return n.cls == "TableViewCell"; })) {
            std::string id;
            bool own = false;
            for (const DumpNode& c : cell->children) {
                if (c.image == "photobg2.png") own = true;
                // The id is the middle label of a row.
                if (c.cls == "Label" && c.x == 145) id = c.text;
            }
            out.emplace_back(id, own);
        }
        return out;
    }

    // The server's ranking reply for a player: its own row's best ("" when unranked).
    std::string serverBest(long long id) const {
        pbtest::HttpResult r =
            pbtest::httpRequest(m_server->port(), "POST", pbtest::rankingTarget(id));
        rapidjson::Document doc;
        doc.Parse(r.body.c_str());
        if (r.status != 200 || !doc.IsObject() || !doc.HasMember("self")) return "";
        const auto& self = doc["self"];
        return self.HasMember("point") && self["point"].IsString() ? self["point"].GetString() : "";
    }
};

TEST_F(MemberJourney, SignInRankingWinAndTheServerKnowsTheResult) {
    // Another player already on the board, so it is not empty before this one has a score.
    pbtest::HttpResult other =
        pbtest::httpRequest(server().port(), "POST", pbtest::rankingTarget(0));
    ASSERT_EQ(other.status, 200);
    rapidjson::Document otherDoc;
    otherDoc.Parse(other.body.c_str());
    ASSERT_TRUE(otherDoc.IsObject() && otherDoc.HasMember("self"));
    const std::string otherId = otherDoc["self"]["id"].GetString();
    ASSERT_EQ(pbtest::replyCode(pbtest::httpRequest(server().port(), "POST",
                                                    pbtest::scoreTarget(std::stoll(otherId), 50))
                                    .body),
              "100");

    startGame();
    waitForSettings();
    ASSERT_TRUE(game().dump({"advance 2", "tap 160 240", "advance 1.5"}));
    auto told = signIn(kEmail, kPassword);
    ASSERT_TRUE(told);
    ASSERT_EQ(told->alerts.size(), 1u);
    ASSERT_EQ(told->alerts[0].message, "您已經成功登入");
    ASSERT_TRUE(game().dump({"alert 0", "advance 0.1"}));

    // The first board: a new player gets an id, saved; unscored, it is not listed yet.
    auto board = openRanking();
    ASSERT_TRUE(board);
    ASSERT_EQ(board->screen(), "RankingScene");
    const long long playerId = board->storeInt("player_id").value_or(0);
    ASSERT_GT(playerId, 0) << "the board's reply must give the player an id";
    EXPECT_NE(std::to_string(playerId), otherId);
    auto listed = rows(*board);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0], std::make_pair(otherId, false));

    // Back to the menu and into a battle, played to a win.
    ASSERT_TRUE(game().dump({"key back", "advance 1.5"}));
    ASSERT_TRUE(game().send({"tap 160 115", "advance 1", "tap 268 65", "advance 1"}));
    auto result = playBattle(game(), true);
    ASSERT_TRUE(result);
    const auto& sounds = game().playedSounds();
    ASSERT_NE(std::find(sounds.begin(), sounds.end(), kWinSound), sounds.end())
        << "the easy battle was not won";
    const long long best = result->storeInt("hiscore").value_or(0);
    EXPECT_GT(best, 0);
    EXPECT_EQ(result->storeInt("winNum"), 1);

    // The member point and the best score arrive at the server.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((serverPoints() < 1 || serverBest(playerId) != std::to_string(best)) &&
           std::chrono::steady_clock::now() < deadline) {
        ASSERT_TRUE(game().dump({"advance 0.1"}));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(serverPoints(), 1);
    EXPECT_EQ(serverBest(playerId), std::to_string(best));

    // The first win's new-item popup closed, the win overlay's back button, then the board
    // again: both players, this one's row lit.
    auto menu = game().dump({"tap 270 350", "advance 0.1", "tap 100 55", "advance 1.5"});
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->screen(), "MainMenuScene");
    board = openRanking();
    ASSERT_TRUE(board);
    listed = rows(*board);
    ASSERT_EQ(listed.size(), 2u);
    const std::vector<std::pair<std::string, bool>> expected = {{std::to_string(playerId), true},
                                                                {otherId, false}};
    EXPECT_EQ(listed, expected) << "a best above 50 ranks first, and only its row is lit";
    EXPECT_EQ(board->storeInt("player_id"), playerId) << "the id is learnt once";
}

} // namespace
} // namespace e2e

namespace e2e {
namespace {

// Two players with the same best share a rank; only the asking player's row is lit, not every
// row of that rank.
TEST_F(MemberJourney, EqualBestsLightOnlyTheOwnRow) {
    pbtest::HttpResult other =
        pbtest::httpRequest(server().port(), "POST", pbtest::rankingTarget(0));
    rapidjson::Document otherDoc;
    otherDoc.Parse(other.body.c_str());
    ASSERT_TRUE(otherDoc.IsObject() && otherDoc.HasMember("self"));
    const std::string otherId = otherDoc["self"]["id"].GetString();
    ASSERT_EQ(pbtest::replyCode(pbtest::httpRequest(server().port(), "POST",
                                                    pbtest::scoreTarget(std::stoll(otherId), 300))
                                    .body),
              "100");

    startGame();
    ASSERT_TRUE(game().dump({"advance 2", "tap 160 240", "advance 1.5"}));
    auto board = openRanking();
    ASSERT_TRUE(board);
    const long long playerId = board->storeInt("player_id").value_or(0);
    ASSERT_GT(playerId, 0);
    EXPECT_EQ(board->storeString("player_key"), "(hidden)") << "the key stays out of the dump";
    // The test plays the owner of the game's id: it takes the key from the game's own store.
    pbtest::rememberKey(server().port(), playerId, savedString("player_key"));
    ASSERT_EQ(
        pbtest::replyCode(
            pbtest::httpRequest(server().port(), "POST", pbtest::scoreTarget(playerId, 300)).body),
        "100");
    ASSERT_TRUE(game().dump({"key back", "advance 1.5"}));

    board = openRanking();
    ASSERT_TRUE(board);
    auto listed = rows(*board);
    ASSERT_EQ(listed.size(), 2u);
    for (const auto& [id, lit] : listed)
        EXPECT_EQ(lit, id == std::to_string(playerId)) << "row of player " << id;
}

} // namespace
} // namespace e2e
