#include "api/RateLimiter.h"

#include <gtest/gtest.h>

using pbserver::RateLimiter;
using namespace std::chrono_literals;

namespace {
struct RateLimiterTest : ::testing::Test {
    RateLimiter limiter{{3, 5, 60s}};
    RateLimiter::Clock::time_point t0{};
    bool attempt(const std::string& email, const std::string& addr, bool success,
                 RateLimiter::Clock::duration at) {
        if (!limiter.begin(email, addr, t0 + at)) return false;
        limiter.finish(email, addr, success, t0 + at);
        return true;
    }
};
} // namespace

TEST_F(RateLimiterTest, BlocksAnEmailAfterItsFailuresUntilTheWindowPasses) {
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(attempt("a@x", "1.1.1.1", false, 1s));
    EXPECT_FALSE(attempt("a@x", "2.2.2.2", true, 2s)); // from anywhere, even the right password
    EXPECT_TRUE(attempt("b@x", "1.1.1.1", false, 2s)); // other e-mails still go through
    EXPECT_TRUE(attempt("a@x", "1.1.1.1", true, 62s));
}

TEST_F(RateLimiterTest, BlocksAnAddressTryingManyEmails) {
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(attempt("u" + std::to_string(i), "9.9.9.9", false, 1s));
    EXPECT_FALSE(attempt("fresh@x", "9.9.9.9", true, 1s));
    EXPECT_TRUE(attempt("fresh@x", "8.8.8.8", true, 1s));
}

TEST_F(RateLimiterTest, AttemptsInFlightCountAgainstTheLimit) {
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(limiter.begin("a@x", "1.1.1.1", t0));
    EXPECT_FALSE(limiter.begin("a@x", "1.1.1.1", t0));
    limiter.finish("a@x", "1.1.1.1", true, t0); // a success clears the e-mail's failures
    EXPECT_TRUE(limiter.begin("a@x", "1.1.1.1", t0));
}

TEST_F(RateLimiterTest, ManyPlayersBehindOneAddressMaySignInAtOnce) {
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(limiter.begin("u" + std::to_string(i), "1.1.1.1", t0));
}

TEST_F(RateLimiterTest, SuccessClearsTheEmailCount) {
    EXPECT_TRUE(attempt("a@x", "1.1.1.1", false, 1s));
    EXPECT_TRUE(attempt("a@x", "1.1.1.1", false, 1s));
    EXPECT_TRUE(attempt("a@x", "1.1.1.1", true, 1s));
    EXPECT_TRUE(attempt("a@x", "1.1.1.1", false, 1s));
    EXPECT_TRUE(attempt("a@x", "1.1.1.1", false, 1s));
    EXPECT_TRUE(attempt("a@x", "1.1.1.1", false, 1s));
}
