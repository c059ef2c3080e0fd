#pragma once

#include <array>
#include <string_view>

// Every key the game keeps in the save store, with its kind and what a missing key reads as.
// Screens read and write the store directly, always through these names.
namespace SaveKeys {

enum class Kind { String, Integer, Bool };

struct KeyInfo {
    std::string_view name;
    Kind kind;
    std::string_view missingText; // "", "0" or "false"
};

inline constexpr const char* Language = "Language";         // "1" Chinese, "2" English
inline constexpr const char* Music = "Music";               // "1" on, "2" off
inline constexpr const char* Sound = "sound";               // "1" on, "2" off
inline constexpr const char* FirstPress = "bool";           // the first main-menu press happened
inline constexpr const char* WinNum = "winNum";             // battles won
inline constexpr const char* LastEnemyID = "LastEnemyID";   // 1..3, drawn by the briefing
inline constexpr const char* HiScore = "hiscore";           // best score of a won battle
inline constexpr const char* LoginCheck = "loginCheck";     // a player is signed in
inline constexpr const char* Login = "login";               // the account's e-mail, as typed
inline constexpr const char* Password = "password";         // SHA-1 digest, never the password
inline constexpr const char* PlayerId = "player_id";        // the server's id of this player
inline constexpr const char* PendingScore = "pendingScore"; // a best the server has not taken
// The secret that signs this player's requests: handed out once with the id, never logged,
// never shown.
inline constexpr const char* PlayerKey = "player_key";
// Milliseconds to add to this device's clock to get the server's (signed requests carry it).
inline constexpr const char* ServerClockOffset = "server_clock_offset";

// The values start-up writes when the saved language is neither "1" nor "2".
inline constexpr const char* kDefaultLanguage = "1";
inline constexpr const char* kDefaultMusic = "1";
inline constexpr const char* kDefaultSound = "1";

inline constexpr std::array<KeyInfo, 14> kAll = {{
    {Language, Kind::String, ""},
    {Music, Kind::String, ""},
    {Sound, Kind::String, ""},
    {FirstPress, Kind::Bool, "false"},
    {WinNum, Kind::Integer, "0"},
    {LastEnemyID, Kind::Integer, "0"},
    {HiScore, Kind::Integer, "0"},
    {LoginCheck, Kind::Bool, "false"},
    {Login, Kind::String, ""},
    {Password, Kind::String, ""},
    {PlayerId, Kind::Integer, "0"},
    {PendingScore, Kind::Integer, "0"},
    {PlayerKey, Kind::String, ""},
    {ServerClockOffset, Kind::String, ""},
}};

} // namespace SaveKeys
