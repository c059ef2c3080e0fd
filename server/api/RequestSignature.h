#pragma once

#include "api/RecentTable.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pbserver {

// Player keys and the signature of a request made for a player id.
//
// With a new id the server hands the game a player key: 32 random bytes as 64 upper-case hex
// digits. The server keeps only the key's digest (upper-case hex SHA-256 of the key text), and
// that digest is what signs: the game appends "&t=MS&sig=HEX" to the query, where MS is the
// time in milliseconds since 1970 and HEX the upper-case hex HMAC-SHA-256, under the digest's
// 64 characters, of
//     method "\n" path "\n" query-before-"&sig=" "\n" body
// The signature is always the last parameter, so the text it covers is the query exactly as
// sent, with no re-encoding on either side.
namespace signing {

constexpr size_t kKeyBytes = 32;

// The text the signature covers, and the signature, of a raw query; nullopt when the query
// does not end in "&sig=" and 64 hex digits.
struct Parts {
    std::string_view signedQuery;
    std::string signature; // upper case
};
std::optional<Parts> split(std::string_view rawQuery);

std::string signingText(std::string_view method, std::string_view path,
                        std::string_view signedQuery, std::string_view body);

// The digest stored for a key.
std::string keyDigest(std::string_view key);

// Whether `signature` is the signature of `text` under one of `keyDigests`. Every digest is
// tried, in constant time each.
bool matches(const std::vector<std::string>& keyDigests, std::string_view text,
             std::string_view signature);

} // namespace signing

// Refuses a signed request seen before: a request is accepted only while its time lies within
// `window` of the server's clock, and only once within that window. Entries older than the
// window are dropped; the table is capped (a flood can only evict entries whose requests are
// then too old to replay within a few minutes at most, see docs/server.md).
class ReplayGuard {
  public:
    using Clock = std::chrono::system_clock;
    enum class Verdict { Fresh, Stale, Replayed };

    ReplayGuard(std::chrono::milliseconds window, size_t maxEntries)
        : window_(window), seen_(maxEntries) {}

    // Judges and (when fresh) records the request of `id` made at `atMs`.
    [[nodiscard]] Verdict admit(int64_t id, int64_t atMs, Clock::time_point now = Clock::now());
    size_t trackedKeys();
    std::chrono::milliseconds window() const { return window_; }

  private:
    std::chrono::milliseconds window_;
    std::mutex mutex_;
    RecentTable<std::string, int64_t> seen_; // "id:ms" -> ms
};

} // namespace pbserver
