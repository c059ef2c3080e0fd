#pragma once

#include "api/RecentTable.h"
#include "core/RateLimits.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace pbserver {

// Sign-in attempts, counted so that a stranger cannot lock the owner out, even from the owner's
// own (shared) address:
// - per (e-mail, address), failures and attempts in flight together are limited; past the
//   limit that address is refused (103) for that e-mail for the rest of the window;
// - per address nothing is refused for its failures alone: past `perAddress` its attempts take
//   turns (a growing spacing). Only when every turn within the longest wait is taken is an
//   attempt refused, and never one for an e-mail that signed in from that address within
//   `remember` (those skip the turns);
// - per e-mail across addresses nothing is refused either: past `perEmail` failures the
//   attempts on that e-mail are spaced out, so guessing from many addresses slows down while
//   the owner's correct password still goes through;
// - per e-mail, past `okPerEmail` correct sign-ins in a minute the e-mail is refused until the
//   minute is over: one account cannot keep the hashing threads busy (only someone who knows
//   the password can spend this).
// An attempt counts when it starts. Refused attempts create no entry, successful ones leave
// only their pair's sign-in time behind, and each table is capped (the oldest entry makes room).
class RateLimiter {
  public:
    using Clock = std::chrono::steady_clock;

    struct Decision {
        bool allowed = false;
        Clock::duration delay{}; // run the attempt this much later
    };

    explicit RateLimiter(RateLimits limits);

    // Reserves one attempt (nothing is reserved when it is refused).
    [[nodiscard]] Decision begin(const std::string& email, const std::string& address,
                                 Clock::time_point now = Clock::now());

    // Ends a reserved attempt. A failure counts against the pair, the address and the e-mail;
    // a success clears the pair's failures.
    void finish(const std::string& email, const std::string& address, bool success,
                Clock::time_point now = Clock::now());

    // Releases a reserved attempt that never reached the password check (busy, storage down).
    void cancel(const std::string& email, const std::string& address,
                Clock::time_point now = Clock::now());

    // Entries held, all tables together (for /healthz and the tests).
    size_t trackedKeys();

  private:
    struct Counter {
        int failures = 0;
        int inFlight = 0;
        Clock::time_point windowStart{};
        Clock::time_point nextSlot{}; // e-mails only: when the next spaced attempt may run
    };
    void roll(Counter& c, Clock::time_point now) const;
    Counter* current(RecentTable<std::string, Counter>& t, const std::string& key,
                     Clock::time_point now);
    struct Minute {
        int count = 0;
        Clock::time_point start{};
    };
    void release(RecentTable<std::string, Counter>& t, const std::string& key, bool failed,
                 bool clear, Clock::time_point now);
    Clock::duration spacing(int count, int allowance) const;
    bool signedInLately(const std::string& pair, Clock::time_point now);

    RateLimits limits_;
    std::mutex mutex_;
    RecentTable<std::string, Counter> pairs_;
    RecentTable<std::string, Counter> addresses_;
    RecentTable<std::string, Counter> emails_;
    RecentTable<std::string, Clock::time_point> signedIn_; // pair -> its last success
    RecentTable<std::string, Minute> accounts_;            // e-mail -> its successes
};

// Events per client address per minute and per hour (new player ids, new bests).
class AddressQuota {
  public:
    using Clock = std::chrono::steady_clock;
    // `perHour` 0: no hourly cap.
    AddressQuota(int perMinute, size_t maxEntries, int perHour = 0)
        : perMinute_(perMinute), perHour_(perHour), table_(maxEntries) {}

    // True (and counted) when `address` may have one more event now.
    [[nodiscard]] bool take(const std::string& address, Clock::time_point now = Clock::now());
    size_t trackedKeys();

  private:
    struct Windows {
        int minuteCount = 0;
        Clock::time_point minuteStart{};
        int hourCount = 0;
        Clock::time_point hourStart{};
    };
    int perMinute_;
    int perHour_;
    std::mutex mutex_;
    RecentTable<std::string, Windows> table_;
};

using NewPlayerQuota = AddressQuota;

// At most one accepted event per key per interval (a member point, a new best of a player).
class IntervalGate {
  public:
    using Clock = std::chrono::steady_clock;
    IntervalGate(Clock::duration interval, size_t maxEntries)
        : interval_(interval), table_(maxEntries) {}

    enum class Verdict {
        Pass,    // no accepted event within the interval: this one is recorded
        TooSoon, // an accepted event within the interval, and this one goes beyond it
        Repeat,  // an accepted event within the interval that this one does not go beyond
    };

    // Judges an event of `key` carrying `value` (a score; 0 for events without one).
    [[nodiscard]] Verdict pass(const std::string& key, int64_t value = 0,
                               Clock::time_point now = Clock::now());
    // Forgets the last event of `key` (the event it recorded did not happen after all).
    void undo(const std::string& key, Clock::time_point at);
    size_t trackedKeys();
    Clock::duration interval() const { return interval_; }

  private:
    struct Last {
        Clock::time_point at{};
        int64_t value = 0;
    };
    Clock::duration interval_;
    std::mutex mutex_;
    RecentTable<std::string, Last> table_;
};

} // namespace pbserver
