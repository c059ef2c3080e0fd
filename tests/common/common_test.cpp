// What the game and the server share: the settings document's number limits and the game's
// default data folder.
#include "pbcommon/DataFolder.h"
#include "pbcommon/SettingsLimits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <set>
#include <string>

namespace {

// The two environment values go in as arguments, so the cases leave the process environment alone.
// An absolute first value wins even when the home is null; a relative or empty home counts as
// none, which leaves the folder under the working directory.
TEST(DataFolderTest, OnlyAbsoluteFoldersCount) {
    struct Case {
        const char* xdg;
        const char* home;
        const char* expected;
    } cases[] = {
        {"/data", "/home/p", "/data/puzzle-battle"},
        {"/data", nullptr, "/data/puzzle-battle"},
        // A relative XDG_DATA_HOME is ignored, as the XDG base directory rules say.
        {"rel", "/home/p", "/home/p/.local/share/puzzle-battle"},
        {"./rel", "/home/p", "/home/p/.local/share/puzzle-battle"},
        {"", "/home/p", "/home/p/.local/share/puzzle-battle"},
        {nullptr, "/home/p", "/home/p/.local/share/puzzle-battle"},
        {"rel", "relhome", "./puzzle-battle-data"},
        {nullptr, "", "./puzzle-battle-data"},
        {nullptr, nullptr, "./puzzle-battle-data"},
    };
    for (const Case& c : cases) {
        // Appending a null char pointer to a std::string is undefined, so null is spelled out;
        // this also tells unset from empty in a failure message.
        SCOPED_TRACE(std::string("XDG_DATA_HOME=") + (c.xdg ? c.xdg : "(unset)") +
                     " HOME=" + (c.home ? c.home : "(unset)"));
        EXPECT_EQ(pbcommon::defaultDataFolder(c.xdg, c.home), c.expected);
    }
}

TEST(SettingsTableTest, EveryKeyOnceWithItsPackagedValueInRange) {
    std::set<std::string> keys;
    // The loop must bind by reference: the lookup check below compares addresses, and a copy would
    // never match the table's own entry.
    for (const pbcommon::NumberSetting& s : pbcommon::kNumberSettings) {
        SCOPED_TRACE(std::string(s.key));
        EXPECT_TRUE(keys.insert(std::string(s.key)).second) << "listed twice";
        EXPECT_LE(s.min, s.max);
        EXPECT_TRUE(pbcommon::withinLimits(s, s.packaged));
        EXPECT_EQ(pbcommon::findNumberSetting(s.key), &s);
    }
    // Pins the size of the table, so adding or removing a setting means changing this number too.
    EXPECT_EQ(keys.size(), 30u);
    EXPECT_EQ(pbcommon::findNumberSetting("coffee-en"), nullptr);
    EXPECT_EQ(pbcommon::findNumberSetting("time"), nullptr) << "keys are case-sensitive";
}

TEST(SettingsTableTest, ProductsOfTheRulesStayWithinAnInt) {
    // The largest attack a round can gather: every tile of the largest board in every step of
    // the longest round, each at the largest multiplier; attack plus defence twice that.
    auto maxOf = [](const char* key) {
        // Dereferences the lookup unchecked, so each key used here must be in the table. Widening
        // to long long lets the products below pass INT_MAX without overflowing.
        return static_cast<long long>(pbcommon::findNumberSetting(key)->max);
    };
    const long long cells = maxOf("CELLS_HORIZONTAL");
    // Multiplying before dividing matters, since 1000 / 600 alone truncates to 1. A maximum of 100
    // would give 100000 / 600 = 166, plus 1 for the part step cut off, so 167.
    const long long steps = maxOf("TIME") * 1000 / 600 + 1;
    long long rate = 1;
    for (const char* k : {"eyeDEF", "girlATK", "girlDEF", "gorillaATK", "gorillaDEF"})
        rate = std::max(rate, maxOf(k));
    EXPECT_LT(2 * cells * cells * steps * rate, INT_MAX);
    for (int n = 1; n <= 3; ++n) {
        const std::string id = std::to_string(n);
        // The worst case is the largest base plus the largest random part, for each of the three
        // numbered enemies.
        EXPECT_LT(maxOf(("ENEMYATK_" + id).c_str()) + maxOf(("ENEMYATK_RAND_" + id).c_str()),
                  INT_MAX);
        EXPECT_LT(maxOf(("ENEMYDEF_" + id).c_str()) + maxOf(("ENEMYDEF_RAND_" + id).c_str()),
                  INT_MAX);
    }
    EXPECT_LT(maxOf("STATE_NORMAL") + 3, INT_MAX);
}

// Value and wholeness are separate answers: "0" and "abc" both read as 0, and only the second
// check tells them apart. One past INT_MAX saturates yet still counts as whole, while "1e9" stops
// at the letter and gives 1.
TEST(SettingsTableTest, NumbersAreReadLikeAtoiButSaturate) {
    struct Case {
        const char* text;
        int value;
        bool whole;
    } cases[] = {
        {"35", 35, true},
        {"  -7 ", -7, true},
        {"+8", 8, true},
        {"0", 0, true},
        {"2147483647", INT_MAX, true},
        {"2147483648", INT_MAX, true},
        {"99999999999999999999", INT_MAX, true},
        {"-2147483648", INT_MIN, true},
        {"-99999999999999999999", INT_MIN, true},
        {"12abc", 12, false},
        {"1.5", 1, false},
        {"1e9", 1, false},
        {"abc", 0, false},
        {"", 0, false},
        {"-", 0, false},
        {"true", 0, false},
    };
    for (const Case& c : cases) {
        // The quotes make blanks and the empty text visible in a failure message.
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        EXPECT_EQ(pbcommon::readSettingNumber(c.text), c.value);
        EXPECT_EQ(pbcommon::isWholeNumberText(c.text), c.whole);
    }
}

} // namespace
