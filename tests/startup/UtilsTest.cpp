/*
 * Checks how JSON text becomes DataDict and DataList containers and how decimal text becomes an
 * int. The string entry point is tried with good, mismatched and malformed text, while two tests
 * hand Utils::parseJSON a node and a container of their own, passing false with a dictionary and
 * true with a list. Parse failures are seen through the log that the fixture captures, so those
 * tests look at both the container and the log lines.
 */
#include "startup/Utils.h"
#include "startup/GameFixture.h"

#include "platform/services/Json.h"

namespace {

class UtilsTest : public GameFixture {};

TEST_F(UtilsTest, ConvertsScalarsToTextsAndKeepsNesting) {
    auto dict = Utils::getJsonDataFromString(
        R"({"s":"text","n":-12.50,"t":true,"f":false,"z":null,"o":{"inner":{"deep":"x"}},)"
        R"("list":["a","b",["c"],{"k":"v"}],"after":"still here","dup":1,"dup":2})");
    EXPECT_EQ(dict->stringForKey("s"), "text");
    // The trailing zero shows that a number keeps its source spelling and is not printed back from
    // a double.
    EXPECT_EQ(dict->stringForKey("n"), "-12.50");
    EXPECT_EQ(dict->stringForKey("t"), "true");
    EXPECT_EQ(dict->stringForKey("f"), "false");
    // A JSON null is stored as the word, so its key stays present and appears in entries() below.
    EXPECT_EQ(dict->stringForKey("z"), "null");
    ASSERT_TRUE(dict->dictForKey("o"));
    ASSERT_TRUE(dict->dictForKey("o")->dictForKey("inner"));
    EXPECT_EQ(dict->dictForKey("o")->dictForKey("inner")->stringForKey("deep"), "x");

    DataList* list = dict->listForKey("list");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 4u);
    EXPECT_EQ(list->stringAt(0), "a");
    EXPECT_EQ(list->stringAt(1), "b");
    ASSERT_TRUE(list->listAt(2));
    EXPECT_EQ(list->listAt(2)->stringAt(0), "c");
    ASSERT_TRUE(list->dictAt(3));
    EXPECT_EQ(list->dictAt(3)->stringForKey("k"), "v");
    EXPECT_EQ(list->stringAt(99), ""); // past the end reads as empty, never out of bounds

    EXPECT_EQ(dict->stringForKey("after"), "still here");
    EXPECT_EQ(dict->stringForKey("dup"), "2"); // later duplicates win
    // The first duplicate keeps its place in document order.
    std::vector<std::string> names;
    for (const auto& entry : dict->entries())
        names.push_back(entry.first);
    EXPECT_EQ(names,
              (std::vector<std::string>{"s", "n", "t", "f", "z", "o", "list", "after", "dup"}));
    EXPECT_FALSE(logMentions("Invalid JSON"));
}

TEST_F(UtilsTest, KindMismatchesReadAsNothing) {
    auto dict = Utils::getJsonDataFromString(R"({"s":"text","o":{},"l":[]})");
    EXPECT_EQ(dict->dictForKey("s"), nullptr);
    EXPECT_EQ(dict->listForKey("o"), nullptr);
    EXPECT_EQ(dict->dictForKey("l"), nullptr);
    // A container asked for as text gives an empty string, whereas the dictionary and list getters
    // above give a null pointer.
    EXPECT_EQ(dict->stringForKey("o"), "");
    EXPECT_EQ(dict->get("missing"), nullptr);
}

TEST_F(UtilsTest, TextThatDoesNotParseGivesEmptyDictionaryAndLogLine) {
    for (const char* text : {"", "{", "not json", "{\"a\":1,}", "\xff\xfe"}) {
        SCOPED_TRACE(text);
        // Without this the count below would add up over the passes and reach 2 on the second
        // text.
        clearLog();
        auto dict = Utils::getJsonDataFromString(text);
        ASSERT_TRUE(dict);
        EXPECT_EQ(dict->size(), 0u);
        EXPECT_EQ(count("Invalid JSON Node1"), 1u);
    }
}

TEST_F(UtilsTest, ParseJsonWithoutNodeLogs) {
    auto dict = DataDict::create();
    Utils::parseJSON(nullptr, dict.get(), false);
    EXPECT_TRUE(logged("Invalid JSON Node1"));
    EXPECT_EQ(dict->size(), 0u);
}

TEST_F(UtilsTest, ArrayRootFillsAList) {
    auto root = platform::Json::parse(R"(["x",{"a":"b"}])");
    ASSERT_TRUE(root);
    auto list = DataList::create();
    Utils::parseJSON(root.get(), list.get(), true);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ(list->stringAt(0), "x");
    EXPECT_EQ(list->dictAt(1)->stringForKey("a"), "b");
}

// Leading whitespace and one sign are accepted, then digits are read up to the first other
// character: "12abc" gives 12, "1.9" gives 1, and "- 3" gives 0 because a space follows the sign.
// Values beyond the int range stop at INT_MAX or INT_MIN, where atoi itself promises nothing.
TEST(UtilsToIntTest, FollowsAtoiAndSaturates) {
    struct Case {
        const char* text;
        int expected;
    } cases[] = {{"8", 8},
                 {"  42", 42},
                 {"\t-7", -7},
                 {"+5", 5},
                 {"12abc", 12},
                 {"abc", 0},
                 {"", 0},
                 {"1.9", 1},
                 {"- 3", 0},
                 {"2147483647", INT_MAX},
                 {"99999999999999999999", INT_MAX},
                 {"-2147483648", INT_MIN},
                 {"-99999999999999999999", INT_MIN},
                 {"007", 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Utils::toInt(c.text), c.expected);
    }
}

} // namespace
