#include "api/RateLimiter.h"

#include <gtest/gtest.h>

using pbserver::IntervalGate;
using pbserver::NewPlayerQuota;
using pbserver::RateLimiter;
using namespace std::chrono_literals;

namespace {

// A prefix and a number, appended: "u" + std::to_string(i) inserts at the front of the
// number's string, which GCC 12 misreads in optimised builds as an overlapping copy.
std::string numbered(const char* prefix, int i) {
    std::string text(prefix);
    text += std::to_string(i);
    return text;
}

pbserver::RateLimits limits() {
    pbserver::RateLimits l;
    l.perEmailAddress = 3;
    l.perAddress = 5;
    l.perEmail = 4;
    l.window = 60s;
    l.firstSpacing = 100ms;
    l.maxSpacing = 800ms;
    l.maxEntries = 1000;
    return l;
}

struct RateLimiterTest : ::testing::Test {
    RateLimiter limiter{limits()};
    RateLimiter::Clock::time_point t0{std::chrono::hours(1)};
    // One whole attempt; false when it was refused.
    bool attempt(const std::string& email, const std::string& addr, bool success,
                 RateLimiter::Clock::duration at) {
        if (!limiter.begin(email, addr, t0 + at).allowed) return false;
        limiter.finish(email, addr, success, t0 + at);
        return true;
    }
};
} // namespace

TEST_F(RateLimiterTest, AStrangerCannotLockTheOwnerOut) {
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(attempt("a@x", "6.6.6.6", false, 1s));
    EXPECT_FALSE(attempt("a@x", "6.6.6.6", true, 2s)); // that address is done with a@x
    EXPECT_TRUE(attempt("b@x", "6.6.6.6", false, 2s)); // but may still try others
    // The owner, from an address that has not failed, gets in at once.
    auto owner = limiter.begin("a@x", "1.1.1.1", t0 + 2s);
    EXPECT_TRUE(owner.allowed);
    EXPECT_EQ(owner.delay, RateLimiter::Clock::duration::zero());
    limiter.finish("a@x", "1.1.1.1", true, t0 + 2s);
    EXPECT_TRUE(attempt("a@x", "6.6.6.6", false, 62s)); // a new window
}

TEST_F(RateLimiterTest, AnAddressTryingManyEmailsTakesTurnsAndIsRefusedOnlyWhenFlooding) {
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(attempt(numbered("u", i), "9.9.9.9", false, 1s));
    // Past its allowance the address is slowed, not shut: attempts in flight take turns, each
    // further one twice as far apart (100, 200, 400 ms here) ...
    std::vector<RateLimiter::Clock::duration> delays;
    for (int i = 0; i < 4; ++i) {
        auto d = limiter.begin("fresh" + std::to_string(i) + "@x", "9.9.9.9", t0 + 1s);
        ASSERT_TRUE(d.allowed) << i;
        delays.push_back(d.delay);
    }
    EXPECT_EQ(delays, (std::vector<RateLimiter::Clock::duration>{0ms, 100ms, 300ms, 700ms}));
    // ... and only once every turn within the longest wait (800 ms) is taken is one refused.
    EXPECT_FALSE(limiter.begin("fresh4@x", "9.9.9.9", t0 + 1s).allowed);
    EXPECT_TRUE(attempt("fresh@x", "8.8.8.8", true, 1s));
}

TEST_F(RateLimiterTest, AttemptsCountWhenTheyStart) {
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(limiter.begin("a@x", "1.1.1.1", t0).allowed);
    EXPECT_FALSE(limiter.begin("a@x", "1.1.1.1", t0).allowed) << "pair: 3 in flight";
    EXPECT_TRUE(limiter.begin("b@x", "1.1.1.1", t0).allowed);
    EXPECT_TRUE(limiter.begin("c@x", "1.1.1.1", t0).allowed);
    auto turn = limiter.begin("d@x", "1.1.1.1", t0);
    EXPECT_TRUE(turn.allowed) << "address: 5 in flight, further ones take turns";
    EXPECT_EQ(turn.delay, RateLimiter::Clock::duration::zero());
    EXPECT_EQ(limiter.begin("e@x", "1.1.1.1", t0).delay, RateLimiter::Clock::duration(100ms));
    limiter.cancel("d@x", "1.1.1.1", t0);
    limiter.cancel("e@x", "1.1.1.1", t0);
    limiter.finish("b@x", "1.1.1.1", true, t0);
    EXPECT_TRUE(limiter.begin("d@x", "1.1.1.1", t0).allowed) << "one came back";
    limiter.cancel("d@x", "1.1.1.1", t0);
    EXPECT_TRUE(limiter.begin("d@x", "1.1.1.1", t0).allowed) << "a cancelled one counts nothing";
}

TEST_F(RateLimiterTest, GuessesFromManyAddressesAreSpacedOutNeverRefused) {
    // Four failures from four addresses: the e-mail's own allowance.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(attempt("a@x", "10.0.0." + std::to_string(i), false, 0s));
    // From now on attempts on a@x take turns: 100 ms apart, doubling with each failure.
    std::vector<RateLimiter::Clock::duration> delays;
    for (int i = 0; i < 4; ++i) {
        auto d = limiter.begin("a@x", "10.0.1." + std::to_string(i), t0);
        ASSERT_TRUE(d.allowed);
        delays.push_back(d.delay);
    }
    EXPECT_EQ(delays[0], 0ms);
    for (size_t i = 1; i < delays.size(); ++i)
        EXPECT_GT(delays[i], delays[i - 1]);
    // The queue is now longer than the longest spacing. An address that failed at a@x is
    // turned away; a clean one waits no more than the longest spacing.
    EXPECT_TRUE(attempt("a@x", "10.0.2.1", false, 0s));
    EXPECT_FALSE(limiter.begin("a@x", "10.0.2.1", t0).allowed);
    auto owner = limiter.begin("a@x", "1.1.1.1", t0);
    ASSERT_TRUE(owner.allowed);
    EXPECT_LE(owner.delay, RateLimiter::Clock::duration(800ms));
    // Another e-mail is not slowed at all.
    EXPECT_EQ(limiter.begin("b@x", "10.0.0.1", t0).delay, 0ms);
}

TEST_F(RateLimiterTest, RefusedAttemptsLeaveNoEntriesAndSuccessesOnlyTheirSignIn) {
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(attempt(numbered("u", i), "9.9.9.9", false, 1s));
    // Take every turn the address has within the longest wait.
    int turns = 0;
    while (turns < 100 && attempt("turn" + std::to_string(turns) + "@x", "9.9.9.9", false, 2s))
        ++turns;
    EXPECT_GT(turns, 0);
    EXPECT_LT(turns, 10);
    const size_t held = limiter.trackedKeys();
    for (int i = 0; i < 2000; ++i)
        EXPECT_FALSE(attempt("spray" + std::to_string(i) + "@x", "9.9.9.9", false, 2s));
    EXPECT_EQ(limiter.trackedKeys(), held) << "refused attempts must not create entries";
    for (int i = 0; i < 2000; ++i)
        EXPECT_TRUE(attempt("member" + std::to_string(i) + "@x", "1.1.1.1", true, 2s));
    // No failure counter is left; each success leaves its pair's sign-in time and its
    // e-mail's count of the minute, both tables capped at 1000.
    EXPECT_EQ(limiter.trackedKeys(), held + 2 * 1000);
}

TEST_F(RateLimiterTest, TablesAreCappedOldestFirst) {
    // Each failure from a new address and e-mail fills all three tables.
    for (int i = 0; i < 5000; ++i)
        attempt(numbered("e", i), numbered("a", i), false, 1s);
    EXPECT_LE(limiter.trackedKeys(), 3u * 1000);
    // The newest failures are still remembered.
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(attempt("e4999", "a4999", false, 1s));
    EXPECT_FALSE(attempt("e4999", "a4999", true, 1s));
}

TEST(NewPlayerQuotaTest, CountsPerAddressPerMinute) {
    NewPlayerQuota quota(3, 100);
    NewPlayerQuota::Clock::time_point t0{std::chrono::hours(1)};
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(quota.take("1.1.1.1", t0));
    EXPECT_FALSE(quota.take("1.1.1.1", t0 + 59s));
    EXPECT_TRUE(quota.take("2.2.2.2", t0 + 59s));
    EXPECT_TRUE(quota.take("1.1.1.1", t0 + 60s));
    for (int i = 0; i < 1000; ++i)
        (void)quota.take("10.0." + std::to_string(i), t0 + 61s);
    EXPECT_LE(quota.trackedKeys(), 100u);
}

TEST(IntervalGateTest, OneEventPerKeyPerInterval) {
    using V = IntervalGate::Verdict;
    IntervalGate gate(10s, 100);
    IntervalGate::Clock::time_point t0{std::chrono::hours(1)};
    EXPECT_EQ(gate.pass("a", 500, t0), V::Pass);
    EXPECT_EQ(gate.pass("a", 600, t0 + 9s), V::TooSoon);
    EXPECT_EQ(gate.pass("a", 500, t0 + 9s), V::Repeat) << "the same event again";
    EXPECT_EQ(gate.pass("b", 600, t0 + 9s), V::Pass);
    EXPECT_EQ(gate.pass("a", 600, t0 + 10s), V::Pass);
    gate.undo("a", t0 + 10s); // that event did not happen after all
    EXPECT_EQ(gate.pass("a", 700, t0 + 11s), V::Pass);
    for (int i = 0; i < 1000; ++i)
        (void)gate.pass(std::to_string(i), 1, t0 + 12s);
    EXPECT_LE(gate.trackedKeys(), 100u);
    IntervalGate off(0s, 100);
    EXPECT_EQ(off.pass("a", 1, t0), V::Pass);
    EXPECT_EQ(off.pass("a", 2, t0), V::Pass);
}
