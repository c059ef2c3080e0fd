#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pbserver {

// Cost of one argon2id hash. The defaults are OWASP's minimum recommendation; tests lower them.
struct Argon2Params {
    uint32_t memoryKiB = 19 * 1024;
    uint32_t iterations = 2;
    uint32_t parallelism = 1;
};

// argon2id over the password digest the game sends; the stored form is the self-describing
// encoded string, so hashes made under older costs still verify after the cost changes.
class PasswordHasher {
  public:
    explicit PasswordHasher(Argon2Params params);

    // Encoded argon2id hash of `secret` with a fresh random salt; nullopt when hashing fails.
    [[nodiscard]] std::optional<std::string> hash(std::string_view secret) const;

    // True when `secret` matches `encoded`; false for a mismatch or a malformed hash.
    [[nodiscard]] bool verify(const std::string& encoded, std::string_view secret) const;

    // A hash of a random secret: verifying unknown e-mails against it costs the same time as
    // a member's check. Made under the current cost unless useDummyCost says otherwise.
    [[nodiscard]] const std::string& dummyHash() const { return dummy_; }

    // Remakes the dummy hash under `params` (the cost most stored hashes have). Call before
    // serving; false when argon2 refuses the parameters (the dummy is then unchanged).
    bool useDummyCost(const Argon2Params& params);

    // The cost an encoded argon2id hash was made with; nullopt when it is not one.
    static std::optional<Argon2Params> costOf(std::string_view encoded);

    // True when `encoded` was made with less memory or fewer passes than the current cost (a
    // successful sign-in then stores a new hash of the same secret).
    [[nodiscard]] bool weakerThanCurrent(std::string_view encoded) const;

    const Argon2Params& params() const { return params_; }

    // Password checks run so far, and their summed cost (memory KiB x passes x lanes of each
    // hash checked): what an operator, or a test, reads to see that every kind of failed
    // sign-in does the same work.
    uint64_t checksRun() const { return checks_.load(std::memory_order_relaxed); }
    uint64_t checkCostRun() const { return checkCost_.load(std::memory_order_relaxed); }

  private:
    std::optional<std::string> hashWith(const Argon2Params& params, std::string_view secret) const;

    Argon2Params params_;
    std::string dummy_;
    mutable std::atomic<uint64_t> checks_{0};
    mutable std::atomic<uint64_t> checkCost_{0};
};

} // namespace pbserver
