#pragma once

// Every number key of the settings document ("setting_drux" -> key -> "value"), with the range
// the rules can live with and the value the packaged document (resources/data.txt) gives it.
// The game reads its constants through this table and the game server checks the document it
// serves against it, so both agree on what a document may say.
//
// The ranges keep the rules' arithmetic within an int: a round clears at most 32 x 32 tiles in
// each of its 99 / 0.6 + 1 steps, each worth at most 1000 (the largest multiplier), so attack
// plus defence stays below 2 x 1.7e8; an enemy's roll is at most 100000 + 100000; hit points
// only ever go down by 5 from at most 1e6. Divisors (the rolls' spreads, the bars' hundredths
// of full hit points) stay at 1 or more, and the clock in two digits.

#include <climits>
#include <string_view>

namespace pbcommon {

struct NumberSetting {
    std::string_view key;
    int min;
    int max;
    int packaged; // the packaged document's value: the stand-in for a broken or missing one
    bool rule;    // the rules use it; a document without it takes the packaged value
};

// In document order.
inline constexpr NumberSetting kNumberSettings[] = {
    {"CELLS_HORIZONTAL", 1, 32, 8, true},
    {"CELL_WIDTH", 1, 1000, 35, true},
    {"CELLBG_HORIZONTAL", 0, 1000000, 8, false},
    {"CELLBG_WIDTH", 0, 1000000, 35, false},
    {"STATE_NORMAL", 0, 1000000, 0, false},
    {"ENEMYATK_1", 0, 100000, 20, true},
    {"ENEMYATK_RAND_1", 1, 100000, 21, true},
    {"ENEMYDEF_1", 0, 100000, 10, true},
    {"ENEMYDEF_RAND_1", 1, 100000, 6, true},
    {"ENEMYHP_1", 100, 1000000, 100, true},
    {"ENEMYATK_2", 0, 100000, 35, true},
    {"ENEMYATK_RAND_2", 1, 100000, 26, true},
    {"ENEMYDEF_2", 0, 100000, 15, true},
    {"ENEMYDEF_RAND_2", 1, 100000, 11, true},
    {"ENEMYHP_2", 100, 1000000, 110, true},
    {"ENEMYATK_3", 0, 100000, 50, true},
    {"ENEMYATK_RAND_3", 1, 100000, 31, true},
    {"ENEMYDEF_3", 0, 100000, 20, true},
    {"ENEMYDEF_RAND_3", 1, 100000, 16, true},
    {"ENEMYHP_3", 100, 1000000, 150, true},
    {"HP", 100, 1000000, 150, true},
    {"eyeDEF", 0, 1000, 2, true},
    {"girlATK", 0, 1000, 3, true},
    {"girlDEF", 0, 1000, 2, true},
    {"gorillaATK", 0, 1000, 4, true},
    {"gorillaDEF", 0, 1000, 3, true},
    {"TIME", 1, 99, 60, true},
    {"win_num", 0, 1000000, 1, false},
    {"lose_num", 0, 1000000, 1, false},
    {"win_score", 0, 1000000, 100, false},
};

// The key's entry, or null for a key that is not a number of the document.
constexpr const NumberSetting* findNumberSetting(std::string_view key) {
    for (const NumberSetting& setting : kNumberSettings)
        if (setting.key == key) return &setting;
    return nullptr;
}

constexpr bool withinLimits(const NumberSetting& setting, long long value) {
    return value >= setting.min && value <= setting.max;
}

// How the game reads a value's text: blanks, an optional sign, then the digits up to the first
// other character, saturated to the int range; no digits read as 0.
constexpr int readSettingNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    constexpr long long kBeyond = static_cast<long long>(INT_MAX) + 1;
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > kBeyond) value = kBeyond; // saturate; keep reading the digits
    }
    if (negative) return value > INT_MAX ? INT_MIN : static_cast<int>(-value);
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

// Whether the text is a whole number and nothing else (blanks around it allowed): what a
// document should hold, though the game reads the leading digits of anything.
constexpr bool isWholeNumberText(std::string_view text) {
    size_t i = 0, end = text.size();
    auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (i < end && blank(text[i]))
        ++i;
    while (end > i && blank(text[end - 1]))
        --end;
    if (i < end && (text[i] == '+' || text[i] == '-')) ++i;
    if (i == end) return false;
    for (; i < end; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

} // namespace pbcommon
