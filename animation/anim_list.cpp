// The animation list and timing (see anim_list.h). State: the list controls with their row
// geometry, the row drag, the text controls and the graph's record, at the top of this file.
#include "animation/anim_list.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "animation/anim_create.h"
#include "animation/anim_edit.h"
#include "animation/anim_mode.h"
#include "animation/anim_panel.h"
#include "animation/anim_path.h"
#include "animation/anim_plan.h"
#include "animation/anim_run.h"
#include "animation/anim_table.h"
#include "animation/anim_time.h"
#include "animation/animation.h"
#include "app/callback.h"
#include "app/control_items.h"
#include "app/controls.h"
#include "app/dlg_text_input.h"
#include "app/draw.h"
#include "app/event_turn.h"
#include "app/itf_builders.h"
#include "app/itf_window.h"
#include "app/shell_services.h"
#include "app/status.h"
#include "app/window_table.h"
#include "app/winproc.h"
#include "core/box.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/msg.h"
#include "core/units.h"
#include "core/utf8.h"
#include "editors/camera_table.h"
#include "editors/planview.h"
#include "materials/material_table.h"
#include "preview/preview_window.h"
#include "scene/geometry.h"

namespace {

constexpr int panel = 52;
constexpr int item_names = 10, item_slider = 11, item_marks = 12;
constexpr int item_time = 452, item_frame = 456, item_total = 457, item_lower = 463, item_upper = 464;
constexpr int max_animations = 254; // the editor leaves the table's last slot free
constexpr int msg_rename_info = 28, msg_time = 374, msg_name = 385, msg_rename = 397, msg_rename_new = 398;
constexpr int err_too_many = 131, err_only_one = 132;
constexpr int name_limit = 32;          // the rename field's characters
constexpr long long scroll_delay = 500; // ms between two automatic scrolls of one row
constexpr int graph_top = anim_graph_bottom - anim_graph_height + 1; // 251, the cursor's highest row
constexpr int max_samples = 2 * anim_graph_width;                    // 340
constexpr double min_graph_length = 1e-9;

// A label found on first use and kept with its serial number. The pointer counts only while the
// serial still matches a live control, so read it through text_control.
struct TextRef {
    int item;
    Control *control;
    std::int32_t serial;
};

// The module's one shared record. Controls are held as pointer and serial pairs, because the
// panel's window can go away and take them with it; the graph fields are what anim_graph_draw
// leaves behind for the cursor drawing.
struct ListState {
    Control *names = nullptr, *marks = nullptr, *slider = nullptr;
    std::int32_t names_serial = 0, marks_serial = 0, slider_serial = 0;
    int rows = 0;        // visible rows
    int row_height = 12; // pixels
    int selected = -1;   // the index anim_select last made current, -1 none
    // Row dragging.
    int dragging = 0;
    int scroll_row = -1;       // the row the last automatic scroll asked for, -1 none
    long long scroll_time = 0; // when it was first asked for
    int marker_shown = 0;
    // Texts.
    TextRef texts[5] = {{item_time, nullptr, 0},
                        {item_frame, nullptr, 0},
                        {item_total, nullptr, 0},
                        {item_lower, nullptr, 0},
                        {item_upper, nullptr, 0}};
    // The graph.
    int graph_due = 0;
    // Set once anim_graph_draw has cleared the graph area; until then anim_graph_draw_cursor draws
    // nothing, since the scales below mean nothing.
    int graph_drawn = 0;
    const Animation *graph_anim = nullptr;
    // The graphed animation's frames in the numbering of the whole run, both ends included: 100
    // frames before it and 50 of its own give 100 and 149.
    int graph_first = 0, graph_last = 0;
    double graph_spf = 0; // seconds per frame
    double graph_sx = 0, graph_sy = 0;
    int cursor_x = -1, cursor_y = -1; // -1 none
    int samples = 0;
} list;

// ---- Small helpers ----------------------------------------------------------------------------------

bool alive(Control *c, std::int32_t serial) { return c && ctl_ref_alive(ControlRef{c, serial}); }
// These three return null once the remembered control is gone, so callers test the result instead
// of reading list.names, list.marks or list.slider directly.
Control *names() { return alive(list.names, list.names_serial) ? list.names : nullptr; }
Control *marks() { return alive(list.marks, list.marks_serial) ? list.marks : nullptr; }
Control *slider() { return alive(list.slider, list.slider_serial) ? list.slider : nullptr; }

bool marked(int i) { return (anim_table[i].flags & 2u) != 0; }
// Falls back to 1 for a rate that is below 1 or not finite, so that dividing by it cannot give
// infinity or NaN.
double fps() {
    double r = anim_render_settings.fps;
    return std::isfinite(r) && r >= 1 ? r : 1;
}
int frames_of(const Animation *a) { return anim_frame_count(a, anim_render_settings.fps); }

// Turns a double into a count from 0 to the largest int. The negated comparison sends NaN to 0
// along with negative values, and the upper test keeps the cast in range, where it would otherwise
// be undefined.
int saturate(double v) {
    if (!(v > 0))
        return 0;
    if (v >= (double)std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    return (int)v;
}

// Finds the item's label, dropping a dead pointer and creating the label again if the panel's
// window exists. Null for an item not in list.texts, without a window, or when creation fails.
Control *text_control(int item) {
    for (TextRef &t : list.texts)
        if (t.item == item) {
            if (!alive(t.control, t.serial))
                t.control = nullptr;
            if (!t.control && itf_window_handle(panel)) {
                t.control = itf_dialog_label(panel, item, "");
                t.serial = t.control ? t.control->serial : 0;
            }
            return t.control;
        }
    return nullptr;
}

// Each text is hidden and un-latched while it is rewritten, then shown.
void set_text(int item, const char *text) {
    Control *c = text_control(item);
    if (!c)
        return;
    ctl_show(c, 0);
    ctl_set_latched(c, 0);
    // The text is written to item 0, so a label that has no items first gets an empty one covering
    // the whole control.
    if (ctl_item_count(c) == 0)
        ctl_add_static_item(c, "", 0, 0, c->w, c->h, nullptr, 0, 0, tes_color(0), tes_color(0xDDDDDD), 0);
    ctl_set_item_text(c, 0, text, 3);
    ctl_show(c, 1);
}

// The output buffer must hold 32 bytes: a name cut to 31 and the terminating zero.
void row_text(int i, char *out) {
    std::size_t n = utf8_cut(anim_table[i].name, 31);
    std::memcpy(out, anim_table[i].name, n);
    out[n] = 0;
}

// Paints the background of the visible rows, not of one row, and runs before the list draws
// itself. Both lists use it with the names item's colours, so the two columns match.
void draw_row(Control *c) {
    if (!c || !c->window)
        return;
    tes_color colours[6];
    if (!itf_item_colours(panel, item_names, &colours[0], &colours[1], &colours[2], &colours[3], &colours[4],
                          &colours[5]))
        return;
    win_set_current(c->window);
    gr_set_rop(0);
    gr_set_color(colours[1]);
    int first = ctl_first_visible(c);
    // Stops at the last item, so a list shorter than its control leaves the rest of the area
    // unpainted.
    for (int r = 0; r < list.rows && first + r < ctl_item_count(c); ++r) {
        gr_move_to(c->x, c->y + r * list.row_height);
        gr_drag_rect(c->w, list.row_height);
    }
}

// Adds one item per table record in table order. Row i therefore stands for anim_table[i], and the
// selection, marking and dragging code relies on that; a change of order or count needs
// anim_list_build.
void add_rows(Control *c, bool mark_column) {
    tes_color k[6];
    itf_item_colours(panel, item_names, &k[0], &k[1], &k[2], &k[3], &k[4], &k[5]);
    FontEntry *font = nullptr;
    itf_item_font(panel, item_names, &font);
    for (int i = 0; i < anim_count; ++i) {
        char text[32];
        if (mark_column)
            std::snprintf(text, sizeof text, "%s", marked(i) ? "x" : " ");
        else
            row_text(i, text);
        ctl_add_item_full(c, text, 0, i * list.row_height, c->w, list.row_height, font, 0,
                          mark_column ? 1 : 0, 1, 0, k[0], k[1], k[2], k[3], k[4], k[5], 1);
    }
}

// Moves the highlight with notifications off, so that the change callbacks do not take it for a
// click and start a selection or toggle a mark. The earlier setting is restored rather than forced
// on, which keeps nested use correct.
void select_row_quietly(Control *c, int row) {
    if (!c || row < 0 || row >= ctl_item_count(c))
        return;
    int saved = ctl_notify_enabled;
    ctl_notify_enabled = 0;
    ctl_items_unselect_all(c);
    ctl_list_select(c, row);
    ctl_notify_enabled = saved;
}

// Names and marks are two separate lists that must scroll together, or a mark would stand beside
// the wrong name.
void set_first_row(int first) {
    for (Control *c : {names(), marks()})
        if (c)
            ctl_scroll_to(c, first);
}

// Scrolls just far enough to bring the row into view. With 10 visible rows starting at 0, row 12
// makes row 3 the first, so 12 becomes the last one shown.
void show_row(int row) {
    Control *c = names();
    if (!c)
        return;
    int first = ctl_first_visible(c);
    if (row < first)
        set_first_row(row);
    else if (row >= first + list.rows)
        set_first_row(row - list.rows + 1);
}

// The mouse capture set by anim_list_press ends here. The control passed in is not used; the drop
// position is read from the mouse.
void capture_drop(Control *) {
    int x = 0, y = 0;
    ctl_mouse_position(&x, &y);
    anim_list_drop(x, y);
}

// The timing comes first because it recomputes the total and clamps the frame index, which
// anim_goto_frame then receives.
void refresh_after_change() {
    anim_timing_changed(1);
    anim_goto_frame(anim_frame_index);
    anim_panel_refresh();
}

} // namespace

// ---- The lists ----------------------------------------------------------------------------------------

Control *anim_list_names() { return names(); }
Control *anim_list_marks() { return marks(); }
Control *anim_list_slider() { return slider(); }
int anim_list_visible_rows() { return list.rows; }
int anim_list_first_row() { return names() ? ctl_first_visible(names()) : 0; }

// Drops the pointers without destroying the controls. A null pointer is enough for alive() to
// refuse them, so the serials can stay, and selected at -1 makes the next anim_select run in full.
void anim_list_forget() {
    list.names = list.marks = list.slider = nullptr;
    for (TextRef &t : list.texts)
        t.control = nullptr;
    list.dragging = 0;
    list.selected = -1;
    list.graph_drawn = 0;
    list.cursor_x = list.cursor_y = -1;
}

// Destroys both lists and fills new ones from the table, while a slider that is still alive is
// kept. It does nothing without the panel's window. The current row is highlighted quietly at the
// end, so building changes no selection.
void anim_list_build() {
    if (!itf_window_handle(panel))
        return;
    for (Control *c : {names(), marks()})
        if (c) {
            Control *d = c;
            ctl_destroy(d);
        }
    list.names = itf_create_item_widget(panel, item_names, CTL_LIST, nullptr);
    list.marks = itf_create_item_widget(panel, item_marks, CTL_LIST, nullptr);
    if (!list.names || !list.marks)
        return;
    list.names_serial = list.names->serial;
    list.marks_serial = list.marks->serial;
    FontEntry *font = nullptr;
    itf_item_font(panel, item_names, &font);
    // Both values are kept at 1 or more: row_height is a divisor here and in the hit tests, and
    // show_row needs at least one visible row. A 120 pixel list with 12 pixel lines shows 10 rows.
    list.row_height = std::max(1, font ? font->line_height : itf_item_font_size(panel, item_names));
    list.rows = std::max(1, list.names->h / list.row_height);
    if (!slider()) {
        list.slider = itf_create_item_slider(panel, item_slider);
        if (list.slider) {
            list.slider_serial = list.slider->serial;
            ctl_set_x(list.slider, 0, 1, 0, CTL_NEVER);
            ctl_set_y(list.slider, 0, 1, 1, CTL_NEVER);
            ctl_on_change(list.slider, callback_plain(anim_list_scroll));
            ctl_show(list.slider, 1);
        }
    }
    // There is something to scroll only when more animations exist than fit in the list.
    if (slider())
        ctl_enable(list.slider, anim_count > list.rows);
    add_rows(list.names, false);
    add_rows(list.marks, true);
    for (Control *c : {list.names, list.marks})
        ctl_on_draw_before(c, callback_plain(draw_row));
    ctl_on_double_click(list.names, callback_plain(anim_list_double_click));
    ctl_on_change(list.names, callback_plain(anim_list_press));
    ctl_on_change(list.marks, callback_plain(anim_list_mark_click));
    ctl_show(list.names, 1);
    ctl_show(list.marks, 1);
    if (anim_current_index >= 0) {
        show_row(anim_current_index);
        select_row_quietly(list.names, anim_current_index);
        select_row_quietly(list.marks, anim_current_index);
    }
}

// The slider's value runs downwards: 1 shows the top of the list, 0 the bottom. With 20 animations
// and 8 visible rows the factor is 13, so 0.5 gives 6.5 and first row 6, while 0 gives 13, clamped
// to 12. The added 1 gives the last position a share of the travel too.
void anim_list_scroll(Control *s) {
    if (!s || anim_count < 2)
        return;
    double value = ctl_get_y(s);
    int first = (int)std::trunc((1 - value) * (anim_count - list.rows + 1));
    first = std::clamp(first, 0, std::max(0, anim_count - list.rows));
    set_first_row(first);
}

// Makes a usable record current and marks it. The flags, index and pointer are settled first, then
// the arc length tables, then the lists and texts, and last the frame and the plan view, since the
// later steps read what the earlier ones set. A rejected index still clears anim_last_edited.
void anim_select(int index) {
    anim_last_edited = nullptr;
    if (index < 0 || index >= anim_count || !anim_editor_usable(index))
        return;
    if (marks() && ctl_item_count(marks()) > index)
        ctl_set_item_text(marks(), index, "x", 3);
    // Flag 2 is the mark and flag 1 the current record. Marking comes before the early return
    // below, so selecting the current row again also puts its mark back.
    anim_table[index].flags |= 2u;
    // Only an index this function made current counts as current: the editor sets the index
    // itself on entry and after undo, and the selection must then run in full.
    if (index == list.selected && index == anim_current_index && anim_current == &anim_table[index])
        return;
    list.selected = index;
    // Records the editor leaves out keep their flags as read.
    for (int i = 0; i < anim_count; ++i)
        if (anim_editor_usable(i))
            anim_table[i].flags = i == index ? (anim_table[i].flags | 1u) : (anim_table[i].flags & ~1u);
    // Index and pointer must change together, because code elsewhere here uses either one. The key
    // returns to 0, since the old key index may not exist in the new animation.
    anim_current_index = index;
    anim_current = &anim_table[index];
    anim_current_key = 0;
    anim_arc_length_build(anim_current);
    show_row(index);
    select_row_quietly(names(), index);
    select_row_quietly(marks(), index);
    anim_show_time();
    anim_show_key_time_limits();
    anim_total = anim_total_frames();
    anim_show_frame_total(0);
    // The new total may be smaller than the old one. The inner max keeps the upper bound at 0 for
    // an empty run, as std::clamp needs bounds in order.
    anim_frame_index = std::clamp(anim_frame_index, 0, std::max(anim_total - 1, 0));
    anim_goto_frame(anim_frame_index);
    anim_plan_handle_states();
    if (anim_plan_view)
        anim_select_start_handle();
    if (anim_plan_view)
        planview_redraw(anim_plan_view);
    anim_panel_refresh();
}

namespace {
// Walks round the table in direction dir to the next usable record, trying at most anim_count
// times so that the loop ends when none is usable.
void step(int dir) {
    if (anim_count == 0)
        return;
    int i = anim_current_index;
    for (int tries = 0; tries < anim_count; ++tries) {
        // C++ keeps the sign in a remainder, hence the second addition: from row 0 of 5 going
        // back, -1 % 5 is -1, and adding 5 gives row 4.
        i = ((i + dir) % anim_count + anim_count) % anim_count;
        if (anim_editor_usable(i)) {
            anim_current_index = -1; // the selection runs in full
            anim_select(i);
            return;
        }
    }
}
} // namespace

void anim_select_next() { step(1); }
void anim_select_prev() { step(-1); }

// Gives the table index for a window height, clamped to the list's ends; -1 when there is no list
// or no animation.
int anim_list_row_at(int y) {
    Control *c = names();
    if (!c || anim_count == 0)
        return -1;
    int r = ctl_first_visible(c) + (y - c->y) / list.row_height;
    // Integer division rounds towards zero, so a point 5 pixels above a list with 12 pixel rows
    // would count as the first visible row. The test makes it the row before that one, which lets
    // a drop land just above the visible part.
    if (y < c->y)
        r = ctl_first_visible(c) - 1;
    return std::clamp(r, 0, anim_count - 1);
}

// The change callback of the names list. A press on another row selects it; a press on the current
// row starts a drag, and later calls while dragging move the marker and may scroll the list.
void anim_list_press(Control *c) {
    if (!c)
        return;
    anim_extra_frames_normalise();
    // Captured before the returns below, so that the release after a plain click also reaches
    // anim_list_drop, which gives the capture back.
    ctl_set_capture(callback_plain(capture_drop));
    int row = ctl_get_selected_index(c);
    if (row < 0)
        return;
    // During a drag the highlighted row may differ from the current one; the dragging test keeps
    // that from selecting a new animation and losing the one being moved.
    if (row != anim_current_index && !list.dragging) {
        anim_select(row);
        return;
    }
    list.dragging = 1;
    int x = 0, y = 0;
    ctl_mouse_position(&x, &y);
    if (WindowRecord *w = itf_window_handle(panel)) {
        preview_draw_marker(w, x, y, 1);
        list.marker_shown = 1;
    }
    // Holding the pointer at the first or last visible row, or beyond it, asks for a scroll by
    // one. With first 5 and 10 rows, pointer row 14 asks for first row 6, provided a sixteenth
    // animation exists.
    int first = ctl_first_visible(c), pointer = first + (y - c->y) / list.row_height;
    int wanted = -1;
    if (pointer <= first && first > 0)
        wanted = first - 1;
    else if (pointer >= first + list.rows - 1 && first + list.rows < anim_count)
        wanted = first + 1;
    if (wanted < 0) {
        list.scroll_row = -1;
        return;
    }
    // The first request for a row starts the clock, and a later call for the same row scrolls once
    // more than 500 ms have passed. Clearing scroll_row afterwards makes the next row wait its own
    // delay.
    long long now = clock_ms();
    if (list.scroll_row != wanted) {
        list.scroll_row = wanted;
        list.scroll_time = now;
    } else if (now - list.scroll_time > scroll_delay) {
        set_first_row(wanted);
        list.scroll_row = -1;
    }
}

// Ends the press. Capture, marker and drag state are cleared before any return, because a plain
// click comes through here as well; a drag that ends on another row then moves the record there.
void anim_list_drop(int, int y) {
    ctl_set_capture({});
    if (list.marker_shown) {
        if (WindowRecord *w = itf_window_handle(panel))
            preview_draw_marker(w, -1, 0, 0);
        list.marker_shown = 0;
    }
    // Read before it is cleared on the next line, as the test further down still needs it.
    bool dragging = list.dragging;
    list.dragging = 0;
    list.scroll_row = -1;
    int from = anim_current_index;
    int to = anim_list_row_at(y);
    if (!dragging || to < 0 || from < 0 || to == from)
        return;
    // Taken after the tests above, so a drop on the record's own row leaves no undo step.
    anim_undo_save();
    // Handles refer to their animation by its address in the table, so they are removed before the
    // records move and added again afterwards.
    for (int i = 0; i < anim_count; ++i)
        anim_plan_remove_handles(&anim_table[i]);
    // The record is lifted out, the ones between shift by one, and it goes into the gap. From 4 to
    // 1, records 1 to 3 move to 2 to 4, back to front so that none is overwritten before it is
    // copied; from 1 to 4, records 2 to 4 move to 1 to 3.
    Animation moved = anim_table[from];
    if (to < from)
        std::move_backward(anim_table + to, anim_table + from, anim_table + from + 1);
    else
        std::move(anim_table + from + 1, anim_table + to + 1, anim_table + from);
    anim_table[to] = moved;
    // The moved animation stays current at its new place. This comes before anim_list_build, which
    // highlights anim_current_index.
    anim_current_index = to;
    anim_current = &anim_table[to];
    for (int i = 0; i < anim_count; ++i)
        anim_plan_add_handles(i, 0);
    anim_list_build();
    anim_plan_handle_states();
    if (anim_plan_view) {
        anim_select_start_handle();
        planview_redraw(anim_plan_view);
    }
    // Marked animations follow one another in table order, so the same frame index may now fall in
    // a different animation.
    refresh_after_change();
}

// Toggles a row's mark, except for the current animation and the last marked one, which beep
// instead. Either way the highlight goes back to the current row, as a click in this column
// selects nothing.
void anim_list_mark_click(Control *c) {
    anim_extra_frames_normalise();
    int row = c ? ctl_get_selected_index(c) : -1;
    if (row < 0 || row >= anim_count)
        return;
    int marked_count = 0;
    for (int i = 0; i < anim_count; ++i)
        marked_count += marked(i);
    if (row == anim_current_index || (marked(row) && marked_count == 1)) {
        ui_beep();
        select_row_quietly(c, anim_current_index);
        return;
    }
    // Flips the mark and leaves the current flag alone. The run's length changes with it, hence
    // the refresh below.
    anim_table[row].flags ^= 2u;
    ctl_set_item_text(c, row, marked(row) ? "x" : " ", 3);
    select_row_quietly(c, anim_current_index);
    scene_set_modified();
    refresh_after_change();
    if (anim_plan_view)
        planview_redraw(anim_plan_view);
}

// ---- Renaming ------------------------------------------------------------------------------------------

void anim_list_double_click(Control *) {
    Animation *a = anim_current;
    if (!a)
        return;
    // With Alt held, the double click reports the current path's length and the marked total in
    // the status line instead of renaming.
    if (key_alt_down()) {
        anim_arc_length_build(a);
        // Copied out before length_to_text is called again, so the first text does not depend on
        // its result outliving the second call.
        char own[64];
        std::snprintf(own, sizeof own, "%s", length_to_text(anim_arc_tables.length));
        char text[160];
        std::snprintf(text, sizeof text, "%s/%s", own, length_to_text(anim_marked_path_length()));
        status_show_text(text, 0);
        return;
    }
    anim_rename(msg_rename);
}

// Opens the text dialog with the current name and returns; the outcome arrives in
// anim_rename_done. The argument is the number of the prompt message.
void anim_rename(int prompt) {
    if (!anim_current)
        return;
    msg_format(msg_rename_info);
    status_show_pending(0, 0, 0);
    dlg_text_input(prompt, anim_current->name, 1, 1, 0, nullptr, anim_rename_done, name_limit, 0);
}

// A cancelled dialog just clears the status. Otherwise the name goes to the animation that is
// current now, after the undo snapshot.
void anim_rename_done(int ok) {
    Animation *a = anim_current;
    if (ok && a) {
        anim_undo_save();
        const char *text = dlg_text_result();
        std::size_t n = utf8_cut(text, sizeof a->name - 1);
        // Zeroing the whole field ends the string and leaves nothing of a longer old name behind
        // it. The row text is then replaced in place, since the order of the rows has not changed.
        std::memset(a->name, 0, sizeof a->name);
        std::memcpy(a->name, text, n);
        if (names() && anim_current_index >= 0 && anim_current_index < ctl_item_count(names())) {
            char row[32];
            row_text(anim_current_index, row);
            ctl_set_item_text(names(), anim_current_index, row, 3);
        }
    }
    status_clear();
}

// ---- New and delete --------------------------------------------------------------------------------------

namespace {

// The first number from 1 to 255 that names no other animation.
void new_name(Animation *a) {
    for (int k = 1; k <= 255; ++k) {
        char name[256];
        std::snprintf(name, sizeof name, "%s", msg_format(msg_name, k));
        bool used = false;
        // Compares 31 characters, the length the list shows, and skips the record being named, so
        // that its own present name does not block a number.
        for (int i = 0; i < anim_count && !used; ++i)
            used = &anim_table[i] != a && std::strncmp(anim_table[i].name, name, 31) == 0;
        // Number 255 is accepted even when taken, so the new animation gets a name in any case.
        if (!used || k == 255) {
            std::size_t n = utf8_cut(name, sizeof a->name - 1);
            std::memset(a->name, 0, sizeof a->name);
            std::memcpy(a->name, name, n);
            return;
        }
    }
}

// Path points are stored with y and z exchanged against scene coordinates, so the copy is swapped
// after it is made.
void set_point(double (*P)[3], int i, const double scene[3]) {
    std::copy(scene, scene + 3, P[i]);
    vec3_swap_yz(P[i]);
}

// The first four points: a curve in the plan view's fit, or round the scene box from above.
void fit_curve(Animation *a) {
    double pts[4][3], centre[3];
    PlanView *v = anim_plan_view;
    const double *eye = current_camera ? current_camera->eye : nullptr;
    if (v && v->scale > 0) {
        const PlanProjection &pr = plan_projections[std::clamp(v->projection, 0, 2)];
        // The three axis numbers add up to 3, so the axis the view does not show is what remains:
        // a view of axes 0 and 2 leaves 1.
        int third = 3 - pr.h_axis - pr.v_axis;
        int W = v->width, H = v->height;
        // The ends sit at one and two thirds of the view's width on the middle line, the two
        // tangent points below them. For a width of 900 the ends are at 300 and 600, and d is 200.
        double h2 = H / 2, d = 2.0 * W / 9;
        double px[4][2] = {{W / 3.0, h2}, {W / 3.0, h2 + d}, {2.0 * W / 3, h2 + d}, {2.0 * W / 3, h2}};
        // Turns a view pixel into scene coordinates by undoing offset and scale. The hidden axis
        // takes the current camera's eye coordinate, or 0 without a camera.
        auto to_world = [&](double x, double y, double out[3]) {
            out[pr.h_axis] = (x + v->offset_h) / v->scale;
            out[pr.v_axis] = (y + v->offset_v) / v->scale;
            out[third] = eye ? eye[third] : 0;
        };
        for (int i = 0; i < 4; ++i)
            to_world(std::floor(px[i][0]), std::floor(px[i][1]), pts[i]);
        to_world(W / 2, H / 2, centre);
    } else {
        // Without a usable view the curve is laid out from the scene box, with a sixth of its
        // ground diagonal as unit. A 600 long diagonal gives t = 100: ends 100 either side of the
        // centre and tangent points 150 towards smaller z.
        const Box3d &b = scene_bounds;
        double cx = (b.xmin + b.xmax) / 2, cz = (b.zmin + b.zmax) / 2;
        double t = std::hypot(b.xmax - b.xmin, b.zmax - b.zmin) / 6;
        // Rejects an inverted, flat or non-finite box, NaN included, so the fixed size is used and
        // the points do not all fall together.
        if (!std::isfinite(cx) || !std::isfinite(cz) || !std::isfinite(t) || !(t > 0) || b.xmax < b.xmin ||
            b.zmax < b.zmin)
            cx = cz = 0, t = 100; // no faces: one metre round the origin
        double y = eye && std::isfinite(eye[1]) ? eye[1] : 0;
        double p[4][3] = {
            {cx - t, y, cz}, {cx - t, y, cz - 1.5 * t}, {cx + t, y, cz - 1.5 * t}, {cx + t, y, cz}};
        std::copy(&p[0][0], &p[0][0] + 12, &pts[0][0]);
        centre[0] = cx, centre[1] = y, centre[2] = cz;
    }
    for (int i = 0; i < 4; ++i)
        set_point(a->path->points, i, pts[i]);
    // The first key looks at the middle of the curve, stored with the same axis swap as the
    // points.
    std::copy(centre, centre + 3, a->keys[0].target);
    vec3_swap_yz(a->keys[0].target);
}

} // namespace

// Lets anim_new_from_cameras append a record, then replaces its first four points and first key,
// closes the path, and names, marks and selects it.
void anim_new() {
    if (!names() || !marks())
        return;
    if (anim_count >= max_animations) {
        msg_format_error(err_too_many);
        status_show_pending(1, 1, 1);
        return;
    }
    if (materials_count() == 0)
        return;
    // Success is read from the count: if it has not grown, no record was appended and there is
    // nothing to set up.
    int before = anim_count;
    anim_new_from_cameras(1);
    if (anim_count == before)
        return;
    int i = anim_count - 1;
    Animation *a = &anim_table[i];
    // The code below writes path points 0 to 3 and key 0, so these must exist.
    if (!a->path || a->path->count < 4 || a->key_count < 1)
        return;
    anim_panel_refresh();
    anim_path_clear_closed_flag(a);
    fit_curve(a);
    anim_path_close(a);
    new_name(a);
    a->flags |= 2u;
    a->keys[0].roll = 0;
    a->keys[0].fov = 60;
    anim_current = a;
    anim_plan_add_handles(i, 1);
    anim_list_build();
    // With the index at -1 anim_select cannot take its early return, so the new record gets the
    // full selection.
    anim_current_index = -1;
    anim_select(i);
    if (key_control_down())
        anim_rename(msg_rename_new);
    scene_set_modified();
}

// Removes the current animation, refusing when it is the only one, so the table keeps at least one
// record.
void anim_delete() {
    if (anim_count <= 1) {
        msg_format_error(err_only_one);
        error_show(0);
        return;
    }
    int index = anim_current_index;
    if (index < 0 || index >= anim_count)
        return;
    // Records from the deleted one onwards change address and index, so their handles are removed
    // here and added again after the shift; those before it keep theirs.
    for (int i = index; i < anim_count; ++i)
        anim_plan_remove_handles(&anim_table[i]);
    // The path and the keys belong to the record and are released before the shift overwrites its
    // pointers.
    anim_path_free(&anim_table[index].path);
    delete[] anim_table[index].keys;
    std::move(anim_table + index + 1, anim_table + anim_count, anim_table + index);
    anim_count--;
    // After the shift the old last slot still holds a copy of its neighbour's pointers. Emptying
    // it leaves the path and keys with one owner.
    anim_table[anim_count] = Animation{};
    for (int i = index; i < anim_count; ++i)
        anim_plan_add_handles(i, 0);
    // Cleared first, so that anim_list_build highlights nothing and anim_select runs in full.
    anim_current = nullptr;
    anim_current_index = -1;
    anim_list_build();
    // The animation that moved into the gap becomes current, or the new last one: deleting 2 of 0
    // to 4 selects 2 again, deleting 4 selects 3.
    int row = std::min(index, anim_count - 1);
    anim_select(row);
    scene_set_modified();
}

// ---- Frame arithmetic ---------------------------------------------------------------------------------

double anim_total_time() {
    // Extra frames are counted in seconds: 10 of them at 25 frames per second with a duration of 4
    // add 4.4.
    double t = 0;
    for (int i = 0; i < anim_count; ++i)
        if (marked(i) && anim_record_usable(&anim_table[i]))
            t += anim_table[i].extra_frames / fps() + anim_table[i].duration;
    return t;
}

void anim_frames_before_current(int *before, int *frames) {
    // Sums the marked animations that come before the current one; the current one's own count is
    // given whether it is marked or not. The sum is kept in 64 bits and capped at the end, so
    // large counts cannot overflow.
    long long b = 0;
    *frames = 0;
    for (int i = 0; i < anim_count; ++i) {
        if (&anim_table[i] == anim_current) {
            *frames = frames_of(&anim_table[i]);
            break;
        }
        if (marked(i))
            b += frames_of(&anim_table[i]);
    }
    *before = (int)std::min<long long>(b, std::numeric_limits<int>::max());
}

int anim_current_start_frame() {
    // Adds up the marked animations in table order until the total reaches the frame index: with
    // 100 and 50 frames and index 120, the second one holds it and the result is 100. Past the end
    // the result is the whole total.
    long long sum = 0;
    for (int i = 0; i < anim_count; ++i) {
        if (!marked(i))
            continue;
        long long next = sum + frames_of(&anim_table[i]);
        if (next >= anim_frame_index && next > sum)
            return (int)std::min<long long>(sum, std::numeric_limits<int>::max());
        sum = next;
    }
    return (int)std::min<long long>(sum, std::numeric_limits<int>::max());
}

// The arc length tables describe one path at a time, so they are rebuilt for each path measured.
// The current animation counts even when it is not marked.
double anim_marked_path_length() {
    double total = 0;
    for (int i = 0; i < anim_count; ++i) {
        Animation *a = &anim_table[i];
        if ((marked(i) || a == anim_current) && anim_record_usable(a)) {
            anim_arc_length_build(a);
            total += anim_arc_tables.length;
        }
    }
    if (anim_current && anim_record_usable(anim_current))
        anim_arc_length_build(anim_current); // the tables describe the current path again
    return total;
}

// Splits seconds into minutes, seconds and frames: 75.5 at 25 frames per second gives 1, 15 and
// 12. The small addition keeps a time that lies just below a frame boundary through rounding from
// losing a frame; negative times give zeros.
void anim_time_split(double t, int *minutes, int *seconds, int *frames) {
    int whole = saturate(std::trunc(t));
    *minutes = whole / 60;
    *seconds = whole % 60;
    double rest = t - *seconds - (double)*minutes * 60 + 1e-6;
    *frames = saturate(rest * fps());
}

// ---- Texts --------------------------------------------------------------------------------------------

void anim_show_time() {
    int m, s, f;
    anim_time_split(anim_total_time(), &m, &s, &f);
    char text[256];
    std::snprintf(text, sizeof text, "%s = %02d:%02d:%02d", msg_text(msg_time), m, s, f);
    set_text(item_time, text);
}

void anim_show_frame_total(int redraw) {
    char text[32];
    std::snprintf(text, sizeof text, "/%d", anim_total);
    set_text(item_total, text);
    if (redraw && anim_plan_view)
        planview_redraw(anim_plan_view);
}

// Frame indexes start at 0, the shown number at 1. A graph marked as due is drawn here, so several
// changes before the next frame display cost one drawing.
void anim_show_frame_number() {
    char text[32];
    std::snprintf(text, sizeof text, "%d", anim_frame_index + 1);
    set_text(item_frame, text);
    if (list.graph_due)
        anim_graph_draw();
}

// The limits come as fractions of the duration and are multiplied out before being split into a
// time.
void anim_show_key_time_limits() {
    double lower, upper, duration;
    anim_time_key_limits(&lower, &upper, &duration);
    int m, s, f;
    char text[64];
    anim_time_split(lower * duration, &m, &s, &f);
    std::snprintf(text, sizeof text, "%02d:%02d:%02d <", m, s, f);
    set_text(item_lower, text);
    anim_time_split(upper * duration, &m, &s, &f);
    std::snprintf(text, sizeof text, "< %02d:%02d:%02d", m, s, f);
    set_text(item_upper, text);
}

// The total is recomputed before it is shown and before the frame index is clamped to it. The
// camera is not moved here; callers that need that go on to anim_goto_frame.
void anim_timing_changed(int redraw) {
    anim_show_time();
    anim_show_key_time_limits();
    anim_total = anim_total_frames();
    anim_show_frame_total(redraw);
    anim_frame_index = std::clamp(anim_frame_index, 0, std::max(anim_total - 1, 0));
}

const char *anim_list_text(int item) {
    for (TextRef &t : list.texts)
        if (t.item == item && alive(t.control, t.serial) && ctl_item_count(t.control) > 0)
            return ctl_get_item(t.control, 0)->text;
    return "";
}

// ---- Time keys ----------------------------------------------------------------------------------------

int anim_last_key_on_path(const Animation *a) {
    // The last key in table order whose position does not exceed the segment count, or 0 when
    // there is none.
    int S = anim_path_segment_count(a->path), last = 0;
    for (int j = 0; j < a->key_count; ++j)
        if (anim_key_position(&a->keys[j]) <= S)
            last = j;
    return last;
}

namespace {

// Finds the time keys (kind 0) just before and after key j along the path, or -1. Positions are
// compared, so the keys need not be sorted: for a key at 1.4 among 2.0, 0.5 and 1.2, the results
// are the keys at 1.2 and 2.0.
void neighbours(const Animation *a, int j, int *previous, int *next) {
    *previous = *next = -1;
    if (!a || j < 0 || j >= a->key_count)
        return;
    const AnimationKey &cur = a->keys[j];
    // For a time key target[0] holds its time as a fraction of the duration, not a coordinate. It
    // decides between keys that share a position.
    double u = anim_key_position(&cur), t = cur.target[0];
    int last = anim_last_key_on_path(a);
    for (int i = 0; i <= last; ++i) {
        const AnimationKey &k = a->keys[i];
        if (i == j || k.kind != 0)
            continue;
        double p = anim_key_position(&k);
        if (p <= u) {
            if (*previous < 0) {
                if (k.target[0] <= t)
                    *previous = i;
            } else {
                double q = anim_key_position(&a->keys[*previous]);
                // Nearer along the path wins; at equal positions the later time is the nearer one
                // before the key, and below, the earlier time is the nearer one after it.
                if (p > q || (p == q && k.target[0] > a->keys[*previous].target[0]))
                    *previous = i;
            }
        }
        if (p >= u) {
            if (*next < 0) {
                if (k.target[0] >= t)
                    *next = i;
            } else {
                double q = anim_key_position(&a->keys[*next]);
                if (p < q || (p == q && k.target[0] < a->keys[*next].target[0]))
                    *next = i;
            }
        }
    }
}

} // namespace

void anim_time_key_neighbours(int *previous, int *next) {
    neighbours(anim_current, anim_current_key, previous, next);
}

// Gives the times between which the current time key may lie, as fractions. A missing neighbour
// leaves 0 or 1, and so does a key of another kind; the duration is set in either case.
void anim_time_key_limits(double *lower, double *upper, double *duration) {
    *lower = 0, *upper = 1;
    *duration = anim_current_duration();
    const Animation *a = anim_current;
    if (!a || anim_current_key < 0 || anim_current_key >= a->key_count || a->keys[anim_current_key].kind != 0)
        return;
    int p, n;
    anim_time_key_neighbours(&p, &n);
    if (p >= 0)
        *lower = a->keys[p].target[0];
    if (n >= 0)
        *upper = a->keys[n].target[0];
}

// The counterpart along the path: the bounds are key positions, with 0 and the segment count where
// there is no neighbour.
void anim_time_key_range(const Animation *a, int key, double *lo, double *hi) {
    *lo = 0;
    *hi = a ? anim_path_segment_count(a->path) : 0;
    int p, n;
    neighbours(a, key, &p, &n);
    if (p >= 0)
        *lo = anim_key_position(&a->keys[p]);
    if (n >= 0)
        *hi = anim_key_position(&a->keys[n]);
}

// ---- Timing graph -------------------------------------------------------------------------------------

int anim_graph_due() { return list.graph_due; }
void anim_graph_set_due() { list.graph_due = 1; }
int anim_graph_samples() { return list.samples; }
int anim_graph_shown() { return list.graph_drawn; }
// Once the graph is no longer on screen, the cursor must not be drawn until the next full drawing,
// nor its old square gone over again.
void anim_graph_forget() {
    list.graph_drawn = 0;
    list.cursor_x = list.cursor_y = -1;
}

namespace {

constexpr std::uint32_t sample_colour = 0x007FFF; // red 0, green 127, blue 255
constexpr std::uint32_t current_mark = 0xFFFF00, other_mark = 0x00FFFF;

// Seconds and path length to pixels, rounded to the nearest. A span of 10 seconds over 170 pixels
// gives graph_sx 17, so second 5 lies 85 pixels right of the left edge.
int graph_x(double t) { return (int)(anim_graph_left + t * list.graph_sx + 0.5); }
int graph_y(double s) { return (int)(anim_graph_bottom - s * list.graph_sy + 0.5); }

void mark_time_key(double s, double t, bool current) {
    gr_set_color(tes_color((int)(current ? current_mark : other_mark)));
    // A key at the full length would land one row above the graph, so it is held at graph_top.
    int x = graph_x(t), y = std::max(graph_y(s), graph_top);
    gr_move_to(x, anim_graph_bottom);
    gr_line_to(x, y);
    gr_line_to(anim_graph_left, y);
}

// The samples, then the time keys' marks (table points 2 .. count - 3; the others are the start,
// the end and the phantom points) over them, then the last sample again: the picture of marking
// every passed key before each sample, at a fraction of the cost.
void plot_samples(const AnimTimeTable &table, double D, int frames, bool closed) {
    int samples = std::min(frames, max_samples);
    list.samples = samples;
    // An open path's samples include both ends, a closed one's leave out the end, which is the
    // start again. For 5 samples over 4 seconds the steps are about 1 and 0.8. The tiny
    // subtraction keeps computed times below D.
    double step = (D - 1e-9) / (closed ? samples : std::max(samples - 1, 1));
    int interval = 1, cubic_of = -1, last_x = 0, last_y = 0;
    AnimTimeCubic cubic{};
    double last_t = 0;
    for (int k = 0; k < samples; ++k) {
        double t = (!closed && k == samples - 1) ? D : k * step;
        // Time only grows from sample to sample, so the interval moves forward and is not searched
        // for again. Column 1 of a table point is its time; starting at 1 and stopping at count -
        // 2 keeps clear of the phantom points at the ends.
        while (interval < table.count - 2 && table.points[interval + 1][1] <= t)
            ++interval;
        // The cubic stays the same within an interval and is computed again just when the interval
        // changes.
        if (cubic_of != interval) {
            anim_time_segment_coeffs(interval, &table, &cubic);
            cubic_of = interval;
        }
        // Time gives the path parameter, and the arc length tables turn that into the distance
        // plotted upwards.
        double s = anim_param_to_length(anim_time_to_param(&t, &cubic));
        last_x = graph_x(t), last_y = graph_y(s), last_t = t;
        gr_set_pixel(last_x, last_y, gr_device_color(sample_colour));
    }
    double current = anim_current->keys[anim_current_key].target[0] * D;
    // Marks stop at the last sampled time, which on a closed path lies before D. The current key
    // is recognised by its time to within 1e-4, as the table does not name its keys.
    for (int i = 2; i <= table.count - 3 && table.points[i][1] <= last_t; ++i)
        mark_time_key(table.points[i][0], table.points[i][1], std::fabs(table.points[i][1] - current) < 1e-4);
    gr_set_pixel(last_x, last_y, gr_device_color(sample_colour));
}

} // namespace

// Draws the current animation's distance over time and stores the scales and frame range that the
// cursor uses later. It needs a time key to be selected; otherwise it returns with the due flag
// untouched, so the drawing is tried again later.
void anim_graph_draw() {
    Animation *a = anim_current;
    WindowRecord *w = itf_window_handle(panel);
    if (!a || !anim_record_usable(a) || anim_current_key < 0 || anim_current_key >= a->key_count ||
        a->keys[anim_current_key].kind != 0)
        return;
    if (anim_plan_view)
        planview_redraw(anim_plan_view);
    list.graph_due = 0;
    if (!w)
        return;
    // Made current after the plan view's redraw, so the drawing below goes to the panel whatever
    // window that redraw left current.
    win_set_current(w);
    gr_set_rop(0);
    int frames = frames_of(a);
    double D = anim_time_span(frames, anim_render_settings.fps);
    anim_arc_length_build(a);
    double L = anim_arc_tables.length;
    list.graph_sx = D > 0 ? anim_graph_width / D : 0;
    // A path of (near) zero length: the rounding of the curve's basis leaves ~1e-13 of length.
    list.graph_sy = L > min_graph_length ? anim_graph_height / L : 0;
    gr_set_color(tes_color(0, 0, 0));
    gr_move_to(anim_graph_left - 1, anim_graph_bottom - anim_graph_height);
    gr_draw_rect(anim_graph_width + 3, anim_graph_height + 2);
    list.graph_drawn = 1;
    // The rectangle has just covered the old cursor square, so its position is forgotten; drawing
    // over it again would leave a stray mark.
    list.cursor_x = list.cursor_y = -1;
    list.samples = 0;
    int before = 0, own = 0;
    anim_frames_before_current(&before, &own);
    list.graph_anim = a;
    list.graph_first = before;
    list.graph_last = before + frames - 1;
    bool closed = a->path->closed != 0;
    // An open path has one step fewer than frames, a closed one as many steps as frames. With D at
    // 10, 101 frames on an open path and 100 on a closed one both give 0.1 seconds per frame.
    int divisor = closed ? frames : frames - 1;
    list.graph_spf = divisor > 0 ? D / divisor : 0;
    if (frames <= 0 || !(D > 0))
        return;
    AnimTimeTable table{};
    anim_time_table_build(a, &D, &table, 0);
    if (table.count >= 2 && table.points)
        plot_samples(table, D, frames, closed);
    // Freed also when the table had too few points to plot.
    anim_time_table_free(&table);
    anim_graph_draw_cursor();
}

// Moves the small square showing the current frame. It relies on the scales and range left by
// anim_graph_draw and on the plan view's marker to tell which animation the camera is on.
void anim_graph_draw_cursor() {
    WindowRecord *w = itf_window_handle(panel);
    if (!w || !list.graph_drawn || anim_plan_marker < 0 || !anim_plan_view)
        return;
    PlanHandle *m = planview_find_handle(anim_plan_view, anim_plan_marker);
    if (!m)
        return;
    win_set_current(w);
    gr_set_rop(3);
    gr_set_color(tes_color(255, 255, 255));
    // The old square is gone over in the same mode and forgotten before a new one is placed, so a
    // frame outside the graph leaves no recorded square.
    if (list.cursor_x >= 0) {
        gr_move_to(list.cursor_x - 1, list.cursor_y - 1);
        gr_draw_rect(3, 3);
        list.cursor_x = list.cursor_y = -1;
    }
    int frame = anim_frame_index;
    if (m->owner == list.graph_anim && frame >= list.graph_first && frame <= list.graph_last) {
        // Uses the arc length tables as last built, so they must describe the graphed path; this
        // is why anim_marked_path_length restores the current one.
        double s = anim_param_to_length(anim_path_position);
        // The frame's offset becomes seconds, then pixels: 30 frames in, at 0.1 seconds per frame
        // and scale 17, is 51 pixels from the left edge.
        int x = anim_graph_left +
                (int)std::trunc(list.graph_sx * (frame - list.graph_first) * list.graph_spf + 0.5);
        int y = std::max(anim_graph_bottom - (int)std::trunc(list.graph_sy * s + 0.5), graph_top);
        gr_move_to(x - 1, y - 1);
        gr_draw_rect(3, 3);
        list.cursor_x = x, list.cursor_y = y;
    }
    // Puts back the drawing mode that the row and graph drawing set for themselves, so later
    // drawing does not inherit the cursor's.
    gr_set_rop(0);
}
