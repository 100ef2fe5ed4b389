// The platform clock (see clock.h). State: the steady-clock instant of program start, and the
// manual clock of the tests; atomics, since worker threads read the clock too.
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <thread>

static const std::chrono::steady_clock::time_point clock_start = std::chrono::steady_clock::now();
static std::atomic<bool> clock_manual{false};
static std::atomic<long long> clock_manual_ms{0};

long long plat_clock_ms() {
    if (clock_manual.load()) return clock_manual_ms.load();
    auto elapsed = std::chrono::steady_clock::now() - clock_start;
    return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

void plat_sleep_ms(long long ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void plat_clock_set_manual(bool on) { clock_manual.store(on); }
void plat_clock_set_ms(long long ms) { clock_manual_ms.store(ms); }
void plat_clock_advance_ms(long long ms) { clock_manual_ms.fetch_add(ms); }
