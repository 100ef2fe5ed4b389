// The run-time clock follows the platform clock, and so the manual clock of the tests.
#include <gtest/gtest.h>

#include "core/clock.h"
#include "platform/clock.h"

TEST(Clock, FollowsTheManualClock) {
    plat_clock_set_manual(true);
    plat_clock_set(1234);
    EXPECT_EQ(clock_ms(), 1234);
    plat_clock_advance(500);
    EXPECT_EQ(clock_ms(), 1734);
    plat_clock_set_manual(false);
    long long a = clock_ms();
    plat_sleep_ms(2);
    EXPECT_GE(clock_ms(), a + 2); // wall time, not processor time: a sleep counts
}
