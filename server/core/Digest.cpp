/*
 * Makes upper-case hex digests with OpenSSL, and compares and checks such strings.
 */
#include "core/Digest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace pbserver {
namespace {

std::string digestHex(const EVP_MD* md, std::string_view text) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // `len` is set by the final call: 16 bytes for MD5 give 32 characters, 20 for SHA-1 give 40.
    // The unique_ptr frees the context on the throw as well.
    if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), text.data(), text.size()) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), out, &len) != 1)
        throw std::runtime_error("digest failed");
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string result(len * 2, '0');
    for (unsigned int i = 0; i < len; ++i) {
        // High half first: byte 0xAF becomes "AF".
        result[2 * i] = hex[out[i] >> 4];
        result[2 * i + 1] = hex[out[i] & 0x0F];
    }
    return result;
}

} // namespace

std::string md5Hex(std::string_view text) {
    return digestHex(EVP_md5(), text);
}

std::string sha1Hex(std::string_view text) {
    return digestHex(EVP_sha1(), text);
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // For equal lengths the time does not depend on where the first difference lies.
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool isSha1Hex(std::string_view text) {
    if (text.size() != 40) return false;
    for (char c : text) {
        // Lower case passes too, although `sha1Hex` writes upper case, so a digest accepted here
        // can still differ from its output byte for byte.
        bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
        if (!hex) return false;
    }
    return true;
}

} // namespace pbserver
