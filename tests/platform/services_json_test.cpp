/*
 * Checks what Json::parse preserves in its tree and what it refuses. Valid text must keep member
 * order, duplicate names and the exact spelling of numbers, while bad, too deep or too large text
 * must give no tree and a reason. Nesting is tested right at Json::kMaxDepth and one level beyond
 * it, for parsing as well as for freeing the tree.
 */
#include "platform/services/Json.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(Json, KeepsMemberOrderDuplicatesAndNumberLiterals) {
    std::string error;
    auto root = Json::parse(
        R"({"z":"last?","a":[1.50,-0,8,"8",true,false,null],"z":{"value":8},"e":"\u00e9\n"})",
        &error);
    ASSERT_TRUE(root) << error;
    EXPECT_EQ(root->kind(), JsonKind::Object);
    const auto& members = root->children();
    ASSERT_EQ(members.size(), 4u);
    EXPECT_EQ(members[0]->name(), "z");
    EXPECT_EQ(members[0]->text(), "last?");
    EXPECT_EQ(members[1]->name(), "a");
    EXPECT_EQ(members[2]->name(), "z"); // duplicate kept, in place
    EXPECT_EQ(members[2]->kind(), JsonKind::Object);
    EXPECT_EQ(members[3]->text(), "\xc3\xa9\n");
    // Lookup by name finds the first of the duplicates.
    EXPECT_EQ(root->member("z"), members[0].get());

    // text() returns the literal as written, so 1.50 keeps its zero and -0 its sign. Only kind()
    // separates the number 8 from the string "8".
    struct Element {
        JsonKind kind;
        const char* text;
    } expected[] = {
        {JsonKind::Number, "1.50"}, {JsonKind::Number, "-0"}, {JsonKind::Number, "8"},
        {JsonKind::String, "8"},    {JsonKind::True, "true"}, {JsonKind::False, "false"},
        {JsonKind::Null, "null"},
    };
    const auto& elements = members[1]->children();
    ASSERT_EQ(elements.size(), std::size(expected));
    for (size_t i = 0; i < elements.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(elements[i]->kind(), expected[i].kind);
        EXPECT_EQ(elements[i]->text(), expected[i].text);
        EXPECT_EQ(elements[i]->name(), "");
    }
    EXPECT_EQ(members[2]->member("value")->text(), "8");
}

TEST(Json, ScalarRootAndEmptyContainers) {
    auto n = Json::parse(" 12e3 ");
    ASSERT_TRUE(n);
    EXPECT_EQ(n->kind(), JsonKind::Number);
    EXPECT_EQ(n->text(), "12e3");
    auto e = Json::parse("{\"a\":{},\"b\":[]}");
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->children()[0]->children().empty());
    EXPECT_EQ(e->children()[1]->kind(), JsonKind::Array);
}

TEST(Json, RefusesBadInputWithAReason) {
    std::string deep(100000, '[');
    deep += std::string(100000, ']');
    std::string deepObjects;
    for (int i = 0; i < 100000; ++i)
        deepObjects += "{\"a\":";
    // Nested exactly to the limit, this must parse, so the case below that wraps it in one more
    // pair of brackets fails for its depth alone. The "too large" case is likewise valid JSON,
    // just two bytes over the size limit.
    std::string justDeepEnough(Json::kMaxDepth, '[');
    justDeepEnough += std::string(Json::kMaxDepth, ']');
    ASSERT_TRUE(Json::parse(justDeepEnough));

    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"trailing garbage", "{} x"},
        {"unterminated", "{\"a\":[1,2"},
        {"bare word", "nope"},
        {"invalid utf-8", "[\"\xff\xfe\"]"},
        {"overlong utf-8", "[\"\xc0\xaf\"]"},
        {"nested 100000 deep", deep},
        {"objects nested 100000 deep", deepObjects},
        {"one level too deep", "[" + justDeepEnough + "]"},
        {"too large", "[" + std::string(Json::kMaxInputBytes, ' ') + "]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_FALSE(Json::parse(c.text, &error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(Json, DeepTreeWithinTheCapIsFreedWithoutRecursion) {
    // Wide and deep: many siblings at every level exercise the iterative destructor.
    std::string text;
    // One level fewer than the cap, because the innermost 0 counts as a level too. With a cap of 3
    // the text would be [1,2,3,[1,2,3,0]].
    for (int i = 0; i < Json::kMaxDepth - 1; ++i)
        text += "[1,2,3,";
    text += "0";
    for (int i = 0; i < Json::kMaxDepth - 1; ++i)
        text += "]";
    auto root = Json::parse(text);
    ASSERT_TRUE(root);
    const JsonValue* v = root.get();
    int depth = 1;
    while (v->kind() == JsonKind::Array) {
        // The nested array is the last child at each level, so following back() reaches the
        // bottom.
        v = v->children().back().get();
        ++depth;
    }
    EXPECT_EQ(depth, Json::kMaxDepth);
    root.reset();
}
