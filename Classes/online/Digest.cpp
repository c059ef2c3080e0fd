#include "online/Digest.h"

#include "platform/services/DigestService.h"

namespace {

using platform::DigestKind;

// The digest's bytes, from the backend's provider; empty when it fails. An empty text then
// makes every checksum wrong in a way the server rejects, which is better than a made-up digest.
std::string rawDigest(DigestKind kind, std::string_view text) {
    return platform::DigestService::digest(kind, text);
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

std::string hexDigest(DigestKind kind, std::string_view text) {
    return hex(rawDigest(kind, text));
}

} // namespace

namespace Digest {

std::string sha1Hex(std::string_view text) {
    return hexDigest(DigestKind::Sha1, text);
}

std::string md5Hex(std::string_view text) {
    return hexDigest(DigestKind::Md5, text);
}

std::string sha256Hex(std::string_view text) {
    return hexDigest(DigestKind::Sha256, text);
}

// Built on the plain digest, so that every backend that can hash can sign (the browser's
// digest comes from the page).
std::string hmacSha256Hex(std::string_view key, std::string_view text) {
    constexpr size_t kBlock = 64;
    std::string k(key);
    if (k.size() > kBlock) k = rawDigest(DigestKind::Sha256, k);
    if (k.empty() && !key.empty()) return {};
    k.resize(kBlock, '\0');
    std::string inner(kBlock, '\0'), outer(kBlock, '\0');
    for (size_t i = 0; i < kBlock; ++i) {
        inner[i] = static_cast<char>(k[i] ^ 0x36);
        outer[i] = static_cast<char>(k[i] ^ 0x5c);
    }
    std::string innerHash = rawDigest(DigestKind::Sha256, inner.append(text));
    if (innerHash.empty()) return {};
    std::string mac = rawDigest(DigestKind::Sha256, outer.append(innerHash));
    return mac.empty() ? std::string() : hex(mac);
}

} // namespace Digest
