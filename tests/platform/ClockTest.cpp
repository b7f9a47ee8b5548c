// The monotonic clock: it never goes back, and it counts the time a sleep takes.
#include <gtest/gtest.h>

#include "platform/Platform.h"

namespace {

constexpr uint32_t kSleepMs = 20;
constexpr uint64_t kMicrosecondsPerMillisecond = 1000;
// Far beyond any scheduling delay, so that only a clock in the wrong unit exceeds it.
constexpr uint64_t kGenerousBoundUs = 5000000;

TEST(MonotonicClock, CountsASleepInMicroseconds) {
    const uint64_t before = platform::MonotonicMicroseconds();
    platform::SleepMilliseconds(kSleepMs);
    const uint64_t after = platform::MonotonicMicroseconds();
    ASSERT_GE(after, before);
    // A timer tick's rounding may end the sleep a little early.
    EXPECT_GE(after - before, (kSleepMs - 1) * kMicrosecondsPerMillisecond);
    EXPECT_LT(after - before, kGenerousBoundUs);
}

TEST(MonotonicClock, NeverGoesBack) {
    uint64_t previous = platform::MonotonicMicroseconds();
    for (int i = 0; i < 100000; ++i) {
        const uint64_t now = platform::MonotonicMicroseconds();
        ASSERT_GE(now, previous) << i;
        previous = now;
    }
}

}  // namespace
