// Every screen, overlay and popup of the game, walked headless in both languages: the game
// must never ask the asset set for an image, frame, sheet or sound it does not have. Each walk
// also checks it really reached what it meant to look at, so a walk stuck on one screen cannot
// pass by seeing little.

#include "BattlePlay.h"
#include "GamePipe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>

namespace e2e {
namespace {

// Each test runs once per entry. `code` goes into the game's saved store before launch, while
// `suffix` is what the localised image names are built from, so the two have to describe the same
// language.
struct Language {
    const char* name;
    const char* code; // the saved "Language": "1" Chinese, "2" English
    const char* suffix;
};

const Language kLanguages[] = {{"Chinese", "1", "_cn"}, {"English", "2", "_en"}};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Language; without it a failure would print the parameter as raw bytes.
void PrintTo(const Language& l, std::ostream* os) {
    *os << l.name;
}

// Builds one script line for the game. Default stream formatting drops trailing zeros, so 70.0 and
// 450.0 give "tap 70 450".
std::string tapAt(double x, double y) {
    std::ostringstream s;
    s << "tap " << x << " " << y;
    return s.str();
}

// Substring search over the node tree, for checks that need not name the folder, language suffix
// or extension: "txt_round2" matches whatever stands around it. Use showsImage with localised()
// where the language matters.
bool hasImagePart(const DumpNode& root, const std::string& part) {
    return !root.all([&](const DumpNode& n) { return n.image.find(part) != std::string::npos; })
                .empty();
}

// Misses flow one way: look() copies new ones from the game's dump into m_misses, and TearDown
// fails the test if any remain. A test therefore has to launch before its first look, and needs no
// miss check of its own.
class AssetWalk : public ::testing::TestWithParam<Language> {
  protected:
    void SetUp() override {
        // mkdtemp writes the unique name over the X's in place, so this has to be a writable
        // array. A directory per test keeps parallel runs apart.
        char pattern[] = "/tmp/pb-walk-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
    }

    // Runs even after a fatal assertion has ended the test body, so misses gathered up to that
    // point are still reported. The game is finished first because its files live under m_root.
    void TearDown() override {
        if (m_game) {
            EXPECT_EQ(m_game->finish(), 0) << m_game->errors();
        }
        std::string named;
        for (const std::string& m : m_misses)
            named += "\n  " + m;
        // An EXPECT rather than an ASSERT, so that the directory below is removed after a failed
        // walk too.
        EXPECT_TRUE(m_misses.empty())
            << "the asset set lacks what these screens asked for:" << named;
        // The error_code overload reports a failed removal without throwing, so leftovers do not
        // fail the test.
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }

    // Launches offline in the case's language with the saved win count; `settings` answers
    // the settings download (empty: the download fails and the packaged settings stay).
    void launch(int winNum, const std::map<std::string, std::string>& settings = {}) {
        // The fixed seed is the same for every launch. m_resources is read here, so a test that
        // wants another asset set must change it before launching.
        m_game = std::make_unique<GamePipe>(
            m_root / "game", std::vector<std::string>{"--offline", "--seed", "5", "--resources",
                                                      m_resources.string()});
        ASSERT_TRUE(m_game->start());
        // Order matters: the saved values go in before "launch" starts the game, and the answer to
        // the settings download, appended below, follows it.
        std::vector<std::string> lines = {
            std::string("store set Language string ") + GetParam().code,
            // Past the first press, which would start the win count afresh.
            "store set bool bool true", "store set winNum int " + std::to_string(winNum), "launch"};
        if (settings.empty())
            lines.emplace_back("http fail");
        else
            lines.push_back("http reply 200 " + writeSettings(m_root / "settings.json", settings));
        ASSERT_TRUE(m_game->send(lines));
    }

    // Ends the game running (if any) and launches a new one on fresh storage.
    void relaunch(int winNum, const std::map<std::string, std::string>& settings = {}) {
        // m_misses is deliberately left alone, so one test can gather the misses of several games
        // and report them together.
        if (m_game) {
            EXPECT_EQ(m_game->finish(), 0) << m_game->errors();
            m_seenMisses = 0; // a new game starts its own list
        }
        std::filesystem::remove_all(m_root / "game");
        launch(winNum, settings);
    }

    // From the main menu, briefings (and back) until one shows enemy `id`.
    void briefingOf(int id) {
        // Taps cannot choose the enemy, so this opens briefings until the stored LastEnemyID
        // matches. On success it returns with that briefing still open, ready for the caller's tap
        // into battle.
        const std::string label = "briefing of enemy " + std::to_string(id);
        for (int visit = 0; visit < 40; ++visit) {
            Dump b = look(label, {"tap 160 115", "advance 1"});
            ASSERT_EQ(b.screen(), "BossInfoScene");
            if (b.storeInt("LastEnemyID") == id) return;
            look("main menu from a briefing", {"tap 61 65", "advance 1.5"});
        }
        // The bound turns an enemy that never comes up into a failure rather than an endless loop.
        FAIL() << "no briefing of enemy " << id << " in 40 visits";
    }

    // Runs `lines`, dumps, and notes the misses that appeared on the way, under `label`.
    Dump look(const std::string& label, const std::vector<std::string>& lines = {}) {
        // An unanswered dump is recorded with ADD_FAILURE because ASSERT macros only work in
        // functions returning void. The caller receives an empty Dump and carries on.
        std::optional<Dump> d = m_game->dump(lines);
        if (!d) {
            ADD_FAILURE() << "the game stopped answering at " << label << ": " << m_game->errors();
            return Dump{};
        }
        // The dump lists every miss since the game started, so only the tail is new. With 2 seen
        // and 3 listed, just index 2 is noted, under the step that caused it.
        for (size_t i = m_seenMisses; i < d->misses.size(); ++i)
            m_misses.push_back(label + ": " + d->misses[i].kind + " " + d->misses[i].name);
        m_seenMisses = std::max(m_seenMisses, d->misses.size());
        m_looked.push_back(label);
        return *d;
    }

    // The menu after the intro.
    void toMainMenu() {
        // Starts from a freshly launched game. The intro is looked at before the tap leaves it, so
        // its own misses get their own label.
        look("intro", {"advance 1"});
        Dump menu = look("main menu", {"tap 160 240", "advance 1.5"});
        ASSERT_EQ(menu.screen(), "MainMenuScene");
    }

    // Wrapped in std::string to compare the text; comparing the two char pointers would compare
    // addresses.
    bool english() const { return std::string(GetParam().code) == "2"; }

    // Gives the exact file name: the stem "08_tutorial/tutorial3" becomes
    // "08_tutorial/tutorial3_en.png" in the English walk.
    std::string localised(const std::string& stem) const {
        return stem + GetParam().suffix + ".png";
    }

    std::filesystem::path m_root;
    std::filesystem::path m_resources = PB_RESOURCE_ROOT;
    std::unique_ptr<GamePipe> m_game;
    // Entries read "label: kind name" and span all games of one test. A test that expects a miss
    // has to clear this before TearDown.
    std::vector<std::string> m_misses;
    std::vector<std::string> m_looked;
    // How many entries of the running game's own miss list are already in m_misses; it goes back
    // to 0 with each relaunch.
    size_t m_seenMisses = 0;
};

TEST_P(AssetWalk, MenusSettingsRankingAndBriefingWithItsTutorial) {
    launch(0);
    Dump intro = look("intro", {"advance 1"});
    EXPECT_EQ(intro.screen(), "introScene");
    Dump menu = look("main menu", {"tap 160 240", "advance 1.5"});
    ASSERT_EQ(menu.screen(), "MainMenuScene");
    EXPECT_TRUE(menu.scene.showsImage(localised("20131007_graphic/02_cover/start")));

    Dump settings = look("settings", {"tap 265 60", "advance 0.5"});
    EXPECT_EQ(settings.screen(), "SettingScene");
    // Every option in both states: sound and music off, then on again.
    look("settings, sound and music off", {"tap 268 320", "tap 268 280", "advance 0.1"});
    Dump on = look("settings, sound and music on", {"tap 195 320", "tap 195 280", "advance 0.1"});
    EXPECT_EQ(on.storeString("sound"), "1");
    Dump terms = look("settings, disclaimer", {"tap 160 180", "advance 0.1"});
    // Fatal, because the next line indexes the first alert.
    ASSERT_EQ(terms.alerts.size(), 1u);
    EXPECT_FALSE(terms.alerts[0].message.empty()) << "the disclaimer has its text";
    // The screen rebuilt in the other language, and back again.
    const char* other = english() ? "tap 195 240" : "tap 268 240";
    const char* mine = english() ? "tap 268 240" : "tap 195 240";
    // "alert 0" answers the disclaimer first, since it is still open from the step before. The
    // language tap then has to change the stored code, which proves the screen was rebuilt in the
    // other language.
    Dump switched = look("settings in the other language", {"alert 0", other, "advance 0.5"});
    EXPECT_NE(switched.storeString("Language"), GetParam().code);
    Dump restored = look("settings in the walk's language", {mine, "advance 0.5"});
    EXPECT_EQ(restored.storeString("Language"), GetParam().code);
    look("main menu after settings", {"tap 70 450", "advance 1.5"});

    // A sign-in turns the login button into the logout button.
    look("main menu, login prompt", {"tap 288 120", "advance 0.1"});
    // The prompts come one after another: the address, then the password, then the server's reply,
    // then a closing alert. The advances between them give the game time to move on to the next
    // one.
    Dump signedIn = look("main menu, signed in",
                         {"alert 0 walker@example.com", "advance 1", "alert 0 a password",
                          "http reply 200 {\"system\":{\"code\":100,\"message\":\"ok\"}}",
                          "advance 0.1", "alert 0", "advance 0.1"});
    EXPECT_EQ(signedIn.storeBool("loginCheck"), true);
    EXPECT_TRUE(signedIn.scene.showsImage(localised("20131007_graphic/02_cover/logout")));

    // Dumped before the reply is sent, so that the waiting state is walked as a screen of its own.
    Dump waiting = look("ranking, waiting", {"tap 160 60", "advance 0.1"});
    EXPECT_EQ(waiting.screen(), "RankingScene");
    // Two rows, the second repeated as the player's own entry; both row backgrounds must then be
    // on screen.
    Dump listed = look("ranking, listed",
                       {"http reply 200 "
                        "{\"ranking\":[{\"ranking\":\"1\",\"id\":\"12\",\"point\":\"900\"},{"
                        "\"ranking\":\"2\",\"id\":\"31\",\"point\":\"850\"}],\"self\":{"
                        "\"ranking\":\"2\",\"id\":\"31\",\"point\":\"850\"}}",
                        "advance 0.5"});
    EXPECT_TRUE(listed.scene.showsImage("photobg1.png"));
    EXPECT_TRUE(listed.scene.showsImage("photobg2.png"));
    Dump back = look("main menu after ranking", {"key back", "advance 1.5"});
    EXPECT_EQ(back.screen(), "MainMenuScene");

    Dump quit = look("main menu quit question", {"key back", "advance 0.1"});
    EXPECT_EQ(quit.alerts.size(), 1u);
    // This answer must leave the game running on the main menu, as the briefing below is opened
    // from there.
    look("main menu, question answered", {"alert 1", "advance 0.1"});

    Dump briefing = look("briefing", {"tap 160 115", "advance 1"});
    ASSERT_EQ(briefing.screen(), "BossInfoScene");
    // The first tap opens the tutorial and each later one turns a page, so six pages take six taps
    // and the seventh, after the loop, closes it.
    for (int page = 1; page <= 6; ++page) {
        Dump d = look("briefing tutorial page " + std::to_string(page),
                      {page == 1 ? "tap 165 65" : "tap 200 300", "advance 0.1"});
        EXPECT_TRUE(d.scene.showsImage(
            localised("20131007_graphic/08_tutorial/tutorial" + std::to_string(page))))
            << "page " << page;
    }
    Dump closed = look("briefing, tutorial closed", {"tap 200 300", "advance 0.1"});
    EXPECT_FALSE(hasImagePart(closed.scene, "08_tutorial/"));
}

// The walk itself: an asset set without one tutorial page must be named at the page that
// asked for it, and only there.
TEST_P(AssetWalk, NamesWhatTheSetLacksAndWhere) {
    const std::filesystem::path copy = m_root / "resources";
    std::filesystem::copy(PB_RESOURCE_ROOT, copy, std::filesystem::copy_options::recursive);
    const std::string page = localised("20131007_graphic/08_tutorial/tutorial3");
    size_t removed = 0;
    // remove() returns true only if the file was there, so this counts how many of the two
    // possible places held the page.
    for (const auto& dir : {copy, copy / "iphoneHD"})
        removed += std::filesystem::remove(dir / page) ? 1 : 0;
    // With none removed the walk would prove nothing; with two, the set would not be laid out as
    // this test assumes.
    ASSERT_EQ(removed, 1u) << "the set should hold " << page << " once";
    m_resources = copy;

    launch(0);
    toMainMenu();
    look("briefing", {"tap 160 115", "advance 1"});
    // Goes one page beyond the missing one, so the comparison below also shows that page 4 neither
    // repeats the miss nor adds another.
    for (int p = 1; p <= 4; ++p)
        look("tutorial page " + std::to_string(p),
             {p == 1 ? "tap 165 65" : "tap 200 300", "advance 0.1"});
    // Compares the whole list, so a miss under any other label, or a second one on page 3, fails
    // as well.
    EXPECT_EQ(m_misses, std::vector<std::string>{"tutorial page 3: image " + page});
    m_misses.clear(); // seen, and expected
}

TEST_P(AssetWalk, BattleReadyPauseTutorialQuitConfirmationAndLaterRounds) {
    // The attack of all three enemies is set to 0 because this test takes whichever briefing comes
    // up.
    launch(0, {{"TIME", "5"}, {"ENEMYATK_1", "0"}, {"ENEMYATK_2", "0"}, {"ENEMYATK_3", "0"}});
    toMainMenu();
    look("briefing", {"tap 160 115", "advance 1"});
    Dump ready = look("battle, ready", {"tap 268 65", "advance 0.5"});
    ASSERT_TRUE(ready.scene.find("GameLayer"));
    EXPECT_TRUE(hasImagePart(ready.scene, "txt_ready"));
    EXPECT_TRUE(hasImagePart(ready.scene, "txt_round1"));

    // Past the ready phase the clock runs and the pause button takes presses.
    look("battle, round 1", {"advance 4"});
    Dump pause = look("battle, paused", {"tap 307 460", "advance 0.1"});
    ASSERT_TRUE(hasImagePart(pause.scene, "txt_pause")) << "the pause overlay did not open";

    for (int page = 1; page <= 6; ++page) {
        Dump d = look("battle tutorial page " + std::to_string(page),
                      {page == 1 ? "tap 160 70" : "tap 200 300", "advance 0.1"});
        EXPECT_TRUE(hasImagePart(d.scene, "08_tutorial/tutorial" + std::to_string(page)))
            << "page " << page;
    }
    Dump closed = look("battle, tutorial closed", {"tap 200 300", "advance 0.1"});
    EXPECT_FALSE(hasImagePart(closed.scene, "08_tutorial/"));

    Dump quit = look("battle, quit confirmation", {"tap 55 70", "advance 0.1"});
    EXPECT_TRUE(hasImagePart(quit.scene, "quit_title"));
    // Declining leads back to the pause overlay, not into the fight, which is why a separate tap
    // resumes the battle.
    Dump kept = look("battle, quit declined", {"tap 100 220", "advance 0.1"});
    EXPECT_FALSE(hasImagePart(kept.scene, "quit_title"));
    Dump resumed = look("battle, resumed", {"tap 265 70", "advance 0.5"});
    EXPECT_FALSE(hasImagePart(resumed.scene, "txt_pause"));
    // Left alone through the later rounds' ready overlays to the loss (the enemy never hits,
    // so all three rounds come).
    bool round2 = false, round3 = false;
    // One-second steps, each with a dump, catch overlays that are on screen only briefly. The loop
    // ends at the lose sound, or after 120 steps if it never comes.
    for (int second = 0; second < 120; ++second) {
        Dump d = look("battle left alone, second " + std::to_string(second), {"advance 1"});
        // Once seen, the flag stays set; later dumps no longer show this overlay.
        round2 = round2 || hasImagePart(d.scene, "txt_round2");
        round3 = round3 || hasImagePart(d.scene, "txt_round3");
        const auto& sounds = m_game->playedSounds();
        if (std::find(sounds.begin(), sounds.end(), kLoseSound) != sounds.end()) break;
    }
    EXPECT_TRUE(round2 && round3) << "the ready overlays of rounds 2 and 3";
}

// The gallery at no wins and at every win: each entry's detail popup opened and closed.
TEST_P(AssetWalk, GalleryWithEveryDetailPopup) {
    for (int wins : {0, 12}) {
        SCOPED_TRACE("win count " + std::to_string(wins));
        relaunch(wins);
        toMainMenu();
        const std::string at = " at " + std::to_string(wins) + " wins";
        Dump gallery = look("gallery" + at, {"tap 55 60", "advance 1"});
        ASSERT_EQ(gallery.screen(), "CollectionGalleryScene");
        std::vector<std::pair<double, double>> entries;
        // Positions are copied out before any popup opens, because the taps below change the scene
        // and add further menu items.
        for (const DumpNode* item :
             gallery.scene.all([](const DumpNode& n) { return n.cls == "MenuItem"; }))
            if (!(item->wx == 70 && item->wy == 450)) // the back button
                entries.emplace_back(item->wx, item->wy);
        // At 0 wins a single entry can be opened, at 12 wins all 16. The exact count keeps the
        // loop below from passing on an empty gallery.
        EXPECT_EQ(entries.size(), wins == 0 ? 1u : 16u);

        // Keyed by the list of images in each popup: two entries that open the same popup collapse
        // into one, and the size check at the end fails.
        std::set<std::vector<std::string>> popups;
        for (auto [x, y] : entries) {
            Dump open = look("gallery popup" + at, {tapAt(x, y), "advance 0.3"});
            const DumpNode* popup = nullptr;
            for (const DumpNode* layer :
                 open.scene.all([](const DumpNode& n) { return n.cls == "ColorLayer"; }))
                popup = layer;
            if (!popup) {
                // Not fatal, so one dead entry does not keep the remaining ones from being walked.
                ADD_FAILURE() << "no popup for the entry at " << x << "," << y;
                continue;
            }
            popups.insert(popup->images());
            // The popup must hold exactly one menu item, its close button. Its position comes from
            // the dump, so popups may place it differently.
            auto close = popup->all([](const DumpNode& n) { return n.cls == "MenuItem"; });
            ASSERT_EQ(close.size(), 1u);
            Dump shut = look("gallery popup closed" + at,
                             {tapAt(close[0]->wx, close[0]->wy), "advance 0.3"});
            EXPECT_TRUE(
                shut.scene.all([](const DumpNode& n) { return n.cls == "ColorLayer"; }).empty());
        }
        EXPECT_EQ(popups.size(), entries.size()) << "every entry shows a popup of its own";
    }
}

// A loss to each of the three enemies (their briefings, battles and lose overlays differ).
TEST_P(AssetWalk, LoseOverlayOfEachEnemy) {
    for (int enemy = 1; enemy <= 3; ++enemy) {
        SCOPED_TRACE("enemy " + std::to_string(enemy));
        relaunch(0, quickLossSettings());
        toMainMenu();
        // A fatal assertion inside a helper leaves only that helper; this wrapper ends the test
        // too, rather than starting a battle against the wrong enemy.
        ASSERT_NO_FATAL_FAILURE(briefingOf(enemy));
        ASSERT_TRUE(m_game->send({"tap 268 65", "advance 1"}));
        // The battle is not played through look(), so misses during it are picked up by the next
        // look and carry the "lose overlay" label.
        std::optional<Dump> end = playBattle(*m_game, false, 60);
        ASSERT_TRUE(end);
        const std::string of = " of enemy " + std::to_string(enemy);
        Dump lost = look("lose overlay" + of);
        const auto& sounds = m_game->playedSounds();
        ASSERT_NE(std::find(sounds.begin(), sounds.end(), kLoseSound), sounds.end());
        EXPECT_TRUE(hasImagePart(lost.scene, "mission fail"));
        // The image is named after the winner, so a lost battle against enemy 2 shows
        // "enemy2_win.png".
        EXPECT_TRUE(lost.scene.showsImage("20131007_graphic/07_winlose/enemy" +
                                          std::to_string(enemy) + "_win.png"));
        // The question button sits at a different x in each language.
        Dump points = look("lose overlay, points question" + of,
                           {english() ? "tap 280 150" : "tap 240 150", "advance 0.1"});
        EXPECT_EQ(points.alerts.size(), 1u) << "the question button explains the point";
    }
}

// Wins that raise the count to 4, 8 and 12 open the new-item and new-character popups.
TEST_P(AssetWalk, WinOverlayWithRewardPopups) {
    // Each start is one win short of a reward: 3, 7 and 11 become 4, 8 and 12.
    for (int before : {3, 7, 11}) {
        SCOPED_TRACE("win count before " + std::to_string(before));
        relaunch(before, easyWinSettings());
        toMainMenu();
        // A different enemy for each win: 1, 2, 3.
        const int enemy = before / 4 + 1;
        ASSERT_NO_FATAL_FAILURE(briefingOf(enemy));
        ASSERT_TRUE(m_game->send({"tap 268 65", "advance 1"}));
        std::optional<Dump> end = playBattle(*m_game, true);
        ASSERT_TRUE(end);
        const std::string after = " after win " + std::to_string(before + 1);
        Dump won = look("win overlay" + after);
        const auto& sounds = m_game->playedSounds();
        ASSERT_NE(std::find(sounds.begin(), sounds.end(), kWinSound), sounds.end());
        // Confirms that the win was counted and saved; the popups checked below depend on the new
        // count.
        EXPECT_EQ(won.storeInt("winNum"), before + 1);
        EXPECT_TRUE(hasImagePart(won.scene, "07_winlose/win" + std::to_string(enemy)));
        EXPECT_TRUE(won.scene.showsImage("20131007_graphic/04_collection_popup/" +
                                         std::string(before == 3   ? "foureyes.png"
                                                     : before == 7 ? "cici.png"
                                                                   : "gorilla.png")))
            << "the new-character popup";
        // Both popups close at the same place, the upper one first.
        Dump first =
            look("win overlay, upper popup closed" + after, {"tap 270 350", "advance 0.1"});
        Dump second =
            look("win overlay, lower popup closed" + after, {"tap 270 350", "advance 0.1"});
        (void)first;
        // Checked only after the second tap, because after the first the lower popup is still open
        // and may show an image from the same folder.
        EXPECT_FALSE(hasImagePart(second.scene, "04_collection_popup/"));
        Dump points = look("win overlay, points question" + after,
                           {english() ? "tap 280 135" : "tap 240 135", "advance 0.1"});
        EXPECT_EQ(points.alerts.size(), 1u) << "the question button explains the point";
    }
}

// The language name becomes the last part of the test name, as in
// "Languages/AssetWalk.LoseOverlayOfEachEnemy/English". Names must therefore be unique and free of
// spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Languages, AssetWalk, ::testing::ValuesIn(kLanguages),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace e2e
