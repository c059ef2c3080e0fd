#include "api/RateLimiter.h"

#include <algorithm>

namespace pbserver {
namespace {

std::string pairKey(const std::string& email, const std::string& address) {
    std::string key;
    key.reserve(email.size() + address.size() + 1);
    key += address;
    key += '\n'; // cannot occur in either part: e-mails with control characters are refused
    key += email;
    return key;
}

} // namespace

RateLimiter::RateLimiter(RateLimits limits)
    : limits_(limits), pairs_(limits.maxEntries), addresses_(limits.maxEntries),
      emails_(limits.maxEntries), signedIn_(limits.maxEntries), accounts_(limits.maxEntries) {}

void RateLimiter::roll(Counter& c, Clock::time_point now) const {
    if (now - c.windowStart >= limits_.window) {
        c.failures = 0;
        c.windowStart = now;
    }
}

RateLimiter::Counter* RateLimiter::current(RecentTable<std::string, Counter>& t,
                                           const std::string& key, Clock::time_point now) {
    Counter* c = t.find(key);
    if (c) roll(*c, now);
    return c;
}

RateLimiter::Clock::duration RateLimiter::spacing(int count, int allowance) const {
    int over = count - allowance;
    if (over < 0) return Clock::duration::zero();
    auto d = std::chrono::duration_cast<Clock::duration>(limits_.firstSpacing);
    for (int i = 0; i < over && d < limits_.maxSpacing; ++i)
        d *= 2;
    return std::min<Clock::duration>(d, limits_.maxSpacing);
}

bool RateLimiter::signedInLately(const std::string& pair, Clock::time_point now) {
    signedIn_.dropStale([&](Clock::time_point at) { return now - at >= limits_.remember; });
    const Clock::time_point* at = signedIn_.find(pair);
    return at && now - *at < limits_.remember;
}

RateLimiter::Decision RateLimiter::begin(const std::string& email, const std::string& address,
                                         Clock::time_point now) {
    std::lock_guard lock(mutex_);
    const std::string pk = pairKey(email, address);
    // Look before creating anything: an attempt refused here must leave no trace in memory.
    if (const Minute* m = accounts_.find(email);
        m && now - m->start < std::chrono::minutes(1) && m->count >= limits_.okPerEmail)
        return {};
    Counter* p = current(pairs_, pk, now);
    if (p && p->failures + p->inFlight >= limits_.perEmailAddress) return {};

    // Past its allowance an address takes turns; an e-mail that signed in from it lately
    // does not wait for the others sharing it (a carrier NAT, a proxy without forwarding).
    Counter* a = signedInLately(pk, now) ? nullptr : current(addresses_, address, now);
    Clock::duration addressStep{}, addressDelay{};
    if (a) {
        addressStep = spacing(a->failures + a->inFlight, limits_.perAddress);
        if (addressStep > Clock::duration::zero()) {
            auto start = std::max(now, a->nextSlot);
            // Every turn within the longest wait is taken: the address is flooding.
            if (start - now > limits_.maxSpacing) return {};
            addressDelay = start - now;
        }
    }
    Counter* e = current(emails_, email, now);
    Clock::duration emailStep{}, emailDelay{};
    bool emailTurn = false;
    if (e) {
        emailStep = spacing(e->failures + e->inFlight, limits_.perEmail);
        if (emailStep > Clock::duration::zero()) {
            auto start = std::max(now, e->nextSlot);
            if (start - now <= limits_.maxSpacing) {
                emailTurn = true;
                emailDelay = start - now;
            } else if (p && p->failures > 0) {
                // The queue on this e-mail is long and this address has guessed wrong at it.
                return {};
            } else {
                // An address that has not failed here is never turned away: it waits the
                // longest spacing and takes no slot from the queue.
                emailDelay = limits_.maxSpacing;
            }
        }
    }
    // Both turns are taken only once the attempt is sure to run.
    if (addressStep > Clock::duration::zero()) a->nextSlot = now + addressDelay + addressStep;
    if (emailTurn) e->nextSlot = now + emailDelay + emailStep;
    Decision d{true, std::max(addressDelay, emailDelay)};
    // Creating one entry may evict another, so the pointers above are not used past here.
    for (auto* t : {&addresses_, &pairs_, &emails_}) {
        const std::string& key = t == &addresses_ ? address : t == &pairs_ ? pk : email;
        Counter& c = t->touch(key);
        if (c.windowStart == Clock::time_point{}) c.windowStart = now;
        ++c.inFlight;
    }
    return d;
}

void RateLimiter::release(RecentTable<std::string, Counter>& t, const std::string& key, bool failed,
                          bool clear, Clock::time_point now) {
    Counter* c = current(t, key, now);
    if (!c && !failed) return; // evicted meanwhile, and there is nothing to record
    if (!c) {
        c = &t.touch(key);
        c->windowStart = now;
    }
    if (c->inFlight > 0) --c->inFlight;
    if (failed) ++c->failures;
    if (clear) c->failures = 0;
    // A key with nothing to remember costs memory for nothing.
    if (c->failures == 0 && c->inFlight == 0 && c->nextSlot <= now) t.erase(key);
}

void RateLimiter::finish(const std::string& email, const std::string& address, bool success,
                         Clock::time_point now) {
    std::lock_guard lock(mutex_);
    release(pairs_, pairKey(email, address), !success, success, now);
    release(addresses_, address, !success, false, now);
    release(emails_, email, !success, false, now);
    if (!success) return;
    signedIn_.touch(pairKey(email, address)) = now;
    Minute& m = accounts_.touch(email);
    if (now - m.start >= std::chrono::minutes(1)) m = Minute{0, now};
    ++m.count;
}

void RateLimiter::cancel(const std::string& email, const std::string& address,
                         Clock::time_point now) {
    std::lock_guard lock(mutex_);
    release(pairs_, pairKey(email, address), false, false, now);
    release(addresses_, address, false, false, now);
    release(emails_, email, false, false, now);
}

size_t RateLimiter::trackedKeys() {
    std::lock_guard lock(mutex_);
    return pairs_.size() + addresses_.size() + emails_.size() + signedIn_.size() + accounts_.size();
}

bool AddressQuota::take(const std::string& address, Clock::time_point now) {
    using std::chrono::hours;
    using std::chrono::minutes;
    std::lock_guard lock(mutex_);
    table_.dropStale([&](const Windows& w) {
        return now - w.minuteStart >= minutes(1) &&
               (perHour_ == 0 || now - w.hourStart >= hours(1));
    });
    Windows* found = table_.find(address);
    Windows probe;
    Windows& w = found ? *found : probe;
    if (!found || now - w.minuteStart >= minutes(1)) w.minuteCount = 0, w.minuteStart = now;
    if (!found || now - w.hourStart >= hours(1)) w.hourCount = 0, w.hourStart = now;
    if (w.minuteCount >= perMinute_ || (perHour_ > 0 && w.hourCount >= perHour_)) return false;
    ++w.minuteCount;
    ++w.hourCount;
    if (!found) table_.touch(address) = w;
    return true;
}

size_t AddressQuota::trackedKeys() {
    std::lock_guard lock(mutex_);
    return table_.size();
}

IntervalGate::Verdict IntervalGate::pass(const std::string& key, int64_t value,
                                         Clock::time_point now) {
    if (interval_ <= Clock::duration::zero()) return Verdict::Pass;
    std::lock_guard lock(mutex_);
    // Entries past the interval decide nothing any more; the oldest go first.
    table_.dropStale([&](const Last& last) { return now - last.at >= interval_; });
    Last* last = table_.find(key);
    if (last && now - last->at < interval_)
        return value <= last->value ? Verdict::Repeat : Verdict::TooSoon;
    table_.touch(key) = Last{now, value};
    return Verdict::Pass;
}

void IntervalGate::undo(const std::string& key, Clock::time_point at) {
    std::lock_guard lock(mutex_);
    Last* last = table_.find(key);
    if (last && last->at == at) table_.erase(key);
}

size_t IntervalGate::trackedKeys() {
    std::lock_guard lock(mutex_);
    return table_.size();
}

} // namespace pbserver
