#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace pbserver {

struct RateLimits {
    int perEmail = 5;    // failed logins per e-mail per window
    int perAddress = 50; // failed logins per client address per window
    std::chrono::seconds window{300};
};

// Counts failed logins per e-mail and per client address over a fixed window. Attempts in
// flight on one e-mail count too, so a burst of parallel guesses cannot slip past the limit
// before the first of them has failed.
class RateLimiter {
  public:
    using Clock = std::chrono::steady_clock;

    explicit RateLimiter(RateLimits limits) : limits_(limits) {}

    // Reserves one attempt; false (nothing reserved) when either key is over its limit.
    [[nodiscard]] bool begin(const std::string& email, const std::string& address,
                             Clock::time_point now = Clock::now());

    // Ends a reserved attempt. A failure counts against both keys; a success clears the
    // e-mail's count.
    void finish(const std::string& email, const std::string& address, bool success,
                Clock::time_point now = Clock::now());

    size_t trackedKeys();

  private:
    struct Counter {
        int failures = 0;
        int inFlight = 0;
        Clock::time_point windowStart{};
    };
    Counter& counter(std::unordered_map<std::string, Counter>& map, const std::string& key,
                     Clock::time_point now);
    void prune(Clock::time_point now);

    RateLimits limits_;
    std::mutex mutex_;
    std::unordered_map<std::string, Counter> emails_;
    std::unordered_map<std::string, Counter> addresses_;
    size_t sincePrune_ = 0;
};

} // namespace pbserver
