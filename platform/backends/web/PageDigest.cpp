#include "platform/backends/web/PageDigest.h"

#include "platform/backends/web/WebImports.h"

namespace platform {

std::string PageDigest::digest(DigestKind kind, std::string_view bytes) {
    // The longest digest asked for is SHA-256's; the room is that of any the page knows.
    unsigned char out[64];
    const int n = pb_digest(static_cast<int>(kind), bytes.data(), bytes.size(), out);
    if (n <= 0 || n > static_cast<int>(sizeof out)) return {};
    return std::string(reinterpret_cast<const char*>(out), static_cast<size_t>(n));
}

} // namespace platform
