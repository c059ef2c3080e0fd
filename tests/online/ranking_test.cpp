/*
 * Plays the server's part for the ranking board. A test opens a board with show(), which sends its
 * request, then answers it by hand through the test transport and looks at the table, the labels
 * and the stored player id and key. Replies are handled only when the test gives one, so the
 * waiting state can be checked too. The store, the log, the alerts and the sent URLs are shared by
 * the boards a test opens, so loops over cases reset or drain what the next pass relies on.
 */
#include "../menus/mainmenu_fixture.h"

#include "online/Digest.h"
#include "online/GameServerRequest.h"
#include "online/RankingScene.h"

#include "platform/core/Label.h"
#include "platform/core/TableView.h"
#include "startup/AppDelegate.h"
#include "startup/BuildSettings.h"

#include <algorithm>

namespace {

using platform::Label;

// Both keys are 64 characters long and differ at each position, so a kept key cannot pass for a
// newly taken one.
const std::string kOldKey(64, 'A');
const std::string kNewKey = std::string(32, 'B') + std::string(32, '7');

class RankingTest : public MenuFixture {
  protected:
    // The local reference ends with the call, so the returned raw pointer lives only as long as
    // the director holds the scene; don't use it once another scene has replaced the board. A
    // failed create is reported with EXPECT and gives nullptr, because ASSERT can't be used in a
    // function that returns a value.
    RankingScene* show() {
        platform::RefPtr<RankingScene> board = RankingScene::create();
        EXPECT_TRUE(board);
        if (!board) return nullptr;
        platform::Director::getInstance().runWithScene(board);
        advance(1.0 / 60);
        return board.get();
    }
    // A failed ASSERT leaves only this helper and the calling test runs on, so callers still check
    // pointers such as table() before using them. The frame afterwards lets the board act on the
    // reply.
    void reply(long status, const std::string& body) {
        ASSERT_TRUE(transport().respond(status, body));
        advance(1.0 / 60);
    }
    // A reply listing the given ranks (ids 100 + rank, points 1000 - rank) and the own entry,
    // with the key a new player is handed when `key` is given.
    static std::string listing(std::vector<int> ranks, int ownRank, int ownId,
                               const std::string& key = {}) {
        std::string rows;
        for (int r : ranks) {
            if (!rows.empty()) rows += ",";
            // Numbers travel as quoted strings: rank 7 becomes
            // {"ranking":"7","id":"107","point":"993"}.
            rows += "{\"ranking\":\"" + std::to_string(r) + "\",\"id\":\"" +
                    std::to_string(100 + r) + "\",\"point\":\"" + std::to_string(1000 - r) + "\"}";
        }
        // The own points are fixed at 77, whatever the rows say, so a test can tell the own entry
        // from the row with the same id. Without a key the field is left out altogether rather
        // than sent empty.
        return "{\"ranking\":[" + rows + "],\"self\":{\"ranking\":\"" + std::to_string(ownRank) +
               "\",\"id\":\"" + std::to_string(ownId) + "\",\"point\":\"77\"}" +
               (key.empty() ? "" : ",\"key\":\"" + key + "\"") + "}";
    }
    // The texts of the labels directly on a node, in drawing order.
    static std::vector<std::string> labels(const platform::Node* node) {
        std::vector<std::string> out;
        // Looks at direct children only, so the labels inside a table's rows are not reported for
        // the board itself.
        for (const auto& child : node->getChildren())
            if (auto* l = dynamic_cast<const Label*>(child.get())) out.push_back(l->getString());
        return out;
    }
    // Finds the first direct child sprite whose image name starts with "photobg" (rfind from
    // position 0 is a prefix test). A cell without one gives "", which matches no expected name
    // and so fails the comparison.
    static std::string background(const platform::Node* cell) {
        for (const auto& child : cell->getChildren())
            if (auto* s = dynamic_cast<const platform::Sprite*>(child.get()))
                if (s->imageName().rfind("photobg", 0) == 0) return s->imageName();
        return "";
    }
    bool rankingOpen() { return DataManager::getInstance()->getRankingOpen(); }
};

TEST_F(RankingTest, WaitsForTheReplyWithTheRequestOut) {
    for (const char* language : {"1", "2"}) {
        SCOPED_TRACE(language);
        store().setStringForKey("Language", language);
        // Without this, a line logged in the first language's pass would satisfy the check in the
        // second.
        clearLog();
        RankingScene* board = show();
        ASSERT_NE(board, nullptr);
        EXPECT_TRUE(rankingOpen());
        EXPECT_EQ(board->scoreLabel()->getString(), "你的成績");
        EXPECT_EQ(board->table(), nullptr);
        EXPECT_TRUE(platform::Alerts::getInstance().isBusyShown());
        std::vector<std::string> urls = sentUrls();
        ASSERT_EQ(urls.size(), 1u);
        // A new player asks with id 0 and the checksum of "000".
        EXPECT_NE(urls[0].find("?f=getDRUXRanking&id=0&score=0&checksum=" + Digest::md5Hex("000") +
                               "&ref=drux"),
                  std::string::npos);
        EXPECT_TRUE(logged("setup your score label"));
        std::set<std::string> images = imagesUnder(board);
        const std::string suffix = std::string(language) == "2" ? "_en.png" : "_cn.png";
        EXPECT_EQ(images.count("ranking_title" + suffix), 1u);
        EXPECT_EQ(images.count("20131007_graphic/11_ranking/player_rank" + suffix), 1u);
        // The request is never answered here, so the busy sign would stay up and make the next
        // pass's check true before its board had done anything.
        platform::Alerts::getInstance().clear();
    }
}

TEST_F(RankingTest, EqualBestsShareARankButOnlyTheOwnRowIsLit) {
    RankingScene* board = show();
    // Players 31 and 32 have the same best and so the same rank; the reply asks for 32.
    reply(200,
          R"({"ranking":[{"ranking":"1","id":"9","point":"900"},)"
          R"({"ranking":"2","id":"31","point":"500"},{"ranking":"2","id":"32","point":"500"}],)"
          R"("self":{"ranking":"2","id":"32","point":"500"}})");
    ASSERT_NE(board->table(), nullptr);
    std::vector<platform::TableViewCell*> cells = board->table()->visibleCells();
    ASSERT_EQ(cells.size(), 3u);
    // photobg2 marks the own row. The second row has the own rank 2 but id 31, so choosing by rank
    // would light it as well; only id 32 may be lit.
    const char* expected[] = {"photobg1.png", "photobg1.png", "photobg2.png"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(background(cells[i]), expected[i]);
    }
}

TEST_F(RankingTest, ListShowsEveryRowWithTheOwnRowHighlighted) {
    RankingScene* board = show();
    // The ranks have gaps so that a rank can't be confused with a row index: the own rank 7 sits
    // at index 2.
    reply(200, listing({1, 2, 7, 9}, 7, 107));
    platform::TableView* table = board->table();
    ASSERT_NE(table, nullptr);
    EXPECT_FALSE(platform::Alerts::getInstance().isBusyShown());
    EXPECT_EQ(table->getViewSize(), platform::Size(300, 270));
    EXPECT_EQ(table->getPosition(), platform::Vec2(15, 5));
    EXPECT_EQ(table->numberOfCells(), 4u);
    EXPECT_EQ(board->ownRank(), 7);
    EXPECT_EQ(board->scoreLabel()->getString(), "7");
    const char* expected[] = {"photobg1.png", "photobg1.png", "photobg2.png", "photobg1.png"};
    std::vector<platform::TableViewCell*> cells = table->visibleCells();
    // At 70 units a row, a view 270 high holds three full rows and 60 units of the fourth, which
    // still counts as visible.
    ASSERT_EQ(cells.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(background(cells[i]), expected[i]);
        int rank = std::vector<int>{1, 2, 7, 9}[i];
        EXPECT_EQ(labels(cells[i]),
                  (std::vector<std::string>{std::to_string(rank), std::to_string(100 + rank),
                                            std::to_string(1000 - rank)}));
    }
    // Rows from the top down, 70 units each.
    EXPECT_GT(cells[0]->getPositionY(), cells[1]->getPositionY());
    EXPECT_FLOAT_EQ(cells[0]->getPositionY() - cells[1]->getPositionY(), 70);
    // The own id and points above the list.
    std::vector<std::string> own = labels(board);
    // The row for 107 doesn't count here, since labels() stays out of the table. The 77 can only
    // come from the own entry, as that row shows 993.
    EXPECT_NE(std::find(own.begin(), own.end(), "107"), own.end());
    EXPECT_NE(std::find(own.begin(), own.end(), "77"), own.end());
    EXPECT_TRUE(logged("label text is 你的成績"));
    EXPECT_TRUE(logged("save myranking"));
}

TEST_F(RankingTest, PlayerIdFollowsTheServersWordAndIsThenSent) {
    struct Case {
        int stored;
        const char* replied;
        int kept;
    };
    const Case cases[] = {
        {0, "555", 555},
        // After a restore of the server the stored id may be somebody else's.
        {321, "555", 555},
        {321, "321", 321},
        {0, "2147483647", 2147483647},
        // Not an id: the stored one stays.
        {321, "0", 321},
        {321, "-5", 321},
        {321, "2147483648", 321},
        {321, "99999999999", 321},
        {321, "12abc", 321},
        {321, " 12", 321},
        {321, "", 321},
        {0, "0", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.stored) + " <- '" + c.replied + "'");
        store().setIntegerForKey("player_id", c.stored);
        // A stored id of 0 means no player yet, so no key goes with it.
        store().setStringForKey("player_key", c.stored ? kOldKey : "");
        show();
        reply(200, std::string(R"({"ranking":[{"ranking":"1","id":"7","point":"9"}],)") +
                       R"("self":{"ranking":"1","id":")" + c.replied + R"(","point":"9"},)" +
                       R"("key":")" + kNewKey + R"("})");
        EXPECT_EQ(store().getIntegerForKey("player_id"), c.kept);
        // The key goes with the id it was handed out with, or the old one stays with its id.
        const bool taken =
            c.kept != 0 && (c.kept != c.stored || c.replied == std::to_string(c.stored));
        // Stored 321 with "555" keeps 555, a changed id, so the new key is taken. With "321" the
        // id is unchanged but confirmed, so the new key is taken too. With "12abc" the 321 stays
        // unconfirmed and keeps the old key. With 0 and "0" there is no id, so no key is stored.
        EXPECT_EQ(store().getStringForKey("player_key"),
                  taken ? kNewKey : (c.stored ? kOldKey : ""));
        (void)sentUrls();
        // The next visit asks with the kept id.
        show();
        std::vector<std::string> urls = sentUrls();
        ASSERT_EQ(urls.size(), 1u);
        EXPECT_NE(urls[0].find("&id=" + std::to_string(c.kept) +
                               "&score=0&checksum=" + GameServerRequest::scoreChecksum(c.kept, 0)),
                  std::string::npos);
        // Answers the second board's request, since the transport serves the oldest one first and
        // a leftover would swallow the next case's reply. Status 500 leaves the stored id alone.
        ASSERT_TRUE(transport().respond(500, ""));
        advance(1.0 / 60);
    }
    // Flushed: a new process reads the id the server gave.
    store().setIntegerForKey("player_id", 0);
    show();
    // The last case left the key empty and the id was just set to 0, so both values read after the
    // relaunch must come from this reply.
    reply(200, listing({1}, 1, 777, kNewKey));
    relaunchProcess();
    EXPECT_EQ(store().getIntegerForKey("player_id"), 777);
    EXPECT_EQ(store().getStringForKey("player_key"), kNewKey);
}

TEST_F(RankingTest, TheIdOfAReplySendsABestTheServerRefusedBefore) {
    // A new player's first best went out with id 0 and was refused.
    store().setIntegerForKey("hiscore", 537);
    // A pending score other than 0 marks a best the server has not taken yet.
    store().setIntegerForKey("pendingScore", 537);
    RankingScene* board = show();
    (void)sentUrls();
    // This one reply does two things: it fills the list and hands out id 555, with which the
    // pending 537 can be sent at last.
    reply(200, listing({1}, 1, 555, kNewKey));
    ASSERT_NE(board->table(), nullptr);
    std::vector<std::string> urls = sentUrls();
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_NE(urls[0].find("f=getDRUXRanking&id=555&score=537&checksum=" +
                           GameServerRequest::scoreChecksum(555, 537)),
              std::string::npos);
    EXPECT_FALSE(platform::Alerts::getInstance().isBusyShown())
        << "the list is up; nothing to wait for";
    reply(200, R"({"system":{"code":"100"},"best":"537"})");
    EXPECT_EQ(store().getIntegerForKey("pendingScore"), 0);
    // Taken: the next board sends nothing more.
    show();
    reply(200, listing({1}, 1, 555));
    // Counted after the reply, because a score still pending would go out only once the reply had
    // been handled.
    EXPECT_EQ(sentUrls().size(), 1u) << "only the list";
}

TEST_F(RankingTest, AFailedRequestIsToldOnTheBoardInThePlayersLanguage) {
    struct Case {
        const char* name;
        long status; // 0: no reply, with that error
        const char* error;
    } cases[] = {{"refused", 0, "connection refused"},
                 {"timed out", 0, "timed out"},
                 {"server error", 500, ""},
                 {"not found", 404, ""},
                 {"redirect", 302, ""}};
    for (const char* language : {"1", "2"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(language) + " " + c.name);
            store().setStringForKey("Language", language);
            RankingScene* board = show();
            EXPECT_EQ(board->failureLabel(), nullptr) << "nothing to tell while waiting";
            // A lost connection has no status to answer with, so it goes through fail(), and the
            // frame that reply() would run is run here.
            if (c.status == 0) {
                ASSERT_TRUE(transport().fail(c.error));
                advance(1.0 / 60);
            } else {
                reply(c.status, "");
            }
            ASSERT_NE(board->failureLabel(), nullptr);
            EXPECT_EQ(board->failureLabel()->getString(), std::string(language) == "2"
                                                              ? "cannot reach the server"
                                                              : "無法連線到伺服器");
            EXPECT_TRUE(board->failureLabel()->isVisible());
            EXPECT_FALSE(platform::Alerts::getInstance().isBusyShown());
            EXPECT_EQ(board->scoreLabel()->getString(), "你的成績");
            // The way out still works.
            tapOn(board->backButton());
            advance(1.0 / 60);
            EXPECT_NE(menuLayer(), nullptr);
        }
    }
}

TEST_F(RankingTest, WithNoServerToAskTheBoardSaysSoAtOnce) {
    BuildSettings::current().serverUrl.clear();
    RankingScene* board = show();
    EXPECT_TRUE(sentUrls().empty());
    // No reply is given: the label must be there after show() alone, as no request went out that
    // could fail later.
    ASSERT_NE(board->failureLabel(), nullptr);
    EXPECT_FALSE(platform::Alerts::getInstance().isBusyShown());
}

// A reply with status 200 creates the table even when its body is useless; a 500 creates none. One
// bad part voids the whole reply: with the rank "first" in a row, the sound own entry with id 9 is
// neither shown nor stored.
TEST_F(RankingTest, RepliesThatCannotBeListedGiveAnEmptyList) {
    struct Case {
        const char* name;
        long status;
        const char* body;
        bool table;     // the table exists (the reply was taken)
        bool ownRowSet; // the own row was filled in
    };
    const Case cases[] = {
        {"empty list", 200, R"({"ranking":[],"self":{"ranking":"3","id":"9","point":"1"}})", true,
         true},
        {"server error", 500, "{}", false, false},
        {"not JSON", 200, "ranking!", true, false},
        {"no ranking", 200, R"({"self":{"ranking":"3","id":"9","point":"1"}})", true, false},
        {"no self", 200, R"({"ranking":[{"ranking":"1","id":"2","point":"3"}]})", true, false},
        {"ranking not a list", 200, R"({"ranking":{"a":1},"self":{"ranking":"3"}})", true, false},
        {"rank not a number", 200,
         R"({"ranking":[{"ranking":"first","id":"2","point":"3"}],"self":{"ranking":"1","id":"9","point":"1"}})",
         true, false},
        {"own rank not a number", 200,
         R"({"ranking":[{"ranking":"1","id":"2","point":"3"}],"self":{"ranking":"","id":"9","point":"1"}})",
         true, false},
        {"row not an object", 200,
         R"({"ranking":["x"],"self":{"ranking":"1","id":"9","point":"1"}})", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case stores id 9, which would otherwise carry over into the cases that expect
        // 0.
        store().setIntegerForKey("player_id", 0);
        RankingScene* board = show();
        reply(c.status, c.body);
        EXPECT_EQ(board->table() != nullptr, c.table);
        if (board->table()) {
            EXPECT_EQ(board->table()->numberOfCells(), 0u);
        }
        EXPECT_EQ(board->scoreLabel()->getString(), c.ownRowSet ? "3" : "你的成績");
        EXPECT_EQ(store().getIntegerForKey("player_id"), c.ownRowSet ? 9 : 0);
        // Only a list the board can show is no failure; an empty one is a list.
        EXPECT_EQ(board->failureLabel() != nullptr, !c.ownRowSet);
    }
}

TEST_F(RankingTest, BackBeforeTheReplyLeavesAndTheLateReplyChangesNothing) {
    struct Case {
        const char* name;
        bool useKey;
    };
    for (Case c : {Case{"button", false}, Case{"key", true}}) {
        SCOPED_TRACE(c.name);
        RankingScene* board = show();
        (void)sounds();
        if (c.useKey)
            keyBack();
        else
            tapOn(board->backButton());
        // The flag and the touch delegates are checked before the next frame: leaving takes effect
        // at once, so a second tap in the same frame finds nothing to hit.
        EXPECT_FALSE(rankingOpen());
        EXPECT_EQ(sounds(), std::vector<std::string>{AppDelegate::kButtonSound});
        EXPECT_EQ(platform::Director::getInstance().getTouchDispatcher().delegateCount(), 0u);
        advance(1.0 / 60);
        ASSERT_NE(menuLayer(), nullptr);
        // Holding a reference keeps the menu's address from being reused, so the pointer
        // comparison below really proves that the scene stayed the same.
        platform::RefPtr<platform::Scene> menu(running());
        // The list is valid and carries id 555, so the id still being 0 afterwards shows that the
        // reply was dropped, not that it was unreadable.
        reply(200, listing({1, 2}, 1, 555));
        EXPECT_EQ(running(), menu.get());
        EXPECT_EQ(store().getIntegerForKey("player_id"), 0);
        EXPECT_FALSE(logged("save myranking"));
    }
}

TEST_F(RankingTest, ReplyOfAnEarlierBoardIsIgnoredByTheNextOne) {
    show();
    // Leave without the back button (the flag stays set), then open a new board.
    platform::Director::getInstance().replaceScene(platform::Scene::create());
    advance(1.0 / 60);
    RankingScene* second = show();
    // Two requests are out now and the older is answered first. The two replies differ in id and
    // row count (555 with one row, 556 with two), so the checks show which one the open board
    // used.
    ASSERT_TRUE(transport().respond(200, listing({1}, 1, 555)));
    advance(1.0 / 60);
    // The first reply went to the closed board: the open one still waits.
    EXPECT_EQ(second->table(), nullptr);
    EXPECT_EQ(store().getIntegerForKey("player_id"), 0);
    reply(200, listing({1, 2}, 2, 556));
    ASSERT_NE(second->table(), nullptr);
    EXPECT_EQ(second->table()->numberOfCells(), 2u);
}

TEST_F(RankingTest, LayoutKeepsItsPlaceOnATallerWindow) {
    platform::Director::getInstance().setFrameSize({640, 1136});
    // Set before show(), so that the board is laid out for this size. The 44 added to the heights
    // below is half of the 88 units by which 568 exceeds 480, which keeps the layout centred.
    platform::Director::getInstance().setDesignResolutionSize({320, 568});
    RankingScene* board = show();
    EXPECT_EQ(board->scoreLabel()->getPosition(), platform::Vec2(60, 315 + 44));
    reply(200, listing({1}, 1, 5));
    EXPECT_EQ(board->table()->getPosition(), platform::Vec2(15, 5 + 44));
}

} // namespace
