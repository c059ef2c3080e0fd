#pragma once

#include <string>
#include <string_view>

namespace pbserver {

// Upper-case hexadecimal MD5 of the bytes of `text`.
std::string md5Hex(std::string_view text);

// Upper-case hexadecimal SHA-1 of the bytes of `text`.
std::string sha1Hex(std::string_view text);

// Upper-case hexadecimal SHA-256 of the bytes of `text`.
std::string sha256Hex(std::string_view text);

// Upper-case hexadecimal HMAC-SHA-256 of `text` under `key` (RFC 2104).
std::string hmacSha256Hex(std::string_view key, std::string_view text);

// `bytes` bytes from the system's secure random source, as upper-case hexadecimal. Throws
// std::runtime_error when the source fails: a guessable key is never handed out.
std::string randomHex(size_t bytes);

// Compares two texts without an early exit, so a checksum's correct prefix cannot be timed.
bool constantTimeEquals(std::string_view a, std::string_view b);

// True when `text` is exactly 40 hexadecimal characters (either case).
bool isSha1Hex(std::string_view text);

} // namespace pbserver
