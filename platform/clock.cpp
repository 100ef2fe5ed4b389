// The millisecond clock (see clock.h). State: the manual clock's switch and value (atomics, since
// worker threads may read the clock too) and, in wall_ms, the start instant, kept in a function
// static so that a static initialiser elsewhere may already read the clock.
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <thread>

static struct {
    std::atomic<bool> manual{false};
    std::atomic<std::int64_t> manual_ms{0};
    std::atomic<std::int64_t> auto_step_ms{0}; // every manual read moves the clock on by this
} clock_state;

static std::int64_t wall_ms() {
    static const auto start = std::chrono::steady_clock::now();
    auto elapsed = std::chrono::steady_clock::now() - start;
    return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

std::int64_t plat_clock_ms() {
    if (!clock_state.manual)
        return wall_ms();
    return clock_state.manual_ms.fetch_add(clock_state.auto_step_ms) + clock_state.auto_step_ms;
}

void plat_sleep_ms(int ms) {
    if (ms <= 0)
        return;
    if (clock_state.manual) {
        clock_state.manual_ms += ms;
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void plat_clock_set_manual(bool on) {
    if (on && !clock_state.manual)
        clock_state.manual_ms = wall_ms();
    clock_state.manual = on;
    if (!on)
        clock_state.auto_step_ms = 0;
}

bool plat_clock_is_manual() { return clock_state.manual; }

void plat_clock_set(std::int64_t ms) { clock_state.manual_ms = ms; }

void plat_clock_advance(std::int64_t ms) { clock_state.manual_ms += ms; }

void plat_clock_set_auto_step(std::int64_t ms) { clock_state.auto_step_ms = ms > 0 ? ms : 0; }
