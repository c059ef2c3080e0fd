// The server's reading of the settings document's numbers: the check at start against the
// limits the game plays by, and the battle bounds derived from them.
#include "api/BattleLimits.h"
#include "api/SettingsDocument.h"

#include "pbcommon/SettingsLimits.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

using pbserver::BattleLimits;
using pbserver::SettingsDocument;

namespace {

// The values are raw JSON, so a string brings its own quotes: {"TIME", "\"30\""} becomes
// {"setting_drux":{"TIME":{"value":"30"}}}. An empty map gives a document that is well formed but
// has no settings.
std::string document(const std::map<std::string, std::string>& values) {
    std::string text = "{\"setting_drux\":{";
    const char* comma = "";
    for (const auto& [key, json] : values) {
        text += comma;
        text += "\"" + key + "\":{\"value\":" + json + "}";
        comma = ",";
    }
    text += "}}";
    return text;
}

std::string packagedText() {
    std::ifstream in(PB_PACKAGED_SETTINGS, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(SettingsLimitsTest, EveryNumberKeyIsCheckedAgainstItsLimits) {
    for (const pbcommon::NumberSetting& s : pbcommon::kNumberSettings) {
        const std::string key(s.key);
        const std::string limits =
            " is out of range (" + std::to_string(s.min) + " to " + std::to_string(s.max) + ")";
        // The expected messages put the value in quotes whether or not the JSON had them. The LL
        // suffix does the step past each limit in 64 bits, so it cannot overflow an int. The first
        // and third cases hold only while each key's limits lie strictly inside the int range.
        struct Case {
            std::string json;
            std::string error; // empty: accepted
        } cases[] = {
            {"2147483647", "setting " + key + " = \"2147483647\"" + limits},
            {"\"2147483648\"", "setting " + key + " = \"2147483648\"" + limits},
            {"-2147483648", "setting " + key + " = \"-2147483648\"" + limits},
            {std::to_string(s.min - 1LL),
             "setting " + key + " = \"" + std::to_string(s.min - 1LL) + "\"" + limits},
            {std::to_string(s.max + 1LL),
             "setting " + key + " = \"" + std::to_string(s.max + 1LL) + "\"" + limits},
            {std::to_string(s.min), ""},
            {"\"" + std::to_string(s.max) + "\"", ""},
            {"\"12abc\"", "setting " + key + " = \"12abc\" is not a whole number"},
            {"1.5", "setting " + key + " = \"1.5\" is not a whole number"},
            {"true", "setting " + key + " = \"true\" is not a whole number"},
            {"\"\"", ""}, // empty: the game takes the packaged value (or 0)
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(key + " = " + c.json);
            std::string error;
            // With one key per document the message can only be about that key. An accepted value
            // must also leave `error` empty, which the next check covers.
            EXPECT_EQ(SettingsDocument::validate(document({{key, c.json}}), error),
                      c.error.empty());
            EXPECT_EQ(error, c.error);
        }
    }
    std::string error;
    EXPECT_TRUE(SettingsDocument::validate(document({}), error)) << "every key may be missing";
    // 99999999999 does not fit an int, so a number key would be refused with it.
    EXPECT_TRUE(SettingsDocument::validate(document({{"coffee-en", "\"99999999999\""}}), error))
        << "texts are not numbers";
}

TEST(SettingsLimitsTest, ThePackagedDocumentHoldsTheTablesValues) {
    const std::string text = packagedText();
    std::string error;
    ASSERT_TRUE(SettingsDocument::validate(text, error)) << error;
    const SettingsDocument::Numbers numbers = SettingsDocument::numbersOf(text);
    // The comparison runs both ways: here each table entry must have its packaged value in the
    // document, and below each JSON number in the document must have a table entry. at() throws on
    // a missing key, which fails the test too.
    for (const pbcommon::NumberSetting& s : pbcommon::kNumberSettings)
        EXPECT_EQ(numbers.at(std::string(s.key)), s.packaged) << s.key;
    // And the table knows every number the document has.
    rapidjson::Document doc;
    doc.Parse(text.c_str());
    for (const auto& m : doc["setting_drux"].GetObject()) {
        if (m.value["value"].IsNumber()) {
            EXPECT_NE(pbcommon::findNumberSetting(m.name.GetString()), nullptr)
                << m.name.GetString();
        }
    }
}

// Where validate() refuses a document, numbersOf() still gives a usable number for each key: "45s"
// reads as 45 here, although the check at start rejects "12abc".
TEST(SettingsLimitsTest, NumbersReadAsTheGamePlaysThem) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> values;
        std::map<std::string, int> expected;
    } cases[] = {
        {"given and in range", {{"TIME", "\"30\""}, {"HP", "1000"}}, {{"TIME", 30}, {"HP", 1000}}},
        {"missing rule numbers take the packaged value", {}, {{"TIME", 60}, {"eyeDEF", 2}}},
        {"missing other numbers are 0", {}, {{"STATE_NORMAL", 0}, {"win_score", 0}}},
        {"out of range takes the packaged value",
         {{"ENEMYATK_1", "2147483647"}, {"CELLS_HORIZONTAL", "\"99999999999\""}},
         {{"ENEMYATK_1", 20}, {"CELLS_HORIZONTAL", 8}}},
        {"leading digits, as the game reads them", {{"TIME", "\"45s\""}}, {{"TIME", 45}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SettingsDocument::Numbers numbers = SettingsDocument::numbersOf(document(c.values));
        for (const auto& [key, value] : c.expected)
            EXPECT_EQ(numbers.at(key), value) << key;
    }
    // Text that does not parse reads like a document with no keys at all.
    EXPECT_EQ(SettingsDocument::numbersOf("not json").at("TIME"), 60);
}

TEST(SettingsLimitsTest, BattleBoundsStayExactAtEveryExtreme) {
    // Each map sets every key at once. The twenty nines exceed even 64 bits, while INT_MIN fits an
    // int but lies below the limits, so the two reach the packaged values by different routes.
    std::map<std::string, std::string> atMax, atIntMax, atIntMin;
    for (const pbcommon::NumberSetting& s : pbcommon::kNumberSettings) {
        atMax[std::string(s.key)] = std::to_string(s.max);
        atIntMax[std::string(s.key)] = "\"99999999999999999999\"";
        atIntMin[std::string(s.key)] = std::to_string(INT_MIN);
    }
    const BattleLimits packaged = BattleLimits::derive(packagedText(), 25);
    // The 25 passed to derive() is a percentage. For the packaged document 64 * 101 * 4 + 400 =
    // 26256, and a quarter more gives a maxScore of 32820. With every key at its limit the base is
    // 169984295, the quarter rounds down to 42496073, and the sum 212480368 needs no more than
    // 64-bit steps; the shortest battle is then 20102300 ms.
    struct Case {
        const char* what;
        std::string text;
        int64_t maxScore;
        int64_t minBattleMs;
    } cases[] = {
        // 8 x 8 tiles, 101 steps, multiplier 4, and 500 - 100 of the first round's bonus.
        {"the packaged document", packagedText(), (64 * 101 * 4 + 400) * 125 / 100, 65300},
        {"every key missing", document({}), packaged.maxScore, packaged.minBattle.count()},
        {"every key beyond the int range", document(atIntMax), packaged.maxScore,
         packaged.minBattle.count()},
        {"every key at the int minimum", document(atIntMin), packaged.maxScore,
         packaged.minBattle.count()},
        // 32 x 32 tiles, 166 steps, multiplier 1000, the 300 bonus less one tick; the exchange
        // takes 200000 ticks of the million hit points.
        {"every key at its limit", document(atMax),
         (1024LL * 166 * 1000 + 295) + (1024LL * 166 * 1000 + 295) * 25 / 100,
         1800 + 99000 + 200000 * 100 + 1500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BattleLimits l = BattleLimits::derive(c.text, 25);
        EXPECT_EQ(l.maxScore, c.maxScore);
        EXPECT_EQ(l.minBattle.count(), c.minBattleMs);
        // The same percentage shortens the interval: 65300 - 16325 = 48975 ms for the packaged
        // document.
        EXPECT_EQ(l.minInterval.count(), c.minBattleMs - c.minBattleMs * 25 / 100);
    }
}

// XDG_DATA_HOME counts only as an absolute path; relative or empty, it gives way to
// HOME/.local/share. When HOME is relative as well, the folder falls under the current directory.
TEST(GameDataDirTest, TheServerNamesTheGamesFolderLikeTheGame) {
    struct Case {
        const char* env;
        const char* expected;
    } cases[] = {
        {"XDG_DATA_HOME=/data HOME=/home/p", "/data/puzzle-battle\n"},
        {"XDG_DATA_HOME=rel HOME=/home/p", "/home/p/.local/share/puzzle-battle\n"},
        {"XDG_DATA_HOME= HOME=/home/p", "/home/p/.local/share/puzzle-battle\n"},
        {"XDG_DATA_HOME=rel HOME=relhome", "./puzzle-battle-data\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env);
        // env changes the variables for this one command and leaves the test's own environment
        // alone. The shell splits c.env at its spaces, so the values must not contain one.
        const std::string command =
            std::string("env ") + c.env + " '" + PB_SERVER_BINARY + "' game-data-dir";
        FILE* out = popen(command.c_str(), "r");
        ASSERT_NE(out, nullptr);
        std::string printed;
        char buf[256];
        while (size_t n = std::fread(buf, 1, sizeof buf, out))
            printed.append(buf, n);
        // pclose waits for the command; 0 means that it exited normally with status 0.
        EXPECT_EQ(pclose(out), 0);
        EXPECT_EQ(printed, c.expected);
    }
}

} // namespace
