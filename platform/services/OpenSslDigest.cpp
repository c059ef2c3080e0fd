/*
 * Hashes a whole byte string in one pass with libcrypto and returns the raw digest, or an empty
 * string when a step fails.
 */
#include "platform/services/OpenSslDigest.h"

#include <openssl/evp.h>

#include <memory>

namespace platform {

std::string OpenSslDigest::digest(DigestKind kind, std::string_view bytes) {
    const EVP_MD* md = kind == DigestKind::Md5    ? EVP_md5()
                       : kind == DigestKind::Sha1 ? EVP_sha1()
                                                  : EVP_sha256();
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // These only fail when libcrypto cannot allocate.
    if (!md || !ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), out, &length) != 1)
        return {};
    // The explicit length keeps zero bytes in the digest: the result is binary, 16, 20 or 32
    // bytes, not hex text.
    return std::string(reinterpret_cast<const char*>(out), length);
}

} // namespace platform
