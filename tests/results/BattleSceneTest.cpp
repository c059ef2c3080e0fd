#include "ScreenFixture.h"

#include "online/GameServerRequest.h"
#include "results/BattleScene.h"
#include "results/PendingBest.h"
#include "startup/AppDelegate.h"

#include "platform/core/Layer.h"

#include <climits>
#include <map>

namespace {

using platform::Node;
using platform::Vec2;

// A stand-in for the battle: a running screen with one layer, to which the overlay is added
// where the battle puts it (the centre of the design frame, z 100).
class ResultTest : public ScreenFixture {
  protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        // The battle's own sheet carries the digit frames.
        ASSERT_TRUE(platform::SpriteFrameCache::getInstance().addSpriteFramesWithFile(
            "battleGamePlay.plist"));
        m_battle = platform::Scene::create();
        m_layer = platform::Layer::create();
        m_battle->addChild(m_layer.get());
        platform::Director::getInstance().runWithScene(m_battle);
        // A screen change is applied between frames, so one frame has to pass before m_battle is
        // the running screen.
        advance(1.0 / 60);
        m_builder = BattleScene::create();
        // Thirteen wins bring no reward popup, as the table in RewardPopupsFollowTheWinCount
        // shows. A popup would disable the result menu and make taps on its buttons do nothing.
        setWins(13);
        // What setting up has recorded is dropped from here on, so that a test sees only the
        // misses, sounds, requests and log lines of its own overlay.
        platform::AssetMisses::clear();
        (void)sounds();
        (void)requestUrls();
        clearLog();
    }
    void TearDown() override {
        // The builder, the layer and the scene are released before the base fixture does its own
        // tear-down.
        m_builder = nullptr;
        m_layer = nullptr;
        m_battle = nullptr;
        ScreenFixture::TearDown();
    }

    Node* win(int enemy, int round, int bonus) {
        return place(m_builder->showWin(enemy, round, bonus));
    }
    Node* lose(int enemy) { return place(m_builder->showLose(enemy, 3, 0)); }
    // A null overlay is reported as a failure and returned as null. Otherwise the layer keeps the
    // overlay after this function's own reference ends, which is why a plain pointer can be
    // returned. The overlay sits at the frame's centre, so the child positions that the tests
    // expect are offsets from there.
    Node* place(platform::RefPtr<Node> overlay) {
        EXPECT_NE(overlay, nullptr);
        if (!overlay) return nullptr;
        overlay->setPosition(160, 240);
        m_layer->addChild(overlay.get(), 100);
        return overlay.get();
    }

    // Digit frames at the score's height, by x.
    static std::map<float, std::string> scoreDigits(const Node* overlay) {
        // The y of -80 is matched exactly to tell the score's digits from other number sprites,
        // such as the point's "1" at -130 on a win. The map orders them by x, so a comparison
        // reads from left to right. Only direct children are looked at.
        std::map<float, std::string> digits;
        for (const auto& child : overlay->getChildren())
            if (auto* sprite = dynamic_cast<platform::Sprite*>(child.get()))
                if (sprite->getPositionY() == -80)
                    digits[sprite->getPositionX()] = sprite->imageName();
        return digits;
    }
    std::vector<std::string> misses() {
        // An empty list means no picture was recorded as missing; otherwise the failed comparison
        // prints the names.
        std::vector<std::string> names;
        for (const auto& miss : platform::AssetMisses::all())
            names.push_back(miss.name);
        return names;
    }

    // Answers the oldest score submission still waiting.
    bool answerScore(const std::string& body) {
        // Member-point requests are passed over by looking for &score= in the address. False means
        // nothing was waiting, so ASSERT_TRUE on the result also proves that a submission had gone
        // out. Tests call deliver afterwards to let the game react to the reply.
        for (const auto& t : transport().pending())
            if (contains(t.url, "&score=")) return transport().respond(t.id, 200, body);
        return false;
    }

    platform::RefPtr<platform::Scene> m_battle;
    platform::RefPtr<platform::Layer> m_layer;
    // Tests replace this with a new BattleScene when a case needs one that has seen nothing of the
    // case before.
    platform::RefPtr<BattleScene> m_builder;
};

struct Element {
    const char* image;
    float x, y;
    int z;
};

// Each picture must show exactly once, so a doubled sprite fails as well as a missing one. The
// ASSERT leaves only this function: the elements after a failure go unchecked, but the calling
// test runs on.
void expectElements(const Node* overlay, const std::vector<Element>& elements) {
    for (const Element& e : elements) {
        SCOPED_TRACE(e.image);
        auto found = ScreenFixture::spritesShowing(overlay, e.image);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_TRUE(ScreenFixture::near(found[0]->getPosition(), {e.x, e.y}));
        EXPECT_EQ(found[0]->getZOrder(), e.z);
    }
}

TEST_F(ResultTest, WinOverlayShowsEveryPictureInPlaceInBothLanguages) {
    struct Case {
        const char* language;
        int enemy;
        const char* title;
        const char* suffix;
    } cases[] = {
        {nullptr, 1, "20131007_graphic/07_winlose/win1_cn.png", "_cn.png"},
        {"1", 3, "20131007_graphic/07_winlose/win3_cn.png", "_cn.png"},
        {"2", 2, "20131007_graphic/07_winlose/win2_en.png", "_en.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        setLanguage(c.language);
        const std::string sfx = c.suffix;
        // Round 2 with a bonus of 37 scores 537. None of its digits is a 1, which matters because
        // the list below expects exactly one atk_text_1.png, the member point's.
        Node* overlay = win(c.enemy, 2, 37);
        ASSERT_NE(overlay, nullptr);
        EXPECT_TRUE(overlay->getContentSize().width == 0 && overlay->getContentSize().height == 0);
        // The c_str() pointers refer to temporary strings that live until the end of this whole
        // call. Moving the list into a variable of its own would leave them dangling.
        expectElements(overlay,
                       {
                           {"paper.png", 0, 20, 100},
                           {c.title, 0, 95, 110},
                           {("point" + sfx).c_str(), 0, -105, 120},
                           {("score" + sfx).c_str(), 0, -60, 120},
                           {"atk_text_1.png", 5, -130, 120},
                           {"btn_icon_back.png", -60, -160, 111},
                           {"20131007_graphic/07_winlose/btn_icon_next_new.png", 60, -160, 111},
                           {("20131007_graphic/backtext" + sfx).c_str(), -65, -195, 999},
                           {("btn_text_nextcase" + sfx).c_str(), 60, -195, 999},
                       });
        EXPECT_FLOAT_EQ(spriteShowing(overlay, "paper.png")->getScale(), 0.9f);

        platform::Menu* menu = m_builder->resultMenu();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->getParent(), overlay);
        // At z 100 the button tags lie beneath their icons (111) and captions (999), which are
        // separate sprites on the overlay and not part of the menu.
        EXPECT_EQ(menu->getZOrder(), 100);
        EXPECT_TRUE(near(menu->getPosition(), {0, 0}));
        const auto& items = menu->getChildren();
        ASSERT_EQ(items.size(), 3u);
        EXPECT_EQ(items[0].get(), m_builder->backButton());
        EXPECT_EQ(items[1].get(), m_builder->nextCaseButton());
        EXPECT_EQ(items[2].get(), m_builder->questionButton());
        EXPECT_TRUE(near(m_builder->backButton()->getPosition(), {-60, -185}));
        EXPECT_TRUE(near(m_builder->nextCaseButton()->getPosition(), {60, -185}));
        EXPECT_EQ(normalImage(m_builder->backButton()), "btn_tag_yellow.png");
        EXPECT_EQ(selectedImage(m_builder->backButton()), "btn_tag_yellow_push.png");
        EXPECT_EQ(normalImage(m_builder->nextCaseButton()), "btn_tag_pink.png");
        EXPECT_EQ(selectedImage(m_builder->nextCaseButton()), "btn_tag_pink_push.png");
        EXPECT_EQ(normalImage(m_builder->questionButton()),
                  "20131007_graphic/07_winlose/question_up.png");
        EXPECT_EQ(selectedImage(m_builder->questionButton()),
                  "20131007_graphic/07_winlose/question_down.png");
        EXPECT_EQ(misses(), std::vector<std::string>{});
        // The layer is reused by the next case, so it must not keep this overlay.
        overlay->removeFromParent();
    }
}

TEST_F(ResultTest, LoseOverlayShowsTheEnemyThatWon) {
    struct Case {
        const char* language;
        int enemy;
        const char* suffix;
    } cases[] = {
        {nullptr, 1, "_cn.png"}, {"1", 2, "_cn.png"}, {"2", 3, "_en.png"}, {"2", 1, "_en.png"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.enemy) + c.suffix);
        setLanguage(c.language);
        const std::string sfx = c.suffix;
        const std::string winner =
            "20131007_graphic/07_winlose/enemy" + std::to_string(c.enemy) + "_win.png";
        Node* overlay = lose(c.enemy);
        ASSERT_NE(overlay, nullptr);
        expectElements(overlay,
                       {
                           {"paper.png", 0, 20, 0},
                           // the same file in both languages
                           {winner.c_str(), 0, 85, 0},
                           {("mission fail" + sfx).c_str(), 0, -55, 0},
                           {("point" + sfx).c_str(), 0, -90, 0},
                           {"atk_text_1.png", 10, -110, 2},
                           // the back icon sits 5 units further left than on a win
                           {"btn_icon_back.png", -65, -150, 99},
                           {"20131007_graphic/07_winlose/btn_icon_next_new.png", 60, -150, 99},
                           {("20131007_graphic/backtext" + sfx).c_str(), -65, -190, 99},
                           {("btn_text_retry" + sfx).c_str(), 60, -190, 99},
                       });
        // No score on a loss.
        EXPECT_EQ(spritesShowing(overlay, "score" + sfx).size(), 0u);
        platform::Menu* menu = m_builder->resultMenu();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->getZOrder(), 0);
        // Added last, so it draws above the other z-0 pictures.
        EXPECT_EQ(indexIn(overlay, menu),
                  indexIn(overlay, spriteShowing(overlay, "point" + sfx)) + 1);
        const auto& items = menu->getChildren();
        ASSERT_EQ(items.size(), 3u);
        EXPECT_EQ(items[0].get(), m_builder->backButton());
        EXPECT_EQ(items[1].get(), m_builder->retryButton());
        EXPECT_EQ(items[2].get(), m_builder->questionButton());
        // The buttons sit 15 units higher than on a win, -170 against -185. The back button stays
        // at x -60 although its icon has moved to -65.
        EXPECT_TRUE(near(m_builder->backButton()->getPosition(), {-60, -170}));
        EXPECT_TRUE(near(m_builder->retryButton()->getPosition(), {60, -170}));
        EXPECT_EQ(misses(), std::vector<std::string>{});
        overlay->removeFromParent();
    }
}

// Only "2" counts as English. A missing, empty or unknown language such as "3" gets the Chinese
// position, x 80 instead of 120. The height depends on the outcome alone: -105 on a win, -90 on a
// loss.
TEST_F(ResultTest, QuestionButtonMovesRightOnlyForEnglish) {
    struct Case {
        const char* language;
        bool winning;
        Vec2 at;
    } cases[] = {
        {nullptr, true, {80, -105}}, {"1", true, {80, -105}},  {"3", true, {80, -105}},
        {"", true, {80, -105}},      {"2", true, {120, -105}}, {nullptr, false, {80, -90}},
        {"1", false, {80, -90}},     {"2", false, {120, -90}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language ? c.language : "(none)") +
                     (c.winning ? " win" : " lose"));
        // A new store makes sure that no language saved by an earlier case is left for the cases
        // that run without one.
        freshStore();
        setLanguage(c.language);
        Node* overlay = c.winning ? win(1, 3, 0) : lose(1);
        ASSERT_NE(m_builder->questionButton(), nullptr);
        EXPECT_TRUE(near(m_builder->questionButton()->getPosition(), c.at));
        overlay->removeFromParent();
    }
}

TEST_F(ResultTest, WinScoreShowsItsDigitsAndIsRecorded) {
    // A score is a base for the round, 500 for 2, 300 for 3 and 100 for 4, plus the bonus: round 2
    // with 37 gives 537. The digits stand at fixed x values, -21, -11, -5 and 5 from thousands to
    // units, so the gap between hundreds and tens is narrower than the others.
    struct Case {
        int round, bonus, score;
        std::map<float, std::string> digits;
    } cases[] = {
        {2, 37, 537, {{-11, "atk_text_5.png"}, {-5, "atk_text_3.png"}, {5, "atk_text_7.png"}}},
        {4, 0, 100, {{-11, "atk_text_1.png"}, {-5, "atk_text_0.png"}, {5, "atk_text_0.png"}}},
        {3, 5, 305, {{-11, "atk_text_3.png"}, {-5, "atk_text_0.png"}, {5, "atk_text_5.png"}}},
        {4, 899, 999, {{-11, "atk_text_9.png"}, {-5, "atk_text_9.png"}, {5, "atk_text_9.png"}}},
        // Four digits: every digit shows, the thousands a digit's width left of the hundreds.
        {2,
         500,
         1000,
         {{-21, "atk_text_1.png"},
          {-11, "atk_text_0.png"},
          {-5, "atk_text_0.png"},
          {5, "atk_text_0.png"}}},
        {2,
         1498,
         1998,
         {{-21, "atk_text_1.png"},
          {-11, "atk_text_9.png"},
          {-5, "atk_text_9.png"},
          {5, "atk_text_8.png"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.score);
        // A stored best gives way only to a higher score. Without this reset the second case's 100
        // would leave the first case's 537 in place.
        store().setIntegerForKey("hiscore", 0);
        Node* overlay = win(2, c.round, c.bonus);
        EXPECT_EQ(BattleScene::winScore(c.round, c.bonus), c.score);
        EXPECT_EQ(scoreDigits(overlay), c.digits);
        EXPECT_EQ(store().getIntegerForKey("hiscore"), c.score);
        EXPECT_EQ(misses(), std::vector<std::string>{});
        overlay->removeFromParent();
    }
}

// The score is held within 0 and INT_MAX instead of overflowing or turning negative: 500 plus
// INT_MAX stays INT_MAX.
TEST_F(ResultTest, ScoreArithmeticStaysInRange) {
    EXPECT_EQ(BattleScene::winScore(2, 0), 500);
    EXPECT_EQ(BattleScene::winScore(3, 0), 300);
    EXPECT_EQ(BattleScene::winScore(4, 0), 100);
    // A bonus the battle never hands over still gives a score the overlay can draw.
    EXPECT_EQ(BattleScene::winScore(2, INT_MAX), INT_MAX);
    // The base of 100 less 500 would be -400, which is raised to 0. The overlay then draws a
    // single 0 in the units place, with no leading zeros.
    EXPECT_EQ(BattleScene::winScore(4, -500), 0);
    Node* overlay = win(1, 4, -500);
    EXPECT_EQ(scoreDigits(overlay), (std::map<float, std::string>{{5, "atk_text_0.png"}}));
}

TEST_F(ResultTest, BestScoreIsStoredAndSentOnlyWhenBeatenOrUnset) {
    // A missing best and a stored 0 both count as unset. 536 is the nearest value that 537 beats,
    // and the case with 537 itself shows that an equal score is not sent.
    struct Case {
        const char* name;
        int stored; // -1: missing
        int expectedBest;
        bool sent;
    } cases[] = {
        {"missing", -1, 537, true}, {"zero", 0, 537, true},      {"lower", 536, 537, true},
        {"equal", 537, 537, false}, {"higher", 600, 600, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshStore();
        if (c.stored >= 0) store().setIntegerForKey("hiscore", c.stored);
        clearLog();
        m_builder = BattleScene::create();
        Node* overlay = win(1, 2, 37);
        EXPECT_EQ(store().getIntegerForKey("hiscore"), c.expectedBest);
        std::vector<std::string> urls = requestUrls();
        size_t scores = 0;
        for (const std::string& url : urls)
            if (contains(url, "f=getDRUXRanking")) {
                ++scores;
                // No player id stored: id 0 and the checksum of "0537537".
                EXPECT_TRUE(contains(url, "id=0&score=537&checksum=" +
                                              GameServerRequest::scoreChecksum(0, 537)))
                    << url;
            }
        EXPECT_EQ(scores, c.sent ? 1u : 0u);
        EXPECT_EQ(logged("submit score"), c.sent);
        overlay->removeFromParent();
    }
}

TEST_F(ResultTest, ANewBestIsSavedAtOnceAndStaysPendingUntilTheServerTakesIt) {
    // Whether the best stays pending depends on the reply's system code: 100, 104 and 106 settle
    // it. After 105, 107 or 110, a failed connection or a body that is not JSON, a later attempt
    // may still succeed, so the best must be kept.
    struct Case {
        const char* name;
        long status; // 0: no reply
        const char* body;
        bool settled; // no longer pending: taken, or refused in a way no resend can change
    } cases[] = {
        {"taken", 200, R"({"system":{"code":"100"},"best":"537"})", true},
        {"id 0 refused", 200, R"({"system":{"code":"105"}})", false},
        {"sooner than a battle ends", 200, R"({"system":{"code":"107"}})", false},
        {"more than a battle gives", 200, R"({"system":{"code":"106"}})", true},
        {"malformed", 200, R"({"system":{"code":"104"}})", true},
        {"server error", 503, R"({"system":{"code":"110"}})", false},
        {"no network", 0, "", false},
        {"not JSON", 200, "<html>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshStore();
        m_builder = BattleScene::create();
        Node* overlay = win(1, 2, 37);
        EXPECT_EQ(PendingBest::pending(), 537);
        // On disk already, before any reply: a kill now keeps the best.
        {
            // A second store opened on the same file sees only what has been written out, not what
            // the game's own store object may hold in memory. m_stores gives the number in the
            // current file's name.
            platform::SaveStore disk;
            ASSERT_TRUE(disk.open(m_root + "/store-" + std::to_string(m_stores) + ".sqlite"));
            EXPECT_EQ(disk.getIntegerForKey("hiscore"), 537);
            EXPECT_EQ(disk.getIntegerForKey("pendingScore"), 537);
        }
        std::vector<uint64_t> ids;
        for (const auto& t : transport().pending())
            if (contains(t.url, "score=537")) ids.push_back(t.id);
        ASSERT_EQ(ids.size(), 1u);
        // Status 0 stands for a connection that failed, so the transfer is failed and not
        // answered.
        if (c.status)
            ASSERT_TRUE(transport().respond(ids[0], c.status, c.body));
        else
            ASSERT_TRUE(transport().fail(ids[0], "connection refused"));
        deliver();
        EXPECT_EQ(PendingBest::pending(), c.settled ? 0 : 537);
        // The server's verdict touches only the pending mark. The player's own best stays at 537
        // even when the server turns it down.
        EXPECT_EQ(store().getIntegerForKey("hiscore"), 537);
        overlay->removeFromParent();
    }
}

TEST_F(ResultTest, APendingBestGoesOutAgainOnlyOnceTheGameHasAnId) {
    store().setIntegerForKey("hiscore", 537);
    store().setIntegerForKey("pendingScore", 537);
    // No id yet: it would be refused again.
    EXPECT_FALSE(PendingBest::resendIfDue());
    EXPECT_TRUE(requestUrls().empty());

    store().setIntegerForKey("player_id", 42);
    EXPECT_FALSE(PendingBest::resendIfDue()) << "an id without its key cannot be written";
    store().setStringForKey("player_key", std::string(64, 'A'));
    ASSERT_TRUE(PendingBest::resendIfDue());
    EXPECT_FALSE(PendingBest::resendIfDue()) << "one resend at a time";
    std::vector<std::string> urls = requestUrls();
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_TRUE(contains(urls[0], "f=getDRUXRanking&id=42&score=537&checksum=" +
                                      GameServerRequest::scoreChecksum(42, 537)));
    EXPECT_FALSE(platform::Alerts::getInstance().isBusyShown()) << "the player asked for nothing";

    // Refused: still pending, and the next occasion sends it again.
    ASSERT_TRUE(answerScore(R"({"system":{"code":"105"}})"));
    deliver();
    EXPECT_EQ(PendingBest::pending(), 537);
    ASSERT_TRUE(PendingBest::resendIfDue());
    // A higher best that came meanwhile stays pending when the lower one is taken.
    store().setIntegerForKey("pendingScore", 600);
    ASSERT_TRUE(answerScore(R"({"system":{"code":"100"}})"));
    deliver();
    EXPECT_EQ(PendingBest::pending(), 600);
    ASSERT_TRUE(PendingBest::resendIfDue());
    ASSERT_TRUE(answerScore(R"({"system":{"code":"100"}})"));
    deliver();
    EXPECT_EQ(PendingBest::pending(), 0);
    EXPECT_FALSE(PendingBest::resendIfDue());
    relaunchProcess();
    EXPECT_EQ(store().getIntegerForKey("pendingScore"), 0) << "taken is flushed";
}

TEST_F(ResultTest, MemberPointIsSentOnlyWhenSignedInAndAlwaysShown) {
    struct Case {
        const char* name;
        int signedIn; // -1 missing, 0 false, 1 true
        bool winning;
        bool pointSent;
    } cases[] = {
        {"win, never signed in", -1, true, false}, {"win, signed out", 0, true, false},
        {"win, signed in", 1, true, true},         {"loss, signed out", 0, false, false},
        {"loss, signed in", 1, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshStore();
        if (c.signedIn >= 0) store().setBoolForKey("loginCheck", c.signedIn == 1);
        // The address is stored in every case, so loginCheck alone decides whether a point is
        // sent.
        store().setStringForKey("login", "a&b@example.com");
        // With the best at 0 each win of 537 is a new best, so exactly one score request is
        // expected per win.
        store().setIntegerForKey("hiscore", 0);
        clearLog();
        Node* overlay = c.winning ? win(2, 2, 37) : lose(2);
        std::vector<std::string> urls = requestUrls();
        size_t points = 0, scores = 0;
        for (const std::string& url : urls) {
            if (contains(url, "f=addGamePoints")) ++points;
            if (contains(url, "f=getDRUXRanking")) ++scores;
        }
        EXPECT_EQ(points, c.pointSent ? 1u : 0u);
        // A signed-out player still sends a new best score; a loss never does.
        EXPECT_EQ(scores, c.winning ? 1u : 0u);
        // This line is logged even when the player is signed out, so it marks the attempt. Whether
        // a request left is told by the URLs counted above.
        EXPECT_EQ(count("submit points"), 1u);
        EXPECT_NE(spriteShowing(overlay, "atk_text_1.png"), nullptr);
        if (!c.winning) {
            EXPECT_EQ(store().getIntegerForKey("hiscore"), 0);
        }
        // The e-mail never reaches the log.
        EXPECT_FALSE(logMentions("example.com"));
        overlay->removeFromParent();
    }
}

TEST_F(ResultTest, RepliesAreLoggedAndIgnoredOnceTheBattleIsGone) {
    store().setBoolForKey("loginCheck", true);
    store().setIntegerForKey("hiscore", 0);
    Node* overlay = win(1, 2, 37);
    ASSERT_EQ(requestUrls().size(), 2u); // the score and the point
    EXPECT_TRUE(platform::Alerts::getInstance().isBusyShown());
    // The score or the point may be listed first. The test holds either way, because both requests
    // log the same completion text.
    std::vector<uint64_t> ours;
    for (const auto& transfer : transport().pending())
        if (contains(transfer.url, "api.php")) ours.push_back(transfer.id);
    ASSERT_EQ(ours.size(), 2u);
    ASSERT_TRUE(transport().respond(ours[0], 200, "{\"ok\":1}"));
    deliver();
    EXPECT_TRUE(logged("on submit points completed"));
    EXPECT_TRUE(logged("response {\"ok\":1}"));
    // The other request is still under way.
    EXPECT_TRUE(platform::Alerts::getInstance().isBusyShown());

    // The battle closes before the second reply: only the request still holds the builder,
    // and the player, on another screen by now, waits for nothing.
    overlay->removeFromParent();
    m_builder = nullptr;
    // The busy sign goes as soon as the battle lets go of the overlay and the builder, although
    // ours[1] is still unanswered.
    EXPECT_FALSE(platform::Alerts::getInstance().isBusyShown());
    // Cleared so that the completion text below can only come from the second reply.
    clearLog();
    ASSERT_TRUE(transport().respond(ours[1], 200, "late"));
    deliver();
    EXPECT_TRUE(logged("on submit points completed"));
    EXPECT_FALSE(logged("response late"));
    EXPECT_FALSE(platform::Alerts::getInstance().isBusyShown());
}

TEST_F(ResultTest, RewardPopupsFollowTheWinCount) {
    // The counts cover each combination: an item alone (1, 2, 11), a character alone (12), both
    // (4, 8) and neither (13, 40).
    struct Case {
        int wins;
        const char* item;      // null: no new-item popup
        const char* character; // null: no new-character popup
    } cases[] = {
        {1, "coffee11abc.png", nullptr},
        {2, "rabbit1abc.png", nullptr},
        {4, "truck1abc.png", "20131007_graphic/04_collection_popup/foureyes.png"},
        {8, "CD1abc.png", "20131007_graphic/04_collection_popup/cici.png"},
        {11, "board1abc.png", nullptr},
        {12, nullptr, "20131007_graphic/04_collection_popup/gorilla.png"},
        {13, nullptr, nullptr},
        {40, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wins);
        setWins(c.wins);
        // With the win count changed, a new builder starts without the popups of the case before.
        m_builder = BattleScene::create();
        Node* overlay = win(1, 3, 0);
        Node* item = m_builder->collectionPopup();
        Node* character = m_builder->characterPopup();
        EXPECT_EQ(item != nullptr, c.item != nullptr);
        EXPECT_EQ(character != nullptr, c.character != nullptr);
        if (item) {
            EXPECT_EQ(item->getParent(), overlay);
            EXPECT_EQ(item->getZOrder(), 200);
            EXPECT_TRUE(near(item->getPosition(), {0, 0}));
            expectElements(item,
                           {{"poppaper.png", 0, 0, 0}, {"pop_title_collection_cn.png", 0, 75, 0}});
            platform::Sprite* picture = spriteShowing(item, c.item);
            ASSERT_NE(picture, nullptr);
            EXPECT_TRUE(near(picture->getPosition(), {0, 0}));
            // The longer side measures 100 units whatever the picture's size.
            const platform::Size size = picture->getContentSize();
            // A picture of 250 by 200, for instance, would need a scale of 0.4 to come out at 100
            // by 80.
            EXPECT_FLOAT_EQ(std::max(size.width, size.height) * picture->getScale(), 100);
            EXPECT_TRUE(near(m_builder->collectionGalleryButton()->getPosition(), {0, -65}));
            EXPECT_EQ(normalImage(m_builder->collectionGalleryButton()), "txt_collection_cn.png");
            EXPECT_TRUE(near(m_builder->collectionCloseButton()->getPosition(), {110, 110}));
            EXPECT_EQ(selectedImage(m_builder->collectionCloseButton()), "btn_close_inverse.png");
            EXPECT_EQ(m_builder->collectionGalleryButton()->getParent()->getZOrder(), 999);
        }
        if (character) {
            EXPECT_EQ(character->getParent(), overlay);
            EXPECT_EQ(character->getZOrder(), 200);
            expectElements(character, {{"poppaper.png", 0, 0, 0},
                                       {"pop_title_member_cn.png", 0, 75, 0},
                                       {c.character, 0, 0, 0}});
            // Characters keep their own size, unlike the items, which are scaled to fit.
            EXPECT_FLOAT_EQ(spriteShowing(character, c.character)->getScale(), 1);
            EXPECT_TRUE(near(m_builder->characterGalleryButton()->getPosition(), {0, -65}));
            EXPECT_TRUE(near(m_builder->characterCloseButton()->getPosition(), {110, 110}));
        }
        if (item && character) { // added later at the same z: on top
            EXPECT_GT(indexIn(overlay, character), indexIn(overlay, item));
        }
        // One popup of either kind is enough to disable the result menu.
        EXPECT_EQ(m_builder->resultMenu()->isEnabled(), !item && !character);
        EXPECT_EQ(misses(), std::vector<std::string>{});
        overlay->removeFromParent();
    }
}

TEST_F(ResultTest, ClosingTheUpperPopupGivesTheResultMenuBackUnderTheLowerOne) {
    // Both counts bring an item and a character popup, with the character on top.
    for (int wins : {4, 8}) {
        SCOPED_TRACE(wins);
        setWins(wins);
        m_builder = BattleScene::create();
        Node* overlay = win(1, 2, 0);
        Node* item = m_builder->collectionPopup();
        ASSERT_NE(m_builder->characterPopup(), nullptr);
        ASSERT_NE(item, nullptr);
        EXPECT_FALSE(m_builder->resultMenu()->isEnabled());

        tapOn(m_builder->characterCloseButton());
        EXPECT_EQ(sounds(), std::vector<std::string>{AppDelegate::kButtonSound});
        // The builder still returns the popup after it is closed; a null parent is the sign that
        // it has left the overlay.
        EXPECT_EQ(m_builder->characterPopup()->getParent(), nullptr);
        EXPECT_EQ(item->getParent(), overlay);
        EXPECT_TRUE(m_builder->resultMenu()->isEnabled());

        // Both the popup and the result menu answer now.
        tapOn(m_builder->questionButton());
        EXPECT_EQ(platform::Alerts::getInstance().openAlerts().size(), 1u);
        // The alert is cleared so that it cannot get in the way of the next tap.
        platform::Alerts::getInstance().clear();
        tapOn(m_builder->collectionCloseButton());
        EXPECT_EQ(item->getParent(), nullptr);
        EXPECT_TRUE(m_builder->resultMenu()->isEnabled());
        (void)sounds();
        overlay->removeFromParent();
    }
}

TEST_F(ResultTest, ResultMenuIgnoresTouchesWhileAPopupCoversIt) {
    setWins(1);
    win(1, 2, 0);
    tapOn(m_builder->questionButton());
    tapOn(m_builder->backButton());
    // A screen change takes effect between frames. Without this frame the check on the running
    // screen would pass even if the back button had worked.
    advance(1.0 / 60);
    EXPECT_TRUE(platform::Alerts::getInstance().openAlerts().empty());
    EXPECT_EQ(running(), m_battle.get());
}

TEST_F(ResultTest, PopupGalleryButtonsOpenTheGallery) {
    // The way into the gallery depends on the button pressed: the item popup's opens it at once,
    // the character popup's slides it in over 0.3 seconds.
    struct Case {
        int wins;
        bool character; // press the new-character popup's button
        platform::SceneTransition::Kind transition;
    } cases[] = {
        {1, false, platform::SceneTransition::Kind::None},
        {4, true, platform::SceneTransition::Kind::SlideInFromLeft},
        {12, true, platform::SceneTransition::Kind::SlideInFromLeft},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wins);
        // The case before has left the battle for the gallery, so the battle has to be running
        // again before its buttons can be tapped.
        platform::Director::getInstance().replaceScene(m_battle);
        advance(1.0 / 60);
        setWins(c.wins);
        m_builder = BattleScene::create();
        Node* overlay = win(1, 2, 0);
        (void)sounds();
        tapOn(c.character ? m_builder->characterGalleryButton()
                          : m_builder->collectionGalleryButton());
        EXPECT_EQ(sounds(), std::vector<std::string>{AppDelegate::kButtonSound});
        if (c.character) {
            EXPECT_EQ(m_builder->characterPopup()->getParent(), nullptr);
        }
        advance(1.0 / 60);
        EXPECT_EQ(runningScreen(), "CollectionGalleryScene");
        platform::Director& director = platform::Director::getInstance();
        EXPECT_EQ(director.isInTransition(), c.transition != platform::SceneTransition::Kind::None);
        if (director.isInTransition()) {
            EXPECT_EQ(director.getTransition().kind, c.transition);
            EXPECT_DOUBLE_EQ(director.getTransition().duration, 0.3);
        }
        // Half a second outlasts the 0.3-second slide, so the next case does not replace a screen
        // in mid-transition.
        advance(0.5);
        overlay->removeFromParent();
    }
}

TEST_F(ResultTest, PointsAlertInTheSavedLanguage) {
    struct Case {
        const char* language;
        const char* title;
        const char* message;
        const char* button;
    } cases[] = {
        {"2", "Points",
         "Please download the \"DRUX\" application and register as a member to earn member points.",
         "Accept"},
        {"1", "積分", "請下載「DRUX」應用程式，登記成為會員獲取積分。", "確認"},
        {nullptr, "積分", "請下載「DRUX」應用程式，登記成為會員獲取積分。", "確認"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // A new store makes sure that the last case, which has no language, does not find one
        // saved earlier.
        freshStore();
        setLanguage(c.language);
        for (bool winning : {true, false}) {
            Node* overlay = winning ? win(1, 2, 0) : lose(1);
            // Counted before the tap, to show afterwards that the alert added nothing to the
            // overlay and took nothing away.
            const size_t children = overlay->getChildrenCount();
            (void)sounds();
            tapOn(m_builder->questionButton());
            EXPECT_EQ(sounds(), std::vector<std::string>{AppDelegate::kButtonSound});
            const auto& open = platform::Alerts::getInstance().openAlerts();
            ASSERT_EQ(open.size(), 1u);
            EXPECT_EQ(open[0].alert.title, c.title);
            EXPECT_EQ(open[0].alert.message, c.message);
            EXPECT_EQ(open[0].alert.buttons, std::vector<std::string>{c.button});
            EXPECT_EQ(open[0].alert.field, platform::AlertField::None);
            // Answering only closes it; the overlay stays as it was.
            EXPECT_TRUE(platform::Alerts::getInstance().answer(0));
            EXPECT_TRUE(platform::Alerts::getInstance().openAlerts().empty());
            EXPECT_EQ(overlay->getParent(), m_layer.get());
            EXPECT_EQ(overlay->getChildrenCount(), children);
            overlay->removeFromParent();
        }
    }
}

TEST_F(ResultTest, ButtonsLeaveForTheRightScreen) {
    struct Case {
        const char* name;
        bool winning;
        bool back; // else next case / retry
        const char* screen;
        platform::SceneTransition::Kind transition;
        double duration;
    } cases[] = {
        {"back after a win", true, true, "MainMenuScene", platform::SceneTransition::Kind::None, 0},
        {"back after a loss", false, true, "MainMenuScene", platform::SceneTransition::Kind::None,
         0},
        {"next case", true, false, "BossInfoScene", platform::SceneTransition::Kind::None, 0},
        {"retry", false, false, "GameLayer", platform::SceneTransition::Kind::SlideInFromBottom,
         0.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::Director& director = platform::Director::getInstance();
        director.replaceScene(m_battle);
        // Long enough for the switch to the battle and for a short transition to finish before the
        // overlay is built.
        advance(0.5);
        m_builder = BattleScene::create();
        Node* overlay = c.winning ? win(1, 2, 0) : lose(1);
        (void)sounds();
        platform::MenuItemSprite* button =
            c.back ? m_builder->backButton()
                   : (c.winning ? m_builder->nextCaseButton() : m_builder->retryButton());
        tapOn(button);
        // Only the first sound is checked, since leaving for another screen may add sounds of its
        // own.
        const std::vector<std::string> played = sounds();
        ASSERT_FALSE(played.empty());
        EXPECT_EQ(played.front(), AppDelegate::kButtonSound);
        // Back takes the overlay off the battle first.
        if (c.back) {
            EXPECT_EQ(overlay->getParent(), nullptr);
        }
        EXPECT_EQ(running(), m_battle.get()); // applied between frames
        // This frame applies the change. A transition has then just begun, so its kind and
        // duration can still be read.
        advance(1.0 / 60);
        EXPECT_EQ(runningScreen(), c.screen);
        EXPECT_EQ(director.isInTransition(), c.transition != platform::SceneTransition::Kind::None);
        if (director.isInTransition()) {
            EXPECT_EQ(director.getTransition().kind, c.transition);
            EXPECT_DOUBLE_EQ(director.getTransition().duration, c.duration);
        }
        // Back has detached the overlay itself; after the other buttons it is still on the layer
        // and is removed here.
        if (!c.back) overlay->removeFromParent();
    }
}

// Without handlers the two buttons change the screen themselves. Handlers set by the battle take
// the place of that behaviour, so a tap leaves m_battle running.
TEST_F(ResultTest, TheBattleBindsItsOwnNextCaseAndRetry) {
    std::vector<std::pair<std::string, platform::Ref*>> calls;
    m_builder->setNextCaseHandler(
        [&](platform::Ref* sender) { calls.emplace_back("next", sender); });
    m_builder->setRetryHandler([&](platform::Ref* sender) { calls.emplace_back("retry", sender); });
    Node* overlay = win(1, 2, 0);
    tapOn(m_builder->nextCaseButton());
    overlay->removeFromParent();
    overlay = lose(2);
    tapOn(m_builder->retryButton());
    // One frame passes so that a screen change made besides the handlers would show in the last
    // check.
    advance(1.0 / 60);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].first, "next");
    EXPECT_EQ(calls[1].first, "retry");
    EXPECT_EQ(calls[1].second, m_builder->retryButton());
    // The battle's handlers decide everything, the sound included.
    EXPECT_TRUE(sounds().empty());
    EXPECT_EQ(running(), m_battle.get());
}

} // namespace
