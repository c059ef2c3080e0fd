#include "online/Digest.h"

#include <openssl/evp.h>

#include <cassert>
#include <memory>

namespace {

// The digest's bytes; empty when libcrypto fails.
std::string rawDigest(const EVP_MD* md, std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // These only fail when libcrypto cannot allocate; an empty text then makes every checksum
    // wrong in a way the server rejects, which is better than a made-up digest.
    if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), text.data(), text.size()) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1)
        return {};
    return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string hex(std::string_view bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0x0F]);
    }
    return out;
}

std::string hexDigest(const EVP_MD* md, std::string_view text) {
    return hex(rawDigest(md, text));
}

} // namespace

namespace Digest {

std::string sha1Hex(std::string_view text) {
    return hexDigest(EVP_sha1(), text);
}

std::string md5Hex(std::string_view text) {
    return hexDigest(EVP_md5(), text);
}

std::string sha256Hex(std::string_view text) {
    return hexDigest(EVP_sha256(), text);
}

// Built on the plain digest, so that every backend that can hash can sign (the browser's
// digest comes from the page).
std::string hmacSha256Hex(std::string_view key, std::string_view text) {
    constexpr size_t kBlock = 64;
    std::string k(key);
    if (k.size() > kBlock) k = rawDigest(EVP_sha256(), k);
    if (k.empty() && !key.empty()) return {};
    k.resize(kBlock, '\0');
    std::string inner(kBlock, '\0'), outer(kBlock, '\0');
    for (size_t i = 0; i < kBlock; ++i) {
        inner[i] = static_cast<char>(k[i] ^ 0x36);
        outer[i] = static_cast<char>(k[i] ^ 0x5c);
    }
    std::string innerHash = rawDigest(EVP_sha256(), inner.append(text));
    if (innerHash.empty()) return {};
    std::string mac = rawDigest(EVP_sha256(), outer.append(innerHash));
    return mac.empty() ? std::string() : hex(mac);
}

} // namespace Digest
