/*
 * Checks the language rule for image names at three levels: the plain text replacement, the
 * functions that map a name and a language code to a file or frame name, and the rule in effect
 * when sprites are created after a launch. The first two are pure table tests. The third stores a
 * language, launches an AppDelegate and reads back which image each sprite ended up with. Code "2"
 * selects the English names; the other codes tried here leave names alone.
 */
#include "startup/LocalisedNames.h"
#include "startup/AppDelegate.h"
#include "startup/GameFixture.h"

#include "platform/core/Sprite.h"

namespace {

struct ReplaceCase {
    const char* text;
    const char* from;
    const char* to;
    const char* expected;
};

// Matching runs from left to right without overlap: in "aaa" the first two letters become "b" and
// the single "a" left over no longer matches, which gives "ba".
TEST(StringReplaceTest, ReplacesEveryOccurrenceWithoutRescanning) {
    const ReplaceCase cases[] = {
        {"a_cn.png", "_cn.png", "_en.png", "a_en.png"},
        {"x_cn.png/y_cn.png", "_cn.png", "_en.png", "x_en.png/y_en.png"},
        {"plain.png", "_cn.png", "_en.png", "plain.png"},
        {"", "_cn.png", "_en.png", ""},
        // The inserted text is never searched again, so a replacement containing the pattern
        // ends instead of looping.
        {"aa", "a", "aa", "aaaa"},
        {"aaa", "aa", "b", "ba"},
        {"ranking(chi).png", "(chi)", "(eng)", "ranking(eng).png"},
        {"_CN.png", "_cn.png", "_en.png", "_CN.png"}, // case-sensitive
        {"abc", "", "x", "abc"},                      // an empty pattern changes nothing
    };
    for (const ReplaceCase& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.from);
        // StringReplace edits its argument in place, so each row works on its own string.
        std::string text = c.text;
        StringReplace(text, c.from, c.to);
        EXPECT_EQ(text, c.expected);
    }
}

struct NameCase {
    const char* name;
    const char* language;
    const char* file;  // what the file rule loads
    const char* frame; // the frame the frame rule tries first
};

// The file rule swaps only _cn.png, while the frame rule swaps (chi) as well. That is why
// ranking(chi).png keeps its name as a file but becomes ranking(eng).png as a frame.
TEST(LocalisedNameTest, OnlyEnglishChangesNames) {
    const NameCase cases[] = {
        {"20131007_graphic/09_intro/skip_cn.png", "2", "20131007_graphic/09_intro/skip_en.png",
         "20131007_graphic/09_intro/skip_en.png"},
        {"ranking(chi).png", "2", "ranking(chi).png", "ranking(eng).png"},
        {"a_cn.png(chi)_cn.png", "2", "a_en.png(chi)_en.png", "a_en.png(eng)_en.png"},
        {"back_up.png", "2", "back_up.png", "back_up.png"},
        {"skip_cn.png", "1", "skip_cn.png", "skip_cn.png"},
        {"ranking(chi).png", "1", "ranking(chi).png", "ranking(chi).png"},
        {"skip_cn.png", "", "skip_cn.png", "skip_cn.png"},
        {"skip_cn.png", "3", "skip_cn.png", "skip_cn.png"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " in language '" + c.language + "'");
        EXPECT_EQ(localisedFileName(c.name, c.language), c.file);
        EXPECT_EQ(localisedFrameName(c.name, c.language), c.frame);
    }
}

// The rule as installed at launch, through the engine's two sprite-creation operations.
class SpriteNameRuleTest : public GameFixture {
  protected:
    void SetUp() override {
        // The base must run first: it empties the frame cache and points the resource root at the
        // copy that holds the sheet.
        GameFixture::SetUp();
        ASSERT_TRUE(
            platform::SpriteFrameCache::getInstance().addSpriteFramesWithFile("sheet.plist"));
        GameOptions options;
        // Only constructed here; the launch waits until a test has chosen its language.
        app = std::make_unique<AppDelegate>(options);
    }
    void TearDown() override {
        // The delegate goes first, while the platform has not yet been reset and the store is
        // still open.
        app.reset();
        GameFixture::TearDown();
    }
    void launchWithLanguage(const char* language) {
        // Stored before the launch, so the launch already finds the language in place.
        store().setStringForKey("Language", language);
        ASSERT_TRUE(app->applicationDidFinishLaunching());
        // Drops the launch's own lines, so that later log checks see only what creating sprites
        // wrote.
        clearLog();
    }
    std::unique_ptr<AppDelegate> app;
};

TEST_F(SpriteNameRuleTest, EnglishFramePreferredAndChineseFrameAsFallback) {
    launchWithLanguage("2");
    struct Case {
        const char* asked;
        const char* shown;
    } cases[] = {
        {"ranking(chi).png", "ranking(eng).png"},
        {"lonely(chi).png", "lonely(chi).png"}, // no English frame in the sheet
        {"title_cn.png", "title_cn.png"},
        {"back_up.png", "back_up.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        auto sprite = platform::Sprite::createWithSpriteFrameName(c.asked);
        ASSERT_TRUE(sprite);
        // imageName() tells which candidate won; a missing English frame must still give a sprite
        // under the name asked for.
        EXPECT_EQ(sprite->imageName(), c.shown);
    }
}

TEST_F(SpriteNameRuleTest, EnglishFileLoadedAndLoggedAndTheChineseOneWhenItIsMissing) {
    launchWithLanguage("2");
    platform::AssetMisses::clear(); // what the launch itself missed in this small set
    auto sprite = platform::Sprite::create("sub/skip_cn.png");
    ASSERT_TRUE(sprite);
    EXPECT_EQ(sprite->imageName(), "sub/skip_en.png");
    EXPECT_TRUE(logged("sub/skip_en.png"));
    EXPECT_TRUE(platform::AssetMisses::all().empty());

    // Only the Chinese file exists: it is shown, and the missing English one is reported.
    auto fallback = platform::Sprite::create("only_cn.png");
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->imageName(), "only_cn.png");
    EXPECT_TRUE(logged("image not found: only_en.png"));
    // Exactly one entry: the first sprite missed nothing, and the fallback file was found. The
    // size is asserted because the next line indexes the list.
    ASSERT_EQ(platform::AssetMisses::all().size(), 1u);
    EXPECT_EQ(platform::AssetMisses::all()[0].name, "only_en.png");

    // Neither exists: nothing, and both names reported.
    EXPECT_FALSE(platform::Sprite::create("gone_cn.png"));
    // The English name is tried first and then the one asked for, so a total miss logs both.
    EXPECT_TRUE(logged("image not found: gone_en.png"));
    EXPECT_TRUE(logged("image not found: gone_cn.png"));
}

TEST_F(SpriteNameRuleTest, ChineseNeverChangesNames) {
    launchWithLanguage("1");
    auto file = platform::Sprite::create("sub/skip_cn.png");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->imageName(), "sub/skip_cn.png");
    auto frame = platform::Sprite::createWithSpriteFrameName("ranking(chi).png");
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->imageName(), "ranking(chi).png");
    // Loading skip_en.png under English logs its name; here neither spelling may appear.
    EXPECT_FALSE(logMentions("skip_"));
}

TEST_F(SpriteNameRuleTest, LanguageChangedAfterLaunchTakesEffectAtOnce) {
    launchWithLanguage("1");
    // Only the store changes, with no second launch, so a rule that had kept the "1" from launch
    // would still show plain_cn.png.
    store().setStringForKey("Language", "2");
    auto sprite = platform::Sprite::create("plain_cn.png");
    ASSERT_TRUE(sprite);
    EXPECT_EQ(sprite->imageName(), "plain_en.png");
}

} // namespace
