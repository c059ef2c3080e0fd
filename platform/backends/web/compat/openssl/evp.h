// The browser build has no libcrypto: the few digest calls the game makes are answered by the
// page's digest library (see web/loader.js, "digest"), behind the same EVP names, so the
// game's own code builds unchanged.
#pragma once

#include <cstddef>
#include <string>

#define EVP_MAX_MD_SIZE 64

extern "C" {
__attribute__((import_module("pb"), import_name("digest"))) int pb_digest(int kind,
                                                                         const void* data,
                                                                         size_t size,
                                                                         unsigned char* out);
}

struct evp_md_st {
    int kind; // 1: MD5, 2: SHA-1, 3: SHA-256 (the page's numbering)
};
using EVP_MD = evp_md_st;

struct evp_md_ctx_st {
    const EVP_MD* md = nullptr;
    std::string bytes;
};
using EVP_MD_CTX = evp_md_ctx_st;
using ENGINE = void;

inline const EVP_MD* EVP_md5() {
    static const EVP_MD md{1};
    return &md;
}
inline const EVP_MD* EVP_sha1() {
    static const EVP_MD md{2};
    return &md;
}
inline const EVP_MD* EVP_sha256() {
    static const EVP_MD md{3};
    return &md;
}
inline EVP_MD_CTX* EVP_MD_CTX_new() { return new EVP_MD_CTX(); }
inline void EVP_MD_CTX_free(EVP_MD_CTX* ctx) { delete ctx; }
inline int EVP_DigestInit_ex(EVP_MD_CTX* ctx, const EVP_MD* md, ENGINE*) {
    if (!ctx || !md) return 0;
    ctx->md = md;
    ctx->bytes.clear();
    return 1;
}
inline int EVP_DigestUpdate(EVP_MD_CTX* ctx, const void* data, size_t size) {
    if (!ctx || !ctx->md) return 0;
    ctx->bytes.append(static_cast<const char*>(data), size);
    return 1;
}
inline int EVP_DigestFinal_ex(EVP_MD_CTX* ctx, unsigned char* out, unsigned int* length) {
    if (!ctx || !ctx->md) return 0;
    const int n = pb_digest(ctx->md->kind, ctx->bytes.data(), ctx->bytes.size(), out);
    if (n <= 0 || n > EVP_MAX_MD_SIZE) return 0;
    if (length) *length = static_cast<unsigned int>(n);
    return 1;
}
