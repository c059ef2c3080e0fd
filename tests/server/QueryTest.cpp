/*
 * Checks percent-decoding, query splitting and strict integer parsing. The table cases pair an
 * input with an expected optional, where nullopt means the input is refused, so a refusal stays
 * distinct from an empty result.
 */
#include "api/Query.h"

#include <gtest/gtest.h>

using pbserver::parseInt64;
using pbserver::percentDecode;
using pbserver::Query;

TEST(PercentDecode, DecodesEscapesAndRefusesBrokenOnes) {
    struct Case {
        const char* in;
        std::optional<std::string> out;
    } cases[] = {
        {"a%26b%40x.com", "a&b@x.com"},
        {"%27--%22", "'--\""},
        {"100%25", "100%"},
        {"%E5%BC%B5", "\xE5\xBC\xB5"},
        {"a+b", "a+b"}, // "+" is a literal plus: the game encodes spaces as %20
        {"%", std::nullopt},
        {"%4", std::nullopt},
        {"%zz", std::nullopt},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(percentDecode(c.in), c.out);
    }
}

TEST(QueryParse, KeepsEncodedSeparatorsInsideOneValue) {
    // Splitting has to come before decoding: decoded first, the value would break at its "&" and
    // bring in a second f.
    auto q = Query::parse("f=loginDRUX&email=a%26f%3DaddGamePoints%40x.com&password=P");
    ASSERT_TRUE(q);
    EXPECT_EQ(*q->get("email"), "a&f=addGamePoints@x.com");
    EXPECT_EQ(*q->get("f"), "loginDRUX");
    // An absent name gives a null pointer, unlike a name with an empty value.
    EXPECT_EQ(q->get("udid"), nullptr);
}

TEST(QueryParse, RefusesRepeatedNamesAndBrokenEscapes) {
    EXPECT_FALSE(Query::parse("f=a&id=1&id=2"));
    EXPECT_FALSE(Query::parse("f=a&email=%G1"));
    // Empty pieces between separators are skipped, and a name without "=" gets an empty value.
    auto empty = Query::parse("&&f=&x");
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty->get("f"), "");
    EXPECT_EQ(*empty->get("x"), "");
}

TEST(ParseInt64, AcceptsOnlyPlainDecimal) {
    struct Case {
        const char* in;
        std::optional<int64_t> out;
    } cases[] = {{"0", 0},
                 {"537", 537},
                 {"-5", -5},
                 {"", std::nullopt},
                 {"-", std::nullopt},
                 {"12a", std::nullopt},
                 {" 1", std::nullopt},
                 {"+1", std::nullopt},
                 {"9223372036854775807", INT64_MAX},
                 {"9223372036854775808", std::nullopt}};
    // The last two inputs sit on either side of the int64 limit: overflow is refused, not wrapped
    // or clamped.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(parseInt64(c.in), c.out);
    }
}
