// Heap held by the sign-in limiter when every table is full, for docs/reliability.md: failed
// logins from distinct addresses on distinct e-mails (the worst case for it), with short and
// with the longest e-mails the server accepts (254 bytes). Prints one line per case.
#include "api/RateLimiter.h"

#include <malloc.h>

#include <cstdio>
#include <string>

namespace {

size_t heapInUse() {
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

void fill(size_t emailBytes) {
    pbserver::RateLimits limits; // the defaults: 50,000 entries a table
    const size_t before = heapInUse();
    {
        pbserver::RateLimiter limiter(limits);
        auto t = pbserver::RateLimiter::Clock::now();
        for (size_t i = 0; i < 3 * limits.maxEntries; ++i) {
            std::string n = std::to_string(i);
            std::string email = n + "@" + std::string(emailBytes - n.size() - 5, 'x') + ".com";
            std::string address = "10." + std::to_string(i / 65536 % 256) + "." +
                                  std::to_string(i / 256 % 256) + "." + std::to_string(i % 256);
            if (limiter.begin(email, address, t).allowed) limiter.finish(email, address, false, t);
        }
        const size_t used = heapInUse() - before;
        std::printf("limiter, %zu-byte e-mails: %zu entries, %.1f MB (%.0f bytes an entry)\n",
                    emailBytes, limiter.trackedKeys(), used / 1e6,
                    static_cast<double>(used) / static_cast<double>(limiter.trackedKeys()));
    }
}

} // namespace

int main() {
    fill(24);
    fill(254);
    return 0;
}
