// The preview's idle loop (see preview_loop.h). No state.
#include "preview/preview_loop.h"

#include <algorithm>
#include <cstdint>

#include "app/commands.h"
#include "app/menu_rules.h"
#include "app/timers.h"
#include "app/tools_panels.h"
#include "app/winproc.h"
#include "platform/display.h"

constexpr std::int64_t max_wait_ms = 100;

void preview_loop_prepare() {
    current_panel_id = 0;
    menu_enable_defaults();
    menu_update_all();
    tool_default_after_load();
}

void preview_loop_turn() {
    std::int64_t due = timer_ms_until_due();
    std::int64_t wait = due < 0 ? max_wait_ms : std::min(due, max_wait_ms);
    if (plat_wait_event((int)wait))
        pump_message();
    timer_run_due();
    quit_kept_carry_out(); // a quit that came while command 999 was off, once it is on
}

void preview_idle_loop() {
    preview_loop_prepare();
    while (!quit_requested)
        preview_loop_turn();
}
