/*
 * Makes and checks argon2id password hashes. The constructor, hash and useDummyCost all go through
 * hashWith, whose encoded text carries its own salt and cost, so verify needs only that text and
 * the secret. costOf reads the cost back out for verify's work counter and for weakerThanCurrent.
 */
#include "core/PasswordHasher.h"

#include <argon2.h>
#include <openssl/rand.h>

#include <cstdio>
#include <stdexcept>
#include <vector>

namespace pbserver {
namespace {
constexpr uint32_t kSaltBytes = 16;
constexpr uint32_t kHashBytes = 32;
} // namespace

PasswordHasher::PasswordHasher(Argon2Params params) : params_(params) {
    // Making the dummy hash doubles as a trial run: parameters argon2 refuses stop construction
    // here.
    if (!useDummyCost(params)) throw std::runtime_error("argon2id parameters rejected");
}

bool PasswordHasher::useDummyCost(const Argon2Params& params) {
    unsigned char random[32];
    if (RAND_bytes(random, sizeof random) != 1) throw std::runtime_error("no random bytes");
    auto dummy =
        hashWith(params, std::string_view(reinterpret_cast<const char*>(random), sizeof random));
    if (!dummy) return false;
    // params_ is left alone, so hash keeps using the constructor's cost whatever the dummy was
    // made with.
    dummy_ = std::move(*dummy);
    return true;
}

std::optional<std::string> PasswordHasher::hash(std::string_view secret) const {
    return hashWith(params_, secret);
}

std::optional<std::string> PasswordHasher::hashWith(const Argon2Params& p,
                                                    std::string_view secret) const {
    // A new salt on each call makes two hashes of one secret differ, so compare with verify, not
    // as text.
    unsigned char salt[kSaltBytes];
    if (RAND_bytes(salt, sizeof salt) != 1) return std::nullopt;
    size_t len = argon2_encodedlen(p.iterations, p.memoryKiB, p.parallelism, kSaltBytes, kHashBytes,
                                   Argon2_id);
    std::vector<char> out(len + 1, '\0');
    int rc =
        argon2id_hash_encoded(p.iterations, p.memoryKiB, p.parallelism, secret.data(),
                              secret.size(), salt, sizeof salt, kHashBytes, out.data(), out.size());
    if (rc != ARGON2_OK) return std::nullopt;
    return std::string(out.data());
}

std::optional<Argon2Params> PasswordHasher::costOf(std::string_view encoded) {
    // $argon2id$v=19$m=19456,t=2,p=1$salt$hash
    constexpr std::string_view head = "$argon2id$v=19$";
    if (encoded.substr(0, head.size()) != head) return std::nullopt;
    std::string params(encoded.substr(head.size(), encoded.find('$', head.size()) - head.size()));
    unsigned m = 0, t = 0, p = 0;
    int used = 0;
    // %n stores how many characters were read: "m=19456,t=2,p=1" gives 15 of 15, while
    // "m=19456,t=2,p=1x" gives 15 of 16 and is refused.
    if (std::sscanf(params.c_str(), "m=%u,t=%u,p=%u%n", &m, &t, &p, &used) != 3 ||
        used != static_cast<int>(params.size()) || m == 0 || t == 0 || p == 0)
        return std::nullopt;
    return Argon2Params{m, t, p};
}

bool PasswordHasher::weakerThanCurrent(std::string_view encoded) const {
    auto cost = costOf(encoded);
    // One lower value is enough: against 19456 KiB and 2 passes, a hash made with 65536 KiB and 1
    // pass is weaker. Lanes are not compared, and text costOf cannot parse gives false.
    return cost && (cost->memoryKiB < params_.memoryKiB || cost->iterations < params_.iterations);
}

bool PasswordHasher::verify(const std::string& encoded, std::string_view secret) const {
    checks_.fetch_add(1, std::memory_order_relaxed);
    // For "m=19456,t=2,p=1" this adds 38912. Text costOf refuses still counts as a check but adds
    // no cost.
    if (auto cost = costOf(encoded))
        checkCost_.fetch_add(uint64_t{cost->memoryKiB} * cost->iterations * cost->parallelism,
                             std::memory_order_relaxed);
    return argon2id_verify(encoded.c_str(), secret.data(), secret.size()) == ARGON2_OK;
}

} // namespace pbserver
