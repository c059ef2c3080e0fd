/*
 * Turns one line of a scenario script into a ScriptCommand or a message saying what is wrong with
 * it. The verb is read first and decides how the rest is read: alert and http walk the raw line
 * with a cursor so their tail stays literal, while the others are stripped of a trailing comment
 * and split into words. Number helpers check syntax and range before anything is stored, so a
 * command is returned only when its arguments passed. No state is kept between calls.
 */
#include "platform/backends/headless/ScriptCommand.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace platform::headless {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// Splits off the next blank-separated word; `pos` moves past it and the blanks after it.
std::string nextWord(const std::string& s, size_t& pos) {
    while (pos < s.size() && isBlank(s[pos]))
        ++pos;
    size_t start = pos;
    while (pos < s.size() && !isBlank(s[pos]))
        ++pos;
    std::string word = s.substr(start, pos - start);
    // Eating the blanks after the word lets callers treat pos == s.size() as "nothing follows" and
    // take substr(pos) as text without leading blanks.
    while (pos < s.size() && isBlank(s[pos]))
        ++pos;
    return word;
}

// A '#' counts only at the start or after a blank: "red # note" becomes "red", while "a#b" stays
// whole. Trailing blanks go too, even when there is no comment.
std::string stripTrailingComment(const std::string& s) {
    std::string out = s;
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '#' && (i == 0 || isBlank(out[i - 1]))) {
            out.resize(i);
            break;
        }
    }
    while (!out.empty() && isBlank(out.back()))
        out.pop_back();
    return out;
}

std::vector<std::string> words(const std::string& s) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < s.size()) {
        std::string w = nextWord(s, pos);
        if (!w.empty()) out.push_back(std::move(w));
    }
    return out;
}

// Accepts a word only if strtod consumes all of it, so "12abc" fails. `out` is written on success
// alone, which lets a caller preset a default.
bool parseDouble(const std::string& s, double& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    // strtod reports a range error through errno but never clears it, so an older error would
    // otherwise reject a good number.
    errno = 0;
    double v = std::strtod(s.c_str(), &end);
    // strtod also reads "inf" and "nan"; the isfinite test turns them away, since nan would slip
    // through the callers' range comparisons.
    if (errno != 0 || end != s.c_str() + s.size() || !std::isfinite(v)) return false;
    out = v;
    return true;
}

// Base 10 with both bounds inclusive; a leading zero does not mean octal, so "010" is ten. `out`
// is untouched on failure.
bool parseInt(const std::string& s, long long lo, long long hi, long long& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(s.c_str(), &end, 10);
    if (errno != 0 || end != s.c_str() + s.size() || v < lo || v > hi) return false;
    out = v;
    return true;
}

// `why` must not be empty: ScriptParseResult::ok() takes an empty error for success.
ScriptParseResult fail(std::string why) {
    return {std::nullopt, std::move(why)};
}

ScriptParseResult ok(ScriptCommand c) {
    return {std::move(c), {}};
}

// Scripts advance virtual time; a day is far more than any scenario needs and keeps a typo
// such as "advance 1e12" from spinning for ever.
constexpr double kMaxAdvanceSeconds = 86400;
// Real seconds: a script waiting an hour for a server is already lost.
constexpr double kMaxSettleSeconds = 3600;
// The usage message for settle spells out this default and the limit above as plain text, so they
// have to change together.
constexpr double kDefaultSettleSeconds = 10;
// Up to this size neighbouring floats are less than 0.01 apart, so narrowing the parsed doubles
// loses little.
constexpr float kMaxCoordinate = 100000;

// `w` still holds the verb at index 0, hence three words for two arguments. The range is checked
// on the doubles, before they are narrowed to float.
ScriptParseResult parsePoint(ScriptCommand::Kind kind, const std::vector<std::string>& w) {
    if (w.size() != 3) return fail(w[0] + " takes X Y");
    double x, y;
    if (!parseDouble(w[1], x) || !parseDouble(w[2], y) || std::fabs(x) > kMaxCoordinate ||
        std::fabs(y) > kMaxCoordinate)
        return fail(w[0] + ": X and Y must be numbers");
    ScriptCommand c;
    c.kind = kind;
    c.x = static_cast<float>(x);
    c.y = static_cast<float>(y);
    return ok(c);
}

ScriptParseResult parseNoArgs(ScriptCommand::Kind kind, const std::vector<std::string>& w) {
    if (w.size() != 1) return fail(w[0] + " takes no arguments");
    ScriptCommand c;
    c.kind = kind;
    return ok(c);
}

} // namespace

ScriptParseResult parseScriptLine(const std::string& rawLine) {
    std::string line = rawLine;
    // Lines from a CRLF script end in '\r', which would otherwise end up in the literal text of
    // alert and http reply.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t first = 0;
    while (first < line.size() && isBlank(line[first]))
        ++first;
    // Neither a command nor an error: ok() is true here, so callers must test `command` before
    // using it.
    if (first == line.size() || line[first] == '#') return {};

    size_t pos = first;
    std::string verb = nextWord(line, pos);
    using K = ScriptCommand::Kind;

    // Commands whose tail is literal text are split before comments are stripped.
    if (verb == "alert") {
        std::string indexWord = nextWord(line, pos);
        long long index;
        if (!parseInt(indexWord, 0, 1000, index))
            return fail("alert takes a button INDEX (0 or more) and an optional TEXT");
        ScriptCommand c;
        c.kind = K::Alert;
        c.index = static_cast<int>(index);
        // Taken as is: "alert 0 a # b" gives the text "a # b", and trailing blanks are kept.
        c.text = line.substr(pos);
        c.hasText = !c.text.empty();
        return ok(c);
    }
    if (verb == "http") {
        std::string what = nextWord(line, pos);
        if (what == "fail") {
            // nextWord has already passed any trailing blanks, so a remaining character is a real
            // argument.
            if (pos < line.size()) return fail("http fail takes no arguments");
            ScriptCommand c;
            c.kind = K::HttpFail;
            return ok(c);
        }
        if (what == "reply") {
            long long status;
            if (!parseInt(nextWord(line, pos), 100, 599, status))
                return fail("http reply takes a STATUS (100-599) and an optional BODY");
            ScriptCommand c;
            c.kind = K::HttpReply;
            c.index = static_cast<int>(status);
            c.text = line.substr(pos);
            c.hasText = !c.text.empty();
            return ok(c);
        }
        return fail("http takes 'reply STATUS [BODY]' or 'fail'");
    }

    std::vector<std::string> w = words(stripTrailingComment(line.substr(first)));
    if (verb == "store") {
        // Four words are enough because VALUE may be missing: a string is then empty, while int
        // and bool reject it further down.
        if (w.size() < 4 || w[1] != "set")
            return fail("store takes: set KEY string|int|bool VALUE");
        ScriptCommand c;
        c.kind = K::StoreSet;
        c.key = w[2];
        // The value is the rest of the line after the kind, so strings may hold blanks.
        size_t p = first;
        // Walks the raw line again, since `w` has lost the spacing inside the value. Having four
        // words in `w` means no comment starts before the fourth, so both views agree up to here.
        for (int i = 0; i < 4; ++i)
            nextWord(line, p);
        std::string kindWord = w[3];
        std::string value = stripTrailingComment(line.substr(p));
        if (kindWord == "string") {
            c.valueKind = ScriptCommand::ValueKind::String;
            c.text = value;
        } else if (kindWord == "int") {
            long long v;
            // Limited to the range of int although parsed as long long; the text is stored as
            // written, so "+5" stays "+5".
            if (!parseInt(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),
                          v))
                return fail("store set " + c.key + " int: VALUE must be an integer");
            c.valueKind = ScriptCommand::ValueKind::Int;
            c.text = value;
        } else if (kindWord == "bool") {
            if (value != "true" && value != "false" && value != "1" && value != "0")
                return fail("store set " + c.key + " bool: VALUE must be true or false");
            c.valueKind = ScriptCommand::ValueKind::Bool;
            // Both spellings are reduced to one, so "1" is stored as "true".
            c.text = (value == "true" || value == "1") ? "true" : "false";
        } else {
            return fail("store set: kind must be string, int or bool");
        }
        return ok(c);
    }
    if (verb == "launch") return parseNoArgs(K::Launch, w);
    if (verb == "dump") return parseNoArgs(K::Dump, w);
    if (verb == "background") return parseNoArgs(K::Background, w);
    if (verb == "foreground") return parseNoArgs(K::Foreground, w);
    if (verb == "advance") {
        double s;
        if (w.size() != 2 || !parseDouble(w[1], s) || s < 0 || s > kMaxAdvanceSeconds)
            return fail("advance takes SECONDS (0 to 86400)");
        ScriptCommand c;
        c.kind = K::Advance;
        c.seconds = s;
        return ok(c);
    }
    if (verb == "settle") {
        double s = kDefaultSettleSeconds;
        // Without an argument `s` keeps the default; "settle 0" is valid.
        if (w.size() > 2 ||
            (w.size() == 2 && (!parseDouble(w[1], s) || s < 0 || s > kMaxSettleSeconds)))
            return fail("settle takes an optional SECONDS (0 to 3600, default 10)");
        ScriptCommand c;
        c.kind = K::Settle;
        c.seconds = s;
        return ok(c);
    }
    if (verb == "tap") return parsePoint(K::Tap, w);
    if (verb == "down") return parsePoint(K::Down, w);
    if (verb == "move") return parsePoint(K::Move, w);
    if (verb == "up") return parsePoint(K::Up, w);
    if (verb == "key") {
        // Only the verb is passed on, because parseNoArgs would refuse the key name as an extra
        // argument.
        if (w.size() == 2 && w[1] == "back") return parseNoArgs(K::KeyBack, {w[0]});
        if (w.size() == 2 && w[1] == "menu") return parseNoArgs(K::KeyMenu, {w[0]});
        return fail("key takes back or menu");
    }
    if (verb == "screenshot") {
        // Words are split at blanks, so a file name cannot contain one.
        if (w.size() != 2) return fail("screenshot takes FILE.png");
        ScriptCommand c;
        c.kind = K::Screenshot;
        c.text = w[1];
        return ok(c);
    }
    return fail("unknown command '" + verb + "'");
}

} // namespace platform::headless
