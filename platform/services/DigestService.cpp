/*
 * Hands digest requests to one process-wide provider, which is made when a request finds none and
 * can be swapped between calls.
 */
#include "platform/services/DigestService.h"

#include "platform/services/DefaultServices.h"

namespace platform {

namespace {

std::unique_ptr<DigestProvider>& provider() {
    static std::unique_ptr<DigestProvider> p;
    return p;
}

} // namespace

std::string DigestService::digest(DigestKind kind, std::string_view bytes) {
    std::unique_ptr<DigestProvider>& p = provider();
    // Also makes a new provider after a null replacement.
    if (!p) p = makeDefaultDigestProvider();
    return p ? p->digest(kind, bytes) : std::string();
}

void DigestService::setProvider(std::unique_ptr<DigestProvider> replacement) {
    provider() = std::move(replacement);
}

} // namespace platform
