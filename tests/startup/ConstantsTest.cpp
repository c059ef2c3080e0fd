/*
 * Checks how Constants turns the settings document into numbers and texts. A test writes a working
 * copy with some values replaced, calls init, then compares the fields, number(), text() and the
 * log. The document has to be in place before init, because a second init on the same constants
 * reads nothing; tests with several cases therefore relaunch the process for each one. A number
 * outside its limits gives way to the packaged value, and if that is out of range too, to the
 * limit.
 */
#include "startup/GameFixture.h"

#include "pbcommon/SettingsLimits.h"

#include <climits>

namespace {

class ConstantsTest : public GameFixture {
  protected:
    // Stores a working copy: the fixture's packaged document with some members replaced.
    void storeDocumentWith(const std::map<std::string, std::string>& values) {
        // Starts from the packaged text on every call, so replacements from an earlier call do not
        // add up.
        std::string doc = readFile(resourcePath("data.txt"));
        for (const auto& [key, json] : values) {
            // Matches the document's exact spacing. The opening quote keeps a short key such as HP
            // from matching the tail of a longer one.
            std::string needle = "\"" + key + "\": {\"value\": ";
            size_t at = doc.find(needle);
            // A missing key leaves only this helper, before the file is written; the calling test
            // goes on, already marked as failed.
            ASSERT_NE(at, std::string::npos) << key;
            size_t start = at + needle.size();
            // The old value runs to the next closing brace, so it must not contain one itself. The
            // replacement is raw JSON: a string value has to bring its own quotes.
            size_t end = doc.find('}', start);
            doc.replace(start, end - start, json);
        }
        writeFile(dataPath("data.txt"), doc);
    }
    // Asks for the instance on every call, so no test holds on to constants from before a
    // relaunch.
    Constants& c() { return *Constants::getInstance(); }
};

TEST_F(ConstantsTest, ReadsEveryKeyWithDerivedValues) {
    c().init();
    EXPECT_TRUE(c().isInitialised());
    EXPECT_EQ(c().cellsHorizontal, 8); // the JSON number 8
    EXPECT_EQ(c().cellsVertical, 8);
    EXPECT_EQ(c().cellWidth, 35); // the JSON string "35"
    EXPECT_EQ(c().cellHeight, 35);
    EXPECT_EQ(c().cellBgHorizontal, 8);
    EXPECT_EQ(c().cellBgVertical, 8);
    EXPECT_EQ(c().cellBgWidth, 36);
    EXPECT_EQ(c().cellBgHeight, 36);
    EXPECT_EQ(c().stateNormal, 10);
    // The three variants are not keys of their own but the base plus 1, 2 and 3: a base of 10
    // gives 11, 12 and 13.
    EXPECT_EQ(c().stateNormal1, 11);
    EXPECT_EQ(c().stateNormal2, 12);
    EXPECT_EQ(c().stateNormal3, 13);
    // Index 0 is filler, so that the arrays can be indexed by enemy id, which starts at 1.
    const int atk[] = {0, 20, 35, 50}, atkRand[] = {0, 21, 26, 31}, def[] = {0, 10, 15, 20},
              defRand[] = {0, 6, 11, 16}, hp[] = {0, 100, 110, 150};
    for (int id = 1; id <= 3; ++id) {
        SCOPED_TRACE("enemy " + std::to_string(id));
        EXPECT_EQ(c().enemyAtk[id], atk[id]);
        EXPECT_EQ(c().enemyAtkRand[id], atkRand[id]);
        EXPECT_EQ(c().enemyDef[id], def[id]);
        EXPECT_EQ(c().enemyDefRand[id], defRand[id]);
        EXPECT_EQ(c().enemyHp[id], hp[id]);
    }
    EXPECT_EQ(c().hp, 150);
    EXPECT_EQ(c().eyeDef, 2);
    EXPECT_EQ(c().girlAtk, 3);
    EXPECT_EQ(c().girlDef, 2);
    EXPECT_EQ(c().gorillaAtk, 4);
    EXPECT_EQ(c().gorillaDef, 3);
    EXPECT_EQ(c().time, 60);
    EXPECT_EQ(c().winNum, 1);
    EXPECT_EQ(c().loseNum, 2);
    EXPECT_EQ(c().winScore, 100);
    EXPECT_EQ(c().text("coffee-ch"), "咖啡");
    EXPECT_EQ(c().text("coffee-en"), "Coffee");
    EXPECT_EQ(c().text("enemyinfo_1_en"), "The first one.");
    EXPECT_EQ(c().text("truck-en"), ""); // absent from the fixture
    EXPECT_EQ(c().text("not-a-key"), "");
    EXPECT_TRUE(logged("======================= 8 8"));
}

// The order matters as well as the count: the second language starts at 16 and the enemy texts at
// 32, where three enemies in two languages make up the last six of 38.
TEST_F(ConstantsTest, TextKeysAreTheThirtyEightOfTheDocument) {
    const auto& keys = Constants::textKeys();
    ASSERT_EQ(keys.size(), 38u);
    EXPECT_EQ(keys.front(), "4eyes-ch");
    EXPECT_EQ(keys[15], "truck-ch");
    EXPECT_EQ(keys[16], "4eyes-en");
    EXPECT_EQ(keys[32], "enemyinfo_1_ch");
    EXPECT_EQ(keys.back(), "enemyinfo_3_en");
}

// Text without a number reads as 0, and for these two keys 0 stands instead of the packaged 10 and
// 1. The derived states follow the base, so the third becomes 0 + 3.
TEST_F(ConstantsTest, MissingValuesReadAsZero) {
    storeDocumentWith({{"STATE_NORMAL", "\"\""}, {"win_num", "\"none\""}});
    c().init();
    EXPECT_EQ(c().stateNormal, 0);
    EXPECT_EQ(c().stateNormal3, 3);
    EXPECT_EQ(c().winNum, 0);
}

TEST_F(ConstantsTest, SecondInitChangesNothing) {
    c().init();
    // Drops the line logged by the first init, so that finding it again would mean the document
    // was read twice.
    clearLog();
    storeDocumentWith({{"HP", "999"}});
    DataManager::resetForTesting(); // a new document under the same constants
    c().init();
    EXPECT_EQ(c().hp, 150);
    EXPECT_FALSE(logMentions("======================="));
}

TEST_F(ConstantsTest, OutOfRangeNumbersFallBackToPackagedValues) {
    struct Case {
        const char* key;
        const char* json;
        // A pointer to member lets each row name the field that its key fills.
        int Constants::*field;
        int expected;
        bool replaced;
    } cases[] = {
        {"TIME", "0", &Constants::time, 60, true},
        {"TIME", "100", &Constants::time, 60, true},
        {"TIME", "-5", &Constants::time, 60, true},
        {"HP", "99", &Constants::hp, 150, true},
        {"CELLS_HORIZONTAL", "0", &Constants::cellsHorizontal, 8, true},
        {"CELLS_HORIZONTAL", "100000", &Constants::cellsHorizontal, 8, true},
        {"CELL_WIDTH", "\"0\"", &Constants::cellWidth, 35, true},
        {"TIME", "99", &Constants::time, 99, false}, // the edges themselves are fine
        {"TIME", "1", &Constants::time, 1, false},
        {"HP", "100", &Constants::hp, 100, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.key) + " = " + k.json);
        // Gives the case fresh constants, since init would otherwise do nothing. The check for no
        // warning also needs a log without the previous case's lines.
        relaunchProcess();
        storeDocumentWith({{k.key, k.json}});
        c().init();
        EXPECT_EQ(c().*(k.field), k.expected);
        EXPECT_EQ(logMentions(std::string("setting ") + k.key + " = "), k.replaced);
    }
}

// Zero and negative values of these keys go back to the packaged ones. "x" for the third enemy
// takes two steps: it reads as 0, which is below the limit, and so becomes 150.
TEST_F(ConstantsTest, DivisorsAndHitPointsOfEveryEnemyAreGuarded) {
    storeDocumentWith({{"ENEMYATK_RAND_1", "0"},
                       {"ENEMYDEF_RAND_2", "0"},
                       {"ENEMYATK_RAND_3", "-1"},
                       {"ENEMYHP_2", "0"},
                       {"ENEMYHP_3", "\"x\""}});
    c().init();
    EXPECT_EQ(c().enemyAtkRand[1], 21);
    EXPECT_EQ(c().enemyDefRand[2], 11);
    EXPECT_EQ(c().enemyAtkRand[3], 31);
    EXPECT_EQ(c().enemyHp[2], 110);
    EXPECT_EQ(c().enemyHp[3], 150);
}

TEST_F(ConstantsTest, BrokenPackagedValueClampsToTheLimit) {
    std::string packaged = readFile(resourcePath("data.txt"));
    const std::string time = "\"TIME\": {\"value\": 60}";
    packaged.replace(packaged.find(time), time.size(), "\"TIME\": {\"value\": 0}");
    writeResource("data.txt", packaged);
    // Now both documents hold a bad TIME, 0 in the packaged one and 500 in the working copy. The
    // result is the limit nearest to the working value, 99, and not the 1 that clamping the
    // packaged 0 would give.
    storeDocumentWith({{"TIME", "500"}});
    c().init();
    EXPECT_EQ(c().time, 99);
    EXPECT_TRUE(logged("setting TIME = 500 is out of range, using 99"));
}

TEST_F(ConstantsTest, EveryNumberKeyStaysWithinItsLimitsWhateverTheDocumentSays) {
    // The packaged (fixture) value of every number key, read once.
    relaunchProcess();
    c().init();
    std::map<std::string, int> packaged;
    for (const pbcommon::NumberSetting& s : pbcommon::kNumberSettings) {
        packaged[std::string(s.key)] = c().number(std::string(s.key));
        // The loop below expects the packaged value as the fallback, which holds only if that
        // value is itself within the limits.
        ASSERT_TRUE(pbcommon::withinLimits(s, packaged[std::string(s.key)])) << s.key;
    }
    // Extremes of the int range and beyond it, and each key's own edges either side.
    struct Extreme {
        std::string json;
        // Wider than int, so that one below the minimum and one above the maximum cannot overflow.
        // Numbers beyond int are read as its nearest end: 2147483648 becomes INT_MAX.
        long long read; // the value as the game reads its text
    };
    for (const pbcommon::NumberSetting& s : pbcommon::kNumberSettings) {
        const std::string key(s.key);
        const Extreme extremes[] = {
            {"2147483647", INT_MAX},
            {"\"2147483648\"", INT_MAX},
            {"\"99999999999999999999\"", INT_MAX},
            {"-2147483648", INT_MIN},
            {"\"-99999999999999999999\"", INT_MIN},
            {"-1", -1},
            {std::to_string(static_cast<long long>(s.min) - 1), s.min - 1LL},
            {std::to_string(s.min), s.min},
            {std::to_string(s.max), s.max},
            {std::to_string(static_cast<long long>(s.max) + 1), s.max + 1LL},
        };
        for (const Extreme& e : extremes) {
            SCOPED_TRACE(key + " = " + e.json);
            relaunchProcess();
            storeDocumentWith({{key, e.json}});
            c().init();
            // Worked out for each key and not fixed in the table, because a value such as -1 may
            // be allowed for one key and not for another.
            const bool inRange = e.read >= s.min && e.read <= s.max;
            EXPECT_EQ(c().number(key), inRange ? e.read : packaged[key]);
            // The warning must appear exactly when the value was replaced; the text around the key
            // keeps a longer key from matching.
            EXPECT_EQ(logMentions("setting " + key + " = "), !inRange);
        }
    }
}

// The named fields and number() must agree after the range check, so neither may still show the
// rejected 2147483647. An unknown key gives 0.
TEST_F(ConstantsTest, TheFieldsTheRulesUseAreTheNumbersAsRead) {
    storeDocumentWith({{"ENEMYATK_1", "2147483647"}, {"girlATK", "1000"}, {"TIME", "99"}});
    c().init();
    EXPECT_EQ(c().enemyAtk[1], 20); // out of range: the packaged value
    EXPECT_EQ(c().number("ENEMYATK_1"), 20);
    EXPECT_EQ(c().girlAtk, 1000);
    EXPECT_EQ(c().time, 99);
    EXPECT_EQ(c().number("not-a-key"), 0);
    EXPECT_TRUE(logged("setting ENEMYATK_1 = 2147483647 is out of range, using 20"));
}

} // namespace
