/*
 * Turns text into upper-case hexadecimal digests, keyed digests and random strings with OpenSSL,
 * and checks such strings. The three plain hashes share one helper that differs only in the
 * algorithm it is handed, and every producer ends in the same hex encoder. An OpenSSL failure
 * throws std::runtime_error, so a caller never receives a partial digest.
 */
#include "core/Digest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>

namespace pbserver {
namespace {

std::string hex(const unsigned char* bytes, size_t n) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string result(n * 2, '0');
    for (size_t i = 0; i < n; ++i) {
        // The high four bits come first, so byte 0x3A becomes "3" then "A".
        result[2 * i] = digits[bytes[i] >> 4];
        result[2 * i + 1] = digits[bytes[i] & 0x0F];
    }
    return result;
}

std::string digestHex(const EVP_MD* md, std::string_view text) {
    // The unique_ptr frees the context on the throwing path as well.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), text.data(), text.size()) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), out, &len) != 1)
        throw std::runtime_error("digest failed");
    // OpenSSL sets len to the algorithm's real size: 16 bytes for MD5 give 32 characters.
    return hex(out, len);
}

} // namespace

std::string md5Hex(std::string_view text) {
    return digestHex(EVP_md5(), text);
}

std::string sha1Hex(std::string_view text) {
    return digestHex(EVP_sha1(), text);
}

std::string sha256Hex(std::string_view text) {
    return digestHex(EVP_sha256(), text);
}

std::string hmacSha256Hex(std::string_view key, std::string_view text) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(text.data()), text.size(), out, &len))
        throw std::runtime_error("hmac failed");
    return hex(out, len);
}

std::string randomHex(size_t bytes) {
    std::string raw(bytes, '\0');
    auto* p = reinterpret_cast<unsigned char*>(raw.data());
    if (RAND_bytes(p, static_cast<int>(bytes)) != 1)
        throw std::runtime_error("no secure random bytes");
    return hex(p, bytes);
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
    // Unequal lengths return at once, so timing can reveal the length but not the content.
    if (a.size() != b.size()) return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool isSha1Hex(std::string_view text) {
    // SHA-1 is 20 bytes, two digits each.
    if (text.size() != 40) return false;
    for (char c : text) {
        bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
        if (!hex) return false;
    }
    return true;
}

} // namespace pbserver
