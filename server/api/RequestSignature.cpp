/*
 * Takes a signed query apart, builds the text its signature covers, checks that signature against
 * a player's stored digests, and admits an id and time once. The signing functions keep no state:
 * what split cuts off goes through signingText into matches. ReplayGuard keeps a table shared by
 * its callers, so both methods that touch it lock the mutex.
 */
#include "api/RequestSignature.h"

#include "core/Digest.h"

namespace pbserver {
namespace signing {

namespace {
constexpr std::string_view kSig = "&sig=";

bool isHex(std::string_view s) {
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}
} // namespace

std::optional<Parts> split(std::string_view rawQuery) {
    // The last "&sig=" counts: in a=1&sig=x&sig= plus 64 hex digits, the signed part is a=1&sig=x.
    size_t at = rawQuery.rfind(kSig);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view sig = rawQuery.substr(at + kSig.size());
    if (sig.size() != 64 || !isHex(sig)) return std::nullopt;
    Parts p;
    p.signedQuery = rawQuery.substr(0, at);
    p.signature.assign(sig);
    for (char& c : p.signature)
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    return p;
}

std::string signingText(std::string_view method, std::string_view path,
                        std::string_view signedQuery, std::string_view body) {
    std::string text;
    text.reserve(method.size() + path.size() + signedQuery.size() + body.size() + 3);
    text.append(method).append("\n").append(path).append("\n").append(signedQuery);
    text.append("\n").append(body);
    return text;
}

std::string keyDigest(std::string_view key) {
    return sha256Hex(key);
}

bool matches(const std::vector<std::string>& keyDigests, std::string_view text,
             std::string_view signature) {
    bool found = false;
    // The comparison stands left of ||, so a digest that matches early does not skip the rest.
    for (const std::string& digest : keyDigests)
        found = constantTimeEquals(hmacSha256Hex(digest, text), signature) || found;
    return found;
}

} // namespace signing

ReplayGuard::Verdict ReplayGuard::admit(int64_t id, int64_t atMs, Clock::time_point now) {
    using namespace std::chrono;
    const int64_t nowMs = duration_cast<milliseconds>(now.time_since_epoch()).count();
    const int64_t window = window_.count();
    if (atMs < nowMs - window || atMs > nowMs + window) return Verdict::Stale;
    std::lock_guard lock(mutex_);
    // Entries dropped here could not pass the time test above any more.
    seen_.dropStale([&](int64_t ms) { return ms < nowMs - window; });
    // Two requests of one id in the same millisecond share a key, so the second is Replayed
    // whatever its text.
    const std::string key = std::to_string(id) + ":" + std::to_string(atMs);
    if (seen_.find(key)) return Verdict::Replayed;
    seen_.touch(key) = atMs;
    return Verdict::Fresh;
}

size_t ReplayGuard::trackedKeys() {
    std::lock_guard lock(mutex_);
    return seen_.size();
}

} // namespace pbserver
