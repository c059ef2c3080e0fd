#pragma once

#include <optional>
#include <string>
#include <variant>

namespace platform::headless {

// One line of a scenario script, parsed. The parser is a pure function so that it can be
// tested and fuzzed without running the game.
struct ScriptCommand {
    enum class Kind {
        StoreSet,   // store set KEY string|int|bool VALUE
        Launch,     // launch
        Advance,    // advance SECONDS
        Settle,     // settle [SECONDS] — frames in real time until no request is in flight
        Tap,        // tap X Y
        Down,       // down X Y
        Move,       // move X Y
        Up,         // up X Y
        KeyBack,    // key back
        KeyMenu,    // key menu
        Background, // background
        Foreground, // foreground
        Alert,      // alert INDEX [TEXT]
        Dump,       // dump
        HttpReply, // http reply STATUS [BODY] — answers the oldest pending request (offline runs)
        HttpFail,  // http fail — the oldest pending request gets no response
        Screenshot, // screenshot FILE.png (window backends only)
    };
    enum class ValueKind { String, Int, Bool };

    Kind kind = Kind::Dump;
    std::string key; // StoreSet
    ValueKind valueKind = ValueKind::String;
    std::string text;     // StoreSet value, Alert text, HttpReply body, Screenshot file
    bool hasText = false; // Alert: whether a TEXT was given
    double seconds = 0;   // Advance, Settle (real seconds at most)
    float x = 0, y = 0;   // touches
    int index = 0;        // Alert button, HttpReply status
};

struct ScriptParseResult {
    // Empty when the line holds no command (blank or comment).
    std::optional<ScriptCommand> command;
    // Set when the line is not understood; says why.
    std::string error;
    bool ok() const { return error.empty(); }
};

// Parses one line (without its newline). A line whose first non-blank character is '#' is a
// comment; other commands may end in a comment introduced by " #". The TEXT of `alert` and the
// BODY of `http reply` are the rest of the line taken literally.
ScriptParseResult parseScriptLine(const std::string& line);

} // namespace platform::headless
