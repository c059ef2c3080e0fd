#pragma once

#include "platform/services/DigestService.h"

namespace platform {

// Digests through libcrypto's EVP interface (the desktop's provider).
class OpenSslDigest : public DigestProvider {
  public:
    std::string digest(DigestKind kind, std::string_view bytes) override;
};

} // namespace platform
