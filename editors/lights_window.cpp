// The lights window (see lights_window.h). State: one record at the top with the tab, the
// remembered row and plan view, the list drag, the power range, the scene extent and the controls.
#include "editors/lights_window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "animation/city_dialog.h"
#include "animation/city_list.h"
#include "animation/sun.h"
#include "app/commands.h"
#include "app/controls.h"
#include "app/dlg_text_input.h"
#include "app/event_turn.h"
#include "app/draw.h"
#include "app/itf_builders.h"
#include "app/itf_window.h"
#include "app/menu.h"
#include "app/menu_rules.h"
#include "app/shell_services.h"
#include "app/status.h"
#include "app/tools_panels.h"
#include "app/winproc.h"
#include "core/errors.h"
#include "core/msg.h"
#include "core/utf8.h"
#include "editors/light_palette.h"
#include "editors/lights.h"
#include "editors/planview.h"
#include "editors/sun_place.h"
#include "editors/sun_tab.h"
#include "library/browser.h"
#include "materials/colour_panel.h"
#include "materials/material_table.h"
#include "materials/mipmap.h"
#include "materials/picker.h"
#include "platform/clock.h"
#include "preview/marker.h"
#include "preview/picking.h"
#include "preview/preview_draw.h"
#include "preview/preview_keys.h"
#include "preview/preview_refresh.h"
#include "preview/preview_window.h"
#include "preview/samples.h"
#include "render/camera.h"
#include "scene/geometry.h"

namespace {
// The item numbers name places in the layout of window 3. lights_window_control and
// lights_window_group answer to the same numbers, so a renumbered item changes what their callers
// must ask for.
constexpr int window_number = 3, panel_lights = 6;
constexpr int item_list = 100, item_scroll = 101, item_marks = 102, item_add = 105, item_delete = 106;
constexpr int item_power = 130, item_power_value = 131, item_power_down = 132, item_power_up = 133;
constexpr int item_plan = 3, item_palette = 161, item_swatch = 140, item_lights_mark = 6, item_sun_mark = 8;
constexpr int item_density = 31, item_density_value = 32, item_map = 41, item_map_value = 42;
constexpr int item_intensity = 50, item_intensity_value = 51, item_quality = 60, item_quality_value = 61;
// Toggle group ids: a toggle is found by its group and a value inside it, so kind 3000/2 is the
// spot toggle. destroy_controls deletes by group, so a new group must be added to its list as
// well.
constexpr int group_tabs = 25000, group_bounce = 22000, group_shadows = 9000, group_captions = 23000,
              group_kind = 3000, group_power_captions = 4000;
// The tab and caption messages each hold several texts with '|' between them; lights_caption cuts
// out one part by its number.
constexpr int msg_tabs = 1000, msg_captions = 1001, msg_light_name = 240, msg_rename_prompt = 112;
constexpr int hint_rename = 26, error_too_many = 28, error_too_few = 36;
// Edit kinds for light_begin_undoable_edit. Repeating a kind saves nothing new, so a whole slider
// drag is undone in one step. Each control therefore needs its own number, distinct also from 6, 8
// and 11, which lights.h lists for the fades, the cone angle and the position.
constexpr int edit_kind = 1, edit_shadows = 2, edit_density = 3, edit_map_size = 5, edit_colour = 12,
              edit_power = 13, edit_bounce = 21, edit_intensity = 22, edit_quality = 23;
// The limit counts the sun too, so adding stops at 127 listed lights. A name holds at most 23
// bytes before its end mark, which is why the rename dialog is given 24.
constexpr int add_limit = 128, name_tries = 254, name_bytes = 23;
constexpr int drag_x_threshold = 5, drag_y_threshold = 3, autoscroll_ms = 1000;
constexpr int key_escape = 27, key_down = 258, key_up = 259;
// The power slider's top moves by factors of ten between these two ends: 0.5, 5, 50, 500, 5000.
constexpr double power_min_max = 0.5, power_top_max = 5000, parallel_max = 100, least_extent = 100;
constexpr int command_undo = 20, command_gizmo = 73;
// The kind toggles' values in order give omni, parallel and spot.
constexpr int kind_of_toggle[3] = {light_kind_omni, light_kind_parallel, light_kind_spot};

// The shadow and bounce captions: toggle 23000/k on item 20 + k with caption part.
struct Caption {
    int value, item, part;
};
// The order matters to enable_shadow_fields: values 1 and 2 are switched with the bounce fields, 3
// and 4 with the density and 5 and 6 with the map size.
constexpr Caption captions[] = {{1, 21, 2}, {2, 22, 3}, {3, 23, 4}, {4, 24, 5}, {5, 25, 6}, {6, 26, 7}};

// Outlives the controls: closing the window clears the pointers but keeps the saved tab, the saved
// row and the two was-open marks, which the next opening reads.
struct {
    int open = 0;
    // Non-zero while code, not the user, sets the controls; the change callbacks then return at
    // once. Code that can run nested keeps the old value and puts it back, so an inner fill does
    // not end an outer one.
    int filling = 0;
    // saved_tab is -1 when there is nothing to restore; saved_row is the list row to return to
    // from the sun tab or after a reopening.
    int tab = 0, saved_tab = -1, saved_row = 0;
    int gizmo_was_open = 0, palette_was_open = 0;
    // A press at -1, -1 means that no button press is being followed. drag_row and drag_row_since
    // time how long the pointer has rested on one row, for the autoscroll.
    int press_x = -1, press_y = -1, dragging = 0, drag_row = -1, from_gizmo = 0;
    long long drag_row_since = 0;
    int visible_rows = 0;
    // The row whose name the text dialog is editing, -1 when none; it is set before the dialog
    // opens because the end callback is not told the row.
    int renamed_index = -1;
    double power_slider_max = 5;
    double scene_extent = least_extent;
    Control *list = nullptr, *scroll = nullptr, *marks = nullptr, *add = nullptr, *del = nullptr;
    Control *power_down = nullptr, *power_up = nullptr, *plan = nullptr, *palette = nullptr;
    Control *lights_mark = nullptr, *sun_mark = nullptr;
    ItfValueGroup *power = nullptr, *density = nullptr, *map_size = nullptr, *intensity = nullptr,
                  *quality = nullptr;
} win;

// With four records three are listed. The row numbers equal the table indices only because the sun
// is kept in the last slot.
int listed() { return std::max(light_count - 1, 0); } // the sun is last and not listed

// The bounce points are rebuilt before the preview is invalidated, so the redraw finds the new
// ones. A light that is off adds nothing to the picture, so it only marks the scene as modified.
void changed_light(LightRecord *l) {
    if (l->flags & LIGHT_ON) {
        if (l->flags & LIGHT_BOUNCE)
            light_build_bounce_points(l);
        preview_invalidate_union();
    }
    scene_set_modified();
}

// Any non-zero result of the projection stops the marker, as does a sun or no light at all, so no
// marker is left at the place of the light selected before.
void show_marker(const LightRecord *l) {
    int x = 0, y = 0;
    if (!l || l->kind == light_kind_sun || project_to_preview(l->position, &x, &y)) {
        marker_stop();
        return;
    }
    preview_to_window_xy(&x, &y);
    marker_start(2);
    marker_set_point(x, y);
}

// ---- The list -------------------------------------------------------------------------------

void on_list(Control *list);
void on_list_press(Control *list);
void on_list_up(Control *list);
void on_list_double_click(Control *list);
void on_marks(Control *marks);

// The slider's value is 1 at the top of the list and 0 at the bottom. With 10 lights and 4 visible
// rows, 1 gives first row 0, while 0 gives 7, which is cut to 6 so that the last page stays full.
// When the lights need fewer rows than are visible, the result is negative and nothing scrolls.
// Names and marks scroll together to stay side by side.
void on_scroll(Control *bar) {
    int n = listed(), r = win.visible_rows;
    int first = std::min(n - r, (int)((1 - ctl_get_value(bar)) * (n - r + 1)));
    if (first < 0)
        return;
    ctl_scroll_to(win.list, first);
    ctl_scroll_to(win.marks, first);
}

// Makes either column, the names or the on-marks, with one row for each listed light in table
// order, so that a row number can be used directly as a light index. Both columns start hidden and
// disabled when the sun tab is showing.
Control *make_list(int item, const ControlCallback &on_change) {
    Control *c = itf_create_item_widget(window_number, item, CTL_LIST, nullptr);
    if (!c)
        return nullptr;
    FontEntry *font = nullptr;
    itf_item_font(window_number, item, &font);
    int line = itf_item_font_size(window_number, item);
    // The fallback height also keeps the division for the visible rows from dividing by zero.
    line = line > 0 ? line : 14;
    tes_color k[6];
    itf_item_colours(window_number, item, &k[0], &k[1], &k[2], &k[3], &k[4], &k[5]);
    ctl_set_colour(c, k[1]);
    for (int i = 0; i < listed(); ++i) {
        const LightRecord &l = LightTable[i];
        const char *text = item == item_marks ? ((l.flags & LIGHT_ON) ? "x" : " ") : l.name;
        ctl_add_item(c, text, 0, i * line, c->w, line, font, 0, 0, k[0], k[1], k[2], k[3], k[4], k[5], 1);
    }
    // Whole rows only: a height of 100 with lines of 14 gives 7. Both columns store this value and
    // the marks, built last, decide it.
    win.visible_rows = c->h / line;
    ctl_on_change(c, on_change);
    ctl_show(c, win.tab == 0);
    ctl_enable(c, win.tab == 0);
    return c;
}

// Rebuilds names, marks and scroll bar from the table; needed whenever lights are added, removed,
// moved or renamed, because the rows hold copies of what the table said. The selection is lost, so
// callers follow with show_row or lights_window_select_row.
void build_list() {
    int erase = ctl_erase_enabled;
    ctl_erase_enabled = 0;
    ctl_destroy(win.list);
    ctl_destroy(win.marks);
    ctl_destroy(win.scroll);
    ctl_erase_enabled = erase;
    win.list = make_list(item_list, callback_plain(on_list));
    win.marks = make_list(item_marks, callback_plain(on_marks));
    if (win.list) {
        ctl_on_press(win.list, callback_plain(on_list_press));
        ctl_on_mouse_up(win.list, callback_plain(on_list_up));
        ctl_on_double_click(win.list, callback_plain(on_list_double_click));
    }
    win.scroll = itf_create_item_slider(window_number, item_scroll);
    if (win.scroll) {
        ctl_set_x(win.scroll, 0, 1, 1, CTL_NEVER);
        ctl_set_y(win.scroll, 0, 1, 1, CTL_NEVER);
        ctl_show_thumb(win.scroll, 1);
        ctl_on_change(win.scroll, callback_plain(on_scroll));
        ctl_show(win.scroll, win.tab == 0);
        // The bar is usable only when there are more lights than visible rows. This must come
        // after the lists, which compute the row count.
        ctl_enable(win.scroll, win.tab == 0 && win.visible_rows < listed());
    }
    if (win.list && win.list->window)
        ctl_redraw_in_rect(win.list->x, win.list->y, win.list->w, win.list->h);
}

// Marks a row as selected without making its light current. Notification is off meanwhile, so that
// on_list is not called for a selection the user did not make.
void show_row(int index) {
    if (!win.list || index < 0 || index >= listed())
        return;
    int notify = ctl_notify_enabled;
    ctl_notify_enabled = 0;
    ctl_items_unselect_all(win.list);
    ctl_select_item(win.list, index, 1);
    // The selection fields are set by hand as well, because on_list and on_marks read the
    // control's selected index to learn which row was meant.
    win.list->selected_index = index;
    win.list->selected_item = ctl_item_by_index(win.list, index);
    if (win.scroll)
        ctl_list_ensure_visible(win.list, win.scroll, index);
    // The marks follow the first row the name list ended up with, since bringing a row into view
    // may have scrolled it.
    if (win.marks)
        ctl_scroll_to(win.marks, ctl_first_visible(win.list));
    ctl_notify_enabled = notify;
}

// Turns a press into a drag and drives the autoscroll. It runs from the list's change callback and
// once more at the release, so even a quick movement is noticed.
void follow_drag() {
    if (win.press_x < 0 || !win.list)
        return;
    int x = 0, y = 0;
    ctl_mouse_position(&x, &y);
    // A drag starts when the pointer has moved more than 5 sideways or at least 3 up or down: 5
    // across is still a click, 3 down is already a drag.
    if (!win.dragging &&
        (std::abs(x - win.press_x) > drag_x_threshold || std::abs(y - win.press_y) >= drag_y_threshold)) {
        win.dragging = 1;
        ui_set_cursor(cursor_crosshair);
    }
    if (!win.dragging)
        return;
    // The list's own left edge is used instead of the pointer's x, so the row is still found when
    // the pointer strays sideways.
    int row = ctl_item_at_point(win.list, win.list->x + 1, y);
    long long now = plat_clock_ms();
    if (row != win.drag_row) {
        win.drag_row = row;
        win.drag_row_since = now;
    }
    int first = ctl_first_visible(win.list), last = first + win.visible_rows - 1;
    // Resting for more than a second on the top visible row (unless the list is already at its
    // start) or on the bottom one scrolls the list. Setting the time anew makes the next step wait
    // another second.
    if (((row == first && first > 0) || row == last) && now - win.drag_row_since > autoscroll_ms) {
        ctl_list_autoscroll(win.list, win.scroll, y, first, listed());
        win.drag_row_since = now;
    }
}

void end_drag() {
    if (win.dragging)
        ui_set_cursor(0);
    win.dragging = 0;
    win.press_x = win.press_y = -1;
}

// Selection changes during a drag are ignored, so the dragged light stays current until it is
// dropped. Choosing the current light again also does nothing, which keeps its undo state alive.
void on_list(Control *list) {
    follow_drag();
    if (win.filling || win.dragging)
        return;
    int index = ctl_get_selected_index(list);
    if (index >= 0 && index != current_light_index)
        lights_window_select_row(index);
}

// Remembers where the press was, as the possible start of a drag. A press that arrives while the
// gizmo is selecting a light is ignored.
void on_list_press(Control *) {
    if (win.from_gizmo)
        return;
    ctl_mouse_position(&win.press_x, &win.press_y);
    win.dragging = 0;
    win.drag_row = -1;
}

void on_list_up(Control *) {
    follow_drag();
    // Must be read before end_drag clears it; a release without a drag was a plain click and moves
    // nothing.
    int was_dragging = win.dragging;
    end_drag();
    if (!was_dragging || !win.list)
        return;
    int x = 0, y = 0;
    ctl_mouse_position(&x, &y);
    int to = ctl_item_at_point(win.list, win.list->x + 1, y);
    if (to < 0 || current_light_index < 0) {
        show_row(current_light_index); // a release off the rows moves nothing
        return;
    }
    lights_window_move(current_light_index, to);
}

// Uses the marks column as a row of buttons. The selection is dropped at once, without
// notification, so that the same mark can be clicked again and the dropping does not call back
// here.
void on_marks(Control *marks) {
    if (win.filling)
        return;
    int index = ctl_get_selected_index(marks);
    int notify = ctl_notify_enabled;
    ctl_notify_enabled = 0;
    ctl_items_unselect_all(marks);
    ctl_notify_enabled = notify;
    if (index >= 0)
        lights_window_toggle_on(index);
}

// The dialog's end callback. The pending row is cleared first whatever the outcome, and its index
// is tested again because the table may have become shorter while the dialog was open.
void on_rename_end(int ok) {
    int index = win.renamed_index;
    win.renamed_index = -1;
    status_clear();
    if (ok != 1 || index < 0 || index >= listed())
        return;
    LightRecord &l = LightTable[index];
    const char *text = dlg_text_result();
    std::size_t n = utf8_cut(text, name_bytes);
    std::memcpy(l.name, text, n);
    l.name[n] = 0;
    scene_set_modified();
    // The name is stored even when the window has been closed in the meantime; only the list,
    // which exists with the window, is skipped.
    if (win.open) {
        build_list();
        show_row(current_light_index);
    }
}

void on_list_double_click(Control *) {
    // The presses of the double click may have begun a drag, which must not go on under the
    // dialog.
    end_drag();
    lights_window_rename(current_light_index);
}

// ---- The fields -------------------------------------------------------------------------------

void set_group_label(ItfValueGroup *g, const char *format, double v) {
    char text[32];
    std::snprintf(text, sizeof text, format, v);
    itf_value_group_set_label(g, text);
}

void set_group_int(ItfValueGroup *g, int v) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", v);
    itf_value_group_set_label(g, text);
}

void show_power_label() {
    LightRecord *l = current_light;
    if (!l)
        return;
    if (l->kind == light_kind_parallel)
        set_group_int(win.power, (int)l->power);
    else
        set_group_label(win.power, "%.02f", l->power);
}

// The buttons widen or narrow the slider's range, so each is disabled at its end of the range. A
// parallel light has a fixed range and shows neither.
void enable_power_buttons() {
    bool parallel = current_light && current_light->kind == light_kind_parallel;
    bool shown = win.tab == 0 && !parallel;
    ctl_show(win.power_down, shown);
    ctl_show(win.power_up, shown);
    ctl_enable(win.power_down, shown && win.power_slider_max > power_min_max);
    ctl_enable(win.power_up, shown && win.power_slider_max < power_top_max);
}

// The power slider's range: 100 for a parallel light (its power cut to 100), else from 0.5 up by
// tens until it holds the power.
void range_power() {
    LightRecord *l = current_light;
    if (!l || l->kind == light_kind_sun)
        return;
    if (l->kind == light_kind_parallel) {
        win.power_slider_max = parallel_max;
        l->power = std::min(l->power, parallel_max);
    } else {
        win.power_slider_max = power_min_max;
        // A power of 30 goes through 0.5 and 5 and stops at 50. A power above 5000 stops at 5000,
        // and the light's own value is left as it is.
        while (win.power_slider_max < l->power && win.power_slider_max < power_top_max)
            win.power_slider_max *= 10;
    }
    int kept = win.filling;
    // Setting a range may move the slider; without this mark on_power would take that for an edit
    // and store the slider's value in the light.
    win.filling = 1;
    itf_value_group_set_range(win.power, 0, win.power_slider_max, l->power, CTL_NEVER);
    show_power_label();
    win.filling = kept;
    enable_power_buttons();
}

// The density needs shadows, the map size shadows and a spot light, the intensity and quality the
// bounce flag. With no current light all of them are disabled.
void enable_shadow_fields() {
    LightRecord *l = current_light;
    bool shadows = l && l->shadow_mode != 0, spot = l && l->kind == light_kind_spot;
    bool bounce = l && (l->flags & LIGHT_BOUNCE);
    itf_value_group_enable(win.density, shadows);
    toggle_enable(group_captions, 3, shadows);
    toggle_enable(group_captions, 4, shadows);
    itf_value_group_enable(win.map_size, spot && shadows);
    toggle_enable(group_captions, 5, spot && shadows);
    toggle_enable(group_captions, 6, spot && shadows);
    itf_value_group_enable(win.intensity, bounce);
    itf_value_group_enable(win.quality, bounce);
    toggle_enable(group_captions, 1, bounce);
    toggle_enable(group_captions, 2, bounce);
}

void show_map_label(int mode) {
    if (mode == 0)
        itf_value_group_set_label(win.map_size, "RT");
    else
        set_group_int(win.map_size, mode);
}

// The sun's kind matches none of the three values, so for the sun the toggles stay as they were.
void fill_kind() {
    LightRecord *l = current_light;
    if (!l)
        return;
    for (int v = 0; v < 3; ++v)
        if (kind_of_toggle[v] == l->kind)
            toggle_set(group_kind, v, 1, 0);
}

// Brings the controls of the lights tab in line with the current light. The colour goes through
// the material panel, whose callback would write it back as an edit if filling were not set.
void refresh_fields() {
    int kept = win.filling;
    win.filling = 1;
    fill_kind();
    range_power();
    lights_window_fill_shadow_bounce();
    if (current_light) {
        const std::int32_t rgb[3] = {current_light->red, current_light->green, current_light->blue};
        matpanel_current_set_colour(rgb);
    }
    win.filling = kept;
}

// A shadow map exists only for shadow mode 2 and only while maps are enabled. The size and bias
// come from the record itself, so they must be stored before this call.
void map_step(LightRecord *l) {
    if (shadow_maps_enabled && l->shadow_mode == 2)
        light_build_shadow_map(l, l->shadow_buffer.size_mode, l->shadow_buffer.bias);
}

void free_map(LightRecord *l) { shadow_buffer_free_owned(&l->shadow_buffer); }

// With maps disabled the picture is left alone and only the scene is marked. The open palette
// shows the bias, so its field is filled again after a shadow edit.
void after_shadow_edit(LightRecord *l) {
    if (shadow_maps_enabled)
        changed_light(l);
    else
        scene_set_modified();
    if (light_palette_open)
        light_palette_fill_bias();
}

void on_power(Control *slider) {
    if (win.filling || !slider || !current_light)
        return;
    // The undo copy is taken before the value changes; the other way round it would save the new
    // power. The handlers below keep the same order.
    light_begin_undoable_edit(edit_power);
    lights_window_set_power(ctl_get_value(slider));
}

// Switching on chooses between two modes: a spot with a map size of 1 or more gets mode 2 and its
// map, any other light gets mode 1. Switching off frees the map.
void on_shadows(int, int on) {
    LightRecord *l = current_light;
    if (win.filling || !l)
        return;
    light_begin_undoable_edit(edit_shadows);
    if (!on) {
        l->shadow_mode = 0;
        free_map(l);
    } else if (l->kind == light_kind_spot && l->shadow_buffer.size_mode >= 1) {
        l->shadow_mode = 2;
        map_step(l);
    } else {
        l->shadow_mode = 1;
    }
    enable_shadow_fields();
    after_shadow_edit(l);
}

void on_density(Control *slider) {
    LightRecord *l = current_light;
    if (win.filling || !l || !slider)
        return;
    light_begin_undoable_edit(edit_density);
    l->shadow_density = ctl_get_value(slider);
    // The flag repeats in one bit whether the density is below 1, so both must change together:
    // 0.8 sets it and reads 80, 1 clears it and reads 100.
    if (l->shadow_density < 1)
        l->flags |= LIGHT_PARTIAL_SHADOW;
    else
        l->flags &= ~LIGHT_PARTIAL_SHADOW;
    set_group_int(win.density, (int)std::lround(l->shadow_density * 100));
    after_shadow_edit(l);
}

void on_map_size(Control *slider) {
    LightRecord *l = current_light;
    if (win.filling || !l || !slider)
        return;
    int mode = (int)std::lround(ctl_get_value(slider));
    light_begin_undoable_edit(edit_map_size);
    if (mode > 0) {
        // Tested before the size is overwritten: dragging within one step, say from 4.1 to 4.3,
        // gives size 4 again and must not rebuild a map that is already there.
        bool built = l->shadow_buffer.owned && l->shadow_buffer.size_mode == mode;
        l->shadow_buffer.size_mode = mode;
        l->shadow_mode = 2;
        if (!built)
            map_step(l);
    } else {
        // Position 0 gives up the map and goes back to shadow mode 1, shown as RT.
        free_map(l);
        l->shadow_buffer.size_mode = 0;
        l->shadow_mode = 1;
    }
    show_map_label(mode);
    after_shadow_edit(l);
}

void on_bounce(int, int on) {
    LightRecord *l = current_light;
    if (win.filling || !l)
        return;
    light_begin_undoable_edit(edit_bounce);
    if (on) {
        l->flags |= LIGHT_BOUNCE;
        // A light that is off gets its flag only; lights_window_toggle_on builds the points when
        // it is switched on.
        if (l->flags & LIGHT_ON)
            light_build_bounce_points(l);
    } else {
        l->flags &= ~LIGHT_BOUNCE;
        light_bounce_free(l);
    }
    enable_shadow_fields();
    if (l->flags & LIGHT_ON)
        preview_invalidate_union();
    scene_set_modified();
}

void on_intensity(Control *slider) {
    LightRecord *l = current_light;
    if (win.filling || !l || !slider)
        return;
    light_begin_undoable_edit(edit_intensity);
    l->bounce_intensity = ctl_get_value(slider);
    set_group_int(win.intensity, (int)std::lround(l->bounce_intensity * 100));
    changed_light(l);
}

void on_quality(Control *slider) {
    LightRecord *l = current_light;
    if (win.filling || !l || !slider)
        return;
    int q = (int)std::lround(ctl_get_value(slider));
    // The label is set before the comparison, and an unchanged step leaves early, so that it
    // neither starts an undo step nor rebuilds the bounce points.
    set_group_int(win.quality, q);
    if (q == l->bounce_quality)
        return;
    light_begin_undoable_edit(edit_quality);
    l->bounce_quality = q;
    changed_light(l);
}

// In a linked group one toggle going on can send another one off; only the one going on is acted
// upon.
void on_kind(int value, int on) {
    if (!win.filling && on)
        lights_window_set_kind(value);
}

void on_tab(int value, int on) {
    if (!win.filling && on)
        lights_window_select_tab(value);
}

// Captions are made as toggles so that toggle_enable and toggle_show can reach them by group and
// value; pressing one does nothing.
void on_caption(int, int) {}

// On the sun tab the current light is the sun, whose colour is not set from this swatch.
void on_colour(int, const std::int32_t rgb[3]) {
    if (win.filling || win.tab != 0)
        return;
    const int c[3] = {rgb[0], rgb[1], rgb[2]};
    lights_window_set_colour(c);
}

// With Ctrl held the button duplicates the current light instead of adding a default one.
void on_add(Control *) { lights_window_add(key_control_down()); }
void on_delete(Control *) { lights_window_delete(); }
void on_power_down(Control *) { lights_window_power_range(0); }
void on_power_up(Control *) { lights_window_power_range(1); }
void on_plan(Control *) { lights_window_plan_button(); }
void on_palette(Control *) { lights_window_palette_button(); }

// ---- Placing a light by Ctrl-click in the preview ------------------------------------------

void on_preview_change(Control *control) {
    // Without Ctrl a click in the preview places nothing, and the sun cannot be placed at a point.
    if (!key_control_down() || !current_light || current_light->kind == light_kind_sun || !control)
        return;
    int x = 0, y = 0;
    ctl_mouse_position(&x, &y);
    int shift = key_shift_down(), alt = key_alt_down();
    PagedRef ref = 0;
    // The pick gets its own copies because it takes the coordinates by address; the distance below
    // must be measured from the pointer's original position.
    int px = x, py = y;
    PreviewSample *sample = pick_at(&px, &py, &ref, 0, shift && !alt);
    if (!sample)
        return;
    double point[3], normal[3];
    for (int k = 0; k < 3; ++k)
        point[k] = sample->point[k], normal[k] = sample->normal[k];
    // A negative distance means that no usable one was found, and the light stays where it is.
    double d = pick_distance(x, y, current_light->position, shift && !alt);
    if (d < 0)
        return;
    lights_window_place(point, normal, camera.eye, d, shift, alt);
}

// ---- Building ---------------------------------------------------------------------------------

Control *button(int item, void (*action)(Control *), int part) {
    Control *c = itf_dialog_button(window_number, item, action);
    lights_set_text(c, 0, lights_caption(msg_captions, part));
    return c;
}

ItfValueGroup *group(int slider, int value, double minimum, double maximum, void (*change)(Control *)) {
    ItfValueGroup *g = itf_create_value_group(window_number, slider, -1, value, nullptr, minimum, maximum, minimum,
                                              callback_plain(change));
    lights_fill_behind(g ? g->slider : nullptr, slider);
    return g;
}

// Makes the controls of both tabs. The caller keeps filling set throughout, so that the initial
// values are not taken for edits of the current light.
void build() {
    light_toggle_create(group_tabs, 0, 4, 1, lights_caption(msg_tabs, 0), callback_plain(on_tab));
    light_toggle_create(group_tabs, 1, 5, 2, lights_caption(msg_tabs, 1), callback_plain(on_tab));
    toggle_link_group(group_tabs);
    win.lights_mark = itf_dialog_label(window_number, item_lights_mark, "");
    win.sun_mark = itf_dialog_label(window_number, item_sun_mark, "");
    // build_list destroys what these pointers hold before making new lists, so they must not still
    // point to controls of an earlier opening.
    win.list = win.marks = win.scroll = nullptr;
    build_list();
    win.add = button(item_add, on_add, 13);
    win.del = button(item_delete, on_delete, 14);
    // Value, items and caption run in step: the spot, value 2, has label item 115, button item 112
    // and caption part 12.
    for (int v = 0; v < 3; ++v)
        light_toggle_create(group_kind, v, 113 + v, 110 + v, lights_caption(msg_captions, 10 + v),
                            callback_plain(on_kind));
    toggle_link_group(group_kind);
    light_toggle_create(group_power_captions, 1, 121, -1, lights_caption(msg_captions, 8), callback_plain(on_caption));
    light_toggle_create(group_power_captions, 2, 122, -1, lights_caption(msg_captions, 9), callback_plain(on_caption));
    win.power = group(item_power, item_power_value, 0, win.power_slider_max, on_power);
    win.power_down = button(item_power_down, on_power_down, 17);
    win.power_up = button(item_power_up, on_power_up, 18);
    light_toggle_create(group_shadows, 0, 13, 12, lights_caption(msg_captions, 1), callback_plain(on_shadows));
    light_toggle_create(group_bounce, 0, 11, 10, lights_caption(msg_captions, 0), callback_plain(on_bounce));
    for (const Caption &c : captions)
        light_toggle_create(group_captions, c.value, c.item, -1, lights_caption(msg_captions, c.part),
                            callback_plain(on_caption));
    win.density = group(item_density, item_density_value, 0, 1, on_density);
    win.map_size = group(item_map, item_map_value, 0, 13, on_map_size);
    // Fourteen steps over 0..13 put one step on each whole map size; the quality below has five
    // for 0..4 in the same way.
    itf_value_group_set_steps(win.map_size, 14);
    win.intensity = group(item_intensity, item_intensity_value, 0.01, 1, on_intensity);
    win.quality = group(item_quality, item_quality_value, 0, 4, on_quality);
    itf_value_group_set_steps(win.quality, 5);
    win.plan = button(item_plan, on_plan, 15);
    win.palette = button(item_palette, on_palette, 16);
    picker_set_window(window_number);
    // Matched by the pop in destroy_controls; each build needs exactly one such teardown.
    picker_push_kind(0);
    matpanel_entries_init(window_number, -1, -1, -1);
    const std::int32_t grey[3] = {127, 127, 127};
    matpanel_entry_add(item_swatch, -1, grey);
    sun_tab_build();
}

// Undoes build. The pointers are cleared because later code tests them to learn whether a control
// exists, and lights_window_control hands them out.
void destroy_controls() {
    int erase = ctl_erase_enabled;
    ctl_erase_enabled = 0;
    for (Control **c : {&win.list, &win.scroll, &win.marks, &win.add, &win.del, &win.power_down, &win.power_up,
                        &win.plan, &win.palette, &win.lights_mark, &win.sun_mark}) {
        ctl_destroy(*c);
        *c = nullptr;
    }
    for (ItfValueGroup **g : {&win.power, &win.density, &win.map_size, &win.intensity, &win.quality})
        itf_destroy_value_group(g);
    ctl_erase_enabled = erase;
    for (int g : {group_tabs, group_bounce, group_shadows, group_captions, group_kind, group_power_captions})
        toggle_delete(g, -1);
    // Cleared before the swatch is destroyed, so that no colour change can reach on_colour during
    // the teardown.
    matpanel_on_colour = nullptr;
    matpanel_entries_destroy();
    picker_pop_kind();
    sun_tab_destroy();
}

// Shows and enables one tab's controls: hidden controls are disabled as well, so that nothing
// hidden takes a press meant for the other tab's controls at the same place.
void show_lights_tab(int on) {
    for (Control *c : {win.list, win.marks, win.add, win.del, win.lights_mark}) {
        ctl_show(c, on);
        ctl_enable(c, on);
    }
    ctl_show(win.scroll, on);
    ctl_enable(win.scroll, on && win.visible_rows < listed());
    // Narrows what the loop above enabled: the sun and one light must remain, so deleting needs at
    // least three records.
    ctl_enable(win.del, on && light_count > 2);
    for (int v = 0; v < 3; ++v) {
        toggle_show(group_kind, v, on);
        toggle_enable(group_kind, v, on);
    }
    for (int v = 1; v <= 2; ++v)
        toggle_show(group_power_captions, v, on);
    itf_value_group_show(win.power, on);
    itf_value_group_enable(win.power, on);
    ctl_show(win.sun_mark, !on);
    ctl_enable(win.sun_mark, !on);
    if (!on) {
        // The buttons are hidden directly because enable_power_buttons goes by win.tab, which is
        // already 0 when the opening hides both tabs; it would show them.
        ctl_show(win.power_down, 0);
        ctl_show(win.power_up, 0);
        ctl_enable(win.power_down, 0);
        ctl_enable(win.power_up, 0);
    } else {
        enable_power_buttons();
    }
}

// Computes twice the diagonal of the box around the scene and the camera eye, at least 100. A box
// of 60 x 80 x 0 has the diagonal 100 and gives 200.
void compute_scene_extent() {
    scene_bounds_update();
    Box3d b = scene_bounds;
    const double *e = camera.eye;
    // Written as a negation so that it catches an undefined bound as well as an empty box; the box
    // then shrinks to the eye and the extent to its minimum.
    if (!(b.xmin <= b.xmax))
        b = Box3d{e[0], e[0], e[1], e[1], e[2], e[2]};
    b.xmin = std::min(b.xmin, e[0]), b.xmax = std::max(b.xmax, e[0]);
    b.ymin = std::min(b.ymin, e[1]), b.ymax = std::max(b.ymax, e[1]);
    b.zmin = std::min(b.zmin, e[2]), b.zmax = std::max(b.zmax, e[2]);
    double dx = b.xmax - b.xmin, dy = b.ymax - b.ymin, dz = b.zmax - b.zmin;
    double extent = 2 * std::sqrt(dx * dx + dy * dy + dz * dz);
    win.scene_extent = std::isfinite(extent) && extent > least_extent ? extent : least_extent;
}

// A key sequence in progress has the first claim on a key. The preview gets the same treatment
// below, so the arrows change the light whichever of the two windows has the keyboard.
int window_key(WindowRecord *, int key) {
    if (key_sequence_hook(key))
        return 1;
    return lights_window_key(key);
}

int preview_key(WindowRecord *, int key) {
    if (key_sequence_hook(key))
        return 1;
    return lights_window_key(key);
}

void close_box(WindowRecord *) { tool_default(); }
void close_for_reload(WindowRecord *) { lights_window_close(); }
void reopen(int) { lights_window_open(); }

// Called when the table has shifted. The index is cleared because it may now mean another light,
// and the wanted row is clamped: after deleting row 4 of five lights, row 3 is selected. With the
// window open the selection also clears the undo state, so callers write theirs afterwards.
void select_after_change(int index) {
    current_light_index = -1;
    build_list();
    lights_window_select_row(std::clamp(index, 0, std::max(listed() - 1, 0)));
}

// Finds the lowest number whose default name is not in use: with 1 and 3 taken it gives 2. The
// sun's name is compared too. If all numbers up to 254 are taken, 254 is used again.
int first_free_number() {
    for (int n = 1; n <= name_tries; ++n) {
        char name[64];
        std::snprintf(name, sizeof name, "%s", msg_format(msg_light_name, n));
        bool used = false;
        for (int i = 0; i < light_count && !used; ++i)
            used = std::strcmp(LightTable[i].name, name) == 0;
        if (!used)
            return n;
    }
    return name_tries;
}

void set_name(LightRecord &l, const char *text) {
    std::size_t n = utf8_cut(text, name_bytes);
    std::memcpy(l.name, text, n);
    l.name[n] = 0;
}

// Removes the light of that index as the delete button does; the record is given back, owning
// nothing (its grids and bounce arrays freed with the slot).
LightRecord remove_light(int index) {
    LightRecord kept = LightTable[index]; // a detached copy
    light_remove_at(index);
    // The lights behind the removed one have moved down a slot, so the gizmo's handles, kept by
    // index, are made again.
    light_rebuild_handles();
    select_after_change(index);
    preview_invalidate_union();
    return kept;
}

// Puts back a record that owns no arrays, so the bounce points and the map are built anew from its
// settings.
void insert_light(int index, const LightRecord &record) {
    light_insert_at(index, record);
    // Taken after the insertion, which shifts the records behind this slot.
    LightRecord &l = LightTable[index];
    if ((l.flags & LIGHT_ON) && (l.flags & LIGHT_BOUNCE))
        light_build_bounce_points(&l);
    map_step(&l);
    light_rebuild_handles();
    select_after_change(index);
    preview_invalidate_union();
}
} // namespace

// ---- Shared helpers ------------------------------------------------------------------------------

void light_toggle_create(int group, int value, int label_item, int button_item, const char *text,
                         const ToggleCallback &callback) {
    toggle_create(group, value, window_number, label_item, button_item, -1, callback);
    const ToggleEntry *t = toggle_find(group, value);
    if (t && t->label && text)
        lights_set_text(t->label, 0, text);
}

// Gives one part of a message, counted from 0: for "a|b|c" part 1 is "b" and part 3 is empty. The
// text lies in one static buffer, so it must be used or copied before the next call; parts longer
// than 127 bytes are cut.
const char *lights_caption(int message, int part) {
    static char out[128];
    const char *p = msg_text(message);
    for (int k = 0; k < part && p; ++k) {
        p = std::strchr(p, '|');
        if (p)
            ++p;
    }
    if (!p)
        return "";
    std::size_t n = std::strcspn(p, "|");
    n = std::min(n, sizeof out - 1);
    std::memcpy(out, p, n);
    out[n] = 0;
    return out;
}

void lights_set_text(Control *c, int row, const char *text) {
    if (c && ctl_item_by_index(c, row))
        ctl_set_item_text(c, row, text, CTL_NEVER);
}

// The returned text belongs to the row; it must not be kept once the list is rebuilt.
const char *lights_text_of(Control *c, int row) {
    ControlItem *item = c ? ctl_item_by_index(c, row) : nullptr;
    return item ? item->text : "";
}

void lights_fill_behind(Control *slider, int item) {
    tes_color k[6];
    if (slider && itf_item_colours(window_number, item, &k[0], &k[1], &k[2], &k[3], &k[4], &k[5]))
        ctl_set_colour(slider, k[1]);
}

// ---- Opening and closing ------------------------------------------------------------------------

int lights_window_is_open() { return win.open; }
int lights_window_tab() { return win.tab; }
double lights_power_slider_max() { return win.power_slider_max; }
double lights_scene_extent() { return win.scene_extent; }
int lights_window_saved_row() { return win.saved_row; }
int light_added_index() { return light_undo_state().added_index; }
int light_reinsert_index() { return light_undo_state().reinsert_index; }

// Builds the window if needed, then in either case installs the preview handlers and selects a
// tab. When the window was already showing, no tab is saved and the lights tab is chosen.
void lights_window_open() {
    if (sun_index() < 0)
        sun_add(0); // the table always holds a sun, kept last while the window is open
    sun_move_last();
    compute_scene_extent();
    if (win.open && current_panel_id != panel_lights)
        lights_window_close(); // another panel took over without closing it: built afresh
    if (!win.open) {
        // Each freeze needs one thaw: here when the window fails to open, otherwise in
        // lights_window_close.
        browser_freeze();
        panel_close();
        if (!itf_window_open(window_number, itf_window_draw_callback, close_for_reload, close_box, nullptr, nullptr,
                             itf_window_moved_callback, reopen)) {
            browser_thaw();
            return;
        }
        itf_window_set_callback(window_number, window_key);
        preview_set_key_callback(preview_key);
        win.open = 1;
        win.filling = 1;
        win.tab = 0;
        build();
        // Both tabs start hidden; lights_window_select_tab at the end shows the one wanted.
        show_lights_tab(0);
        sun_tab_show(0);
        win.filling = 0;
        // The points are built for lit lights only, and before the preview is invalidated, so that
        // the first redraw already has them.
        for (int i = 0; i < light_count; ++i)
            if ((LightTable[i].flags & LIGHT_ON) && (LightTable[i].flags & LIGHT_BOUNCE))
                light_build_bounce_points(&LightTable[i]);
        preview_invalidate_union();
        current_panel_id = panel_lights;
        menu_update_panel_commands(1); // the light gizmo's command 73 follows the panel
    }
    texture_build_mipmaps(0);
    preview_masks_union_build();
    preview_clear_handlers();
    if (preview_pixel_control)
        ctl_on_change(preview_pixel_control, callback_plain(on_preview_change));
    matpanel_on_colour = on_colour;
    // Selecting the swatch may report its colour, which must not be written into the light.
    win.filling = 1;
    matpanel_select(0); // the colour picker shows the light's colour
    win.filling = 0;
    int tab = win.saved_tab >= 0 ? win.saved_tab : 0;
    win.saved_tab = -1;
    // No tab at all: otherwise selecting tab 0 would return early as unchanged, and going straight
    // to the sun tab would overwrite the saved row.
    win.tab = -1;
    lights_window_select_tab(tab);
    if (win.gizmo_was_open && !light_gizmo_is_shown())
        lights_window_plan_button();
}

void lights_window_close() {
    if (!win.open) {
        // The panel id may still name this window although it is closed; clearing it is then all
        // there is to do.
        if (current_panel_id == panel_lights)
            current_panel_id = 0;
        return;
    }
    // On the sun tab the current light is the sun; the row was saved when that tab was chosen and
    // must not be replaced by the sun's index.
    if (win.tab == 0)
        win.saved_row = current_light_index >= 0 ? current_light_index : 0;
    win.saved_tab = win.tab;
    win.palette_was_open = light_palette_open;
    if (city_dialog_is_open())
        city_dialog_close();
    // The north angle is applied while the sun tab's controls still exist; destroy_controls
    // removes them below.
    sun_tab_apply_north();
    light_palette_close();
    end_drag();
    destroy_controls();
    for (int i = 0; i < light_count; ++i) {
        LightRecord &l = LightTable[i];
        // A lit light with the colour 0, 0, 0 gives no light, so it is switched off and its bounce
        // arrays are freed. The sun is exempt.
        if (l.kind != light_kind_sun && (l.flags & LIGHT_ON) && l.red == 0 && l.green == 0 && l.blue == 0) {
            l.flags &= ~LIGHT_ON;
            light_bounce_free(&l);
        }
    }
    marker_stop();
    texture_free_mipmaps();
    // Read before the gizmo is hidden, so that the next opening can bring it back.
    win.gizmo_was_open = light_gizmo_is_shown();
    if (light_gizmo_view)
        light_gizmo_hide();
    menu_check(command_gizmo, 0);
    // Cleared before the window goes, so that a close callback arriving in the middle finds the
    // work done and returns.
    win.open = 0;
    itf_window_close(window_number);
    browser_thaw();
    preview_set_key_callback(nullptr);
    if (preview_pixel_control) // the placement handler goes; the next tool installs its own
        ctl_on_change(preview_pixel_control, ControlCallback{});
    current_panel_id = 0;
    menu_update_panel_commands(1);
}

void lights_window_select_tab(int tab) {
    if (!win.open || tab < 0 || tab > 1 || tab == win.tab)
        return;
    int kept = win.filling;
    win.filling = 1;
    toggle_set(group_tabs, tab, 1, 0);
    win.filling = kept;
    if (tab == 1) {
        // Saved before the sun becomes the current light, for the way back.
        if (win.tab == 0)
            win.saved_row = current_light_index >= 0 ? current_light_index : 0;
        win.palette_was_open = light_palette_open;
        light_palette_close();
        // Set before the show calls, because the helpers they use, and the row selection in the
        // other branch, go by win.tab.
        win.tab = 1;
        show_lights_tab(0);
        sun_tab_show(1);
        light_select_current(sun_index());
        marker_stop();
        // The sun is computed before its tab is filled, so that the fields show current results.
        sun_recompute();
        sun_tab_refresh();
        enable_shadow_fields();
        if (light_gizmo_view && sun_index() >= 0)
            planview_select_handle(light_gizmo_view, light_handle_ids[sun_index()], 1);
    } else {
        sun_tab_apply_north();
        win.tab = 0;
        sun_tab_show(0);
        show_lights_tab(1);
        // Lights may have gone since the row was saved; a row outside the list falls back to the
        // first.
        int row = win.saved_row >= 0 && win.saved_row < listed() ? win.saved_row : 0;
        current_light_index = -1;
        lights_window_select_row(row);
        if (win.palette_was_open && !light_palette_open)
            lights_window_palette_button();
    }
    // Undo writes its saved record into whichever light is current, so it must not survive a
    // change of light. lights_window_select_row clears it for the same reason.
    light_clear_undo();
    itf_window_redraw(window_number);
}

// The one way to make a listed light current with the list, fields, marker, palette and gizmo all
// following. The light is switched first because the later steps read current_light.
void lights_window_select_row(int row) {
    if (!win.open || row < 0 || row >= listed())
        return;
    light_select_current(row);
    show_row(row);
    refresh_fields();
    show_marker(current_light);
    if (light_palette_open)
        light_palette_refresh();
    ctl_enable(win.del, win.tab == 0 && light_count > 2);
    if (light_gizmo_view)
        planview_select_handle(light_gizmo_view, light_handle_ids[row], 1);
    light_clear_undo();
}

// Clicking the sun's handle leads to the sun tab, any other handle to its row. While from_gizmo is
// set, presses on the list do not begin a drag, and whatever drag was under way is ended.
void lights_window_select_from_gizmo(int index) {
    if (index == sun_index()) {
        lights_window_select_tab(1);
        return;
    }
    win.from_gizmo = 1;
    lights_window_select_tab(0);
    lights_window_select_row(index);
    win.from_gizmo = 0;
    end_drag();
}

int lights_window_key(int key) {
    int n = listed();
    if (key == key_escape) {
        tool_default();
        return 1;
    }
    if ((key != key_down && key != key_up) || win.tab != 0 || n <= 0)
        return 0;
    int row = current_light_index < 0 ? 0 : current_light_index;
    // The rows wrap round: with five lights, down from row 4 gives 0 and up from row 0 gives 4.
    // With no current light the step is counted from row 0.
    row = key == key_down ? (row + 1) % n : (row + n - 1) % n;
    lights_window_select_row(row);
    return 1;
}

// ---- Add, delete, rename, move, the on-marks ------------------------------------------------------

void lights_window_add(int duplicate) {
    // The limit is tested against the whole table, sun included, before anything is changed.
    if (light_count >= add_limit) {
        msg_format_error(error_too_many);
        status_show_pending(1, 1, 1);
        return;
    }
    if (materials_count() <= 0)
        return;
    int index;
    if (duplicate && current_light && current_light->kind != light_kind_sun) {
        index = current_light_index + 1;
        // Copied first because current_light points into the table, and inserting shifts the
        // records there.
        LightRecord copy = *current_light; // owns nothing: its own arrays come below
        light_insert_at(index, copy);
        LightRecord &l = LightTable[index];
        if ((l.flags & LIGHT_ON) && (l.flags & LIGHT_BOUNCE))
            light_build_bounce_points(&l);
        // The original's own map shows that the copy needs one too; the two must not share it.
        if (LightTable[index - 1].shadow_buffer.owned)
            light_build_shadow_map(&l, l.shadow_buffer.size_mode, l.shadow_buffer.bias);
    } else {
        LightRecord r;
        r.kind = light_kind_omni;
        r.flags = LIGHT_ON | LIGHT_GREY;
        r.red = r.green = r.blue = 127;
        r.power = 1;
        for (int k = 0; k < 3; ++k)
            r.position[k] = camera.eye[k], r.target[k] = camera.target[k];
        r.half_angle = 20;
        // Kept alongside the angle: the two must agree, here 20 degrees and about 0.94.
        r.cos_half_angle = std::cos(20 * M_PI / 180);
        r.edge_softness = 0.5;
        r.shadow_density = 0.8;
        r.bounce_intensity = 0.5;
        r.shadow_buffer.size_mode = 0;
        r.shadow_buffer.bias = 0.3;
        r.shadow_mode = 0;
        r.fade_start = r.fade_end = r.range = 0;
        // Needs the position and target set above, from which it takes the direction.
        light_update_direction(&r);
        index = std::max(sun_index(), 0); // the new light takes the sun's slot, the sun moves up
        light_insert_at(index, r);
    }
    // Named after the insertion, so for a duplicate the search also meets the name copied from the
    // original, and the copy gets a number of its own.
    set_name(LightTable[index], msg_format(msg_light_name, first_free_number()));
    light_rebuild_handles();
    select_after_change(index);
    preview_invalidate_union();
    scene_set_modified();
    if (duplicate)
        lights_window_rename(index);
    // Written last: both selecting the row and opening the rename dialog clear the undo state. The
    // added index makes the next undo remove this light.
    LightUndoState &u = light_undo_state();
    u.added_index = index;
    u.reinsert_index = -1;
    u.edit_kind = -1;
    u.available = 1;
    menu_enable(command_undo, 1);
}

// Deletes the current light and keeps its record for undo. The index is noted before the removal,
// which makes another light current.
void lights_window_delete() {
    if (!current_light)
        return;
    if (light_count <= 2) {
        msg_format_error(error_too_few);
        error_show(0);
        return;
    }
    int index = current_light_index;
    // The record is stored without arrays; reinserting it builds them again. The undo fields
    // follow the removal because the selection in it clears them.
    light_undo_record_slot() = remove_light(index);
    LightUndoState &u = light_undo_state();
    u.reinsert_index = index;
    u.added_index = -1;
    u.edit_kind = -1;
    u.available = 1;
    menu_enable(command_undo, 1);
    scene_set_modified();
}

void lights_window_rename(int row) {
    if (row < 0 || row >= light_count)
        return;
    // The sun passes the range test above, which counts the whole table, and is turned away here
    // with a beep.
    if (LightTable[row].kind == light_kind_sun) {
        ui_beep();
        return;
    }
    light_clear_undo();
    // Set before the dialog opens, since its end callback reads it; dropped again if the dialog
    // does not open.
    win.renamed_index = row;
    status_info_msg(hint_rename);
    if (!dlg_text_input(msg_rename_prompt, LightTable[row].name, 1, 1, 0, nullptr, on_rename_end, name_bytes + 1, 0))
        win.renamed_index = -1;
}

// The sun stays last: the target row is clamped to the listed rows.
void lights_window_move(int from, int to) {
    int n = listed();
    if (from < 0 || from >= n)
        return;
    to = std::clamp(to, 0, n - 1);
    // Dropping a light on its own row changes nothing, but the drag may have left another row
    // selected, so the selection is restored.
    if (to == from) {
        show_row(from);
        return;
    }
    light_move(from, to);
    light_rebuild_handles();
    // Selects the light at its new row and clears the undo state, whose stored indices could now
    // point at other lights.
    select_after_change(to);
    scene_set_modified();
}

// Works on any listed light, not just the current one, and starts no undo step. The mark's text is
// changed in place, so the list keeps its scroll position and selection.
void lights_window_toggle_on(int row) {
    if (row < 0 || row >= listed())
        return;
    LightRecord &l = LightTable[row];
    l.flags ^= LIGHT_ON;
    bool on = (l.flags & LIGHT_ON) != 0;
    lights_set_text(win.marks, row, on ? "x" : " ");
    if (win.marks)
        ctl_redraw_in_rect(win.marks->x, win.marks->y, win.marks->w, win.marks->h);
    light_show_handle(row, on);
    if (on && (l.flags & LIGHT_BOUNCE))
        light_build_bounce_points(&l);
    else
        light_bounce_free(&l);
    preview_invalidate_union();
    scene_set_modified();
}

// ---- Kind, power, colour, shadows -------------------------------------------------------------

void lights_window_set_kind(int toggle_value) {
    LightRecord *l = current_light;
    if (!l || toggle_value < 0 || toggle_value > 2 || l->kind == light_kind_sun)
        return;
    int kind = kind_of_toggle[toggle_value];
    int kept = win.filling;
    // The toggle is set here too, so that a caller other than the toggles keeps the buttons in
    // step without on_kind being run again.
    win.filling = 1;
    toggle_set(group_kind, toggle_value, 1, 0);
    win.filling = kept;
    light_begin_undoable_edit(edit_kind);
    l->kind = kind;
    // Follows the change of kind, because the range depends on it: turning a light of power 300
    // into a parallel one cuts its power to 100.
    range_power();
    // Maps belong to spot lights. Another kind that owns one frees it and goes on with shadow mode
    // 1; a light becoming a spot, with shadows on and a size chosen, gets mode 2 and its map.
    if (kind != light_kind_spot && l->shadow_buffer.owned) {
        l->shadow_mode = 1;
        free_map(l);
    } else if (kind == light_kind_spot && l->shadow_buffer.size_mode > 0 && l->shadow_mode != 0) {
        l->shadow_mode = 2;
        map_step(l);
    }
    // Depends on the kind: lights.h gives the squared target distance to spots only.
    light_update_direction(l);
    enable_shadow_fields();
    if (light_palette_open)
        light_palette_refresh();
    changed_light(l);
    light_replace_handle(current_light_index);
}

void lights_window_set_power(double power) {
    LightRecord *l = current_light;
    // Negative, infinite and undefined values are refused and the old power stays. No undo step
    // begins here; on_power starts it for the slider.
    if (!l || !std::isfinite(power) || power < 0)
        return;
    l->power = power;
    show_power_label();
    changed_light(l);
}

// Changes the slider's scale, not the light. With power 30 and a range of 50, the down button
// gives 5 and the slider stands at its end while the light keeps 30; filling stops on_power from
// storing the 5.
void lights_window_power_range(int up) {
    LightRecord *l = current_light;
    if (!l)
        return;
    if (up && win.power_slider_max < power_top_max)
        win.power_slider_max *= 10;
    else if (!up && win.power_slider_max > power_min_max)
        win.power_slider_max /= 10;
    else
        return;
    int kept = win.filling;
    win.filling = 1;
    itf_value_group_set_limits(win.power, 0, win.power_slider_max, CTL_NEVER);
    itf_value_group_set_value(win.power, std::min(l->power, win.power_slider_max), CTL_NEVER);
    win.filling = kept;
    enable_power_buttons();
}

void lights_window_set_colour(const int rgb[3]) {
    LightRecord *l = current_light;
    if (!l || l->kind == light_kind_sun)
        return;
    light_begin_undoable_edit(edit_colour);
    l->red = rgb[0], l->green = rgb[1], l->blue = rgb[2];
    // The grey flag records that the three components are equal, so 90, 90, 90 sets it and 90, 90,
    // 91 clears it.
    if (l->red == l->green && l->green == l->blue)
        l->flags |= LIGHT_GREY;
    else
        l->flags &= ~LIGHT_GREY;
    changed_light(l);
}

void lights_window_fill_shadow_bounce() {
    LightRecord *l = current_light;
    if (!win.open || !l)
        return;
    int kept = win.filling;
    win.filling = 1;
    toggle_set(group_shadows, 0, l->shadow_mode != 0, 0);
    toggle_set(group_bounce, 0, (l->flags & LIGHT_BOUNCE) != 0, 0);
    itf_value_group_set_value(win.density, l->shadow_density, CTL_NEVER);
    set_group_int(win.density, (int)std::lround(l->shadow_density * 100));
    // A size outside 0..13 is shown as 0 without changing the record.
    int mode = l->shadow_buffer.size_mode >= 0 && l->shadow_buffer.size_mode <= 13 ? l->shadow_buffer.size_mode : 0;
    itf_value_group_set_value(win.map_size, mode, CTL_NEVER);
    show_map_label(mode);
    // Only the slider is clamped; the label shows the stored value, so an intensity of 0 reads 0
    // with the slider at 0.01.
    itf_value_group_set_value(win.intensity, std::clamp(l->bounce_intensity, 0.01, 1.0), CTL_NEVER);
    set_group_int(win.intensity, (int)std::lround(l->bounce_intensity * 100));
    itf_value_group_set_value(win.quality, l->bounce_quality, CTL_NEVER);
    set_group_int(win.quality, l->bounce_quality);
    enable_shadow_fields();
    win.filling = kept;
}

// ---- Placing -------------------------------------------------------------------------------------

void lights_window_place(const double *point, const double *normal, const double *eye, double distance, int shift,
                         int alt) {
    // Puts the light at the given distance from the picked point along its normal and aims it at
    // the point; with shift the target stays. With alt the light does not move, and the distance
    // becomes the fade end, or the fade start with shift.
    LightRecord *l = current_light;
    if (!l || l->kind == light_kind_sun)
        return;
    if (alt) {
        if (shift)
            light_set_fade_start(distance);
        else
            light_set_fade_end(distance);
        if (light_palette_open)
            light_palette_fill_fades();
        return;
    }
    double d = distance;
    if (d == 0)
        return;
    double v[3], s = 0;
    // The vector from the point to the eye, with its squared length in s.
    for (int k = 0; k < 3; ++k)
        v[k] = eye[k] - point[k], s += v[k] * v[k];
    double dot = 0;
    for (int k = 0; k < 3; ++k)
        dot += normal[k] * v[k];
    // The light goes to the side of the surface the camera sees: with the normal 0, 0, 1 and the
    // eye 5 below the point, the product is -5 and the distance is negated. With the eye exactly
    // on the point there is no side to choose, so the sign stays.
    if (s > 0 && dot < 0)
        d = -d;
    light_begin_undoable_edit(11);
    if (!shift)
        std::copy(point, point + 3, l->target);
    for (int k = 0; k < 3; ++k)
        l->position[k] = point[k] + normal[k] * d;
    // The direction and the map are brought up to date after the move and before the preview is
    // invalidated, so the redraw sees the light in its new place.
    light_update_direction(l);
    map_step(l);
    if (light_palette_open) {
        light_palette_fill_position();
        light_palette_fill_target();
    }
    light_replace_handle(current_light_index);
    changed_light(l);
    show_marker(l);
}

void lights_window_plan_button() {
    if (light_gizmo_is_shown())
        light_gizmo_hide();
    else
        light_gizmo_show();
    // The button shows what the gizmo's state really is after the call, so it stays released if
    // the view did not open.
    if (win.plan)
        ctl_set_state_bit(win.plan, CTL_PRESSED, light_gizmo_is_shown(), 1);
}

void lights_window_palette_button() {
    if (light_palette_open)
        light_palette_close();
    else
        light_palette_open_window();
    if (win.palette)
        ctl_set_state_bit(win.palette, CTL_PRESSED, light_palette_open, 1);
}

void light_palette_release_button() {
    if (win.palette)
        ctl_set_state_bit(win.palette, CTL_PRESSED, 0, 1);
}

void light_kind_toggle_set(int value) { toggle_set(group_kind, value, 1, 1); }

// ---- Undo ----------------------------------------------------------------------------------------

void lights_undo() {
    // Three cases: put back a deleted light, remove an added one, or exchange the edited light
    // with its saved record. Each leaves the state for the opposite step, so a second undo acts as
    // a redo.
    LightUndoState &u = light_undo_state();
    if (u.reinsert_index >= 0) {
        int index = u.reinsert_index;
        insert_light(index, light_undo_record_slot());
        // Set after the insertion, because the selection made there clears the undo state. The
        // next undo then removes the light again.
        u.added_index = index;
        u.reinsert_index = -1;
    } else if (u.added_index >= 0 && u.added_index < listed()) {
        int index = u.added_index;
        light_undo_record_slot() = remove_light(index);
        u.reinsert_index = index;
        u.added_index = -1;
    } else if (u.available && current_light) {
        LightRecord *l = current_light;
        // The saved record does not own arrays, so those of the light are freed before the
        // exchange and built again from the restored settings.
        free_map(l);
        light_bounce_free(l);
        LightRecord saved = light_undo_record_slot();
        light_undo_record_slot() = *l;
        *l = saved;
        std::swap(u.sun, sun_settings);
        std::swap(u.sun_word, sun_settings_word);
        std::swap(u.city_index, sun_city_index);
        // One component stands for all three, which are kept equal. The old level goes into the
        // undo state for the next exchange.
        int ambient = ambient_colour[0];
        for (int &c : ambient_colour)
            c = u.ambient;
        u.ambient = ambient;
        map_step(l);
        if ((l->flags & LIGHT_ON) && (l->flags & LIGHT_BOUNCE))
            light_build_bounce_points(l);
        // The place follows the restored city index and must be set before the sun is computed
        // from it.
        location_from_city(city_list, sun_city_index, &sun_location);
        if (l->kind == light_kind_sun) {
            sun_recompute();
            sun_tab_refresh();
        } else if (win.open) {
            int row = current_light_index;
            // The rows hold the names and on-marks of the records, which the exchange may have
            // changed.
            build_list();
            show_row(row);
            int kept = win.filling;
            win.filling = 1;
            refresh_fields();
            win.filling = kept;
            if (light_palette_open)
                light_palette_refresh();
        }
        light_replace_handle(current_light_index);
        preview_invalidate_union();
    }
    // With no edit kind in progress, the next edit starts a fresh undo step even if it is of the
    // same kind as the one just undone.
    u.edit_kind = -1;
    u.available = 1;
    menu_enable(command_undo, 1);
    scene_set_modified();
}

// Gives the control for a layout item, null for other items and while the window is closed, since
// the pointers are cleared with it.
Control *lights_window_control(int item) {
    switch (item) {
    case item_list: return win.list;
    case item_scroll: return win.scroll;
    case item_marks: return win.marks;
    case item_add: return win.add;
    case item_delete: return win.del;
    case item_power_down: return win.power_down;
    case item_power_up: return win.power_up;
    case item_plan: return win.plan;
    case item_palette: return win.palette;
    default: return nullptr;
    }
}

ItfValueGroup *lights_window_group(int item) {
    switch (item) {
    case item_power: return win.power;
    case item_density: return win.density;
    case item_map: return win.map_size;
    case item_intensity: return win.intensity;
    case item_quality: return win.quality;
    default: return nullptr;
    }
}
