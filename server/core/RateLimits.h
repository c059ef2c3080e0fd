#pragma once

#include <chrono>
#include <cstddef>

namespace pbserver {

// The limits of the sign-in, new-player and new-best quotas, as the settings give them
// (api/RateLimiter.h applies them).
struct RateLimits {
    int perEmailAddress = 5; // failed logins per (e-mail, client address) per window: then 103
    int perAddress = 50;     // failed logins per client address per window: then it takes turns
    int perEmail = 5;        // failed logins per e-mail from anywhere: then attempts are spaced
    std::chrono::seconds window{300};
    std::chrono::milliseconds firstSpacing{250}; // doubles with every further failure ...
    std::chrono::milliseconds maxSpacing{8000};  // ... up to this; also the longest wait
    size_t maxEntries = 50000;                   // per table (pairs, addresses, e-mails)
    int newPlayersPerMinute = 60;                // per client address
    int okPerEmail = 10;                         // correct sign-ins per e-mail per minute: then 103
    std::chrono::seconds remember{24 * 3600};    // an e-mail signed in from an address ...
    // ... skips that address's turns this long
    int newBestsPerMinute = 6; // per client address
    int newBestsPerHour = 30;  // per client address; 0: no hourly cap
};

} // namespace pbserver
