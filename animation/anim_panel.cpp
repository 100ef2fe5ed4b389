// The animation panel (see anim_panel.h): least real until its fields and play controls exist.
// State: whether the window is open, the controls it made and whether the graph is shown.
#include "animation/anim_panel.h"

#include <algorithm>

#include "animation/anim_edit.h"
#include "animation/anim_list.h"
#include "animation/anim_mode.h"
#include "animation/anim_path.h"
#include "animation/anim_plan.h"
#include "animation/anim_run.h"
#include "animation/anim_table.h"
#include "animation/animation.h"
#include "app/callback.h"
#include "app/controls.h"
#include "app/draw.h"
#include "app/itf_builders.h"
#include "app/itf_window.h"
#include "app/tools_panels.h"
#include "app/window_table.h"
#include "preview/preview_size.h"
#include "preview/preview_window.h"

namespace {
// Written to current_panel_id when the panel opens.
constexpr int panel_animation = 36;
constexpr int item_new = 80, item_delete = 81, item_closed = 256, item_closed_label = 257, item_reverse = 258;
constexpr int item_count = 5;
// The index in this table is also the slot in panel.controls: make_controls passes the same
// numbers to keep, and anim_panel_control pairs the two arrays by index. Reordering one side alone
// would return the wrong control.
constexpr int items[item_count] = {item_new, item_delete, item_closed, item_closed_label, item_reverse};

// A control pointer counts only together with the serial taken when it was made. The pair goes to
// ctl_ref_alive before use, so a control that has since been destroyed is not handed out.
struct PanelState {
    int open;
    Control *controls[item_count];
    std::int32_t serials[item_count];
    int quiet; // set while the panel sets its own check box
} panel;

void show_frame() {
    anim_cursor_state = 0;
    // Both flags are forced to 1 for this single frame and then get their earlier values back, so
    // showing a frame does not change whether the animation counts as stopped.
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
    // The second modulo turns a negative remainder positive, so stepping back from the start wraps
    // to the end: with 10 frames, index 0 and dir -1, (-1 % 10 + 10) % 10 gives 9.
    anim_frame_index = ((anim_frame_index + dir) % total + total) % total;
    show_frame();
}

void close_box(WindowRecord *) { tool_default(); }

void keep(int k, Control *c) {
    panel.controls[k] = c;
    panel.serials[k] = c ? c->serial : 0;
}

// The window, its controls, then the graph when a time key is current.
void draw(WindowRecord *w) {
    // The window's own drawing must come first, or it would cover the graph.
    itf_window_draw_callback(w);
    const Animation *a = anim_current;
    if (a && anim_record_usable(a) && anim_current_key >= 0 && anim_current_key < a->key_count &&
        a->keys[anim_current_key].kind == 0)
        anim_graph_draw();
}

void new_pressed(Control *) { anim_panel_new_pressed(); }
void delete_pressed(Control *) { anim_panel_delete_pressed(); }
void reverse_pressed(Control *) { anim_panel_reverse_pressed(); }
// A change made by anim_panel_refresh itself arrives here with quiet set and is dropped. Otherwise
// showing the path's state would be taken for a user's press and would set the path again.
void closed_changed(Control *c) {
    if (!panel.quiet)
        anim_panel_closed_pressed(ctl_is_pressed(c));
}

void make_controls() {
    keep(0, itf_dialog_button(anim_panel_window, item_new, new_pressed));
    keep(1, itf_dialog_button(anim_panel_window, item_delete, delete_pressed));
    Control *box = itf_create_item_widget(anim_panel_window, item_closed, CTL_CHECK_BUTTON, "");
    if (box) {
        ctl_set_text_over_image(box, 1);
        ctl_on_change(box, callback_plain(closed_changed));
        ctl_show(box, 1);
    }
    keep(2, box);
    keep(3, itf_dialog_label(anim_panel_window, item_closed_label));
    keep(4, itf_dialog_button(anim_panel_window, item_reverse, reverse_pressed));
}

// The frame index moves to the first frame of the marked animation that holds it.
void frame_to_animation_start(int frame) {
    // anim_current_start_frame takes no frame argument, so the frame is lent to it through
    // anim_frame_index and the old index is put back before the jump.
    int saved = anim_frame_index;
    anim_frame_index = frame;
    int start = anim_current_start_frame();
    anim_frame_index = saved;
    anim_goto_frame(start);
}

void after_list_button(int frame) {
    anim_timing_changed(1);
    frame_to_animation_start(frame);
    anim_show_frame_number();
}
} // namespace

// Null covers three cases alike: an item number that is not in the table, a control that could not
// be made, and one that is no longer alive.
Control *anim_panel_control(int item) {
    for (int k = 0; k < item_count; ++k)
        if (items[k] == item && panel.controls[k] &&
            ctl_ref_alive(ControlRef{panel.controls[k], panel.serials[k]}))
            return panel.controls[k];
    return nullptr;
}

void anim_panel_new_pressed() {
    anim_extra_frames_normalise();
    // Saved before the list changes, so that undo returns to the state before the press.
    anim_undo_save();
    anim_new();
    // The clamp gives frame 0 when there are no frames; anim_goto_frame then returns without
    // showing one.
    after_list_button(std::max(anim_total - 1, 0));
}

void anim_panel_delete_pressed() {
    anim_extra_frames_normalise();
    anim_undo_save();
    anim_delete();
    after_list_button(anim_frame_index);
}

void anim_panel_closed_pressed(int on) {
    anim_path_set_closed(on);
    // The refresh sets the check box from path->closed, so the box ends up showing what the path
    // really holds, whatever was pressed.
    anim_panel_refresh();
}

void anim_panel_reverse_pressed() { anim_path_reverse(); }

void anim_panel_show_kind_fields(int kind) {
    WindowRecord *w = panel.open ? itf_window_handle(anim_panel_window) : nullptr;
    if (!w)
        return;
    if (kind == 0) {
        anim_graph_draw();
        return;
    }
    // The fill starts one pixel left of the graph and is 3 wider and 2 higher than it, to take the
    // frame away too. anim_graph_forget follows because the graph is no longer on the screen.
    if (anim_graph_shown()) {
        win_set_current(w);
        gr_set_rop(0);
        gr_set_color(itf_window_colour(anim_panel_window));
        gr_move_to(anim_graph_left - 1, anim_graph_bottom - anim_graph_height);
        gr_draw_rect(anim_graph_width + 3, anim_graph_height + 2);
        anim_graph_forget();
    }
}

int anim_panel_open() {
    if (!itf_window_open(anim_panel_window, draw, nullptr, close_box, nullptr, nullptr,
                         itf_window_moved_callback, nullptr))
        return 0;
    // Set before the calls below, since anim_panel_refresh and anim_panel_show_kind_fields do
    // nothing while it is 0. anim_plan_open ends in such a refresh, which also needs the check box
    // from make_controls.
    panel.open = 1;
    anim_list_forget();
    make_controls();
    itf_window_set_callback(anim_panel_window, anim_preview_key); // Escape leaves here too
    preview_set_key_callback(anim_preview_key);
    current_panel_id = panel_animation;
    preview_suspended = 1;
    if (anim_plan_was_open)
        anim_plan_open();
    anim_list_build();
    anim_timing_changed(0);
    anim_show_frame_number();
    return 1;
}

void anim_panel_close() {
    // The pointers are dropped before the window goes, so a lookup during the closing finds no
    // control.
    for (Control *&c : panel.controls)
        c = nullptr;
    anim_list_forget();
    if (panel.open)
        itf_window_close(anim_panel_window);
    panel.open = 0;
}

int anim_panel_is_open() { return panel.open; }
void anim_panel_refresh() {
    const Animation *a = anim_current;
    if (!panel.open || !a || !anim_record_usable(a))
        return;
    // The box is touched only when it differs from the path, and with quiet raised so that
    // closed_changed ignores the change.
    if (Control *box = anim_panel_control(item_closed);
        box && (ctl_is_pressed(box) != 0) != (a->path->closed != 0)) {
        panel.quiet = 1;
        if (a->path->closed)
            ctl_press(box);
        else
            ctl_unpress(box);
        panel.quiet = 0;
    }
    // With no valid current key, kind 1 stands in. Any kind other than 0 leads
    // anim_panel_show_kind_fields to paint the timing graph over.
    int kind = anim_current_key >= 0 && anim_current_key < a->key_count ? a->keys[anim_current_key].kind : 1;
    anim_show_key_time_limits();
    anim_panel_show_kind_fields(kind);
}
void anim_extra_frames_normalise() {}
void anim_frame_next() { step_frame(1); }
void anim_frame_prev() { step_frame(-1); }

// Takes an index outside the range as well and wraps it: with 10 frames, 12 becomes 2 and -1
// becomes 9.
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
