// The scenario-script parser and the dump's JSON writer: the interface other programs drive
// the game through, so its grammar and its output must stay stable.
#include "platform/backends/headless/JsonWriter.h"
#include "platform/backends/headless/ScriptCommand.h"

#include <gtest/gtest.h>

using platform::headless::JsonWriter;
using platform::headless::parseScriptLine;
using platform::headless::ScriptCommand;
using K = ScriptCommand::Kind;

// Has at least one line for each command, including the optional forms, such as settle with and
// without a time. Only the kind is checked here; the tests below look at the arguments.
TEST(ScriptParser, AcceptsEveryCommand) {
    struct Case {
        const char* line;
        K kind;
    };
    const Case cases[] = {
        {"launch", K::Launch},
        {"advance 1.5", K::Advance},
        {"settle", K::Settle},
        {"settle 2.5", K::Settle},
        {"tap 160 240", K::Tap},
        {"down 10.5 -3", K::Down},
        {"move 1 2", K::Move},
        {"up 1 2", K::Up},
        {"key back", K::KeyBack},
        {"key menu", K::KeyMenu},
        {"background", K::Background},
        {"foreground", K::Foreground},
        {"alert 0", K::Alert},
        {"dump", K::Dump},
        {"store set Language string 2", K::StoreSet},
        {"http reply 200 {}", K::HttpReply},
        {"http fail", K::HttpFail},
        {"  dump   # with a trailing comment", K::Dump},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        auto r = parseScriptLine(c.line);
        ASSERT_TRUE(r.ok()) << r.error;
        // A line can be accepted and still hold no command, so both are asserted before the
        // command is read.
        ASSERT_TRUE(r.command);
        EXPECT_EQ(r.command->kind, c.kind);
    }
}

TEST(ScriptParser, BlankAndCommentLinesHoldNoCommand) {
    // A lone carriage return is what remains of an empty line in a file with Windows line ends,
    // once it is split at the newline.
    for (const char* line : {"", "   ", "# a comment", "   # indented comment", "\r"}) {
        SCOPED_TRACE(line);
        auto r = parseScriptLine(line);
        EXPECT_TRUE(r.ok());
        EXPECT_FALSE(r.command);
    }
}

TEST(ScriptParser, RefusesWhatItDoesNotUnderstand) {
    // The lines cover missing, extra and malformed arguments, unknown words and numbers out of
    // range: negative or enormous times, a settle above 3600 seconds, a status of 99. A number
    // must fit its type, so an int of 1.5 is refused and not cut to 1.
    for (const char* line : {"jump",
                             "tap 1",
                             "tap a b",
                             "tap 1 2 3",
                             "advance",
                             "advance -1",
                             "advance 1e12",
                             "advance nan",
                             "settle -1",
                             "settle 3601",
                             "settle soon",
                             "settle 1 2",
                             "key home",
                             "alert",
                             "alert x",
                             "alert -1",
                             "store set K float 1",
                             "store set K int 1.5",
                             "store set K bool maybe",
                             "store get K",
                             "launch now",
                             "http reply",
                             "http reply 99",
                             "http nothing",
                             "dump please"}) {
        SCOPED_TRACE(line);
        auto r = parseScriptLine(line);
        EXPECT_FALSE(r.ok());
        // A refusal must say why; an empty error would leave the writer of the script without a
        // hint.
        EXPECT_FALSE(r.error.empty());
    }
}

TEST(ScriptParser, SettleWaitsTenSecondsUnlessToldOtherwise) {
    auto plain = parseScriptLine("settle");
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(plain.command->seconds, 10);
    auto given = parseScriptLine("settle 0.5 # half a second");
    ASSERT_TRUE(given.ok());
    // The comment behind the number is stripped first. 0.5 is exact in binary, so it can be
    // compared without a tolerance.
    EXPECT_EQ(given.command->seconds, 0.5);
}

// Unlike in other commands, a # after the text starts no comment here and trailing blanks stay,
// since both may be part of what is typed into the alert.
TEST(ScriptParser, AlertTextIsTheRestOfTheLineTakenLiterally) {
    auto r = parseScriptLine("alert 0 me+you@example.com # not a comment  ");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.command->index, 0);
    EXPECT_TRUE(r.command->hasText);
    EXPECT_EQ(r.command->text, "me+you@example.com # not a comment  ");

    auto bare = parseScriptLine("alert 1");
    ASSERT_TRUE(bare.ok());
    EXPECT_EQ(bare.command->index, 1);
    // Tells an answer given without any text from one that carries some.
    EXPECT_FALSE(bare.command->hasText);
}

// The key comes before the type and the value is the rest of the line. All values are handed on as
// text, with valueKind telling how to read them.
TEST(ScriptParser, StoreValuesKeepTheirKindAndBlanks) {
    auto s = parseScriptLine("store set login string a b@c.d");
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(s.command->key, "login");
    EXPECT_EQ(s.command->valueKind, ScriptCommand::ValueKind::String);
    EXPECT_EQ(s.command->text, "a b@c.d");

    auto i = parseScriptLine("store set winNum int -4");
    ASSERT_TRUE(i.ok());
    EXPECT_EQ(i.command->valueKind, ScriptCommand::ValueKind::Int);
    EXPECT_EQ(i.command->text, "-4");

    // The first "bool" is the key and the second the type, so a key may share its name with a
    // type.
    auto b = parseScriptLine("store set bool bool 1");
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(b.command->valueKind, ScriptCommand::ValueKind::Bool);
    // Booleans are brought to one spelling: 1 is stored as true.
    EXPECT_EQ(b.command->text, "true");
}

TEST(ScriptParser, HttpReplyBodyIsLiteral) {
    auto r = parseScriptLine("http reply 200 {\"system\":{\"code\":\"100\"}} # x");
    ASSERT_TRUE(r.ok());
    // The status goes into index, the same field that holds the button number of an alert.
    EXPECT_EQ(r.command->index, 200);
    EXPECT_EQ(r.command->text, "{\"system\":{\"code\":\"100\"}} # x");
}

// The writer puts in the commas itself: between members and elements, but not after a key, nor
// inside an empty object.
TEST(JsonWriterTest, WritesNestedValuesWithCommas) {
    JsonWriter w;
    w.beginObject();
    w.key("a").value(1);
    w.key("b").beginArray().value(true).value("x").null().value(0.5).endArray();
    w.key("c").beginObject().endObject();
    w.endObject();
    EXPECT_EQ(w.str(), R"({"a":1,"b":[true,"x",null,0.5],"c":{}})");
}

TEST(JsonWriterTest, EscapesControlCharactersAndRepairsBadUtf8) {
    // Every byte that can't be part of valid UTF-8 becomes one replacement character (EF BF BD),
    // so the two bytes of a cut-off sequence give two and a three-byte surrogate gives three.
    // Valid multi-byte text passes unescaped.
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"q\"b\\", "\"q\\\"b\\\\\""},
        {"\n\t\x01", "\"\\n\\t\\u0001\""},
        {"登入", "\"登入\""},
        {"\xff", "\"\xEF\xBF\xBD\""},
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                 // overlong slash
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""}, // lone surrogate
        {"\xE6\x97", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                 // truncated sequence
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        std::string out;
        // Adds the quotes as well as the escaped text, and appends to what the string already
        // holds.
        JsonWriter::appendEscaped(out, c.in);
        EXPECT_EQ(out, c.out);
    }
}

TEST(JsonWriterTest, NumbersReadBack) {
    JsonWriter w;
    w.beginArray().value(3.0).value(-0.25f).value(1.0 / 3.0).value(int64_t{-7}).endArray();
    // A whole double is written without a decimal point, and 1/3 with the 16 digits needed to read
    // back the same value.
    EXPECT_EQ(w.str(), "[3,-0.25,0.3333333333333333,-7]");
}
