#pragma once

#include "platform/services/DigestService.h"

namespace platform {

// Digests from the page's digest library (web/loader.js, "digest"): the browser build has
// no libcrypto.
class PageDigest : public DigestProvider {
  public:
    std::string digest(DigestKind kind, std::string_view bytes) override;
};

} // namespace platform
