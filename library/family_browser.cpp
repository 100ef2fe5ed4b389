// The family browser, window 5 (see family_browser.h). State: the FamilyBrowser record below.
#include "library/family_browser.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>
#include <string>

#include "app/controls.h"
#include "app/dlg_text_input.h"
#include "app/draw.h"
#include "app/event_turn.h"
#include "app/itf_builders.h"
#include "app/itf_window.h"
#include "app/status.h"
#include "app/toggles.h"
#include "app/window_table.h"
#include "app/winproc.h"
#include "core/clock.h"
#include "core/dirs.h"
#include "core/errors.h"
#include "core/msg.h"
#include "core/paths.h"
#include "library/browser.h"
#include "library/shaderlib.h"
#include "preview/picking.h"
#include "preview/preview_window.h"

using namespace Quenor;

// Lists the families in a window, one row for each with the row number equal to the family's table
// index, and turns clicks, arrows, typed letters and drops into actions on them. A change of
// family goes through family_show, which selects it, has the library browser show it and then
// moves the list's selection to it. An edit of the table is followed by family_list_fill, because
// indices and names may have changed. All of it works on the one record fb, whose list and window
// pointers are tested before use by functions that can be called while the window is closed.
// Opening makes the window, then the drop target, then the controls; closing undoes these in the
// reverse order.
constexpr int text_new_family = 90;      // general texts
constexpr int text_family_prompt = 113;
constexpr int hint_family_name = 21;     // status hints
constexpr int status_family_full = 16;   // status warnings
constexpr int error_name_taken = 157;    // errors
constexpr int error_too_many = 163;
constexpr int family_name_limit = 32;
constexpr int drop_kind_family = 1;
// Limits for the outline that grow_box drags, applied to width and height separately.
constexpr int grow_least_w = 202, grow_most_w = 300, grow_least_h = 97, grow_most_h = 1200;

// A static record, so it starts all null and zero. A null list stops the fill, sync and scroll
// functions early.
static struct {
    WindowRecord *window;
    Control *list, *slider, *up, *down, *add, *remove;
    FontEntry *font;
    // rows_made may exceed the number of families, since surplus rows are blanked and not removed.
    // rows_height is the sum of the heights of the rows made, and so the y of the next one: 10
    // rows of 14 give 140.
    int row_w, row_h, visible_rows, rows_made, rows_height;
    // Two separate times, so that scrolling the list does not hold back a step of the family, or
    // the reverse.
    long long last_scroll_ms, last_step_ms;
    // Made by family_browser_open and let go by target_release.
    CFamilleRecepteur *target;
} fb;

// ---- the list ----

static int first_row() { return fb.list ? ctl_first_visible(fb.list) : 0; }

static void add_rows_to(int n) {
    tes_color c[6] = {};
    itf_item_colours(family_window_number, family_item_list, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5]);
    while (fb.rows_made < n) {
        ctl_add_item_full(fb.list, " ", 0, fb.rows_height, fb.row_w, fb.row_h, fb.font, 0, 0, 0, 0, c[0], c[1],
                          c[2], c[3], c[4], c[5], 0);
        fb.rows_made++;
        fb.rows_height += fb.row_h;
    }
}

// Rows are reused, not rebuilt: with 3 families and room for 10 rows, rows 0 to 2 get names and
// rows 3 to 9 become blank and disabled. The selection is left to family_list_sync, so a caller
// that changed the table still has to set it.
void family_list_fill() {
    if (!fb.list)
        return;
    int n = family_count();
    add_rows_to(std::max(n, fb.visible_rows));
    for (int i = 0; i < fb.rows_made; ++i) {
        const char *name = i < n ? family_name(i, shaderlib_language_index) : nullptr;
        // A missing or empty name is shown as a single space, the same text a new row starts with.
        ctl_set_item_text(fb.list, i, name && *name ? name : " ", CTL_NEVER);
        ctl_enable_item(fb.list, i, i < n);
    }
    // When the families just fit, as with 10 families in 10 rows, there is nothing to scroll and
    // the slider and arrows are disabled.
    bool scrolls = n > fb.visible_rows;
    for (Control *c : {fb.slider, fb.up, fb.down})
        if (c)
            ctl_enable(c, scrolls);
    // build_list leaves the list unshown, so it first appears here, with its names in place.
    ctl_show(fb.list, 1);
    ctl_redraw(fb.list);
}

// Brings the list's selection and scroll position to the current family. Without a list or a
// current family it does nothing.
void family_list_sync() {
    int f = family_current();
    if (!fb.list || f < 0)
        return;
    // Notification is off during the selection so that a change made by code is not handled as a
    // click by list_changed. The saved value is put back, not 1, since a caller may have turned it
    // off already.
    int notify = ctl_notify_enabled;
    ctl_notify_enabled = 0;
    ctl_list_select(fb.list, f);
    ctl_notify_enabled = notify;
    ctl_list_ensure_visible(fb.list, fb.slider, f);
    ctl_redraw(fb.list);
}

// A negative index, such as a failed lookup by name, falls back to family 0, while one past the
// end is ignored. With an empty table, -1 becomes 0 and 0 >= 0 returns.
void family_show(int family) {
    if (family < 0)
        family = 0;
    if (family >= family_count())
        return;
    // The selection comes first: the two calls after it take no family and work on the current
    // one.
    family_select(family);
    browser_show_selected_family(0); // the folder was just read
    family_list_sync();
}

// The rows are filled first, since the current family's row must exist before it can be selected
// and scrolled to.
void family_browser_refresh() {
    family_list_fill();
    family_list_sync();
    if (browser_is_up())
        browser_refresh_view();
}

// Tests and records in one call, so it should be asked last, once a step is otherwise possible.
// After a step at 1000 ms a call at 1250 is refused and one at 1251 accepted. A refused call
// leaves the time as it is, so a held key still steps.
static bool step_due() {
    long long now = clock_ms();
    if (now - fb.last_step_ms <= family_step_pause_ms)
        return false;
    fb.last_step_ms = now;
    return true;
}

// Goes round at the end: with 5 families, 4 + 1 gives 5, which becomes 0. With no current family
// (-1) it goes to family 0.
void family_next() {
    int n = family_count();
    if (n < 1 || !step_due())
        return;
    int f = family_current() + 1;
    family_show(f >= n ? 0 : f);
}

// Goes round at the start: from family 0 the index becomes -1, which is turned into n - 1.
void family_previous() {
    int n = family_count();
    if (n < 1 || !step_due())
        return;
    int f = family_current() - 1;
    family_show(f < 0 ? n - 1 : f);
}

// Shows the first family, in table order, whose lowered name, cut to the length typed, is equal to
// or after the text. With Brick, Metal, Wood and "me" typed, "br" is passed over and "me" matches,
// so family 1 is shown. Empty text matches family 0 at once.
void family_find_typed(char *text) {
    int n = family_count();
    if (!text || n < 1)
        return;
    // The cast is needed because tolower is undefined for negative values, which a plain char can
    // hold for bytes above 0x7F.
    for (char *p = text; *p; ++p)
        *p = (char)std::tolower((unsigned char)*p);
    std::size_t len = std::strlen(text);
    // Text that sorts after all the names ends on the last family.
    int chosen = n - 1;
    for (int i = 0; i < n; ++i) {
        std::string name = family_name(i, shaderlib_language_index) ? family_name(i, shaderlib_language_index) : "";
        name = name.substr(0, std::min(len, name.size()));
        for (char &ch : name)
            ch = (char)std::tolower((unsigned char)ch);
        if (name.compare(text) >= 0) {
            chosen = i;
            break;
        }
    }
    family_show(chosen);
}

// Recolours one row for a drag. The optional hooks enclose the drawing, and the row is checked
// before the first of them, so a bad row calls neither.
void family_cell_highlight(int row, int on) {
    if (!fb.list || row < 0 || row >= fb.rows_made)
        return;
    if (preview_drag_hooks.before)
        preview_drag_hooks.before();
    tes_color c[6] = {};
    // Turning the highlight off reads the list item's own colours again, so no earlier colours
    // have to be kept.
    itf_item_colours(family_window_number, on ? family_item_highlight : family_item_list, &c[0], &c[1], &c[2],
                     &c[3], &c[4], &c[5]);
    ctl_set_item_colours(fb.list, row, c[0], c[1], c[2], c[3], c[4], c[5]);
    if (ControlItem *item = ctl_item_by_index(fb.list, row))
        ctl_item_redraw(fb.list, item);
    if (preview_drag_hooks.after)
        preview_drag_hooks.after();
}

// A family's index is its row, so it passes straight through.
void family_browser_cell_draw(int family, int highlighted) { family_cell_highlight(family, highlighted); }

void family_list_autoscroll(int y) {
    // The count passed is that of the families, not rows_made, which includes the blank rows.
    if (fb.list)
        ctl_list_autoscroll(fb.list, fb.slider, y, first_row(), family_count());
}

static void list_changed(Control *) {
    // After a sync that reports a change, the old index may belong to another family, so the
    // current one is looked up again by its name.
    if (shaderlib_sync()) {
        family_list_fill();
        family_show(family_index_by_name(shaderlib_current_family_name()));
    }
    int row = ctl_get_selected_index(fb.list);
    ctl_set_capture(PointerCallback{});
    ctl_keep_tracking();
    // Passes over the blank rows below the last family and a click on the family already shown.
    if (row >= 0 && row < family_count() && row != family_current()) {
        drop_highlight_set(-1, -1);
        family_show(row);
    }
    int y = 0;
    ctl_mouse_position(nullptr, &y);
    family_list_autoscroll(y);
}

// ---- scrolling ----

void family_list_scrolled() {
    int n = family_count();
    if (!fb.list || fb.rows_made < 2)
        return;
    // The slider is at 1 for the top of the list. With 30 families, 10 visible and the slider at
    // 0.5, 0.5 * 21 gives 10. The + 1 gives the last position a share of the travel, and the next
    // line cuts 21 back to 20 when the slider is at 0.
    int first = (int)((1.0 - ctl_get_y(fb.slider)) * (n - fb.visible_rows + 1));
    first = std::min(first, n - fb.visible_rows);
    // Negative when the families do not fill the window: 3 families in 10 rows give at most -7,
    // and nothing is scrolled.
    if (first >= 0) {
        ctl_scroll_to(fb.list, first);
        ctl_redraw(fb.list);
    }
}

// The same rule as step_due with the shorter pause: 125 ms after a scroll is refused, 126
// accepted.
static bool scroll_due() {
    long long now = clock_ms();
    if (now - fb.last_scroll_ms <= family_scroll_pause_ms)
        return false;
    fb.last_scroll_ms = now;
    return true;
}

void family_scroll_up() {
    // The end of the list is tested before scroll_due, so that a call with nothing to scroll does
    // not use up the pause.
    int first = first_row();
    if (!fb.list || first <= 0 || !scroll_due())
        return;
    ctl_scroll_to_with_bar(fb.list, fb.slider, first - 1, CTL_NEVER);
}

void family_scroll_down() {
    int first = first_row();
    // With 30 families and 10 visible rows, first row 20 is the last position: 20 + 10 >= 30.
    if (!fb.list || first + fb.visible_rows >= family_count() || !scroll_due())
        return;
    ctl_scroll_to_with_bar(fb.list, fb.slider, first + 1, CTL_NEVER);
}

// ---- new, delete, rename ----

void family_new() {
    if (family_count() >= shaderlib_family_most) {
        msg_format_error(error_too_many, shaderlib_family_most);
        error_show(0);
        return;
    }
    // Tries the plain base name, then the base with " 1", " 2" and so on until one is free.
    std::string base = msg_text(text_new_family), name = base;
    for (int k = 1; !family_name_is_free(name.c_str()); ++k)
        name = base + " " + std::to_string(k);
    if (!family_create(name.c_str()))
        return;
    // The new family's index is not assumed: the list is refilled and the family found by its
    // name.
    family_list_fill();
    family_show(family_index_by_name(name.c_str()));
}

// Removes the current family only when it has no items; otherwise a status message is shown and
// nothing changes.
void family_delete() {
    int f = family_current();
    if (f < 0)
        return;
    if (family_item_count(f) > 0) {
        status_error_msg(status_family_full);
    } else {
        // Copied before the removal, after which index f belongs to another family or to none.
        // Only the last part of the path is kept, hence the change to the library folder before
        // the delete.
        std::string folder = path_file_name(shaderlib_family_folder(f));
        dirs_chdir_library();
        family_folder_delete(folder.c_str());
        shaderlib_family_remove(f);
        family_list_fill();
        int n = family_count();
        // Index f now holds the family that followed, unless the last one was removed: deleting 4
        // of 5 leaves 4 families and shows 3.
        if (n > 0)
            family_show(std::min(f, n - 1));
    }
    // Reached both after a delete and after a refusal because of items, so the button comes up in
    // either case.
    if (fb.remove) {
        ctl_unpress(fb.remove);
        ctl_redraw(fb.remove);
    }
}

// The value of browser_open from before the name prompt, put back by rename_typed or, if the
// prompt fails, by family_rename.
static int browser_flag_kept;

// The prompt's callback. Any result but 1 leaves the name alone, but the flag, status line and
// window are restored for each result. The flag comes first, since the rename makes the library
// browser show the family again.
static void rename_typed(int ok) {
    browser_open = browser_flag_kept;
    if (ok == 1)
        family_rename_done(dlg_text_result());
    status_clear();
    if (fb.window)
        win_activate(fb.window);
}

// Only starts the rename; rename_typed completes it. When dlg_text_input returns 0, the flag and
// the hint are undone here instead.
void family_rename() {
    int f = family_current();
    if (f < 0)
        return;
    status_info_msg(hint_family_name);
    browser_flag_kept = browser_open;
    browser_open = 0;
    const char *name = family_name(f, shaderlib_language_index);
    if (!dlg_text_input(text_family_prompt, name ? name : "", 1, 1, 0, filename_validator, rename_typed,
                        family_name_limit, 0)) {
        browser_open = browser_flag_kept;
        status_clear();
    }
}

static std::string lowered(const char *text) {
    std::string s = text ? text : "";
    for (char &c : s)
        c = (char)std::tolower((unsigned char)c);
    return s;
}

// Three outcomes for a family called Metal: a free name such as Stone is stored and the family
// placed anew; METAL, differing only in case, is stored in place; a name held by another family is
// refused with an error. An empty or unchanged name does nothing.
void family_rename_done(const char *text) {
    int f = family_current();
    const char *old = family_name(f, shaderlib_language_index);
    if (f < 0 || !text || !text[0] || !old || std::strcmp(text, old) == 0)
        return;
    // Taken before the name changes, because the folder rename needs the old folder name.
    std::string old_folder = path_file_name(shaderlib_family_folder(f));
    if (family_name_is_free(text)) {
        family_name_set(text, f, shaderlib_language_index);
        family_folder_rename(old_folder.c_str(), f, 2);
        family_move_last(f);
        family_list_fill();
        // family_move_last can change the index, so f is no longer used and the family is found by
        // its new name.
        int found = family_index_by_name(text);
        family_show(found < 0 ? 0 : found);
    } else if (lowered(text) != lowered(old)) {
        msg_format_error(error_name_taken, text);
        error_show(0);
    } else {
        // Only the case differs, so the name that is not free is the family's own. It keeps its
        // index, and no move or new lookup is needed.
        family_name_set(text, f, shaderlib_language_index);
        family_folder_rename_from(old_folder.c_str());
        family_list_fill();
        browser_show_family(0);
    }
}

static void rename_click(Control *) { family_rename(); }
static void new_click(Control *) { family_new(); }
static void delete_click(Control *) { family_delete(); }
static void up_click(Control *) { family_scroll_up(); }
static void down_click(Control *) { family_scroll_down(); }
static void slider_moved(Control *) { family_list_scrolled(); }

// ---- drops ----

bool CFamilleRecepteur::accepts_drag() {
    if (!accepts_payload())
        return false;
    if (fb.window)
        win_activate(fb.window);
    pump_message_modal();
    return true;
}

// Gives -1 without a list, off the rows and on a blank row: with 3 families, row 5 gives -1.
static int row_under(PlatPoint p) {
    if (!fb.list)
        return -1;
    int row = ctl_item_at_point(fb.list, p.x, p.y);
    return row >= 0 && row < family_count() ? row : -1;
}

// The current family's row is accepted but not highlighted, since apply_index does nothing there.
// The list also scrolls as the pointer moves, so that hidden rows can be reached.
bool CFamilleRecepteur::Dessus() {
    int row = row_under(point());
    if (row < 0) {
        drop_highlight_set(-1, -1);
        return false;
    }
    if (row == family_current())
        drop_highlight_set(-1, -1);
    else
        drop_highlight_set(drop_kind_family, row);
    family_list_autoscroll(point().y);
    return true;
}

void CFamilleRecepteur::leave() { shaderlib_hover_cell(-1, -1); }

void CFamilleRecepteur::apply_index(int a) {
    int row = row_under(point()), f = family_current();
    if (row < 0 || row == f)
        return;
    drop_highlight_set(-1, -1);
    // The destination's own items are loaded first, so that the moved item goes after them.
    family_select(row);
    family_select(f);
    if (!shaderlib_item_move(a, f, row))
        return;
    browser_refresh_view();
    // family_stamp_order takes no family, so the destination is made current for that call. The
    // source is then selected again, and the user stays in the family the item was dragged from,
    // at the same scroll position.
    family_select(row);
    family_stamp_order();
    family_select(f);
    browser_show_family(browser_first_visible());
}

// ---- the window ----

static Control *button(int item, void (*change)(Control *), int enabled) {
    Control *c = itf_create_item_widget(family_window_number, item, CTL_PUSH_BUTTON, nullptr);
    if (!c)
        return nullptr;
    ctl_set_latched(c, 1);
    ctl_set_text_over_image(c, 1);
    ctl_on_change(c, callback_plain(change));
    ctl_enable(c, enabled);
    ctl_show(c, 1);
    return c;
}

static void build_list() {
    fb.list = itf_create_item_widget(family_window_number, family_item_list, CTL_LIST, nullptr);
    if (!fb.list)
        return;
    fb.font = nullptr;
    itf_item_font(family_window_number, family_item_list, &fb.font);
    fb.row_w = fb.list->w;
    // Height 14 stands in when the item has no font. Only whole rows count as visible: a list 200
    // high with rows of 14 shows 14.
    fb.row_h = fb.font ? fb.font->line_height : 14;
    fb.visible_rows = fb.row_h > 0 ? fb.list->h / fb.row_h : 0;
    // A new list control has no rows, and add_rows_to continues from these counts, so they are
    // cleared before it is called.
    fb.rows_made = fb.rows_height = 0;
    tes_color c[6] = {};
    itf_item_colours(family_window_number, family_item_list, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5]);
    ctl_set_colour(fb.list, c[1]);
    add_rows_to(fb.visible_rows);
    ctl_enable(fb.list, 1);
    ctl_on_change(fb.list, callback_plain(list_changed));
    ctl_on_double_click(fb.list, callback_plain(rename_click));
}

static void build_controls() {
    fb.add = button(family_item_new, new_click, 1);
    fb.remove = button(family_item_delete, delete_click, 1);
    build_list();
    fb.slider = itf_create_item_slider(family_window_number, family_item_slider);
    if (fb.slider) {
        ctl_set_ranges(fb.slider, 0, 1, 0, 1, CTL_NEVER);
        // Starts at 1, the top, as family_list_scrolled reads it.
        ctl_set_y(fb.slider, 0, 1, 1, CTL_NEVER);
        ctl_show_thumb(fb.slider, 1);
        ctl_on_change(fb.slider, callback_plain(slider_moved));
        ctl_enable(fb.slider, 0);
        ctl_show(fb.slider, 1);
    }
    // The arrows start disabled like the slider, until family_list_fill finds more families than
    // visible rows.
    fb.down = button(family_item_down, down_click, 0);
    fb.up = button(family_item_up, up_click, 0);
}

static void destroy_controls() {
    int erase = ctl_erase_enabled;
    ctl_erase_enabled = 0;
    for (Control **c : {&fb.list, &fb.slider, &fb.up, &fb.down, &fb.add, &fb.remove})
        if (*c)
            ctl_destroy(*c);
    ctl_erase_enabled = erase;
}

// The field is cleared first, so a second call finds nothing to release. The registration is
// revoked while the target still exists.
static void target_release() {
    CFamilleRecepteur *target = fb.target;
    fb.target = nullptr;
    if (!target)
        return;
    if (target->registered())
        plat_drop_target_revoke(target->window());
    target->release();
}

static void close_box(WindowRecord *record) {
    if (record == fb.window)
        family_browser_close();
}

// Follows the pointer with an outline until the button is released, then rebuilds the window at
// the new size. Each outline is drawn a second time at the same size to take it away.
static void grow_box(WindowRecord *window) {
    if (window != fb.window)
        return;
    int x0 = 0, y0 = 0;
    pump_message_tracking(&x0, &y0);
    int start_w = window->width, start_h = window->height, w = start_w, h = start_h;
    gr_begin_frame_drawing();
    gr_set_rop(3);
    gr_set_color(tes_color(0xFFFFFF));
    auto outline = [&](int ow, int oh) {
        gr_move_to(window->x, window->y);
        gr_drag_rect(ow, oh);
    };
    outline(w, h);
    for (;;) {
        // Read before the position and tested after the outline is updated, so the position at the
        // release still counts.
        bool held = pump_message_button() && plat_button_held();
        int px = 0, py = 0;
        pump_message_tracking(&px, &py);
        // Measured from the start of the drag: with start width 250, a move from 400 to 480 gives
        // 330, cut to 300, and moving back to 420 gives 270.
        int nw = std::clamp(start_w + px - x0, grow_least_w, grow_most_w);
        int nh = std::clamp(start_h + py - y0, grow_least_h, grow_most_h);
        if (nw != w || nh != h) {
            outline(w, h);
            w = nw, h = nh;
            outline(w, h);
        }
        if (!held)
            break;
    }
    outline(w, h);
    gr_set_rop(0);
    gr_end_frame_drawing();
    if (w == start_w && h == start_h)
        return;
    // The size is set before the window is reopened, because build_list works out the row width
    // and the visible rows only when the controls are made.
    itf_window_resize(family_window_number, w, h);
    family_browser_close();
    family_browser_show();
}

static void close_for_reload(WindowRecord *record) {
    if (record == fb.window)
        family_browser_close();
}

// The test for an open window keeps a second set of controls from being built.
static void reopen(int number) {
    if (number == family_window_number && !fb.window)
        family_browser_show();
}

// Returns 0 with nothing left open on failure. The rows are still blank on success;
// family_browser_show fills them.
int family_browser_open() {
    if (!itf_window_open(family_window_number, itf_window_draw_callback, close_for_reload, close_box, grow_box,
                         nullptr, itf_window_moved_callback, reopen))
        return 0;
    fb.window = itf_window_handle(family_window_number);
    // No controls exist yet at this point, so a failure only has to close the window and clear its
    // pointer.
    try {
        if (!fb.window)
            throw std::runtime_error("window 5");
        fb.target = new CFamilleRecepteur(fb.window->handle);
    } catch (const std::exception &ex) {
        error_log_printf("Exception : %s", ex.what());
        fb.window = nullptr;
        itf_window_close(family_window_number);
        return 0;
    }
    itf_window_set_callback(family_window_number, browser_key);
    win_raise(fb.window);
    build_controls();
    win_change_flags(fb.window, 1, 1);
    // Comes after fb.window is set, and in family_browser_close after it is cleared, so that
    // family_browser_is_open already gives the new state.
    browser_family_toggle_sync();
    return 1;
}

void family_browser_show() {
    shaderlib_sync();
    if (!fb.window && !family_browser_open())
        return;
    family_list_fill();
    family_list_sync();
}

void family_browser_close() {
    destroy_controls();
    fb.rows_made = fb.rows_height = 0;
    // Revoking uses the target's window, so it is done before that window is closed.
    target_release();
    if (fb.window)
        itf_window_close(family_window_number);
    fb.window = nullptr;
    browser_family_toggle_sync();
}

void family_browser_close_if_open() {
    if (fb.window)
        family_browser_close();
}

int family_browser_is_open() { return fb.window ? 1 : 0; }
WindowRecord *family_browser_window() { return fb.window; }

Control *family_browser_control(int item) {
    switch (item) {
    case family_item_list: return fb.list;
    case family_item_slider: return fb.slider;
    case family_item_up: return fb.up;
    case family_item_down: return fb.down;
    case family_item_new: return fb.add;
    case family_item_delete: return fb.remove;
    default: return nullptr;
    }
}
int family_browser_first_row() { return first_row(); }
int family_browser_visible_rows() { return fb.visible_rows; }
