#include "core/PasswordHasher.h"

#include <argon2.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

namespace pbserver {
namespace {
constexpr uint32_t kSaltBytes = 16;
constexpr uint32_t kHashBytes = 32;
} // namespace

PasswordHasher::PasswordHasher(Argon2Params params) : params_(params) {
    unsigned char random[32];
    if (RAND_bytes(random, sizeof random) != 1) throw std::runtime_error("no random bytes");
    auto dummy = hash(std::string_view(reinterpret_cast<const char*>(random), sizeof random));
    if (!dummy) throw std::runtime_error("argon2id parameters rejected");
    dummy_ = std::move(*dummy);
}

std::optional<std::string> PasswordHasher::hash(std::string_view secret) const {
    unsigned char salt[kSaltBytes];
    if (RAND_bytes(salt, sizeof salt) != 1) return std::nullopt;
    size_t len = argon2_encodedlen(params_.iterations, params_.memoryKiB, params_.parallelism,
                                   kSaltBytes, kHashBytes, Argon2_id);
    std::vector<char> out(len + 1, '\0');
    int rc = argon2id_hash_encoded(params_.iterations, params_.memoryKiB, params_.parallelism,
                                   secret.data(), secret.size(), salt, sizeof salt, kHashBytes,
                                   out.data(), out.size());
    if (rc != ARGON2_OK) return std::nullopt;
    return std::string(out.data());
}

bool PasswordHasher::verify(const std::string& encoded, std::string_view secret) const {
    return argon2id_verify(encoded.c_str(), secret.data(), secret.size()) == ARGON2_OK;
}

} // namespace pbserver
