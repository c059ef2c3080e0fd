#include "api/RateLimiter.h"

namespace pbserver {
namespace {
constexpr size_t kPruneEvery = 4096;
}

RateLimiter::Counter& RateLimiter::counter(std::unordered_map<std::string, Counter>& map,
                                           const std::string& key, Clock::time_point now) {
    Counter& c = map[key];
    if (now - c.windowStart >= limits_.window) {
        c.failures = 0;
        c.windowStart = now;
    }
    return c;
}

bool RateLimiter::begin(const std::string& email, const std::string& address,
                        Clock::time_point now) {
    std::lock_guard lock(mutex_);
    if (++sincePrune_ >= kPruneEvery) prune(now);
    Counter& e = counter(emails_, email, now);
    Counter& a = counter(addresses_, address, now);
    // Only the e-mail counts attempts in flight: many players behind one address may well sign
    // in at the same moment, but parallel guesses at one account are an attack.
    if (e.failures + e.inFlight >= limits_.perEmail || a.failures >= limits_.perAddress)
        return false;
    ++e.inFlight;
    return true;
}

void RateLimiter::finish(const std::string& email, const std::string& address, bool success,
                         Clock::time_point now) {
    std::lock_guard lock(mutex_);
    Counter& e = counter(emails_, email, now);
    Counter& a = counter(addresses_, address, now);
    if (e.inFlight > 0) --e.inFlight;
    if (success) {
        e.failures = 0;
    } else {
        ++e.failures;
        ++a.failures;
    }
}

size_t RateLimiter::trackedKeys() {
    std::lock_guard lock(mutex_);
    return emails_.size() + addresses_.size();
}

void RateLimiter::prune(Clock::time_point now) {
    sincePrune_ = 0;
    // Keys whose window has passed with nothing in flight carry no information any more.
    for (auto* map : {&emails_, &addresses_}) {
        for (auto it = map->begin(); it != map->end();) {
            bool idle = it->second.inFlight == 0 && now - it->second.windowStart >= limits_.window;
            it = idle ? map->erase(it) : std::next(it);
        }
    }
}

} // namespace pbserver
