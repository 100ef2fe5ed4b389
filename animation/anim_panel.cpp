// The animation panel (see anim_panel.h): least real until its controls exist.
#include "animation/anim_panel.h"

#include "animation/anim_mode.h"
#include "animation/anim_plan.h"
#include "animation/anim_run.h"
#include "animation/anim_table.h"
#include "animation/animation.h"
#include "app/itf_window.h"
#include "app/tools_panels.h"
#include "app/window_table.h"
#include "preview/preview_size.h"
#include "preview/preview_window.h"

namespace {
constexpr int panel_animation = 36;
struct PanelState {
    int open;
} panel;

void show_frame() {
    anim_cursor_state = 0;
    int saved = anim_stop, pump = anim_no_pump;
    anim_stop = 1;
    anim_no_pump = 1;
    anim_run_frames(1, nullptr, nullptr, 0, 0, 0, nullptr);
    anim_stop = saved;
    anim_no_pump = pump;
}

void step_frame(int dir) {
    int total = anim_total;
    if (total <= 0)
        return;
    anim_frame_index = ((anim_frame_index + dir) % total + total) % total;
    show_frame();
}

void close_box(WindowRecord *) { tool_default(); }
} // namespace

int anim_panel_open() {
    if (!itf_window_open(anim_panel_window, itf_window_draw_callback, nullptr, close_box, nullptr, nullptr,
                         itf_window_moved_callback, nullptr))
        return 0;
    panel.open = 1;
    itf_window_set_callback(anim_panel_window, anim_preview_key); // Escape leaves here too
    preview_set_key_callback(anim_preview_key);
    current_panel_id = panel_animation;
    preview_suspended = 1;
    if (anim_plan_was_open)
        anim_plan_open();
    return 1;
}

void anim_panel_close() {
    if (panel.open)
        itf_window_close(anim_panel_window);
    panel.open = 0;
}

int anim_panel_is_open() { return panel.open; }
void anim_panel_refresh() {}
void anim_extra_frames_normalise() {}
void anim_frame_next() { step_frame(1); }
void anim_frame_prev() { step_frame(-1); }

void anim_goto_frame(int index) {
    if (anim_total <= 0)
        return;
    anim_frame_index = ((index % anim_total) + anim_total) % anim_total;
    show_frame();
}

int anim_panel_playing() { return 0; }
void anim_panel_press_stop() {}
void anim_panel_plan_check_release() {}

void anim_panel_activate() {
    if (WindowRecord *w = panel.open ? itf_window_handle(anim_panel_window) : nullptr)
        win_activate(w);
}
