#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One battle as its inputs: everything the rules read at its start (the seed of its random
// sources, the settings it played with, the battle globals carried over from earlier battles)
// and every input they saw, stamped with the tick (1/60 s) it arrived before, plus the result
// the game showed. Replaying the inputs at their ticks from that start gives the same battle.
//
// The bytes (little-endian, version 1):
//   "PBRC" u8 version  u64 seed  32 bytes SHA-256 of the settings document text
//   f32 design width, f32 design height
//   i32 winNum, i32 AD, i32 enemy id, u8 flags (the bool globals), f32 time_help
//   varint input count, then per input: a byte of kind (low 3 bits) and ticks since the
//     previous input (high 5 bits; 31: plus a varint that follows), and for touches zigzag
//     varints of x and y in 1/32 design units, relative to the last touch (the first to 0,0)
//   u8 outcome, i32 score, i32 player hit points, i32 round, varint ticks of the battle
//   u32 CRC-32 of all the bytes before it
struct BattleRecord {
    static constexpr uint8_t kVersion = 1;
    // A touch is kept on a grid of 1/32 design unit (1/16 pixel at the game's scale), so that
    // a record stores it in a byte or two; the recorder moves the touch there before the rules
    // see it.
    static constexpr int kGridPerUnit = 32;
    // What a reader accepts at most: about two hours of ticks and an input every tick of an
    // hour; a record beyond either is not from a battle.
    static constexpr uint32_t kMaxTicks = 2 * 60 * 60 * 60;
    static constexpr uint32_t kMaxInputs = 60 * 60 * 60;
    static constexpr size_t kMaxBytes = 2 * 1024 * 1024;

    enum class InputKind : uint8_t {
        TouchDown = 0,
        TouchMove = 1,
        TouchUp = 2,
        TouchCancel = 3,
        KeyBack = 4,
        KeyMenu = 5,
        Background = 6,
        Foreground = 7,
    };
    struct Input {
        uint32_t tick = 0; // ticks since the battle started running
        InputKind kind = InputKind::TouchDown;
        int32_t x = 0, y = 0; // touches: design units of the window times kGridPerUnit
        bool operator==(const Input&) const = default;
    };
    enum class Outcome : uint8_t { None = 0, Win = 1, Loss = 2 };
    struct Result {
        Outcome outcome = Outcome::None;
        int32_t score = 0;
        int32_t hp = 0;
        int32_t round = 0;
        uint32_t ticks = 0;
        bool operator==(const Result&) const = default;
    };
    // The process-wide battle globals the rules read at the start of a battle.
    struct StartState {
        int32_t winNum = 0;
        int32_t ad = 0;
        int32_t enemyId = 0; // the saved LastEnemyID
        uint8_t flags = 0;   // bit per global, see BattleRecorder
        float timeHelp = 0;
        bool operator==(const StartState&) const = default;
    };

    uint64_t seed = 0;
    std::array<uint8_t, 32> settingsDigest{};
    float designWidth = 320, designHeight = 480;
    StartState start;
    std::vector<Input> inputs;
    Result result;

    bool operator==(const BattleRecord&) const = default;

    std::string encode() const;

    // The record in `bytes`, or nothing with *error saying what is wrong (bad magic, version,
    // a field out of range, truncated at a named field, trailing bytes, checksum). Reads at
    // most kMaxBytes and kMaxInputs; never throws.
    static std::optional<BattleRecord> decode(const std::string& bytes, std::string* error);

    // The SHA-256 of a settings document's text, as stored.
    static std::array<uint8_t, 32> digestOf(const std::string& settingsText);
    static std::string hex(const std::array<uint8_t, 32>& digest);
    // "win", "loss" or "none", as the replay tools and the verifier write it.
    static const char* outcomeName(Outcome outcome);
};

// CRC-32 (IEEE 802.3, as zlib computes it).
uint32_t battleRecordCrc32(const uint8_t* data, size_t size);
