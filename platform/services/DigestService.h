#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace platform {

// The digests the game signs and checks with. The numbering is also the page's (pb_digest).
enum class DigestKind { Md5 = 1, Sha1 = 2, Sha256 = 3 };

// Computes a digest's raw bytes: libcrypto on the desktop, the page's digest in the browser.
class DigestProvider {
  public:
    virtual ~DigestProvider() = default;
    // The digest of `bytes`; empty when it could not be computed.
    virtual std::string digest(DigestKind kind, std::string_view bytes) = 0;
};

// The process-wide digests, through the backend's provider (made on first use; see
// DefaultServices.h). Raw bytes: 16 for MD5, 20 for SHA-1, 32 for SHA-256, or empty when the
// provider failed.
class DigestService {
  public:
    static std::string md5(std::string_view bytes) { return digest(DigestKind::Md5, bytes); }
    static std::string sha1(std::string_view bytes) { return digest(DigestKind::Sha1, bytes); }
    static std::string sha256(std::string_view bytes) { return digest(DigestKind::Sha256, bytes); }
    static std::string digest(DigestKind kind, std::string_view bytes);
    // Replaces the provider (null: back to the backend's).
    static void setProvider(std::unique_ptr<DigestProvider> provider);
};

} // namespace platform
