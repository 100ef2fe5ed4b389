// The window layer's speed: one pump_message with an empty queue and an active window without an
// idle callback (target under 2 µs), the turn every waiting loop and long piece of work makes.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "app/draw.h"
#include "app/window_table.h"
#include "app/winproc.h"
#include "platform/display.h"

namespace {

bool shell_ready() {
    static bool up = [] {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        if (!plat_display_init())
            return false;
        win_table_clear();
        graphics_init();
        return true;
    }();
    return up;
}

void BM_PumpMessageEmptyQueue(benchmark::State &state) {
    if (!shell_ready())
        return state.SkipWithError("no display");
    WindowRecord *r = win_open(1, 100, 100, 300, 200, 0, "bench", 0, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    for (int i = 0; i < 100 && plat_wait_event(0); ++i)
        pump_message();
    for (auto _ : state)
        benchmark::DoNotOptimize(pump_message());
    win_close(r);
}
BENCHMARK(BM_PumpMessageEmptyQueue)->Unit(benchmark::kNanosecond);

} // namespace
