// The millisecond clock: wall time that only moves forward, and the manual clock of the tests.
#include <gtest/gtest.h>

#include "platform/clock.h"

namespace {

TEST(ClockTest, WallClockAndManualClock) {
    std::int64_t t0 = plat_clock_ms();
    plat_sleep_ms(20);
    std::int64_t t1 = plat_clock_ms();
    EXPECT_GE(t1 - t0, 20);
    EXPECT_GE(t0, 0);

    plat_clock_set_manual(true);
    EXPECT_TRUE(plat_clock_is_manual());
    plat_clock_set(100);
    EXPECT_EQ(plat_clock_ms(), 100);
    plat_clock_advance(250);
    EXPECT_EQ(plat_clock_ms(), 350);
    plat_sleep_ms(1000000); // moves the manual clock, sleeps not
    EXPECT_EQ(plat_clock_ms(), 1000350);
    plat_clock_set_manual(false);
    EXPECT_GE(plat_clock_ms(), t1);
    EXPECT_LT(plat_clock_ms(), 1000000);
}

// The auto-step moves the manual clock on by its step at every read, and ends with the manual
// clock.
TEST(ClockTest, AutoStepAdvancesEveryRead) {
    plat_clock_set_manual(true);
    plat_clock_set(1000);
    plat_clock_set_auto_step(7);
    EXPECT_EQ(plat_clock_ms(), 1007);
    EXPECT_EQ(plat_clock_ms(), 1014);
    plat_clock_advance(100);
    EXPECT_EQ(plat_clock_ms(), 1121);
    plat_clock_set_auto_step(0);
    EXPECT_EQ(plat_clock_ms(), 1121);
    EXPECT_EQ(plat_clock_ms(), 1121);
    plat_clock_set_auto_step(5);
    plat_clock_set_manual(false);
    plat_clock_set_manual(true);
    plat_clock_set(10);
    EXPECT_EQ(plat_clock_ms(), 10) << "switching the manual clock off ends the auto-step";
    plat_clock_set_manual(false);
}

} // namespace
