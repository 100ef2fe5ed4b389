// The platform clock: milliseconds of wall time since the program started (the original
// platform's C clock counted wall time; Linux's clock() counts CPU time, so it is never used).
// Tests switch to a manual clock and set or advance it. Any thread may read the clock.
#pragma once

long long plat_clock_ms();
void plat_sleep_ms(long long ms);

// Test controls: while the manual clock is on, plat_clock_ms gives the value set here.
void plat_clock_set_manual(bool on);
void plat_clock_set_ms(long long ms);
void plat_clock_advance_ms(long long ms);
