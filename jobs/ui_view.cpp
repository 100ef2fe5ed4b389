// The view list editor base (see ui_view.h). State: each editor's fields, and the naming-mode
// flag of the rename dialog, which is module-wide since the dialog's end callback has no object.
#include "jobs/ui_view.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "app/app.h"
#include "app/control_items.h"
#include "app/control_draw.h"
#include "app/controls.h"
#include "app/draw.h"
#include "app/dlg_text_input.h"
#include "app/event_turn.h"
#include "app/itf_builders.h"
#include "app/itf_window.h"
#include "app/shell_services.h"
#include "app/status.h"
#include "app/toggles.h"
#include "app/tools_panels.h"
#include "app/window_table.h"
#include "app/winproc.h"
#include "core/clock.h"
#include "core/fastmath.h"
#include "core/msg.h"
#include "editors/camera_table.h"
#include "jobs/parallel_view.h"
#include "jobs/ui_controls.h"
#include "jobs/ui_view_object.h"
#include "library/billboard_manager.h"
#include "library/browser.h"
#include "preview/preview_keys.h"
#include "preview/preview_refresh.h"
#include "preview/preview_restart.h"
#include "preview/preview_size.h"
#include "preview/preview_window.h"
#include "preview/quickview.h"
#include "preview/quickview_redraw.h"
#include "preview/zoom.h"
#include "render/camera.h"
#include "render/rayscene.h"

namespace {

constexpr int item_mode_first = 10; // toggles 10..13: quick-view modes 0..3
constexpr int item_plan = 20;
constexpr int item_extra = 21;
constexpr int item_popup = 22;
constexpr int item_names = 30;
constexpr int item_scroll = 31;
constexpr int item_marks = 32;
constexpr int item_add = 40;
constexpr int item_delete = 41;
constexpr int item_popup_style = 1000;
constexpr int rename_limit = 32;
constexpr int drag_slack_x = 5, drag_slack_y = 2; // pixels a press may wander before a drag
constexpr int scroll_wait_ms = 1000;              // a drag resting on an edge row scrolls after this
constexpr int quickview_modes = 4;

// Shared by every editor: on_add sets it just before opening the rename dialog, and it falls back
// to 0 when that dialog ends or cannot open.
struct {
    int naming_mode; // 1: the rename dialog was opened by Add
} view_editor;

// Turns a missing window item into the exception that build_controls catches; the measured size
// itself is thrown away.
void require_item(int window, int item) {
    int w = 0, h = 0;
    if (!itf_item_size(window, item, &w, &h))
        throw std::runtime_error("itf error");
}

// Gives the current editor when the record is that editor's own window, and null otherwise, so
// that window callbacks arriving for another window or without an open editor do nothing.
UIView *editor_of_window(WindowRecord *record) {
    UIView *e = view_editor_current();
    return e && record && itf_window_handle(e->window_number) == record ? e : nullptr;
}

void window_close_request(WindowRecord *record) {
    if (UIView *e = editor_of_window(record))
        e->close();
}

void window_close_box(WindowRecord *record) {
    if (editor_of_window(record))
        tool_default(); // closes the panel, and so the editor
}

// The key sequence hook sees the key first, even without an editor, and a key it takes never
// reaches on_window_key.
int window_key(WindowRecord *record, int key) {
    UIView *e = editor_of_window(record);
    if (key_sequence_hook(key))
        return 1;
    return e ? e->on_window_key(key) : 0;
}

// With an editor current the key counts as handled, even when on_preview_key has no use for it;
// without one, 0 leaves it to the caller.
int preview_key(WindowRecord *, int key) {
    if (UIView *e = view_editor_current()) {
        e->on_preview_key(key);
        return 1;
    }
    return 0;
}

void mode_toggle(int value, int on) {
    // A toggle going off must not act: it would make its own mode the current one again.
    if (!on)
        return;
    QuickViewMode = value;
    quickview_prepare_mode(value);
    quickview_redraw();
}

// The dialog hands back no object, so the editor is looked up again here; if no editor is current
// by then, the result is dropped.
void rename_end(int ok) {
    if (UIView *e = view_editor_current())
        e->on_rename_end(ok);
}

// Fills the list's area with its fill colour before the rows are drawn. The drawing goes to the
// current port, so the former one is put back afterwards.
void paint_list_back(Control *c) {
    WindowRecord *previous = win_current_port();
    win_set_current(c->window);
    gr_set_color(c->fill);
    gr_move_to(c->x, c->y);
    gr_draw_rect(c->w, c->h);
    win_set_current(previous);
}

// Selects row i of a list without its change callback.
void select_quietly(Control *list, int i) {
    if (!list)
        return;
    ctl_items_unselect_all(list);
    // With notifications on, selecting a row of the marks list would run on_marks_change and flip
    // that row's mark.
    ScopedValue quiet(&ctl_notify_enabled, 0);
    ctl_list_select(list, i);
}

// Accepts null and leaves null behind, so that it can run again on the same pointer, as
// build_lists and destroy_controls do.
void destroy(Control *&c) {
    if (c)
        ctl_destroy(c);
    c = nullptr;
}

} // namespace

int ui_view_naming_mode() { return view_editor.naming_mode; }

// Goes by the open panel, not by a stored pointer: the render dialogs' panels 39 and 43 still give
// the editor they belong to. Once close() has set current_panel_id to 0 the answer is null, and
// the callbacks above fall silent.
UIView *view_editor_current() {
    switch (current_panel_id) {
    case 38:
    case 39:
        return ui_view_object_editor();
    case 42:
    case 43:
        return parallel_view_set_editor();
    default:
        return nullptr;
    }
}

UIView::UIView(int window, int panel, int plan_window) : window_number(window), panel_id(panel) {
    plan.plan_window = plan_window;
}

UIView::~UIView() = default;

// ---- opening ----------------------------------------------------------------------------------

void UIView::open() {
    browser_freeze();
    panel_close();
    build_controls();
    // From here view_editor_current() finds this editor, so the window and key callbacks start to
    // work.
    current_panel_id = panel_id;
    preview_suspended = 1;
    preview_display_held = 1;
    int w = 0, h = 0;
    image_size(&w, &h);
    quickview_enter(w, h);
    {
        ScopedValue updating(&ui_update_in_progress, 1);
        toggle_set(view_mode_toggle_group, QuickViewMode, 1, 0);
        quickview_prepare_mode(QuickViewMode);
    }
    preview_set_key_callback(preview_key);
    // on_names_change ignores a row that equals selected; -1 makes the first row count as a
    // change, so that its camera is applied.
    selected = -1;
    select_row(current_index());
    // close() noted whether the plan was open; pressing the button again restores that state.
    if (plan_was_open && plan_button)
        ctl_press(plan_button);
}

void UIView::build_controls() {
    try {
        if (!itf_window_open(window_number, itf_window_draw_callback, window_close_request, window_close_box,
                             nullptr, nullptr, itf_window_moved_callback, nullptr))
            throw std::runtime_error("itf error");
        // Set before the controls are built: when a common item is missing, the window still
        // counts as open and the own controls below are still tried.
        window_open = true;
        itf_window_set_callback(window_number, window_key);
        build_common_controls();
    } catch (const std::runtime_error &) {
        // A window described without every common item opens without them.
        toggle_delete(view_mode_toggle_group, -1);
        destroy_controls();
    }
    if (!window_open)
        return;
    try {
        build_own_controls();
    } catch (const std::runtime_error &) {
        destroy_own_controls(); // a window without these items opens without them
    }
}

// Throws at the first missing item and leaves the clearing up to build_controls. The two lists are
// the exception: build_lists returns quietly without them.
void UIView::build_common_controls() {
    for (int k = 0; k < quickview_modes; ++k) {
        require_item(window_number, item_mode_first + k);
        // The toggle's value k is the quick-view mode that mode_toggle receives, so item 12 stands
        // for mode 2.
        toggle_create(view_mode_toggle_group, k, window_number, -1, item_mode_first + k, -1,
                      callback_plain(mode_toggle));
        toggle_enable(view_mode_toggle_group, k, 1);
    }
    toggle_link_group(view_mode_toggle_group);
    plan_button = itf_control_create_or_throw(window_number, item_plan, CTL_CHECK_BUTTON, nullptr);
    // Press and action share one handler, which reads the button's state instead of counting
    // calls, so being called twice for one click does no harm.
    ctl_on_press(plan_button, callback_method(this, &UIView::on_plan_button));
    ctl_on_action(plan_button, callback_method(this, &UIView::on_plan_button));
    extra_button = push_button(item_extra, nullptr, &UIView::on_extra);
    popup_button = itf_control_create_or_throw(window_number, item_popup, CTL_PUSH_BUTTON, " ");
    ctl_on_press(popup_button, callback_method(this, &UIView::on_popup));
    // An empty set gets its first view before the rows are made, so that there is a row to select.
    if (count() == 0)
        add_default();
    build_lists(count());
    add_button = push_button(item_add, nullptr, &UIView::on_add);
    delete_button = push_button(item_delete, nullptr, &UIView::on_delete);
}

// A push button whose release over it runs the action (a release elsewhere gives null).
Control *UIView::push_button(int item, const char *text, void (UIView::*action)(Control *)) {
    Control *c = itf_control_create_or_throw(window_number, item, CTL_PUSH_BUTTON, text);
    ctl_set_release_on_up(c, 1);
    ctl_set_text_over_image(c, 1);
    ctl_on_action(c, callback_method(this, action));
    return c;
}

void UIView::destroy_controls() {
    // Erasing is off while the controls go, and the former setting comes back afterwards, as the
    // caller may have turned it off already.
    int erase = ctl_erase_enabled;
    ctl_erase_enabled = 0;
    for (Control **c : {&names_list, &marks_list, &scroll_bar, &add_button, &delete_button, &popup_button,
                        &extra_button, &plan_button})
        destroy(*c);
    ctl_erase_enabled = erase;
}

// Makes both lists afresh for n views; it runs after each insert or remove instead of editing rows
// in place. The new lists have no selected row, so callers set selected to -1 and select again.
// The scroll bar survives a rebuild and is made once per opening.
void UIView::build_lists(int n) {
    destroy(names_list);
    destroy(marks_list);
    names_list = itf_create_item_widget(window_number, item_names, CTL_LIST, nullptr);
    marks_list = itf_create_item_widget(window_number, item_marks, CTL_LIST, nullptr);
    // Either both lists exist or neither does; the scrolling code relies on this when it tests
    // names_list alone and then uses marks_list.
    if (!names_list || !marks_list) {
        destroy(names_list);
        destroy(marks_list);
        return; // the rebuild ends here
    }
    if (!scroll_bar) {
        scroll_bar = itf_create_item_slider(window_number, item_scroll);
        if (scroll_bar) {
            ctl_set_ranges(scroll_bar, 0, 1, 0, 1, CTL_NEVER);
            // The bar's value 1 is the top of the list: on_scroll turns it into row 0.
            ctl_set_values(scroll_bar, 1, 1, CTL_NEVER, CTL_NEVER);
            ctl_show_thumb(scroll_bar, 1);
            ctl_show(scroll_bar, 1);
            ctl_on_change(scroll_bar, callback_method(this, &UIView::on_scroll));
        }
    }
    tes_color c[6] = {}, m[6] = {};
    itf_item_colours(window_number, item_names, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5]);
    itf_item_colours(window_number, item_marks, &m[0], &m[1], &m[2], &m[3], &m[4], &m[5]);
    FontEntry *font = nullptr, *marks_font = nullptr;
    itf_item_font(window_number, item_names, &font);
    itf_item_font(window_number, item_marks, &marks_font);
    row_height = itf_item_font_size(window_number, item_names);
    // The height is a divisor below and in row_under_pointer, so it must stay above 0.
    if (row_height <= 0)
        row_height = 16;
    list_width = names_list->w;
    // Whole rows only: a list 200 pixels high with rows of 16 shows 12, and the bar is then
    // enabled from 13 views on.
    visible_rows = names_list->h / row_height;
    if (scroll_bar)
        ctl_enable(scroll_bar, visible_rows < n ? 1 : 0);
    // Both lists get the same row count and row height, so one first row scrolls them in step.
    for (int i = 0; i < n; ++i) {
        ctl_add_item_full(names_list, name(i), 0, i * row_height, names_list->w, row_height, font, 0, 0, 1, 0,
                          c[0], c[1], c[2], c[3], c[4], c[5], 0);
        ctl_add_item_full(marks_list, (flags(i) & view_mark_flag) ? "x" : " ", 0, i * row_height, marks_list->w,
                          row_height, marks_font ? marks_font : font, 0, CTL_ALIGN_CENTRE, 1, 0, m[0], m[1], m[2],
                          m[3], m[4], m[5], 0);
    }
    ctl_set_colour(names_list, c[1]);
    ctl_set_colour(marks_list, m[1]);
    ctl_on_double_click(names_list, callback_method(this, &UIView::on_rename));
    for (Control *list : {names_list, marks_list}) {
        ctl_on_draw_before(list, callback_plain(paint_list_back));
        ctl_enable(list, 1);
        ctl_show(list, 1);
    }
    ctl_on_change(names_list, callback_method(this, &UIView::on_names_change));
    ctl_on_change(marks_list, callback_method(this, &UIView::on_marks_change));
    ctl_redraw(names_list);
    ctl_redraw(marks_list);
}

// ---- scrolling and selection -------------------------------------------------------------------

void UIView::on_scroll(Control *bar) {
    int n = names_list ? ctl_item_count(names_list) : 0;
    if (n == 0)
        return;
    double x = ctl_get_x(bar);
    // The bar runs from 1 at the top to 0 at the bottom. With 20 views and 12 visible rows, 1
    // gives row 0, 0.5 gives 4 (4.5 cut), and 0 gives 9, which is held to 8, the last first row
    // that fills the list. When the views all fit with room to spare, the result is negative and
    // nothing scrolls.
    int first = (int)((1 - x) * (n - visible_rows + 1));
    if (first > n - visible_rows)
        first = n - visible_rows;
    if (first >= 0) {
        ctl_scroll_to(names_list, first);
        ctl_scroll_to(marks_list, first);
    }
}

// Scrolls by the least that shows the row: one above the visible part becomes the top row, one
// below it the bottom row. With 12 visible rows starting at 0, row 15 gives a top of 4.
void UIView::scroll_into_view(int index) {
    if (!names_list || index < 0)
        return;
    int first = ctl_first_visible(names_list);
    if (index >= first && index < first + visible_rows)
        return;
    int top = index < first ? index : index - visible_rows + 1;
    if (top < 0)
        top = 0;
    if (scroll_bar)
        ctl_scroll_to_with_bar(names_list, scroll_bar, top, CTL_NEVER);
    else
        ctl_scroll_to(names_list, top);
    ctl_scroll_to(marks_list, top);
}

int UIView::row_under_pointer(int y) const {
    if (!names_list || row_height <= 0)
        return -1;
    int scroll = names_list->scroll;
    // The scroll is in pixels, like the pointer. With the list at 10, a scroll of 32 and rows of
    // 16, a pointer at 50 gives 72 / 16, row 4. The result can lie past the last view. Points
    // above the list need the test below, since the scroll could turn them into a valid row.
    int r = (y - names_list->y + scroll) / row_height;
    return y < names_list->y ? -1 : r;
}

// Selects from code, not from the pointer. The flag tells on_names_change to take no capture and
// start no drag, while its selection steps run as usual. An index equal to selected changes
// nothing, so callers that need the row applied again set selected to -1 first. An index without a
// row ends in select_row_plain, which refuses one out of range.
void UIView::select_row(int index) {
    selecting = 1;
    if (names_list && ctl_item_by_index(names_list, index)) {
        ctl_items_unselect_all(names_list);
        ctl_list_select(names_list, index);
    }
    else
        select_row_plain(index);
    selecting = 0;
}

// The selection steps for a list that is not there (a window without its lists).
void UIView::select_row_plain(int index) {
    if (index == selected || index < 0 || index >= count())
        return;
    // The same order as in on_names_change: on_select runs while selected still holds the old row,
    // and apply_selection once it holds the new one.
    on_select(index);
    selected = index;
    {
        ScopedValue updating(&ui_update_in_progress, 1);
        update_buttons();
    }
    apply_selection();
}

// Serves three situations: a drag in progress, a newly chosen row, and a button held on the row
// already selected, which may become a drag. The list is tracked while the button is down, so one
// press can bring many calls.
void UIView::on_names_change(Control *list) {
    int i = ctl_get_selected_index(list);
    int px = 0, py = 0;
    ctl_mouse_position(&px, &py);
    WindowRecord *window = itf_window_handle(window_number);
    // The button's release then reaches on_release_capture, wherever the pointer is.
    if (!selecting)
        ctl_set_capture(callback_method(this, &UIView::on_release_capture));
    if (dragging) {
        int r = ctl_item_at_point(list, px, py);
        if (i < 0 || r < 0) {
            preview_draw_marker(window, -1, -1, 0);
            return;
        }
        preview_draw_marker(window, px, py, 1);
        int n = count();
        // Below the last view counts as the last view, as it does for the drop.
        if (r > n - 1)
            r = n - 1;
        int f = ctl_first_visible(list);
        // The candidate is the hidden row next to the edge row under the pointer. With the first
        // row at 4, 12 visible and 20 views, row 4 gives 3, row 15 gives 16, and the rows between
        // give none, which stops the wait.
        int candidate = -1;
        if (f > 0 && r == f)
            candidate = f - 1;
        else if (r == f + visible_rows - 1 && r < n - 1)
            candidate = f + visible_rows;
        if (candidate < 0) {
            scroll_candidate = -1;
            return;
        }
        long long now = clock_ms();
        // A new candidate starts the wait; the scroll follows once the pointer has rested for more
        // than scroll_wait_ms.
        if (candidate != scroll_candidate) {
            scroll_candidate = candidate;
            scroll_candidate_since = now;
        } else if (now - scroll_candidate_since > scroll_wait_ms) {
            preview_draw_marker(window, -1, -1, 0);
            // Moves by one row: candidate 16 with 12 visible rows gives a top of 5.
            int top = candidate < f ? candidate : candidate - visible_rows + 1;
            ctl_scroll_to(names_list, top);
            ctl_scroll_to(marks_list, top);
            preview_draw_marker(window, px, py, 1);
            // Forgetting the candidate makes each further row wait its full time again.
            scroll_candidate = -1;
        }
        return;
    }
    if (!selecting) {
        ctl_keep_tracking();
        ctl_set_hover(list); // the turns go on tracking the list while the button is held
    }
    // A press on another row selects it and returns; the following calls of the same press find it
    // selected and go on to the drag test.
    if (i != selected && i >= 0) {
        preview_draw_marker(window, -1, -1, 0);
        on_select(i);
        selected = i;
        scroll_into_view(i);
        // The marks list's highlight follows the chosen row, without its change callback.
        select_quietly(marks_list, i);
        {
            ScopedValue updating(&ui_update_in_progress, 1);
            update_buttons();
        }
        apply_selection();
        return;
    }
    if (i == selected && i >= 0 && !selecting) {
        // A negative press_x means that no press point is stored yet, so this call stores it.
        // Later calls compare with it: 5 pixels sideways is still a click, 6 is a drag, and up or
        // down 3 are enough.
        if (press_x < 0) {
            press_x = px;
            press_y = py;
        } else if (std::abs(press_x - px) > drag_slack_x || std::abs(press_y - py) > drag_slack_y) {
            dragging = 1;
        }
    }
}

// Ends each press. The capture, the marker and the press point are cleared in every case, and only
// a drag goes on to move the view.
void UIView::on_release_capture(Control *under) {
    int px = 0, py = 0;
    ctl_mouse_position(&px, &py);
    ctl_set_capture(PointerCallback{});
    preview_draw_marker(itf_window_handle(window_number), -1, -1, 0);
    press_x = press_y = -1;
    scroll_candidate = -1;
    if (!dragging)
        return;
    dragging = 0;
    int r = names_list ? ctl_item_at_point(names_list, px, py) : -1;
    int n = count();
    if (r > n - 1)
        r = n - 1;
    int s = selected;
    // Dropped outside the list, on no row or on its own row, the view stays where it is.
    if (!names_list || under != names_list || r < 0 || r == s) {
        select_quietly(names_list, s); // the list's highlight followed the pointer: put it back
        return;
    }
    // The view is kept, removed and put back at r, which is its final index: with A B C D E, row 1
    // dropped on row 3 gives A C D B E.
    save_element(s);
    remove(s);
    insert(r, 1);
    build_lists(count());
    if (scroll_bar)
        ctl_set_values(scroll_bar, 0, 0, CTL_WHEN_CHANGED, CTL_NEVER);
    selected = -1;
    if (names_list)
        ctl_list_select(names_list, r); // the selection steps run as for a click
    // The selection above ran on_names_change with selecting at 0, which took the capture again.
    // The button is already up, so it is given back.
    ctl_set_capture(PointerCallback{});
    // Saved after the selection, so that undo_index holds the old place s and undo_selected the
    // new one; undo() needs both.
    save_undo(view_undo_moved, s);
}

// Flips the mark of the row pressed, but never takes the last one away: at least two must be
// marked before one is cleared, otherwise it beeps.
void UIView::on_marks_change(Control *list) {
    int i = ctl_get_selected_index(list);
    mouse_button_state_clear();
    int n = count();
    if (i >= 0 && i < n) {
        if (flags(i) & view_mark_flag) {
            int marked = 0;
            for (int k = 0; k < n; ++k)
                marked += (flags(k) & view_mark_flag) ? 1 : 0;
            if (marked >= 2) {
                clear_flags(i, view_mark_flag);
                ctl_set_item_text(list, i, " ", CTL_NEVER);
            } else {
                ui_beep();
            }
        } else {
            set_flags(i, view_mark_flag);
            ctl_set_item_text(list, i, "x", CTL_NEVER);
        }
    } else {
        ui_beep();
    }
    // A press in the marks list does not change the selected view, so the highlight goes back to
    // it.
    select_quietly(list, selected);
}

// ---- add, delete, rename -----------------------------------------------------------------------

void UIView::on_add(Control *over) {
    if (!over)
        return;
    // The new view goes right behind the selected one, or to row 0 when none is selected.
    int a = selected + 1;
    insert(a, 0);
    build_lists(count());
    selected = -1;
    select_row(a);
    save_undo(view_undo_added, a);
    // With Control held, the new view is named at once, and cancelling the name takes the view
    // away again (see on_rename_end).
    if (key_control_down() && selected >= 0) {
        view_editor.naming_mode = 1;
        on_rename(names_list);
    }
}

void UIView::on_delete(Control *over) {
    if (!over)
        return;
    int s = selected, n = count();
    // The last view cannot be deleted, so a selected row always remains.
    if (s < 0 || n <= 1)
        return;
    // Saved before the removal, while index s still gives the name of the view being deleted.
    save_undo(view_undo_deleted, s);
    save_element(s);
    remove(s);
    build_lists(count());
    selected = -1;
    // The view that moved up into the gap is selected, or the new last one: of 5 views, deleting
    // row 2 selects row 2, deleting row 4 selects row 3.
    select_row(s == n - 1 ? s - 1 : s);
}

void UIView::on_rename(Control *) {
    if (selected < 0)
        return;
    if (int hint = rename_hint())
        status_info_msg(hint);
    // If the dialog does not open, on_rename_end will not run, so the flag is cleared here;
    // otherwise the next plain rename would count as naming a new view.
    if (!dlg_text_input(rename_prompt(), name(selected), 1, 1, 0, nullptr, rename_end, rename_limit, 0))
        view_editor.naming_mode = 0;
}

void UIView::on_rename_end(int ok) {
    int naming = view_editor.naming_mode;
    view_editor.naming_mode = 0;
    if (ok) {
        // When naming a new view, the undo saved by on_add stays, so a single undo removes the
        // view together with its name.
        if (!naming)
            save_undo(view_undo_renamed, selected);
        set_name(selected, dlg_text_result());
        if (names_list)
            ctl_set_item_text(names_list, selected, name(selected), CTL_NEVER);
        scene_set_modified();
    } else if (naming) {
        // The view just added goes again, leaving no undo behind.
        int s = selected, n = count();
        save_undo(view_undo_deleted, s);
        save_element(s);
        remove(s);
        build_lists(count());
        selected = -1;
        select_row(s == n - 1 ? s - 1 : s);
        save_undo(view_undo_none, -1);
    }
    status_clear();
}

// ---- plan, popup and extra buttons -------------------------------------------------------------

void UIView::on_plan_button(Control *) {
    if (plan_button && ctl_is_pressed(plan_button)) {
        if (!plan.plan_is_open()) {
            plan.plan_open();
            // The opening may fail, so plan_opened() runs only once the plan is really there.
            if (plan.plan_is_open())
                plan_opened();
        }
    } else {
        plan.plan_close();
    }
}

void UIView::on_popup(Control *button) {
    ctl_unpress(button);
    if (popup_count <= 0)
        return;
    // A negative answer means that nothing was chosen, and the scene is then not marked as
    // modified.
    int i = ctl_popup_list(window_number, item_popup_style, popup_count, popup_texts, nullptr, nullptr, -1);
    if (i >= 0) {
        popup_choice(i);
        scene_set_modified();
    }
}

void UIView::on_extra(Control *over) {
    if (over)
        on_extra_button();
}

// The pointer is kept, not the texts, so the array must outlive its use here. The entries are
// counted once, so a changed list has to be set again.
void UIView::set_popup_texts(const char **texts) {
    popup_texts = texts;
    popup_count = msg_list_count(texts);
}

// ---- undo --------------------------------------------------------------------------------------

void UIView::save_undo(int op, int index) {
    // There is one level of undo: each call replaces the last. An index below 0 leaves undo_name
    // untouched, and a name too long for the buffer is cut.
    undo_op = op;
    undo_index = index;
    undo_selected = selected;
    if (index >= 0) {
        const char *n = name(index);
        std::snprintf(undo_name, sizeof undo_name, "%s", n ? n : "");
    }
}

// Takes back the last operation and stores its opposite, so a second undo redoes it. An operation
// outside the known range does nothing.
void UIView::undo() {
    int s = selected, a = undo_index, b = undo_selected;
    int op = undo_op;
    if (op < view_undo_added || op > view_undo_moved)
        return;
    // Apart from a rename, each case rebuilds the lists, so the old selection is released first,
    // while its index is still valid.
    if (op != view_undo_renamed) {
        if (names_list && s >= 0)
            ctl_item_unselect(names_list, s);
        on_deselect(s);
        selected = -1;
    }
    switch (op) {
    case view_undo_added:
        save_undo(view_undo_deleted, a);
        save_element(a);
        remove(a);
        build_lists(count());
        // Keeps the same view selected: with row 1 removed, row 3 becomes 2 and row 0 stays 0. If
        // the removed view was itself selected, row 0 is taken.
        select_row(s > a ? s - 1 : s < a ? s : 0);
        break;
    case view_undo_deleted:
        // Puts back the view that save_element kept when it was deleted.
        insert(a, 1);
        build_lists(count());
        select_row(a);
        save_undo(view_undo_added, a);
        break;
    case view_undo_renamed: {
        // save_undo overwrites undo_name with the present name, so the old one is copied first;
        // the two names change places at each undo.
        char kept[sizeof undo_name];
        std::memcpy(kept, undo_name, sizeof kept);
        if (a != selected)
            select_row(a);
        save_undo(view_undo_renamed, selected);
        set_name(selected, kept);
        if (names_list)
            ctl_set_item_text(names_list, selected, name(selected), CTL_NEVER);
        scene_set_modified();
        break;
    }
    case view_undo_moved:
        // Here b is where the view stands and a where it came from. After a move from 1 to 3 it
        // goes from 3 back to 1; the save at the end then holds index 3 and selected row 1, ready
        // for the way back.
        save_element(b);
        remove(b);
        insert(a, 1);
        build_lists(count());
        select_row(a);
        save_undo(view_undo_moved, b);
        break;
    }
}

// ---- keys --------------------------------------------------------------------------------------

int UIView::on_window_key(int key) {
    int n = count();
    switch (key) {
    case KEY_ESCAPE:
        tool_default();
        return 1;
    case KEY_LEFT:
    case KEY_RIGHT: {
        if (n <= 0)
            return 1;
        // Wraps at both ends: of 5 views, left from row 0 goes to 4 and right from row 4 goes to
        // 0.
        int row = key == KEY_LEFT ? (selected <= 0 ? n - 1 : selected - 1) : (selected >= n - 1 ? 0 : selected + 1);
        // Makes the row count as new even when there is one view and the key leads back to it.
        selected = -1;
        select_row(row);
        return 1;
    }
    default:
        return 0;
    }
}

void UIView::on_preview_key(int key) {
    if (key_sequence_hook(key))
        return;
    switch (key) {
    case KEY_ESCAPE:
        tool_default();
        break;
    case '+':
        quickview_zoom_step(1);
        break;
    case '-':
        quickview_zoom_step(0);
        break;
    case KEY_DOWN:
    case KEY_UP:
    case KEY_LEFT:
    case KEY_RIGHT: {
        // An arrow turns the view by a fixed step of 10 along one axis; the sign is opposite for
        // the two keys of a pair.
        int dx = key == KEY_LEFT ? 10 : key == KEY_RIGHT ? -10 : 0;
        int dy = key == KEY_DOWN ? -10 : key == KEY_UP ? 10 : 0;
        quickview_update_view_axis();
        quickview_rotate(dx, dy, 1);
        break;
    }
    default:
        break;
    }
}

// Delete follows the same rule as on_delete, more than one view; Add is held to the capacity by
// disabling its button. Runs at each change of selection, after the count may have changed.
void UIView::update_buttons() {
    int n = count();
    if (delete_button)
        ctl_enable(delete_button, n > 1 ? 1 : 0);
    if (add_button)
        ctl_enable(add_button, n < capacity() ? 1 : 0);
}

// ---- closing -----------------------------------------------------------------------------------

void UIView::close() {
    // Must be read before destroy_controls, which clears the button; the next open() uses it.
    plan_was_open = plan_button && ctl_is_pressed(plan_button) ? 1 : 0;
    if (plan_was_open)
        plan.plan_close();
    toggle_delete(view_mode_toggle_group, -1);
    destroy_controls();
    if (window_open)
        itf_window_close(window_number);
    window_open = false;
    quickview_leave();
    preview_suspended = 0;
    // From here view_editor_current() gives null, so late callbacks find no editor.
    current_panel_id = 0;
    preview_set_key_callback(nullptr);
    // The camera last shown in the editor becomes the main camera, so the preview goes on from the
    // same view.
    if (CameraRecord *c = current_camera) {
        for (int k = 0; k < 3; ++k) {
            camera.eye[k] = c->eye[k];
            camera.target[k] = c->target[k];
        }
        camera.roll = c->roll;
        double d[3] = {c->target[0] - c->eye[0], c->target[1] - c->eye[1], c->target[2] - c->eye[2]};
        // Scales the record's direction to length 1: from an eye at 0,0,0 to a target at 0,0,5 the
        // factor is about 0.2 and the direction 0,0,1.
        double r = fast_rsqrt((float)(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
        for (int k = 0; k < 3; ++k)
            c->direction[k] = d[k] * r;
        camera.field_of_view = c->fov;
    }
    zoom_reset();
    // The octree is built again after the camera has been set, and before the preview restarts.
    if (tes_bb_mgr_any_uniface()) {
        rayscene_octree_free();
        rayscene_octree_build();
    }
    // A caller that leaves and re-enters the quick view, such as a size change, sets this flag to
    // keep the preview from restarting.
    if (!quickview_keep_caches)
        preview_restart(0);
    browser_thaw();
    preview_display_held = 0;
}
