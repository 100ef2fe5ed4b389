// The materials palette (see matlist.h). State: one record with the window's controls, the row
// table and metrics, the tracked press, the scroll clock and the suspension, and the rows'
// states by material index, which outlive the window so that the preview may set them at any
// time.
#include "materials/matlist.h"

#include <algorithm>
#include <vector>

#include "app/controls.h"
#include "app/dlg_text_input.h"
#include "app/draw.h"
#include "app/event_turn.h"
#include "app/itf_builders.h"
#include "app/itf_window.h"
#include "app/menu.h"
#include "app/shell_services.h"
#include "app/status.h"
#include "app/toggles.h"
#include "app/tools_panels.h"
#include "app/window_table.h"
#include "app/winproc.h"
#include "core/clock.h"
#include "core/errors.h"
#include "library/shaderlib_edit.h"
#include "materials/facepick.h"
#include "materials/material_table.h"
#include "materials/smoothing.h"
#include "platform/display.h"
#include "preview/picking.h"
#include "preview/preview_draw.h"
#include "preview/preview_refresh.h"
#include "preview/preview_restart.h"

namespace {

// Shows the materials that lack the billboard flag as three parallel lists (name, visible mark,
// shadow mark) and turns clicks, drops and window events on them into changes of the material
// table and the preview. matlist_build fills row_material, through which the handlers translate a
// row into a material index, so the lists must be rebuilt when materials are added or removed. A
// press on a name ends in matlist_make_current; a click in a column flips flags and restarts the
// preview. The names list leads the scrolling and the two columns copy its first row. The lists
// can also be built into another window, and the palette then does not count as open.
constexpr int window_palette = 7;
constexpr int command_palette = 70;
constexpr int panel_face_picking = 7;
constexpr int item_names = 10, item_style_highlighted = 11, item_style_plain = 12;
constexpr int item_visible = 20, item_shadow = 30;
constexpr int item_slider = 14, item_down = 15, item_up = 16;
constexpr int row_plain = 0, row_has_mask = 1, row_highlighted = 2;
constexpr long long rest_ms = 999;       // a press resting longer shows the material's pixels
constexpr long long scroll_step_ms = 125; // the pace of a held scroll button
constexpr int hover_kind_palette_row = 3;
constexpr int hint_rename = 19;   // block 1
constexpr int prompt_rename = 114; // block 0
constexpr int name_limit = 32;    // bytes with the terminator
constexpr int width_min = 190, width_max = 300, height_min = 117, height_max = 1200;
constexpr int default_row_height = 14;

struct Palette {
    // Holds window_palette only between a finished matlist_open and the next matlist_close. The
    // list pointers below can be set while this is -1, when the lists were built for another
    // window, so testing names alone does not prove that the palette is open.
    int window = -1;
    Control *names = nullptr, *visible = nullptr, *shadow = nullptr;
    Control *slider = nullptr, *down = nullptr, *up = nullptr;
    CPropRecepteur *drop_target = nullptr;
    std::vector<int> row_material; // row -> material index
    int row_height = default_row_height;
    int visible_rows = 0;
    int tracked_row = -1;
    long long entered = 0;
    int highlight = 0;
    // Starts far enough in the past that the first click on a scroll button passes step_due even
    // when the clock reads 0: 0 - (-1000) is more than 125.
    long long last_step = -1000;
    int suspended = 0;
    int open_before_suspend = 0;
    std::vector<unsigned char> row_states; // by material index
};
Palette pal;

struct RowColours {
    tes_color k[6];
};

RowColours item_colours(int item) {
    RowColours c;
    itf_item_colours(window_palette, item, &c.k[0], &c.k[1], &c.k[2], &c.k[3], &c.k[4], &c.k[5]);
    return c;
}

// A material with a mask uses the names item's own colours; a state that is neither highlighted
// nor has-mask falls back to the plain style.
int style_item_of_state(int state) {
    return state == row_highlighted ? item_style_highlighted : state == row_has_mask ? item_names : item_style_plain;
}

// Returns -1 for a billboard material, which has no row, and also for index -1, so callers may
// pass material_current_index() without testing it first.
int row_of_material(int m) {
    for (int r = 0; r < (int)pal.row_material.size(); ++r)
        if (pal.row_material[(std::size_t)r] == m)
            return r;
    return -1;
}

int listed_rows() { return (int)pal.row_material.size(); }

const char *mark(bool on) { return on ? "x" : " "; }

// ---- Rows and scrolling --------------------------------------------------------------------------

void select_row_silently(Control *list, int row) {
    if (!list)
        return;
    // Both notification switches are off while the selection is changed from code, because a
    // change reported by the visible or shadow column would run its handler as if the user had
    // clicked there. The earlier values are put back instead of 1, so a caller that already had
    // them off keeps them off.
    int notify = ctl_notify_enabled, item_notify = ctl_item_notify_enabled;
    ctl_notify_enabled = ctl_item_notify_enabled = 0;
    ctl_items_unselect_all(list);
    if (row >= 0 && row < ctl_item_count(list)) {
        ctl_select_item(list, row, 1);
        list->selected_index = row;
        list->selected_item = ctl_item_by_index(list, row);
    }
    ctl_notify_enabled = notify;
    ctl_item_notify_enabled = item_notify;
}

void select_current_row() {
    int row = row_of_material(material_current_index());
    for (Control *c : {pal.names, pal.visible, pal.shadow})
        select_row_silently(c, row);
}

void columns_follow() {
    if (!pal.names)
        return;
    // The position is read back from the names list instead of being passed in, so the columns
    // line up with where that list really stands after the scroll.
    int first = ctl_first_visible(pal.names);
    ctl_scroll_to(pal.visible, first);
    ctl_scroll_to(pal.shadow, first);
}

void scroll_lists_to(int first, bool with_slider) {
    if (!pal.names)
        return;
    // The slider is moved along except when the slider itself caused the scroll: on_slider passes
    // false so that the thumb stays under the user's hand.
    if (with_slider && pal.slider)
        ctl_scroll_to_with_bar(pal.names, pal.slider, first, CTL_NEVER);
    else
        ctl_scroll_to(pal.names, first);
    columns_follow();
}

// Scrolls by the least amount that shows the row. With 10 visible rows starting at 0, row 12 gives
// 12 - 10 + 1 = 3, so rows 3 to 12 are shown; a row above the first becomes the first. Nothing
// moves when all rows fit.
void row_into_view(int row) {
    if (!pal.names || row < 0 || listed_rows() <= pal.visible_rows)
        return;
    int first = std::max(0, ctl_first_visible(pal.names));
    if (row < first)
        scroll_lists_to(row, true);
    else if (row >= first + pal.visible_rows)
        scroll_lists_to(row - pal.visible_rows + 1, true);
}

// Ends the display of a material's pixels: the hold on the preview is lifted before the redraw,
// which replaces the drawn mask lines with the picture. The early return avoids a redraw when
// nothing was highlighted.
void highlight_off() {
    if (!pal.highlight)
        return;
    pal.highlight = 0;
    preview_display_held = 0;
    preview_redraw();
}

// ---- The names list: press, rest, release, double click -------------------------------------------

void on_release(Control *) {
    int x = 0, y = 0;
    ctl_mouse_position(&x, &y);
    // The row under the pointer wins. When the pointer was let go outside the list, the row
    // tracked last during the press is taken instead; with neither, the selection goes back to the
    // current material and nothing is changed.
    int m = matlist_row_at_point(x, y);
    if (m < 0 && pal.tracked_row >= 0 && pal.tracked_row < listed_rows())
        m = pal.row_material[(std::size_t)pal.tracked_row];
    ctl_set_capture({});
    highlight_off();
    if (m >= 0)
        matlist_make_current(m, 0);
    else
        select_current_row();
    ctl_set_hover(nullptr);
    ctl_list_drag_reset();
    pal.tracked_row = -1;
}

void on_names_press(Control *) {
    // No row is tracked yet, so the next change callback treats its row as newly entered and
    // restarts the rest clock. The capture lets on_release end the press even when the button
    // comes up outside the list.
    pal.tracked_row = -1;
    pal.entered = clock_ms();
    ctl_list_drag_reset();
    ctl_set_capture(callback_plain(on_release));
}

void on_names_change(Control *list) {
    int row = ctl_get_selected_index(list);
    if (row < 0 || row >= listed_rows())
        return;
    long long now = clock_ms();
    // Entering another row restarts the rest clock, moves the two columns' selection along and
    // removes a shown highlight. The material table is not touched during the press; the choice is
    // made in on_release.
    if (row != pal.tracked_row) {
        pal.tracked_row = row;
        pal.entered = now;
        select_row_silently(pal.visible, row);
        select_row_silently(pal.shadow, row);
        highlight_off();
    } else if (!pal.highlight && now - pal.entered > rest_ms) {
        int m = pal.row_material[(std::size_t)row];
        if (std::uint32_t *mask = material_preview_mask(m)) {
            preview_draw_mask_lines(m, mask, 0);
            pal.highlight = 1;
        }
        ctl_set_capture(callback_plain(on_release));
    }
    int x = 0, y = 0;
    ctl_mouse_position(&x, &y);
    matlist_autoscroll(y);
}

void on_rename_end(int answer) {
    // The current material is tested again because this runs when the dialog ends, not when it was
    // opened.
    if (answer != 1 || !material_has_current())
        return;
    material_cur_set_name(dlg_text_result());
    scene_set_modified();
    // The name is read back from the table, which keeps at most 31 bytes, so the row shows what
    // was stored and not what was typed.
    matlist_set_current_name(material_cur_name());
}

void on_names_double_click(Control *) {
    if (!material_has_current())
        return;
    status_info_msg(hint_rename);
    dlg_text_input(prompt_rename, material_cur_name(), 1, 1, 0, nullptr, on_rename_end, name_limit, 0);
}

// ---- The two columns ------------------------------------------------------------------------------

int clicked_material(Control *list) {
    // A held press can report changes repeatedly; later turns give -1 here, so one click flips a
    // flag once and not back again. Padding rows give -1 as well.
    if (!ctl_first_turn())
        return -1;
    int row = ctl_get_selected_index(list);
    return row >= 0 && row < listed_rows() ? pal.row_material[(std::size_t)row] : -1;
}

void set_column_text(Control *list, int m, bool on) {
    int row = row_of_material(m);
    if (list && row >= 0)
        ctl_set_item_text(list, row, mark(on), CTL_NEVER);
}

void on_visible_change(Control *list) {
    int m = clicked_material(list);
    if (m >= 0) {
        // The hidden and no-shadow bits move together: flags 0x20 become 0x1A0 when the material
        // is hidden and 0x20 again when it is shown. Showing a material therefore also turns its
        // shadow on, whatever the shadow mark was before it was hidden.
        if (material_flags(m) & material_flag_hidden) {
            material_clear_flags(m, material_flag_hidden | material_flag_no_shadow);
            set_column_text(pal.visible, m, true);
            set_column_text(pal.shadow, m, true);
        } else {
            material_set_flags(m, material_flag_hidden | material_flag_no_shadow);
            set_column_text(pal.visible, m, false);
            set_column_text(pal.shadow, m, false);
        }
        // Hidden faces leave the preview's projection: the picture is computed again.
        preview_restart(1);
    }
    // The click selected a row in this column only. The selection of all three lists returns to
    // the current material, since a click on a mark does not change which material is current.
    select_current_row();
}

void on_shadow_change(Control *list) {
    int m = clicked_material(list);
    MaterialFlags flags = material_flags(m);
    // A hidden material keeps its no-shadow bit, so its shadow mark cannot be switched until it is
    // shown again. With m at -1 the flags read as the fallback 0, and the index test stops the
    // change.
    if (m >= 0 && !(flags & material_flag_hidden)) {
        if (flags & material_flag_no_shadow)
            material_clear_flags(m, material_flag_no_shadow);
        else
            material_set_flags(m, material_flag_no_shadow);
        set_column_text(pal.shadow, m, !(material_flags(m) & material_flag_no_shadow));
        preview_restart(1);
    }
    select_current_row();
}

// ---- Slider and buttons ---------------------------------------------------------------------------

void on_slider(Control *bar) {
    int n = listed_rows(), v = pal.visible_rows;
    if (n < 2)
        return;
    // The bar's value is 1 at the top and 0 at the bottom. With 30 rows, 10 of them visible, a
    // value of 0.5 gives 0.5 * 21 = 10.5, so row 10 comes first; a value of 0 gives 21, which the
    // minimum limits to 20, the last full page. When the rows do not fill the list the result is
    // negative and nothing scrolls.
    int first = std::min((int)((1 - ctl_get_value(bar)) * (n - v + 1)), n - v);
    if (first < 0)
        return;
    scroll_lists_to(first, false);
}

// Paces both scroll buttons with one shared clock: a step is due once more than 125 ms have passed
// since the last one taken. A refused step leaves the clock alone, so frequent callbacks do not
// postpone the next step.
bool step_due() {
    long long now = clock_ms();
    if (now - pal.last_step <= scroll_step_ms)
        return false;
    pal.last_step = now;
    return true;
}

void on_up(Control *) {
    if (!pal.names || !step_due())
        return;
    int first = ctl_first_visible(pal.names);
    if (first > 0)
        scroll_lists_to(first - 1, true);
}

void on_down(Control *) {
    if (!pal.names || !step_due())
        return;
    int first = ctl_first_visible(pal.names);
    if (first + pal.visible_rows < listed_rows())
        scroll_lists_to(first + 1, true);
}

// ---- Building --------------------------------------------------------------------------------------

Control *make_list(int window, int item) {
    Control *c = itf_create_item_widget(window, item, CTL_LIST, nullptr);
    if (!c)
        return nullptr;
    RowColours k = item_colours(item);
    ctl_set_colour(c, k.k[1]);
    return c;
}

// A row of list item `list_item` (whose style gives the alignment) in the colours of style_item.
void add_row(Control *c, int list_item, int row, const char *text, int style_item, bool enabled) {
    FontEntry *font = nullptr;
    // The font comes from the names item for all three lists, as they share one row height and
    // their rows have to line up. Styles are looked up in the palette's window description even
    // when the lists stand in another window.
    itf_item_font(window_palette, item_names, &font);
    int alignment = 0;
    itf_item_alignment(window_palette, list_item, &alignment);
    RowColours k = item_colours(style_item);
    int h = pal.row_height;
    if (enabled)
        ctl_add_item(c, text, 0, row * h, c->w, h, font, alignment, 0, k.k[0], k.k[1], k.k[2], k.k[3], k.k[4],
                     k.k[5], 1);
    else
        ctl_add_static_item(c, text, 0, row * h, c->w, h, font, alignment, 0, k.k[0], k.k[1], 1);
}

void fill_lists() {
    int rows = listed_rows();
    // An "x" means visible in one column and casting a shadow in the other, so each mark is the
    // inverse of its flag bit.
    for (int r = 0; r < rows; ++r) {
        int m = pal.row_material[(std::size_t)r];
        MaterialFlags f = material_flags(m);
        const char *name = material_name(m);
        add_row(pal.names, item_names, r, name ? name : "",
                (f & material_flag_imported) ? item_names : item_style_plain, true);
        add_row(pal.visible, item_visible, r, mark(!(f & material_flag_hidden)), item_visible, true);
        add_row(pal.shadow, item_shadow, r, mark(!(f & material_flag_no_shadow)), item_shadow, true);
    }
    // Blank rows that cannot be clicked fill the rest of the list: with 4 materials and room for
    // 10 rows, rows 4 to 9 are padding. They have no entry in row_material, which is why handlers
    // compare a row with listed_rows() first.
    for (int r = rows; r < pal.visible_rows; ++r) {
        add_row(pal.names, item_names, r, "", item_style_plain, false);
        add_row(pal.visible, item_visible, r, "", item_visible, false);
        add_row(pal.shadow, item_shadow, r, "", item_shadow, false);
    }
}

void destroy_lists() {
    // Erasing is switched off while the controls go and then set back to its earlier value, so
    // that removing the lists does not paint over the window in between.
    int erase = ctl_erase_enabled;
    ctl_erase_enabled = 0;
    for (Control **c : {&pal.names, &pal.visible, &pal.shadow})
        if (*c)
            ctl_destroy(*c);
    ctl_erase_enabled = erase;
}

void install_list_callbacks() {
    if (pal.names) {
        ctl_on_press(pal.names, callback_plain(on_names_press));
        ctl_on_change(pal.names, callback_plain(on_names_change));
        ctl_on_double_click(pal.names, callback_plain(on_names_double_click));
    }
    if (pal.visible)
        ctl_on_change(pal.visible, callback_plain(on_visible_change));
    if (pal.shadow)
        ctl_on_change(pal.shadow, callback_plain(on_shadow_change));
}

void scroll_controls_follow() {
    // The slider and buttons work only while there are more materials than visible rows. The
    // current material is then scrolled into view, which needs the lists already filled.
    bool scrolls = listed_rows() > pal.visible_rows;
    for (Control *c : {pal.slider, pal.down, pal.up})
        if (c)
            ctl_enable(c, scrolls);
    if (scrolls)
        row_into_view(row_of_material(material_current_index()));
}

Control *scroll_button(int item, void (*action)(Control *)) {
    Control *c = itf_create_item_widget(window_palette, item, CTL_PUSH_BUTTON, nullptr);
    if (!c)
        return nullptr;
    ctl_set_release_on_up(c, 1);
    ctl_set_text_over_image(c, 1);
    ctl_on_change(c, callback_plain(action));
    ctl_show(c, 1);
    return c;
}

void make_scroll_controls() {
    pal.slider = itf_create_item_slider(window_palette, item_slider);
    if (pal.slider) {
        // The track picture has see-through parts: fill behind it so a moved thumb leaves none.
        ctl_set_colour(pal.slider, itf_window_colour(window_palette));
        ctl_set_x(pal.slider, 0, 1, 1, CTL_NEVER);
        ctl_set_y(pal.slider, 0, 1, 1, CTL_NEVER);
        ctl_show_thumb(pal.slider, 1);
        ctl_on_change(pal.slider, callback_plain(on_slider));
        ctl_show(pal.slider, 1);
    }
    pal.down = scroll_button(item_down, on_down);
    pal.up = scroll_button(item_up, on_up);
}

// ---- The window ------------------------------------------------------------------------------------

void close_box(WindowRecord *) { matlist_close(1); }
void close_for_reload(WindowRecord *) { matlist_close(1); }
void reopen(int) { matlist_open(); }

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// The outline follows the pointer from the window's corner until the button comes up; a changed
// size reopens the palette at it. The drag counts from the press point.
void grow(WindowRecord *window) {

    // Width and height change by the pointer's distance from the press point. A 200 by 400 window
    // pressed at (400, 300) with the pointer now at (420, 290) becomes 220 by 390, within the
    // limits.
    PlatPoint pressed = pointer_in_frame();
    int x0 = pressed.x, y0 = pressed.y;
    int start_w = window->width, start_h = window->height, w = start_w, h = start_h;
    gr_begin_frame_drawing();
    gr_set_rop(3);
    auto outline = [&](int ow, int oh) {
        gr_move_to(window->x, window->y);
        gr_drag_rect(ow, oh);
    };
    outline(w, h);
    // Until the button is up; the platform's own button state ends the loop even when the
    // release came before the first pump.
    for (;;) {
        bool held = pump_message_button() && plat_button_held();
        PlatPoint p = plat_screen_to_frame(plat_pointer());
        int nw = clamp(start_w + (p.x - x0), width_min, width_max);
        int nh = clamp(start_h + (p.y - y0), height_min, height_max);
        if (nw != w || nh != h) {
            // Drawing the outline a second time at the same size removes it, so the old one is
            // drawn again before the new one appears. The calls must stay paired; the one after
            // the loop removes the last outline.
            outline(w, h);
            w = nw, h = nh;
            outline(w, h);
        }
        // Tested after the size was updated, so the position at which the button came up still
        // counts.
        if (!held)
            break;
    }
    outline(w, h);
    gr_set_rop(0);
    gr_end_frame_drawing();
    if (w == start_w && h == start_h)
        return;
    // The new size is stored before the palette is closed, so that matlist_open builds the window,
    // and with it the number of visible rows, from that size.
    itf_window_resize(window_palette, w, h);
    matlist_close(1);
    matlist_open();
}

void drop_target_make(WindowRecord *record) {
    if (!record)
        return;
    try {
        pal.drop_target = new CPropRecepteur(record->handle);
    } catch (const std::exception &ex) {
        // A failure is logged and not passed on: the palette still opens, but without accepting
        // drops.
        error_log_printf("Exception : %s", ex.what());
    }
}

void drop_target_release() {
    CPropRecepteur *target = pal.drop_target;
    // The field is cleared first, so nothing reached from the calls below can find a target that
    // is on its way out. The reference is given back with release, not delete, because the system
    // may still hold one of its own.
    pal.drop_target = nullptr;
    if (!target)
        return;
    if (target->registered())
        plat_drop_target_revoke(target->window());
    target->release();
}

} // namespace

// ---- Opening and closing ---------------------------------------------------------------------------

int matlist_window_is_open() { return pal.names && pal.window == window_palette; }

int matlist_open() {
    if (matlist_window_is_open())
        return 1;
    // An existing window is used as it is; a new one is opened only when there is none, and a
    // failure there leaves the palette closed.
    if (!itf_window_handle(window_palette) &&
        !itf_window_open(window_palette, itf_window_draw_callback, close_for_reload, close_box, grow, nullptr,
                         itf_window_moved_callback, reopen))
        return 0;
    drop_target_make(itf_window_handle(window_palette));
    // These must exist before matlist_build, which enables or disables them according to the row
    // count and may move the slider. The row height below must be set before it too, since the
    // visible rows are the list height divided by it: 140 / 14 gives 10.
    make_scroll_controls();
    int line = itf_item_font_size(window_palette, item_names);
    pal.row_height = line > 0 ? line : default_row_height;
    matlist_build(window_palette, 0);
    smoothing_field_create(window_palette, 0);
    pal.window = window_palette;
    return 1;
}

// With full 0 only the controls go, while the window and its drop target stay. With full set, the
// target is released before the window closes, because revoking it needs the window handle.
void matlist_close(int full) {
    smoothing_field_close();
    destroy_lists();
    int erase = ctl_erase_enabled;
    ctl_erase_enabled = 0;
    for (Control **c : {&pal.slider, &pal.down, &pal.up})
        if (*c)
            ctl_destroy(*c);
    ctl_erase_enabled = erase;
    if (pal.highlight)
        highlight_off();
    pal.tracked_row = -1;
    if (full) {
        drop_target_release();
        itf_window_close(window_palette);
        menu_check(command_palette, 0);
    }
    pal.window = -1;
}

void matlist_window_show() {
    // The face-picking panel is left alone: there is one set of list pointers, and building the
    // palette would destroy lists that the panel is using.
    if (current_panel_id == panel_face_picking)
        return;
    if (!matlist_window_is_open())
        matlist_open();
    menu_check(command_palette, 1);
}

void matlist_window_hide() {
    // The second test catches a window whose lists could not be built: it does not count as open
    // but still has to be closed.
    if (matlist_window_is_open() || itf_window_handle(window_palette))
        matlist_close(1);
}

void matlist_build(int window, int item_base) {
    destroy_lists();
    pal.row_material.clear();
    // Rows and indices part ways once a billboard is skipped: with material 1 a billboard, row 0
    // is material 0 and row 1 is material 2.
    for (int i = 0; i < materials_count(); ++i)
        if (!(material_flags(i) & material_flag_billboard))
            pal.row_material.push_back(i);
    pal.names = make_list(window, item_base + item_names);
    pal.visible = make_list(window, item_base + item_visible);
    pal.shadow = make_list(window, item_base + item_shadow);
    pal.visible_rows = pal.names ? pal.names->h / pal.row_height : 0;
    // All three lists or none: the other functions scroll and select them together, so a partial
    // set is taken down again.
    if (!pal.names || !pal.visible || !pal.shadow) {
        destroy_lists();
        return;
    }
    fill_lists();
    // The selection is set before the callbacks are installed, so building the lists cannot run
    // the click handlers.
    select_current_row();
    install_list_callbacks();
    for (Control *c : {pal.names, pal.visible, pal.shadow})
        ctl_show(c, 1);
    scroll_controls_follow();
    ctl_redraw_in_rect(pal.names->x, pal.names->y, pal.shadow->x + pal.shadow->w - pal.names->x, pal.names->h);
}

// ---- Rows --------------------------------------------------------------------------------------------

int matlist_make_current(int index, int force) {
    if (!material_index_valid(index))
        return 0;
    // Choosing the current material again skips the selection work unless force is set, but its
    // row colours are still refreshed. The table is updated by tool_select_material before
    // select_current_row reads the current index back.
    if (index != material_current_index() || force) {
        row_into_view(row_of_material(index));
        tool_select_material(index);
        select_current_row();
    }
    return matlist_row_refresh(index);
}

void matlist_row_set_state(int i, int state) {
    if (!material_index_valid(i))
        return;
    // The state is stored even when the palette is closed or the material has no row; the array
    // grows up to the index and fills new places with 0, which is row_plain.
    if ((int)pal.row_states.size() <= i)
        pal.row_states.resize((std::size_t)i + 1, 0);
    pal.row_states[(std::size_t)i] = (unsigned char)state;
    int row = row_of_material(i);
    if (!matlist_window_is_open() || row < 0)
        return;
    if (state == row_highlighted)
        row_into_view(row);
    // The drawing hooks bracket the recolouring and redraw, as this may be called while other
    // drawing is going on; each is optional and is tested before the call.
    DrawHooks hooks = indiq_draw_hooks();
    if (hooks.before)
        hooks.before();
    RowColours k = item_colours(style_item_of_state(state));
    ctl_set_item_colours(pal.names, row, k.k[0], k.k[1], k.k[2], k.k[3], k.k[4], k.k[5]);
    if (ControlItem *item = ctl_item_by_index(pal.names, row))
        ctl_item_redraw(pal.names, item);
    if (hooks.after)
        hooks.after();
}

int matlist_row_refresh(int i) {
    if (!material_index_valid(i))
        return 0;
    // The state is derived from the flags again, so a highlighted row drops back to has-mask or
    // plain.
    matlist_row_set_state(i, (material_flags(i) & material_flag_imported) ? row_has_mask : row_plain);
    return i;
}

int matlist_row_state(int i) {
    if (!material_index_valid(i) || (int)pal.row_states.size() <= i)
        return 0;
    return pal.row_states[(std::size_t)i];
}

void matlist_set_current_name(const char *name) {
    int row = row_of_material(material_current_index());
    if (pal.names && row >= 0)
        ctl_set_item_text(pal.names, row, name ? name : "", CTL_NEVER);
}

int matlist_row_at_point(int x, int y) {
    Control *c = pal.names;
    if (!matlist_window_is_open() || !c || pal.row_height <= 0)
        return -1;
    if (x < c->x || x >= c->x + c->w || y < c->y || y >= c->y + c->h)
        return -1;
    // With the list at y 100, rows 14 high and row 5 first, a point at y 130 gives 30 / 14 = 2, so
    // row 7.
    int row = (y - c->y) / pal.row_height + std::max(0, ctl_first_visible(c));
    // The padding rows below the listed ones name no material.
    return row < listed_rows() ? pal.row_material[(std::size_t)row] : -1;
}

void matlist_autoscroll(int y) {
    if (!pal.names)
        return;
    ctl_list_autoscroll(pal.names, pal.slider, y, ctl_first_visible(pal.names), listed_rows());
    columns_follow();
}

// ---- Suspension -----------------------------------------------------------------------------------

void matlist_suspend() {
    // A second suspension must not run the lines below: the palette is closed by then, and
    // open_before_suspend would be overwritten with 0.
    if (pal.suspended)
        return;
    pal.open_before_suspend = matlist_window_is_open();
    matlist_window_hide();
    menu_enable(command_palette, 0);
    pal.suspended = 1;
}

void matlist_restore() {
    menu_enable(command_palette, 1);
    if (!pal.suspended)
        return;
    // Lists that exist while the palette is not open belong to the face-picking panel. It is
    // closed first, because the palette is about to reuse the same list pointers.
    if (current_panel_id == panel_face_picking && pal.window != window_palette && pal.names)
        facepick_close();
    if (pal.open_before_suspend) {
        matlist_open();
        menu_check(command_palette, 1);
    }
    pal.open_before_suspend = 0;
    pal.suspended = 0;
}

// ---- The drop target ------------------------------------------------------------------------------

bool CPropRecepteur::accepts_drag() {
    if (!CRecepteurTexture::accepts_drag())
        return false;
    // The palette is brought to the front and one round of messages is handled, so it can be seen
    // before the drag goes on.
    if (WindowRecord *record = itf_window_handle(window_palette))
        win_activate(record);
    pump_message();
    return true;
}

bool CPropRecepteur::Dessus() {
    // The row is looked up before the autoscroll, which may move another material under the
    // pointer; the next call then reports that one.
    int m = matlist_row_at_point(point().x, point().y);
    if (m < 0)
        return false;
    shaderlib_hover_cell(hover_kind_palette_row, m);
    matlist_autoscroll(point().y);
    return true;
}

void CPropRecepteur::leave() { shaderlib_hover_cell(-1, -1); }

void CPropRecepteur::apply_file(const char *) {}

void CPropRecepteur::apply_index(int index) {
    // Looked up again at the drop, since the lists may have scrolled after the last hover. A drop
    // on padding or outside the list applies nothing.
    int m = matlist_row_at_point(point().x, point().y);
    if (m >= 0)
        shaderlib_item_apply(m, index);
}

// ---- Tests ----------------------------------------------------------------------------------------

MatlistView matlist_view() {
    // The first visible row is -1 when there is no names list; the other values are copied as they
    // stand, so window is -1 while the palette is closed.
    return {pal.window, listed_rows(), pal.visible_rows, pal.row_height,
            pal.names ? ctl_first_visible(pal.names) : -1, pal.drop_target};
}

const char *matlist_row_text(int item, int row) {
    Control *c = item == item_names ? pal.names : item == item_visible ? pal.visible : item == item_shadow ? pal.shadow : nullptr;
    ControlItem *it = c ? ctl_item_by_index(c, row) : nullptr;
    return it ? it->text : "";
}
