/*
 * Drives the application through launch, background and foreground on the fixture's store,
 * transport and log, and checks the design size, the endpoint rules and the table of save keys.
 * Each fixture test starts with an application that is built but not launched, so the store, the
 * frame size or the first scene factory can be prepared before applicationDidFinishLaunching reads
 * them. Tests with several cases repeat a cycle: relaunch the process, seed the store, release the
 * old application, build a new one and launch it. The scene factory and the background hook are
 * static, so they are cleared after each test.
 */
#include "startup/AppDelegate.h"
#include "startup/GameFixture.h"
#include "startup/SaveKeys.h"

#include "platform/services/Audio.h"

#include <cmath>
#include <set>

namespace {

class AppDelegateTest : public GameFixture {
  protected:
    // The fixture comes up before the application and goes down after it, so the application never
    // outlives the store and transport it works on.
    void SetUp() override {
        GameFixture::SetUp();
        app = std::make_unique<AppDelegate>(GameOptions{});
    }
    void TearDown() override {
        app.reset();
        // Both callbacks are static and hold references to locals of the test that set them; left
        // in place, they would refer to a finished test's variables.
        AppDelegate::setFirstSceneFactory(nullptr);
        AppDelegate::setBackgroundHook(nullptr);
        GameFixture::TearDown();
    }
    // Keeps the store's own order, so comparing the result checks the order of the entries as well
    // as their values, and an extra entry fails too.
    std::vector<std::pair<std::string, std::string>> storedStrings() {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& e : store().entries())
            out.emplace_back(e.key, e.text);
        return out;
    }
    std::unique_ptr<AppDelegate> app;
};

using Strings = std::vector<std::pair<std::string, std::string>>;

TEST_F(AppDelegateTest, FirstLaunchWritesTheThreeSettingsToDisk) {
    ASSERT_TRUE(app->applicationDidFinishLaunching());
    EXPECT_EQ(storedStrings(), (Strings{{"Language", "1"}, {"Music", "1"}, {"sound", "1"}}));
    // On disk, not only in memory.
    app.reset();
    // No application is launched after this, so nothing can write the defaults a second time
    // before the comparison.
    relaunchProcess();
    EXPECT_EQ(storedStrings(), (Strings{{"Language", "1"}, {"Music", "1"}, {"sound", "1"}}));
}

// A stored language of "1" or "2" leaves music and sound as they were. Any other text in the table
// puts all three back to "1": language "3" with music "2" and sound "2" ends as 1, 1, 1.
TEST_F(AppDelegateTest, LaunchRewritesSettingsOnlyForAnUnknownLanguage) {
    struct Case {
        const char* language;
        const char* music;
        const char* sound;
        Strings after;
    } cases[] = {
        {"2", "2", "1", {{"Language", "2"}, {"Music", "2"}, {"sound", "1"}}},
        {"1", "2", "2", {{"Language", "1"}, {"Music", "2"}, {"sound", "2"}}},
        {"0", "2", "2", {{"Language", "1"}, {"Music", "1"}, {"sound", "1"}}},
        {"3", "2", "2", {{"Language", "1"}, {"Music", "1"}, {"sound", "1"}}},
        {"English", "2", "1", {{"Language", "1"}, {"Music", "1"}, {"sound", "1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("Language ") + c.language);
        relaunchProcess();
        // This is the working copy of the settings document; without the removal one case's copy
        // would still be there for the next.
        std::filesystem::remove(dataPath("data.txt"));
        store().setStringForKey("Language", c.language);
        store().setStringForKey("Music", c.music);
        store().setStringForKey("sound", c.sound);
        ASSERT_TRUE(store().flush());
        // Released by hand because the assignment below builds the new application before it drops
        // the old one, which would leave two alive for a moment.
        app.reset();
        app = std::make_unique<AppDelegate>(GameOptions{});
        ASSERT_TRUE(app->applicationDidFinishLaunching());
        EXPECT_EQ(storedStrings(), c.after);
        // Reading back after another relaunch shows that the launch saved its corrections and did
        // not just hold them in memory.
        relaunchProcess();
        EXPECT_EQ(storedStrings(), c.after);
    }
}

// A pending score is sent at launch only when both the id and the score are nonzero: 42 with 537
// sends it, while 0 with 537 and 42 with 0 send nothing.
TEST_F(AppDelegateTest, LaunchSendsAPendingBestAgainOnceThereIsAnId) {
    struct Case {
        int id, pending;
        bool sent;
    } cases[] = {{42, 537, true}, {0, 537, false}, {42, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + "/" + std::to_string(c.pending));
        relaunchProcess();
        store().setStringForKey("Language", "2");
        store().setIntegerForKey("player_id", c.id);
        store().setStringForKey("player_key", c.id ? std::string(64, 'A') : "");
        store().setIntegerForKey("pendingScore", c.pending);
        app.reset(); // one application at a time
        app = std::make_unique<AppDelegate>(GameOptions{});
        ASSERT_TRUE(app->applicationDidFinishLaunching());
        // Each matching address adds 1, so the check demands exactly one send and ignores other
        // requests of the launch.
        size_t scores = 0;
        for (const auto& t : transport().started())
            scores += t.url.find("f=getDRUXRanking&id=42&score=537&") != std::string::npos;
        EXPECT_EQ(scores, c.sent ? 1u : 0u);
        // The score goes out without holding up the player: no busy sign is up although the
        // request has been started.
        EXPECT_FALSE(platform::Alerts::getInstance().isBusyShown());
    }
}

TEST_F(AppDelegateTest, LaunchSetsUpDisplayAndFirstScreen) {
    platform::Director& director = platform::Director::getInstance();
    // Must come before the launch, which works out the scale from it: 640 pixels over 320 units,
    // like 960 over 480, gives the factor 2.
    director.setFrameSize({640, 960});
    ASSERT_TRUE(app->applicationDidFinishLaunching());
    EXPECT_EQ(platform::FileUtils::getInstance().resourceDirectory(), "iphoneHD");
    EXPECT_FLOAT_EQ(director.getContentScaleFactor(), 2.0f);
    EXPECT_FLOAT_EQ(director.getWinSize().width, 320);
    EXPECT_FLOAT_EQ(director.getWinSize().height, 480);
    EXPECT_DOUBLE_EQ(director.getAnimationInterval(), 1.0 / 60.0);
    ASSERT_TRUE(director.getRunningScene());
    // No factory is registered in this test, so the launch falls back to its placeholder screen.
    EXPECT_STREQ(director.getRunningScene()->className(), "PlaceholderScene");
    ASSERT_TRUE(DataManager::peekInstance());
    EXPECT_EQ(transport().started().size(), 1u); // the first run's settings download
}

TEST_F(AppDelegateTest, FirstScreenComesFromTheRegisteredFactory) {
    bool built = false;
    AppDelegate::setFirstSceneFactory([&] {
        built = true;
        // The settings exist before the first screen is built.
        EXPECT_EQ(store().getStringForKey("Language"), "1");
        return platform::Scene::create();
    });
    ASSERT_TRUE(app->applicationDidFinishLaunching());
    // Without this check a factory that was never called would pass unnoticed, since the
    // expectation inside it would not run.
    EXPECT_TRUE(built);
    EXPECT_STREQ(platform::Director::getInstance().getRunningScene()->className(), "Scene");
}

// Every screen lays out a 480-unit frame centred in the design area, so the area is never
// shorter than 480: frames wider than 2:3 (3:4, square, landscape) show the 2:3 layout with bars
// at the sides, where a 426.67-unit area would cut the battle's clock and the Back buttons.
TEST(DesignSizeTest, WidthIs320AndHeightFollowsTheFrameFrom2x3To9x16) {
    // The height is 320 * h / w, held between 480 and 568.89. A 600x990 frame gives 528 and keeps
    // its shape, while 1080x2340 would give 693.33 and is cut to 568.89.
    struct Case {
        float w, h, expectedHeight;
    } cases[] = {{640, 960, 480},
                 {320, 480, 480},
                 {720, 1280, 568.8889f},
                 {1080, 1920, 568.8889f},
                 {600, 900 * 1.1f, 528}, // between 2:3 and 9:16: the frame's own shape
                 // Wider than 2:3: the 2:3 layout.
                 {768, 1024, 480},
                 {600, 600, 480},
                 {1280, 720, 480},
                 // Taller than 9:16: the 9:16 area.
                 {1080, 2340, 568.8889f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        platform::Size size = AppDelegate::designSizeFor({c.w, c.h});
        EXPECT_FLOAT_EQ(size.width, 320);
        // The expected heights are rounded to four decimals, hence the tolerance.
        EXPECT_NEAR(size.height, c.expectedHeight, 1e-3);
    }
    // A zero or negative side has no usable ratio; the height is then the 2:3 value of 480.
    for (platform::Size bad :
         {platform::Size{0, 0}, platform::Size{640, 0}, platform::Size{-1, 5}}) {
        platform::Size none = AppDelegate::designSizeFor(bad);
        EXPECT_FLOAT_EQ(none.height, 480);
    }
}

TEST_F(AppDelegateTest, BackgroundAndForegroundStopAndRestartLoopAndMusic) {
    ASSERT_TRUE(app->applicationDidFinishLaunching());
    int pauses = 0;
    AppDelegate::setBackgroundHook([&] { ++pauses; });
    platform::Audio& audio = platform::Audio::getInstance();
    // Music has to be playing first, or the paused flag checked below would say nothing about the
    // application's handling.
    audio.playBackgroundMusic("music.mp3", true);
    platform::Director& director = platform::Director::getInstance();

    app->applicationDidEnterBackground();
    EXPECT_EQ(pauses, 1);
    EXPECT_FALSE(director.isAnimating());
    EXPECT_TRUE(director.isPaused());
    EXPECT_TRUE(audio.music().paused);

    app->applicationWillEnterForeground();
    // The hook belongs to entering the background only, so coming back leaves the count at 1.
    EXPECT_EQ(pauses, 1);
    EXPECT_TRUE(director.isAnimating());
    EXPECT_FALSE(director.isPaused());
    EXPECT_FALSE(audio.music().paused);
    // The audio object is shared by the whole process, so the looping track is not left playing
    // when the test ends.
    audio.stopBackgroundMusic();
}

// Digests are uppercase hex. makeChecksum joins its two arguments with nothing between them and
// takes the MD5, so "a" and "bc" give the digest of "abc".
TEST_F(AppDelegateTest, DigestsAndChecksum) {
    EXPECT_EQ(app->getSHA1("abc"), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    EXPECT_EQ(app->getMD5("abc"), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(app->makeChecksum("a", "bc"), app->getMD5("abc"));
    EXPECT_EQ(app->makeChecksum("", ""), "D41D8CD98F00B204E9800998ECF8427E");
    // The shared pointer is set by construction alone; this test never launches the application.
    EXPECT_EQ(AppDelegate::sharedApp(), app.get());
}

// Each option replaces only the base of its own endpoint, and the fixed path is appended; a base
// that ends in a slash still gets a single one. An empty option keeps the build's base, and a
// refused one does too, without making the launch fail.
TEST_F(AppDelegateTest, CommandLineEndpointsAndRefusals) {
    struct Case {
        const char* server;
        const char* settings;
        const char* expectedServer;
        const char* expectedSettings;
        bool refused;
    } cases[] = {
        {"", "", "https://api.puzzle-battle.example/client/drux/api/api.php",
         "https://settings.puzzle-battle.example/sm/drux.php", false},
        {"http://127.0.0.1:8080", "http://localhost:9000/",
         "http://127.0.0.1:8080/client/drux/api/api.php", "http://localhost:9000/sm/drux.php",
         false},
        {"https://games.example.org", "", "https://games.example.org/client/drux/api/api.php",
         "https://settings.puzzle-battle.example/sm/drux.php", false},
        // Plain http elsewhere is refused and the build's endpoint kept.
        {"http://games.example.org", "http://10.0.0.1",
         "https://api.puzzle-battle.example/client/drux/api/api.php",
         "https://settings.puzzle-battle.example/sm/drux.php", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.server) + " " + c.settings);
        relaunchProcess();
        std::filesystem::remove(dataPath("data.txt"));
        app.reset();
        app = std::make_unique<AppDelegate>(GameOptions{c.server, c.settings});
        ASSERT_TRUE(app->applicationDidFinishLaunching());
        EXPECT_EQ(BuildSettings::current().serverEndpoint(), c.expectedServer);
        EXPECT_EQ(BuildSettings::current().settingsEndpoint(), c.expectedSettings);
        // Stops the case here if the count is wrong, because the next line indexes the first
        // request.
        ASSERT_EQ(transport().started().size(), 1u);
        EXPECT_EQ(transport().started()[0].url, c.expectedSettings);
        EXPECT_EQ(logMentions("refused"), c.refused);
    }
}

// The scheme and the whole host decide. Plain http passes for localhost, the IPv6 loopback and
// valid addresses starting with 127, but not for a name that merely begins with those digits or
// for a last number of 256. A user part, a query, a space or an empty host is refused even with
// https.
TEST(BuildSettingsTest, AcceptsHttpsAndLoopbackHttpOnly) {
    struct Case {
        const char* url;
        bool ok;
    } cases[] = {
        {"https://api.example.com", true},
        {"https://api.example.com:8443/base/", true},
        {"http://127.0.0.1", true},
        {"http://127.10.0.1:80", true},
        {"http://localhost:1234", true},
        {"http://[::1]:8080", true},
        {"http://api.example.com", false},
        {"http://127.0.0.1.example.com", false},
        {"http://127.0.0.1@evil.example", false},
        {"https://user@api.example.com", false},
        {"http://128.0.0.1", false},
        {"http://127.0.0.256", false},
        {"ftp://127.0.0.1", false},
        {"127.0.0.1:8080", false},
        {"https://", false},
        {"https://api.example.com?x=1", false},
        {"https://api example.com", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(BuildSettings::isAcceptableBase(c.url), c.ok);
    }
}

// With no option to replace it, a refused build base leaves no server endpoint at all, and apply
// reports false. The settings base is judged separately and stays usable.
TEST(BuildSettingsTest, RefusedBuildBaseStopsRequests) {
    BuildSettings settings = BuildSettings::fromBuild();
    settings.serverUrl = "http://insecure.example";
    EXPECT_FALSE(settings.apply(GameOptions{}));
    EXPECT_EQ(settings.serverEndpoint(), "");
    EXPECT_NE(settings.settingsEndpoint(), "");
}

// Only the lengths are fixed, 10 and 8 characters, so builds may carry different values.
TEST(BuildSettingsTest, DeviceIdAndAppKeyComeFromTheBuild) {
    BuildSettings settings = BuildSettings::fromBuild();
    EXPECT_EQ(settings.deviceId.size(), 10u);
    EXPECT_EQ(settings.appKey.size(), 8u);
}

TEST(SaveKeysTest, EveryKeyWithItsKind) {
    ASSERT_EQ(SaveKeys::kAll.size(), 14u);
    // A set drops duplicates, so 14 names left from 14 entries means that no two keys share a
    // name.
    std::set<std::string_view> names;
    for (const auto& key : SaveKeys::kAll)
        names.insert(key.name);
    EXPECT_EQ(names.size(), 14u);
    // Positions are checked along with names and kinds, so inserting a key before one of these
    // entries fails the test.
    EXPECT_EQ(SaveKeys::kAll[12].name, "player_key");
    EXPECT_EQ(SaveKeys::kAll[12].kind, SaveKeys::Kind::String);
    EXPECT_EQ(SaveKeys::kAll[0].name, "Language");
    EXPECT_EQ(SaveKeys::kAll[2].name, "sound");
    EXPECT_EQ(SaveKeys::kAll[3].kind, SaveKeys::Kind::Bool);
    EXPECT_EQ(SaveKeys::kAll[10].name, "player_id");
    EXPECT_EQ(SaveKeys::kAll[10].kind, SaveKeys::Kind::Integer);
    EXPECT_EQ(SaveKeys::kAll[11].name, "pendingScore");
    EXPECT_EQ(SaveKeys::kAll[11].kind, SaveKeys::Kind::Integer);
}

} // namespace
