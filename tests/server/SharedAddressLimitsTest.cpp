// The sign-in limits where many players share one client address (a carrier NAT, a proxy that
// does not forward the client), and the per-account and per-address quotas.
#include "api/RateLimiter.h"

#include <gtest/gtest.h>

using pbserver::AddressQuota;
using pbserver::RateLimiter;
using namespace std::chrono_literals;

namespace {

constexpr const char* kShared = "100.64.0.1";

struct SharedAddressLimitsTest : ::testing::Test {
    // The defaults, as a server runs them.
    RateLimiter limiter{pbserver::RateLimits{}};
    RateLimiter::Clock::time_point t0{std::chrono::hours(1)};

    // One whole attempt at `at`; its decision.
    RateLimiter::Decision attempt(const std::string& email, const std::string& address,
                                  bool success, RateLimiter::Clock::duration at) {
        auto d = limiter.begin(email, address, t0 + at);
        if (d.allowed) limiter.finish(email, address, success, t0 + at + d.delay);
        return d;
    }
    // A stranger's 50 wrong guesses on random e-mails from the shared address, one at a time.
    void strangerGuesses(RateLimiter::Clock::duration from) {
        for (int i = 0; i < 50; ++i)
            ASSERT_TRUE(
                attempt("r" + std::to_string(i) + "@x", kShared, false, from + i * 100ms).allowed);
    }
    // Attempts from the shared address all at once, until one is refused; how many went.
    int flood(RateLimiter::Clock::duration at) {
        int n = 0;
        while (n < 1000 && limiter.begin("f" + std::to_string(n) + "@x", kShared, t0 + at).allowed)
            ++n;
        return n;
    }
    // Those attempts end without reaching the password check.
    void endFlood(int n, RateLimiter::Clock::duration at) {
        for (int i = 0; i < n; ++i)
            limiter.cancel("f" + std::to_string(i) + "@x", kShared, t0 + at);
    }
};

} // namespace

TEST_F(SharedAddressLimitsTest, AnOwnerBehindTheStrangersAddressIsSlowedNotRefused) {
    strangerGuesses(0s);
    // Fifty failures used up the address's allowance: the next attempts there take turns ...
    auto owner = attempt("owner@x", kShared, true, 6s);
    ASSERT_TRUE(owner.allowed) << "a correct password behind a shared address must not get 103";
    EXPECT_LE(owner.delay, RateLimiter::Clock::duration(8s));
    // ... and the battle's point after it goes the same way.
    EXPECT_TRUE(attempt("owner@x", kShared, true, 70s).allowed);
    // The stranger's own further guesses are spaced ever wider, up to the longest wait.
    RateLimiter::Clock::duration last{};
    for (int i = 0; i < 6; ++i) {
        auto d = limiter.begin("more" + std::to_string(i) + "@x", kShared, t0 + 80s);
        ASSERT_TRUE(d.allowed) << i;
        EXPECT_GE(d.delay, last);
        last = d.delay;
    }
    EXPECT_GT(last, RateLimiter::Clock::duration(1s));
}

TEST_F(SharedAddressLimitsTest, WhenTheAddressFloodsOnlyRecentSignInsGoAtOnce) {
    ASSERT_TRUE(attempt("owner@x", kShared, true, 0s).allowed); // signs in before the attack
    strangerGuesses(1s);
    // All at once: a handful take the turns within the longest wait, the rest are refused.
    int went = flood(10s);
    EXPECT_GT(went, 0);
    EXPECT_LT(went, 10);
    EXPECT_FALSE(limiter.begin("newcomer@x", kShared, t0 + 10s).allowed)
        << "a first sign-in cannot be told from the flood";
    // An e-mail that signed in from this address lately skips the turns.
    auto owner = limiter.begin("owner@x", kShared, t0 + 10s);
    ASSERT_TRUE(owner.allowed);
    EXPECT_EQ(owner.delay, RateLimiter::Clock::duration::zero());
    limiter.finish("owner@x", kShared, true, t0 + 10s);
    endFlood(went, 10s);
    // Each sign-in renews it; 24 hours without one and the owner queues like everyone else.
    ASSERT_TRUE(attempt("owner@x", kShared, true, 12h).allowed);
    struct Phase {
        RateLimiter::Clock::duration at;
        bool exempt;
    } phases[] = {{30h, true}, {37h, false}}; // 18 and 25 hours after that sign-in
    for (const auto& p : phases) {
        SCOPED_TRACE(std::chrono::duration_cast<std::chrono::hours>(p.at).count());
        strangerGuesses(p.at);
        int n = flood(p.at + 1min);
        auto d = limiter.begin("owner@x", kShared, t0 + p.at + 1min);
        EXPECT_EQ(d.allowed, p.exempt);
        if (d.allowed) limiter.cancel("owner@x", kShared, t0 + p.at + 1min); // renews nothing
        endFlood(n, p.at + 1min);
    }
}

TEST_F(SharedAddressLimitsTest, TheEmailAddressPairLimitStays) {
    // A stranger sharing the address who guesses at the owner's e-mail uses up that pair:
    // that e-mail is refused from this address for the window, even to the owner who signed
    // in there before. Another address is not affected.
    ASSERT_TRUE(attempt("owner@x", kShared, true, 0s).allowed);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(attempt("owner@x", kShared, false, 1s + i * 1s).allowed);
    EXPECT_FALSE(attempt("owner@x", kShared, true, 10s).allowed);
    EXPECT_TRUE(attempt("owner@x", "198.51.100.1", true, 10s).allowed);
    EXPECT_TRUE(attempt("owner@x", kShared, true, 10s + 5min).allowed) << "a new window";
}

TEST_F(SharedAddressLimitsTest, OneAccountsCorrectSignInsAreCappedPerMinute) {
    // Ten a minute, from anywhere: one account cannot keep the hashing threads busy.
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(attempt("busy@x", "198.51.100." + std::to_string(i), true, i * 1s).allowed);
    EXPECT_FALSE(attempt("busy@x", "198.51.100.1", true, 20s).allowed);
    EXPECT_FALSE(attempt("busy@x", "203.0.113.1", true, 30s).allowed);
    EXPECT_TRUE(attempt("other@x", "198.51.100.1", true, 30s).allowed);
    EXPECT_TRUE(attempt("busy@x", "198.51.100.1", true, 61s).allowed) << "the next minute";
}

TEST_F(SharedAddressLimitsTest, WrongGuessesDoNotSpendTheAccountsAllowance) {
    // Only someone who knows the password can use up the account's minute: a hundred wrong
    // guesses from a hundred addresses slow the e-mail down but never shut it.
    for (int i = 0; i < 100; ++i)
        (void)attempt("owner@x", "203.0.113." + std::to_string(i), false, 0s);
    auto owner = attempt("owner@x", "198.51.100.7", true, 1s);
    ASSERT_TRUE(owner.allowed);
    EXPECT_LE(owner.delay, RateLimiter::Clock::duration(8s));
}

TEST(AddressQuotaTest, CountsPerMinuteAndPerHour) {
    AddressQuota quota(3, 100, 5);
    AddressQuota::Clock::time_point t0{std::chrono::hours(1)};
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(quota.take("a", t0));
    EXPECT_FALSE(quota.take("a", t0 + 59s)) << "three a minute";
    EXPECT_TRUE(quota.take("b", t0 + 59s));
    EXPECT_TRUE(quota.take("a", t0 + 60s));
    EXPECT_TRUE(quota.take("a", t0 + 61s));
    EXPECT_FALSE(quota.take("a", t0 + 2min)) << "five an hour";
    EXPECT_TRUE(quota.take("a", t0 + 60min));
    // Entries that decide nothing any more make room; the table stays capped.
    for (int i = 0; i < 1000; ++i)
        (void)quota.take(std::to_string(i), t0 + 3h);
    EXPECT_LE(quota.trackedKeys(), 100u);
}
