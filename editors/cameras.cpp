// The camera palette (see cameras.h). State: one record at the top with the undo, the camera
// being named, the list drag, the refresh timer, the remembered plan view and display mode, and
// the window's controls; the table lives in camera_table.cpp, the plan view in camera_plan.cpp.
#include "editors/cameras.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "animation/anim_create.h"
#include "animation/anim_table.h"
#include "animation/animation.h"
#include "animation/pano_table.h"
#include "app/controls.h"
#include "app/dial.h"
#include "app/dlg_text_input.h"
#include "app/draw.h"
#include "app/event_turn.h"
#include "app/itf_builders.h"
#include "app/itf_window.h"
#include "app/menu.h"
#include "app/menu_rules.h"
#include "app/shell_services.h"
#include "app/status.h"
#include "app/timers.h"
#include "app/toggles.h"
#include "app/tools_panels.h"
#include "app/winproc.h"
#include "core/errors.h"
#include "core/msg.h"
#include "core/strings.h"
#include "core/units.h"
#include "core/utf8.h"
#include "editors/insertion.h"
#include "jobs/parallel_view_set.h"
#include "jobs/view_object.h"
#include "library/billboard_manager.h"
#include "library/browser.h"
#include "materials/material_table.h"
#include "platform/clock.h"
#include "preview/preview_keys.h"
#include "preview/preview_refresh.h"
#include "preview/preview_restart.h"
#include "preview/preview_size.h"
#include "preview/preview_window.h"
#include "preview/quickview.h"
#include "preview/quickview_redraw.h"
#include "preview/zoom.h"
#include "render/camera.h"
#include "render/raycast.h"
#include "render/rayscene.h"
#include "render/render_dialog.h"
#include "render/render_still.h"

namespace {
constexpr int panel_camera_palette = 35;
constexpr int window_number = 22;
constexpr int command_undo = 20, tool_still_render = 80;

// Items of window 22.
constexpr int item_list = 10, item_scroll = 11, item_marks = 12;
constexpr int item_dial = 40, item_dial_label = 41, item_fov_slider = 60, item_fov_text = 62;
constexpr int item_add = 80, item_delete = 81, item_popup = 100;
constexpr int item_eye = 200, item_target = 300, item_plan = 500, item_render = 501, item_insertion = 541;
constexpr int item_focus_distance = 528, item_strength = 540;

// Toggle groups: the display mode, the row captions, depth of field, its captions, focus modes.
constexpr int group_display = 3000, group_captions = 11000, group_dof = 28000, group_dof_captions = 29000,
              group_focus = 30000;

// Edit kinds of the undo.
constexpr int edit_fov = 1, edit_eye = 2, edit_target = 3, edit_roll = 4, edit_dof = 6, edit_focus_mode = 7,
              edit_strength = 8, edit_focus_distance = 9, edit_insertion = 10;

constexpr int msg_camera_name = 300, msg_rename_prompt = 118, msg_animation_name = 385;
constexpr int hint_rename = 28, hint_focus_point = 32;
constexpr int error_table_full = 39, error_last_camera = 40, error_too_many_animations = 131;
constexpr int block_popup = 19;
constexpr int palette_add_limit = 254, animation_limit = 254, name_numbers = 255;
constexpr int refresh_tenths = 20; // the typed coordinates' quick-view refresh
constexpr int drag_x_threshold = 5, drag_y_threshold = 3, autoscroll_ms = 1000;
constexpr int name_bytes = 23;
constexpr int key_escape = 27, key_down = 258, key_up = 259, key_left = 260, key_right = 261;
constexpr std::uint32_t flag_current = 0x01, flag_marked = 0x02, flag_dof = 0x80, flag_named = 0x100;
constexpr double radians_per_degree = 0.017453293, degrees_per_radian = 57.29577951308232;

struct DisplayToggle {
    int label, button, mode;
};
constexpr DisplayToggle display_toggles[] = {{24, 20, 0}, {25, 21, 1}, {26, 22, 2}, {27, 23, 3}};
struct FocusToggle {
    int label, button, mode;
};
constexpr FocusToggle focus_toggles[] = {{520, 521, 0}, {522, 523, 1}, {524, 525, 2}, {526, 527, 3}};

struct {
    int open = 0;
    int filling = 0; // the palette writes its own controls: no edits
    CameraUndo undo = {camera_record_default(), -1, -1, -1, 0};
    CameraRecord *being_named = nullptr;
    int plan_was_open = 0;
    int press_x = -1, press_y = -1, dragging = 0, drag_row = -1;
    long long drag_row_since = 0;
    int view_timer = -1;
    int remembered_mode = -1;
    int visible_rows = 0;
    int renamed_index = -1; // the camera whose name dialog is open
    Control *list = nullptr, *scroll = nullptr, *marks = nullptr;
    ItfValueGroup *fov_group = nullptr;
    Control *fov_text = nullptr, *add = nullptr, *del = nullptr, *popup = nullptr;
    Control *eye = nullptr, *target = nullptr, *plan = nullptr, *render = nullptr, *insertion = nullptr;
    Control *focus_distance = nullptr, *strength = nullptr;
    Control *labels[4] = {};
} pal;

CameraRecord *current() { return camera_table.current; }

void set_text(Control *c, int row, const char *text) {
    if (c && ctl_item_by_index(c, row))
        ctl_set_item_text(c, row, text, CTL_NEVER);
}

const char *text_of(Control *c, int row) {
    ControlItem *item = c ? ctl_item_by_index(c, row) : nullptr;
    return item ? item->text : "";
}

void copy_name(CameraRecord &r, const char *text) {
    std::size_t n = utf8_cut(text, name_bytes);
    std::memcpy(r.name, text, n);
    r.name[n] = 0;
}

// The first number 1 .. 255 whose message-300 text no camera bears.
int first_free_camera_number() {
    for (int n = 1; n <= name_numbers; ++n) {
        std::string name = msg_format(msg_camera_name, n);
        bool used = false;
        for (int i = 0; i < camera_table.count && !used; ++i)
            used = name == camera_table.records[i].name;
        if (!used)
            return n;
    }
    return name_numbers;
}

void clear_undo() {
    pal.undo.edit_kind = -1;
    pal.undo.reinsert_index = pal.undo.added_index = -1;
    pal.undo.available = 0;
}

void undo_available_now() {
    pal.undo.available = 1;
    menu_enable(command_undo, 1);
}

// ---- The list -------------------------------------------------------------------------------------

void on_list(Control *list);
void on_list_press(Control *list);
void on_list_up(Control *list);
void on_list_double_click(Control *list);
void on_marks(Control *marks);

void on_scroll(Control *bar) {
    int n = camera_table.count, first = (int)((1 - ctl_get_value(bar)) * (n - pal.visible_rows + 1));
    if (first > n - pal.visible_rows)
        first = n - pal.visible_rows;
    if (first < 0)
        return;
    ctl_scroll_to(pal.list, first);
    ctl_scroll_to(pal.marks, first);
}

Control *make_list(int item, const ControlCallback &on_change) {
    Control *c = itf_create_item_widget(window_number, item, CTL_LIST, nullptr);
    if (!c)
        return nullptr;
    FontEntry *font = nullptr;
    itf_item_font(window_number, item, &font);
    int line = itf_item_font_size(window_number, item);
    line = line > 0 ? line : 14;
    tes_color k[6];
    itf_item_colours(window_number, item, &k[0], &k[1], &k[2], &k[3], &k[4], &k[5]);
    ctl_set_colour(c, k[1]);
    for (int i = 0; i < camera_table.count; ++i) {
        const CameraRecord &r = camera_table.records[i];
        const char *text = item == item_marks ? ((r.flags & flag_marked) ? "x" : " ") : r.name;
        ctl_add_item(c, text, 0, i * line, c->w, line, font, 0, 0, k[0], k[1], k[2], k[3], k[4], k[5], 1);
    }
    pal.visible_rows = c->h / line;
    ctl_on_change(c, on_change);
    ctl_show(c, 1);
    return c;
}

void build_list() {
    int erase = ctl_erase_enabled;
    ctl_erase_enabled = 0;
    ctl_destroy(pal.list);
    ctl_destroy(pal.marks);
    ctl_destroy(pal.scroll);
    ctl_erase_enabled = erase;
    pal.list = make_list(item_list, callback_plain(on_list));
    pal.marks = make_list(item_marks, callback_plain(on_marks));
    if (pal.list) {
        ctl_on_press(pal.list, callback_plain(on_list_press));
        ctl_on_mouse_up(pal.list, callback_plain(on_list_up));
        ctl_on_double_click(pal.list, callback_plain(on_list_double_click));
    }
    pal.scroll = itf_create_item_slider(window_number, item_scroll);
    if (pal.scroll) {
        ctl_set_x(pal.scroll, 0, 1, 1, CTL_NEVER);
        ctl_set_y(pal.scroll, 0, 1, 1, CTL_NEVER);
        ctl_show_thumb(pal.scroll, 1);
        ctl_enable(pal.scroll, pal.visible_rows < camera_table.count);
        ctl_on_change(pal.scroll, callback_plain(on_scroll));
        ctl_show(pal.scroll, 1);
    }
    if (pal.list && pal.list->window)
        ctl_redraw_in_rect(pal.list->x, pal.list->y, pal.list->w, pal.list->h);
}

// The row shows selected and in view, the marks list scrolled with it; no callbacks.
void show_row(int index) {
    if (!pal.list || index < 0 || index >= camera_table.count)
        return;
    int notify = ctl_notify_enabled;
    ctl_notify_enabled = 0;
    ctl_items_unselect_all(pal.list);
    ctl_select_item(pal.list, index, 1);
    pal.list->selected_index = index;
    pal.list->selected_item = ctl_item_by_index(pal.list, index);
    if (pal.scroll)
        ctl_list_ensure_visible(pal.list, pal.scroll, index);
    if (pal.marks)
        ctl_scroll_to(pal.marks, ctl_first_visible(pal.list));
    ctl_notify_enabled = notify;
}

void set_current(int index) {
    for (int i = 0; i < camera_table.count; ++i) {
        if (i == index)
            camera_table.records[i].flags |= flag_current;
        else
            camera_table.records[i].flags &= ~flag_current;
    }
    camera_table.current_index = index;
    camera_table.current = &camera_table.records[index];
    current_camera = camera_table.current;
}

void turn_billboards() {
    CameraRecord *c = current();
    if (c && tes_bb_mgr_any_uniface())
        tes_bb_mgr_camera_moved(c->eye, c->target, camera_plan_view());
}

void follow_drag();

// The held button's turns come here too: once a drag has started, the rows under the pointer are
// not selected, the camera moves on release.
void on_list(Control *list) {
    follow_drag();
    if (pal.filling || pal.dragging)
        return;
    int index = ctl_get_selected_index(list);
    if (index >= 0 && index != camera_table.current_index)
        camera_select(index);
}

void on_list_press(Control *) {
    ctl_mouse_position(&pal.press_x, &pal.press_y);
    pal.dragging = 0;
    pal.drag_row = -1;
}

// Moves camera from to row to; the others shift, and the plan's handles are made again.
void move_camera(int from, int to) {
    CameraRecord moved = camera_table.records[from];
    if (from < to)
        for (int i = from; i < to; ++i)
            camera_table.records[i] = camera_table.records[i + 1];
    else
        for (int i = from; i > to; --i)
            camera_table.records[i] = camera_table.records[i - 1];
    camera_table.records[to] = moved;
    camera_table.current_index = -1;
    camera_plan_rebuild_handles();
    build_list();
    camera_select(to);
}

// While the button is held (the list's press and change turns): a drag starts after more than
// 5 pixels across or 3 down, and the list scrolls after a second on its first or last row.
void follow_drag() {
    if (pal.press_x < 0 || !pal.list)
        return;
    int x = 0, y = 0;
    ctl_mouse_position(&x, &y);
    if (!pal.dragging && (std::abs(x - pal.press_x) > drag_x_threshold || std::abs(y - pal.press_y) >= drag_y_threshold))
        pal.dragging = 1;
    if (!pal.dragging)
        return;
    int row = ctl_item_at_point(pal.list, pal.list->x + 1, y);
    long long now = plat_clock_ms();
    if (row != pal.drag_row) {
        pal.drag_row = row;
        pal.drag_row_since = now;
    }
    int first = ctl_first_visible(pal.list), last = first + pal.visible_rows - 1;
    if ((row == first || row == last) && now - pal.drag_row_since > autoscroll_ms) {
        ctl_list_autoscroll(pal.list, pal.scroll, y, first, camera_table.count);
        pal.drag_row_since = now;
    }
}

void on_list_up(Control *) {
    follow_drag();
    int was_dragging = pal.dragging;
    pal.dragging = 0;
    pal.press_x = pal.press_y = -1;
    if (!was_dragging || !pal.list)
        return;
    int x = 0, y = 0;
    ctl_mouse_position(&x, &y);
    int to = ctl_item_at_point(pal.list, pal.list->x + 1, y);
    if (to < 0)
        to = y < pal.list->y ? ctl_first_visible(pal.list) : camera_table.count - 1;
    int from = camera_table.current_index;
    if (from >= 0 && to != from)
        move_camera(from, to);
    else
        show_row(from);
}

void on_marks(Control *marks) {
    if (pal.filling)
        return;
    int index = ctl_get_selected_index(marks);
    if (index < 0 || index >= camera_table.count)
        return;
    CameraRecord &r = camera_table.records[index];
    if (r.flags & flag_marked) {
        int marked = 0;
        for (int i = 0; i < camera_table.count; ++i)
            marked += (camera_table.records[i].flags & flag_marked) != 0;
        if (marked <= 1) {
            ui_beep();
        } else {
            r.flags &= ~flag_marked;
            scene_set_modified();
        }
    } else {
        r.flags |= flag_marked;
        scene_set_modified();
    }
    int notify = ctl_notify_enabled;
    ctl_notify_enabled = 0;
    set_text(marks, index, (r.flags & flag_marked) ? "x" : " ");
    ctl_items_unselect_all(marks);
    ctl_notify_enabled = notify;
    ctl_redraw_in_rect(marks->x, marks->y, marks->w, marks->h);
}

// ---- Rename ---------------------------------------------------------------------------------------

void on_rename_end(int ok) {
    CameraRecord *named = pal.being_named;
    pal.being_named = nullptr;
    int index = pal.renamed_index;
    pal.renamed_index = -1;
    status_clear();
    if (index < 0 || index >= camera_table.count)
        return;
    CameraRecord &r = camera_table.records[index];
    if (ok == 1) {
        copy_name(r, dlg_text_result());
        r.flags |= flag_named;
        scene_set_modified();
        if (pal.open) {
            build_list();
            show_row(camera_table.current_index);
        }
    } else if (named == &r) {
        camera_default_names();
    }
}

void rename_camera(int index) {
    if (index < 0 || index >= camera_table.count)
        return;
    clear_undo();
    pal.renamed_index = index;
    status_info_msg(hint_rename);
    if (!dlg_text_input(msg_rename_prompt, camera_table.records[index].name, 1, 1, 0, nullptr, on_rename_end,
                        name_bytes + 1, 0))
        pal.renamed_index = -1;
}

void on_list_double_click(Control *) {
    pal.dragging = 0;
    pal.press_x = -1;
    rename_camera(camera_table.current_index);
}

// ---- Refreshing the fields ------------------------------------------------------------------------

void show_rows(Control *rows, const double *p) {
    // Rows list x, z, y: the height comes last.
    set_text(rows, 0, length_to_text(p[0]));
    set_text(rows, 1, length_to_text(p[2]));
    set_text(rows, 2, length_to_text(p[1]));
}

void show_roll() {
    CameraRecord *c = current();
    if (c)
        dial_set_angle((int)std::lround(camera_compute_roll(*c) * degrees_per_radian) % 360);
}

void show_focus_distance() {
    CameraRecord *c = current();
    char text[32];
    std::snprintf(text, sizeof text, "%3.1f", c && c->inv_focus_distance != 0 ? 1 / c->inv_focus_distance : 1.0);
    set_text(pal.focus_distance, 0, text);
}

void dof_group_refresh() {
    CameraRecord *c = current();
    if (!c)
        return;
    int on = (c->flags & flag_dof) != 0;
    int kept = pal.filling;
    pal.filling = 1;
    toggle_set(group_dof, 0, on, 0);
    toggle_enable(group_dof_captions, -1, on);
    toggle_enable(group_focus, -1, on);
    ctl_enable(pal.strength, on);
    ctl_show(pal.focus_distance, on && c->focus_mode == 3);
    if (on) {
        if (c->focus_mode >= 0 && c->focus_mode <= 3)
            toggle_set(group_focus, c->focus_mode, 1, 0);
        if (pal.strength)
            ctl_set_x(pal.strength, 0, 1, camera_slider_from_blur(c->blur), CTL_NEVER);
        if (c->focus_mode == 3)
            show_focus_distance();
    }
    pal.filling = kept;
    if (on)
        camera_focus_update();
}

void apply_fov(double fov) {
    CameraRecord *c = current();
    c->fov = fov;
    camera_plan_update(camera_table.current_index);
    camera_quickview_refresh();
    scene_set_modified();
}

// ---- Edits ----------------------------------------------------------------------------------------

void on_fov_slider(Control *slider) {
    CameraRecord *c = current();
    if (pal.filling || !c || !slider)
        return;
    double v = std::round(ctl_get_value(slider));
    if (insertion_is_solving()) {
        insertion_set_fov(v);
        return;
    }
    camera_begin_edit(edit_fov);
    if (v == 0)
        v = 1;
    char text[32];
    std::snprintf(text, sizeof text, "%3.1f", v);
    set_text(pal.fov_text, 0, text);
    apply_fov(v);
}

void on_fov_text(Control *field, int) {
    CameraRecord *c = current();
    if (pal.filling || !c)
        return;
    char text[CTL_ITEM_TEXT_SIZE];
    std::snprintf(text, sizeof text, "%s", text_of(field, 0));
    double v = 0;
    if (!str_to_double(text, &v) || !(v > 0 && v <= 180)) {
        input_alarm_start();
        return;
    }
    input_alarm_stop();
    if (insertion_is_solving()) {
        insertion_set_fov(v);
        return;
    }
    camera_begin_edit(edit_fov);
    int kept = pal.filling;
    pal.filling = 1;
    itf_value_group_set_value(pal.fov_group, v, CTL_NEVER);
    pal.filling = kept;
    apply_fov(v);
}

void on_view_timer() {
    pal.view_timer = -1;
    camera_quickview_refresh();
}

// A typed coordinate: rows x, z, y; the quick view follows after two seconds, so that typing
// stays quick.
void on_rows(Control *rows, int row) {
    CameraRecord *c = current();
    if (pal.filling || !c || row < 0 || row > 2)
        return;
    double cm = 0;
    if (!length_from_text(text_of(rows, row), &cm) || !std::isfinite(cm)) {
        input_alarm_start();
        return;
    }
    input_alarm_stop();
    bool eye = rows == pal.eye;
    camera_begin_edit(eye ? edit_eye : edit_target);
    double *p = eye ? c->eye : c->target;
    p[row == 0 ? 0 : row == 1 ? 2 : 1] = cm;
    camera_update_direction(c);
    if (pal.view_timer >= 0)
        timer_stop(pal.view_timer);
    pal.view_timer = timer_start(callback_plain(on_view_timer), refresh_tenths, 1);
    if (pal.view_timer < 0)
        camera_quickview_refresh();
    scene_set_modified();
    camera_plan_update(camera_table.current_index);
    if (eye)
        turn_billboards();
}

void on_dial(double degrees) {
    CameraRecord *c = current();
    if (pal.filling || !c)
        return;
    camera_begin_edit(edit_roll);
    c->up[0] = c->up[2] = 0;
    c->up[1] = 1;
    c->roll = degrees * radians_per_degree;
    camera_quickview_refresh();
    scene_set_modified();
}

void on_dof(int, int on) {
    CameraRecord *c = current();
    if (pal.filling || !c)
        return;
    camera_begin_edit(edit_dof);
    if (on)
        c->flags |= flag_dof;
    else
        c->flags &= ~flag_dof;
    dof_group_refresh();
    camera_quickview_refresh();
    scene_set_modified();
}

void on_focus_mode(int mode, int on) {
    CameraRecord *c = current();
    if (pal.filling || !c || !on)
        return;
    camera_begin_edit(edit_focus_mode);
    c->focus_mode = mode;
    if (mode == 0)
        status_info_msg(hint_focus_point);
    ctl_show(pal.focus_distance, mode == 3);
    if (mode == 3 && pal.focus_distance) {
        show_focus_distance();
        ctl_text_begin_edit(pal.focus_distance, ctl_item_by_index(pal.focus_distance, 0), 0);
        ctl_set_edited_selection(0, (int)std::strlen(text_of(pal.focus_distance, 0)));
    }
    camera_focus_update();
}

void on_strength(Control *slider) {
    CameraRecord *c = current();
    if (pal.filling || !c || !slider)
        return;
    camera_begin_edit(edit_strength);
    c->blur = camera_blur_from_slider(ctl_get_value(slider));
    camera_quickview_refresh();
    scene_set_modified();
}

void on_focus_distance(Control *field, int) {
    CameraRecord *c = current();
    if (pal.filling || !c)
        return;
    char text[CTL_ITEM_TEXT_SIZE];
    std::snprintf(text, sizeof text, "%s", text_of(field, 0));
    double d = 0;
    if (!str_to_double(text, &d) || !(d > 0) || !std::isfinite(d))
        return;
    camera_begin_edit(edit_focus_distance);
    c->inv_focus_distance = 1 / d;
    camera_quickview_refresh();
    scene_set_modified();
}

void on_display_mode(int mode, int on) {
    if (pal.filling || !on || !current())
        return;
    pal.remembered_mode = mode;
    if (QuickViewMode != 4)
        QuickViewMode = mode;
    quickview_prepare_mode(QuickViewMode);
    camera_quickview_refresh();
}

void on_caption(int, int) {}

// ---- Buttons --------------------------------------------------------------------------------------

void on_add(Control *) { camera_add_button(); }
void on_delete(Control *) { camera_delete_button(); }
void on_render(Control *) { tool_select(tool_still_render); }

void on_plan(Control *) {
    if (camera_plan_is_open())
        camera_plan_close();
    else
        camera_plan_open();
}

void on_popup(Control *button) {
    const char *const *texts = msg_block(block_popup);
    int count = camera_popup_text_count();
    if (!texts || count <= 0)
        return;
    int row = ctl_popup_list(window_number, item_popup, count, texts, nullptr, nullptr, -1);
    if (button)
        ctl_unpress(button);
    camera_popup_action(row);
}

void on_insertion(Control *button) {
    if (insertion_dialog_exists()) {
        insertion_remove_axis_handles(camera_plan_view());
        insertion_dialog_delete();
        if (pal.remembered_mode >= 0)
            QuickViewMode = pal.remembered_mode;
        ctl_set_state_bit(button, CTL_PRESSED, 0, 1);
    } else if (current()) {
        pal.remembered_mode = QuickViewMode;
        insertion_dialog_create(current());
        if (insertion_dialog_exists()) {
            ctl_set_state_bit(button, CTL_PRESSED, 1, 1);
            insertion_add_axis_handles(camera_plan_view());
        }
    }
    quickview_prepare_mode(QuickViewMode);
    camera_quickview_refresh();
}

// Removes camera index like the delete button: the row after it (or the new last) becomes
// current, and some camera stays marked for rendering.
void remove_camera(int index) {
    camera_plan_remove_handle(index);
    for (int i = index; i + 1 < camera_table.count; ++i)
        camera_table.records[i] = camera_table.records[i + 1];
    camera_table.count--;
    camera_table.records[camera_table.count] = camera_record_default();
    bool marked = false;
    for (int i = 0; i < camera_table.count; ++i)
        marked = marked || (camera_table.records[i].flags & flag_marked);
    int next = index < camera_table.count ? index : camera_table.count - 1;
    if (!marked)
        camera_table.records[next].flags |= flag_marked;
    camera_table.current_index = -1;
    build_list();
    camera_select(next);
}

// Inserts the record at index (later cameras move up) and makes it current.
void insert_camera(int index, const CameraRecord &record) {
    for (int i = camera_table.count; i > index; --i)
        camera_table.records[i] = camera_table.records[i - 1];
    camera_table.records[index] = record;
    camera_table.count++;
    camera_plan_add_handle(index);
    camera_table.current_index = -1;
    build_list();
    camera_select(index);
}

// ---- Window callbacks -----------------------------------------------------------------------------

int window_key(WindowRecord *, int key) {
    if (key_sequence_hook(key))
        return 1;
    return camera_palette_key(key);
}

int preview_key(WindowRecord *, int key) {
    if (key_sequence_hook(key))
        return 1;
    return camera_preview_key(key);
}

// The close box: every camera's tilted up vector becomes a plain roll, then the default tool.
void close_box(WindowRecord *) {
    for (int i = 0; i < camera_table.count; ++i)
        camera_reset_up_keep_roll(&camera_table.records[i]);
    tool_default();
}

void close_for_reload(WindowRecord *) { camera_palette_close(); }
void reopen(int) { camera_palette_open(); }

// ---- Building -------------------------------------------------------------------------------------

Control *button(int item, void (*action)(Control *)) {
    Control *c = itf_create_item_widget(window_number, item, CTL_PUSH_BUTTON, nullptr);
    if (!c)
        return nullptr;
    ctl_set_release_on_up(c, 1);
    ctl_set_text_over_image(c, 1);
    ctl_on_action(c, callback_plain(action));
    ctl_show(c, 1);
    return c;
}

Control *rows(int item, int first_row, int count, void (*change)(Control *, int), int limit) {
    Control *c = itf_create_item_widget(window_number, item, CTL_LIST, nullptr);
    if (!c)
        return nullptr;
    for (int r = 0; r < count; ++r)
        itf_widget_set_styled_text(window_number, c, first_row + r, "", limit, 1, CTL_ITEM_EDITABLE);
    ctl_on_item_change(c, callback_plain(change));
    ctl_show(c, 1);
    return c;
}

int message_of(int item) {
    int message = -1;
    itf_item_value(window_number, item, &message);
    return message;
}

void toggle(int group, int value, int label, int button_item, void (*callback)(int, int)) {
    toggle_create(group, value, window_number, label, button_item, label >= 0 ? message_of(label) : -1,
                  callback_plain(callback));
}

// A slider's track picture has see-through parts: the slider fills with the window's grey first,
// so that a moved thumb leaves nothing behind.
void fill_behind(Control *slider, int item) {
    tes_color k[6];
    if (slider && itf_item_colours(window_number, item, &k[0], &k[1], &k[2], &k[3], &k[4], &k[5]))
        ctl_set_colour(slider, k[1]);
}

void build() {
    pal.list = pal.marks = pal.scroll = nullptr;
    build_list();
    for (const DisplayToggle &t : display_toggles)
        toggle(group_display, t.mode, t.label, t.button, on_display_mode);
    toggle_link_group(group_display);
    dial_create(window_number, item_dial, item_dial_label, callback_plain(on_dial));
    dial_show(1);
    pal.fov_group = itf_create_value_group(window_number, item_fov_slider, -1, -1, nullptr, 1, 180, 50,
                                           callback_plain(on_fov_slider));
    fill_behind(pal.fov_group ? pal.fov_group->slider : nullptr, item_fov_slider);
    pal.fov_text = rows(item_fov_text, item_fov_text, 1, on_fov_text, 8);
    pal.add = button(item_add, on_add);
    pal.del = button(item_delete, on_delete);
    pal.popup = itf_create_item_widget(window_number, item_popup, CTL_PUSH_BUTTON, nullptr);
    if (pal.popup) {
        ctl_set_text_over_image(pal.popup, 1);
        ctl_on_press(pal.popup, callback_plain(on_popup));
        ctl_show(pal.popup, 1);
    }
    pal.eye = rows(item_eye, item_eye + 1, 3, on_rows, 16);
    pal.target = rows(item_target, item_target + 1, 3, on_rows, 16);
    toggle(group_captions, 0, 204, -1, on_caption);
    toggle(group_captions, 1, 244, 245, on_caption);
    for (int i = 0; i < 4; ++i) {
        pal.labels[i] = itf_create_item_widget(window_number, 400 + i, CTL_LABEL, nullptr);
        ctl_set_text_over_image(pal.labels[i], 1);
        ctl_show(pal.labels[i], 1);
    }
    pal.plan = button(item_plan, on_plan);
    pal.render = button(item_render, on_render);
    pal.insertion = button(item_insertion, on_insertion);
    toggle(group_dof, 0, 511, 510, on_dof);
    for (const FocusToggle &t : focus_toggles)
        toggle(group_focus, t.mode, t.label, t.button, on_focus_mode);
    toggle_link_group(group_focus);
    pal.focus_distance = rows(item_focus_distance, item_focus_distance, 1, on_focus_distance, 12);
    toggle(group_dof_captions, 0, 530, -1, on_caption);
    toggle(group_dof_captions, 1, 531, -1, on_caption);
    pal.strength = itf_create_item_slider(window_number, item_strength);
    if (pal.strength) {
        fill_behind(pal.strength, item_strength);
        ctl_set_x(pal.strength, 0, 1, 0, CTL_NEVER);
        ctl_show_thumb(pal.strength, 1);
        ctl_on_change(pal.strength, callback_plain(on_strength));
        ctl_show(pal.strength, 1);
    }
}

void destroy_controls() {
    int erase = ctl_erase_enabled;
    ctl_erase_enabled = 0;
    for (Control **c : {&pal.list, &pal.scroll, &pal.marks, &pal.fov_text, &pal.add, &pal.del, &pal.popup, &pal.eye,
                        &pal.target, &pal.plan, &pal.render, &pal.insertion, &pal.focus_distance, &pal.strength})
        ctl_destroy(*c);
    for (Control *&c : pal.labels)
        ctl_destroy(c);
    itf_destroy_value_group(&pal.fov_group);
    ctl_erase_enabled = erase;
    dial_destroy();
    for (int group : {group_display, group_captions, group_dof, group_dof_captions, group_focus})
        toggle_delete(group, -1);
}

// The first camera of an empty table, from the view camera.
void camera_from_view() {
    CameraRecord r = camera_record_default();
    for (int k = 0; k < 3; ++k)
        r.eye[k] = camera.eye[k], r.target[k] = camera.target[k];
    r.fov = camera.field_of_view > 0 && camera.field_of_view < 180 ? camera.field_of_view : 50;
    copy_name(r, msg_format(msg_camera_name, 0));
    r.flags = flag_current | flag_marked | flag_named;
    camera_update_direction(&r);
    camera_table.records[0] = r;
    camera_table.count = 1;
    set_current(0);
}

} // namespace

// ---- The table's helpers --------------------------------------------------------------------------

void camera_table_reset() {
    camera_table.count = 0;
    camera_table.current_index = -1;
    camera_table.current = nullptr;
    if (current_camera >= camera_table.records && current_camera < camera_table.records + camera_table_size)
        current_camera = nullptr;
}

int camera_count() { return camera_table.count; }

// ---- Opening and closing --------------------------------------------------------------------------

int camera_palette_is_open() { return pal.open; }

void camera_palette_open() {
    if (render_dialog.open && render_dialog.over_palette)
        return;
    if (camera_table.count == 0)
        camera_from_view();
    if (current_panel_id != panel_camera_palette || !pal.open) {
        browser_freeze();
        panel_close();
        if (!itf_window_open(window_number, itf_window_draw_callback, close_for_reload, close_box, nullptr, nullptr,
                             itf_window_moved_callback, reopen)) {
            browser_thaw();
            return;
        }
        itf_window_set_callback(window_number, window_key);
        pal.open = 1;
        pal.filling = 1;
        build();
        pal.filling = 0;
        preview_suspended = 1;
        current_panel_id = panel_camera_palette;
        menu_update_panel_commands(1); // the plan view's command 74 follows the panel
    }
    preview_display_held = 1;
    quickview_enter(still_settings.width, still_settings.height);
    preview_set_key_callback(preview_key);
    pal.filling = 1;
    if (QuickViewMode >= 0 && QuickViewMode <= 3)
        toggle_set(group_display, QuickViewMode, 1, 0);
    pal.filling = 0;
    quickview_prepare_mode(QuickViewMode);
    int index = camera_table.current_index;
    camera_table.current_index = -1;
    camera_select(index >= 0 && index < camera_table.count ? index : 0);
    if (pal.plan_was_open)
        camera_plan_open();
}

// Panel 35 may be current without the window (a panel switch under way): the quick view, the
// preview's state and the view camera are put back all the same.
void camera_palette_close() {
    int was_open = pal.open;
    if (!was_open && current_panel_id != panel_camera_palette)
        return;
    if (was_open) {
        if (insertion_dialog_exists()) {
            insertion_remove_axis_handles(camera_plan_view());
            insertion_dialog_delete();
        }
        if (pal.view_timer >= 0)
            timer_stop(pal.view_timer);
        pal.view_timer = -1;
        pal.plan_was_open = camera_plan_is_open();
        camera_plan_close();
        pal.open = 0;
        destroy_controls();
        itf_window_close(window_number);
    }
    quickview_leave();
    preview_display_held = 0;
    preview_suspended = 0;
    current_panel_id = 0;
    menu_update_panel_commands(1);
    camera_apply_to_view(camera_current_record());
    preview_set_key_callback(nullptr);
    zoom_reset();
    if (tes_bb_mgr_any_uniface()) {
        raycast_grid_free();
        rayscene_octree_build();
    }
    if (!quickview_keep_caches)
        preview_restart(0);
    if (was_open)
        browser_thaw();
}

// ---- Selection and refresh ------------------------------------------------------------------------

// With the photo-insertion dialog open, a running adjustment is aborted before the switch (the
// abort gives the camera of its start back to its own record), and the dialog takes the new
// camera only after it: the other order would write the old camera over the selected one.
void camera_select(int index) {
    if (index < 0 || index >= camera_table.count)
        return;
    bool insertion = insertion_dialog_exists();
    if (insertion && insertion_is_solving())
        insertion_abort_solve();
    clear_undo();
    set_current(index);
    if (insertion)
        insertion_set_saved_camera(current());
    show_row(index);
    turn_billboards();
    camera_palette_fill();
    camera_quickview_refresh();
}

void camera_fov_fields_refresh() {
    CameraRecord *c = current();
    if (!pal.open || !c)
        return;
    int kept = pal.filling;
    pal.filling = 1;
    itf_value_group_set_value(pal.fov_group, c->fov, CTL_NEVER);
    char text[32];
    std::snprintf(text, sizeof text, "%3.1f", c->fov);
    set_text(pal.fov_text, 0, text);
    pal.filling = kept;
}

void camera_palette_fill() {
    CameraRecord *c = current();
    if (!pal.open || !c)
        return;
    int kept = pal.filling;
    pal.filling = 1;
    camera_plan_select(camera_table.current_index);
    camera_fov_fields_refresh();
    ctl_enable(pal.del, camera_table.count > 1);
    show_roll();
    show_rows(pal.eye, c->eye);
    show_rows(pal.target, c->target);
    pal.filling = kept;
    dof_group_refresh();
}

void camera_palette_changed() {
    CameraRecord *c = current();
    if (!pal.open || !c)
        return;
    show_roll();
    camera_update_direction(c);
    int kept = pal.filling;
    pal.filling = 1;
    show_rows(pal.eye, c->eye);
    show_rows(pal.target, c->target);
    pal.filling = kept;
    camera_plan_update(camera_table.current_index);
    turn_billboards();
    dof_group_refresh();
}

void camera_palette_set_locked(int locked) {
    int on = !locked;
    dial_enable(on);
    ctl_enable(pal.eye, on);
    ctl_enable(pal.target, on);
    ctl_enable(pal.add, on);
    ctl_enable(pal.del, on && camera_table.count > 1);
}

void camera_insertion_button_release() {
    if (pal.insertion)
        ctl_set_state_bit(pal.insertion, CTL_PRESSED, 0, 1);
}

int camera_palette_remembered_mode() { return pal.remembered_mode; }

void camera_end_insertion_edit() {
    if (pal.undo.edit_kind != edit_insertion)
        return;
    pal.undo.edit_kind = -1;
    pal.undo.available = 0;
    menu_enable(command_undo, 0);
}

// The drawing wants the camera upright with its roll; the record keeps its own up and roll.
void camera_quickview_refresh() {
    CameraRecord *c = current();
    if (!pal.open || !c)
        return;
    double roll = c->roll, up[3] = {c->up[0], c->up[1], c->up[2]};
    camera_reset_up_keep_roll(c);
    dial_set_angle((int)std::lround(c->roll * degrees_per_radian) % 360);
    quickview_tan_half_fov();
    quickview_redraw();
    c->roll = roll;
    for (int k = 0; k < 3; ++k)
        c->up[k] = up[k];
}

Control *camera_palette_focus_field() { return pal.open ? pal.focus_distance : nullptr; }

Control *camera_palette_control(int item) {
    if (!pal.open)
        return nullptr;
    switch (item) {
    case item_list: return pal.list;
    case item_scroll: return pal.scroll;
    case item_marks: return pal.marks;
    case item_fov_slider: return pal.fov_group ? pal.fov_group->slider : nullptr;
    case item_fov_text: return pal.fov_text;
    case item_add: return pal.add;
    case item_delete: return pal.del;
    case item_popup: return pal.popup;
    case item_eye: return pal.eye;
    case item_target: return pal.target;
    case item_plan: return pal.plan;
    case item_render: return pal.render;
    case item_insertion: return pal.insertion;
    case item_focus_distance: return pal.focus_distance;
    case item_strength: return pal.strength;
    case item_dial: return dial_get_control();
    default: return nullptr;
    }
}

const CameraUndo &camera_undo_state() { return pal.undo; }
int camera_view_timer() { return pal.view_timer; }

// ---- Keys -----------------------------------------------------------------------------------------

int camera_palette_key(int key) {
    int n = camera_table.count, i = camera_table.current_index;
    if (key == key_escape) {
        tool_default();
        return 1;
    }
    if ((key == key_left || key == key_right) && n > 0) {
        camera_select(key == key_left ? (i <= 0 ? n - 1 : i - 1) : (i >= n - 1 ? 0 : i + 1));
        return 1;
    }
    return 0;
}

// The preview's keys turn and zoom the quick view: half a degree a press.
int camera_preview_key(int key) {
    int dx = 0, dy = 0;
    switch (key) {
    case '+': quickview_zoom_step(1); return 1;
    case '-': quickview_zoom_step(0); return 1;
    case key_down: dy = -10; break;
    case key_up: dy = 10; break;
    case key_left: dx = 10; break;
    case key_right: dx = -10; break;
    case key_escape: tool_default(); return 1;
    default: return 0;
    }
    quickview_update_view_axis();
    quickview_rotate(dx, dy, 1);
    return 1;
}

// ---- Add, delete and undo -------------------------------------------------------------------------

void camera_add_button() {
    if (camera_table.count >= palette_add_limit) {
        msg_format_error(error_table_full);
        status_show_pending(1, 1, 1);
        return;
    }
    if (materials_count() <= 0)
        return;
    int index = camera_table.count;
    CameraRecord r = camera_record_default();
    if (CameraRecord *c = current()) {
        r = *c;
    } else {
        for (int k = 0; k < 3; ++k)
            r.eye[k] = camera.eye[k], r.target[k] = camera.target[k];
        r.fov = 50;
    }
    copy_name(r, msg_format(msg_camera_name, first_free_camera_number()));
    r.flags = (r.flags & ~flag_current) | flag_marked | flag_named;
    camera_update_direction(&r);
    camera_table.records[index] = r;
    camera_table.count++;
    pal.being_named = &camera_table.records[index];
    camera_plan_add_handle(index);
    build_list();
    camera_select(index);
    if (key_control_down())
        rename_camera(index);
    else
        pal.being_named = nullptr;
    pal.undo.added_index = index;
    pal.undo.reinsert_index = -1;
    pal.undo.edit_kind = -1;
    undo_available_now();
    scene_set_modified();
}

void camera_delete_button() {
    CameraRecord *c = current();
    if (!c)
        return;
    if (camera_table.count <= 1) {
        msg_format_error(error_last_camera);
        error_show(0);
        return;
    }
    CameraRecord kept = *c;
    int index = camera_table.current_index;
    remove_camera(index);
    pal.undo.record = kept;
    pal.undo.reinsert_index = index;
    pal.undo.added_index = -1;
    pal.undo.edit_kind = -1;
    undo_available_now();
    scene_set_modified();
}

void camera_undo() {
    if (pal.undo.edit_kind == edit_insertion) {
        insertion_undo();
        return;
    }
    if (pal.undo.reinsert_index >= 0) {
        int index = pal.undo.reinsert_index;
        CameraRecord r = pal.undo.record;
        insert_camera(index, r);
        pal.undo.added_index = index;
        pal.undo.reinsert_index = -1;
    } else if (pal.undo.added_index >= 0 && pal.undo.added_index < camera_table.count) {
        int index = pal.undo.added_index;
        CameraRecord r = camera_table.records[index];
        remove_camera(index);
        pal.undo.record = r;
        pal.undo.reinsert_index = index;
        pal.undo.added_index = -1;
    } else if (pal.undo.available && current()) {
        CameraRecord *c = current();
        CameraRecord r = *c;
        *c = pal.undo.record;
        pal.undo.record = r;
        c->flags |= flag_current; // the copy may come from before a selection
        camera_plan_update(camera_table.current_index);
        camera_palette_fill(); // the rows too: the exchanged record may differ in eye or target
        int kept = pal.filling;
        pal.filling = 1;
        char text[32];
        std::snprintf(text, sizeof text, "%d", (int)c->fov); // whole degrees after an undo
        set_text(pal.fov_text, 0, text);
        pal.filling = kept;
        camera_quickview_refresh();
        scene_set_modified();
        show_row(camera_table.current_index);
    }
    undo_available_now();
}

void camera_begin_edit(int kind) {
    CameraRecord *c = current();
    if (kind >= 0 && kind == pal.undo.edit_kind)
        return;
    if (c)
        pal.undo.record = *c;
    pal.undo.edit_kind = kind;
    pal.undo.reinsert_index = pal.undo.added_index = -1;
    pal.undo.available = 1;
    if (kind >= 0)
        menu_enable(command_undo, 1);
}

// ---- The popup ------------------------------------------------------------------------------------

void camera_new_animation() {
    if (anim_count >= animation_limit) {
        msg_format_error(error_too_many_animations);
        status_show_pending(1, 1, 1);
        return;
    }
    if (materials_count() <= 0)
        return;
    int before = anim_count;
    anim_new_from_cameras(0);
    if (anim_count <= before)
        return;
    Animation &a = anim_table[anim_count - 1];
    for (int n = 1; n <= name_numbers; ++n) {
        std::string name = msg_format(msg_animation_name, n);
        bool used = false;
        for (int i = 0; i < anim_count - 1 && !used; ++i)
            used = name == anim_table[i].name;
        if (used)
            continue;
        std::size_t bytes = utf8_cut(name.c_str(), sizeof a.name - 1);
        std::memcpy(a.name, name.c_str(), bytes);
        a.name[bytes] = 0;
        break;
    }
    a.flags |= 2;
    scene_set_modified();
}

void camera_popup_action(int row) {
    CameraRecord *c = current();
    if (!c)
        return;
    switch (row) {
    case 0:
        camera_new_animation();
        break;
    case 1:
        view_objects_add_from(*c);
        scene_set_modified();
        break;
    case 2:
    {
        ParallelView view;
        view.name = std::string(c->name, strnlen(c->name, sizeof c->name));
        view.orientation = 2;
        std::copy(c->eye, c->eye + 3, view.eye);
        std::copy(c->target, c->target + 3, view.target);
        view.width = parallel_width_from_fov(c->eye, c->target, c->fov);
        parallel_view_insert(parallel_view_count(), view);
        scene_set_modified();
        break;
    }
    case 3: {
        PanoramaNode node{};
        pano_node_from_camera(c, &node);
        pano_node_add(&node);
        scene_set_modified();
        break;
    }
    default:
        break;
    }
}
