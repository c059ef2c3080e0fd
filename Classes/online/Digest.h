#pragma once

#include <string>
#include <string_view>

// Digests of a text's bytes written as upper-case hexadecimal, computed by the platform's
// digest service (libcrypto on the desktop, the page's digest in the browser). The request
// signing and the stored password depend on these exact forms.
namespace Digest {

// SHA-1: 40 upper-case hexadecimal characters.
std::string sha1Hex(std::string_view text);
// MD5: 32 upper-case hexadecimal characters.
std::string md5Hex(std::string_view text);
// SHA-256: 64 upper-case hexadecimal characters.
std::string sha256Hex(std::string_view text);
// HMAC-SHA-256 (RFC 2104) of `text` under `key`: 64 upper-case hexadecimal characters.
std::string hmacSha256Hex(std::string_view key, std::string_view text);

} // namespace Digest
