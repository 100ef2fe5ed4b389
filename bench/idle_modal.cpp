// A timed tool run: a modal loop with one periodic timer (every tenth of a second) stays idle for
// 2 s of wall time, ended by a one-shot timer, and prints the processor time it used from
// getrusage (target under 0.1 s; a loop that spins would use the whole 2 s).
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

#include "app/controls.h"
#include "app/draw.h"
#include "app/event_turn.h"
#include "app/timers.h"
#include "app/window_table.h"
#include "platform/clock.h"
#include "platform/display.h"

namespace {

int running = 1;
int ticks = 0;
long pumps = 0; // idle calls: each pump of the window layer makes one

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval &t) { return (double)t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

} // namespace

int main() {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    if (!plat_display_init()) {
        std::fprintf(stderr, "idle_modal: no display\n");
        return 1;
    }
    win_table_clear();
    graphics_init();
    ctl_library_init();
    WindowRecord *r =
        win_open(1, 100, 100, 300, 200, 2, "idle", 1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    win_activate(r);
    win_set_idle_callback(r, [](WindowRecord *) {
        ++pumps;
        return 0;
    });
    timer_start(callback_plain(+[] { ++ticks; }), 1, 0);
    timer_start(callback_plain(+[] { running = 0; }), 20, 1);

    double cpu_before = cpu_seconds();
    std::int64_t wall_before = plat_clock_ms();
    modal_loop_run(&running);
    double cpu = cpu_seconds() - cpu_before;
    double wall = (double)(plat_clock_ms() - wall_before) / 1000.0;

    std::printf("idle_modal: %.3f s wall, %.4f s CPU, %d timer runs, %ld pumps (target: CPU under 0.1 s)\n",
                wall, cpu, ticks, pumps);
    win_close(r);
    graphics_end();
    plat_display_shutdown();
    return cpu < 0.1 ? 0 : 2;
}
