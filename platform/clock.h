// The program's millisecond clock: wall time since the layer first read it (steady_clock, never the
// C library's clock(), which counts processor time on Linux). Timers, double clicks, start-up
// pumping and waits read it. Tests switch to a manual clock that moves only when they set or
// advance it (and when the program sleeps or waits on it), so timed behaviour is exact.
#pragma once

#include <cstdint>

// Milliseconds since the clock started (the first call of the process), or the manual value.
std::int64_t plat_clock_ms();
// Sleeps ms milliseconds of wall time; with the manual clock it advances the clock instead.
void plat_sleep_ms(int ms);

// Test controls. Switching on starts the manual clock at the current reading.
void plat_clock_set_manual(bool on);
bool plat_clock_is_manual();
void plat_clock_set(std::int64_t ms);
void plat_clock_advance(std::int64_t ms);
// The manual clock's auto-step: every read advances it by ms first (0 switches it off; switching
// the manual clock off also does), so that time passes inside long computations under test.
void plat_clock_set_auto_step(std::int64_t ms);
