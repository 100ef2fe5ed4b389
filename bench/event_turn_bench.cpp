// The event turn's speed: one ctl_event_loop with an empty queue and 40 controls in the active
// window (target under 5 µs), the turn that every modal loop and the main loop make when idle.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "app/controls.h"
#include "app/draw.h"
#include "app/event_turn.h"
#include "app/window_table.h"
#include "app/winproc.h"
#include "platform/display.h"

namespace {

void BM_EventLoopEmptyQueue40Controls(benchmark::State &state) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (!plat_display_init())
        return state.SkipWithError("no display");
    win_table_clear();
    graphics_init();
    ctl_library_init();
    WindowRecord *r =
        win_open(1, 100, 100, 400, 300, 0, "bench", 0, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    win_activate(r);
    Control *controls[40];
    for (int i = 0; i < 40; ++i) {
        controls[i] = ctl_create(i % 2 ? CTL_PUSH_BUTTON : CTL_HORIZONTAL_SLIDER, r, 10 + (i % 8) * 45,
                                 10 + (i / 8) * 50, 40, 40);
        ctl_enable(controls[i], 1);
        ctl_show(controls[i], 1);
    }
    for (int i = 0; i < 100 && plat_wait_event(0); ++i)
        pump_message();
    for (auto _ : state)
        ctl_event_loop();
    for (Control *&c : controls)
        ctl_destroy(c);
    win_close(r);
}
BENCHMARK(BM_EventLoopEmptyQueue40Controls)->Unit(benchmark::kNanosecond);

} // namespace
