#include "online/Digest.h"

#include <openssl/evp.h>

#include <cassert>
#include <memory>

namespace {

std::string hexDigest(const EVP_MD* md, std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // These only fail when libcrypto cannot allocate; an empty text then makes every checksum
    // wrong in a way the server rejects, which is better than a made-up digest.
    if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), text.data(), text.size()) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1)
        return {};
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(kHex[digest[i] >> 4]);
        out.push_back(kHex[digest[i] & 0x0F]);
    }
    return out;
}

} // namespace

namespace Digest {

std::string sha1Hex(std::string_view text) {
    return hexDigest(EVP_sha1(), text);
}

std::string md5Hex(std::string_view text) {
    return hexDigest(EVP_md5(), text);
}

} // namespace Digest
