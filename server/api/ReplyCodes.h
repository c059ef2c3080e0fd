#pragma once

namespace pbserver::codes {

// Values of "system"."code". The game only tells "100" from the rest; the others let support
// staff and tests tell the failures apart.
inline constexpr const char* kOk = "100";
inline constexpr const char* kBadCredentials = "101"; // unknown e-mail or wrong password alike
inline constexpr const char* kBadChecksum = "102";    // wrong udid or checksum
inline constexpr const char* kTooManyAttempts = "103";
inline constexpr const char* kMalformed = "104";    // a parameter of the wrong form
inline constexpr const char* kNotRanked = "105";    // score for id 0 or an unknown player
inline constexpr const char* kScoreRefused = "106"; // negative or more than a battle can give
inline constexpr const char* kTooSoon = "107";      // a new best sooner than a battle can end
// A score or sign-in for a player id without a valid, fresh signature of that player's key
// (also: an id that has no key). The reply carries the server's "time" in milliseconds.
inline constexpr const char* kBadSignature = "108";
inline constexpr const char* kUnavailable = "110"; // storage failure or overload (HTTP 503)

} // namespace pbserver::codes
