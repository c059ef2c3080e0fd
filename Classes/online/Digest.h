#pragma once

#include <string>
#include <string_view>

// Digests of a text's bytes written as upper-case hexadecimal, computed with libcrypto's EVP
// interface. The request signing and the stored password depend on these exact forms.
namespace Digest {

// SHA-1: 40 upper-case hexadecimal characters.
std::string sha1Hex(std::string_view text);
// MD5: 32 upper-case hexadecimal characters.
std::string md5Hex(std::string_view text);

} // namespace Digest
