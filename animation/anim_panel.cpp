// The animation panel (see anim_panel.h): window 52, its controls and their callbacks, the
// refresh of the fields from the current key, the kind fields and the play controls.
// State: one struct below, a pointer per control (null when not made: every operation on a
// null control does nothing), the pending extra frames and their timer slot, and the
// refresh-in-progress flag that keeps the callbacks from editing while the panel writes its own
// controls. Whether the timing graph is drawn is the list's record (anim_graph_shown).
#include "animation/anim_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "animation/anim_edit.h"
#include "animation/anim_list.h"
#include "animation/anim_mode.h"
#include "animation/anim_path.h"
#include "animation/anim_plan.h"
#include "animation/anim_run.h"
#include "animation/anim_table.h"
#include "animation/anim_time.h"
#include "animation/animation.h"
#include "app/callback.h"
#include "app/control_items.h"
#include "app/controls.h"
#include "app/dial.h"
#include "app/draw.h"
#include "app/itf_builders.h"
#include "app/itf_window.h"
#include "app/shell_services.h"
#include "app/timers.h"
#include "app/toggles.h"
#include "app/tools_panels.h"
#include "app/window_table.h"
#include "core/strings.h"
#include "core/units.h"
#include "editors/planview.h"
#include "preview/preview_size.h"
#include "preview/preview_window.h"
#include "preview/quickview.h"

namespace {
constexpr int panel_animation = 36;
constexpr int tool_animation_render = 155;
constexpr int extra_frames_tenths = 4;  // the pending extra frames wait this long for more typing
constexpr int extra_frames_stored = 124; // larger values stay pending until normalised
constexpr int max_minutes = 99;
constexpr int kind_time = 0, kind_look_ahead = 1, kind_relative = 2, kind_absolute = 3, kind_target = 4;
constexpr int kind_transition = 128;

// Items of window 52.
constexpr int item_popup = 100, item_new = 80, item_delete = 81, item_plan = 500, item_closed = 256,
              item_closed_label = 257, item_reverse = 258, item_render = 501;
constexpr int item_minutes = 417, item_seconds = 411, item_extra = 416, item_frame = 456, item_rate = 460;
constexpr int item_key_minutes = 481, item_key_seconds = 482, item_key_frames = 483;
constexpr int item_fov_slider = 60, item_fov_text = 62, item_dial = 40, item_dial_label = 41;
constexpr int item_look_ahead = 448, item_look_ahead_unit = 458;
constexpr int item_angle1 = 437, item_angle2 = 440, item_target = 200, item_time_label = 480;
constexpr int labels[] = {400, 401, 402, 410, 413, 436, 438, 439, 441, 461, 480};
constexpr int label_count = sizeof labels / sizeof labels[0];
constexpr int target_labels[] = {400, 401, 402};
constexpr int angle_labels[] = {436, 438, 439, 441};

// Toggle groups.
constexpr int group_display = 13000, group_camera_captions = 15000, group_time_captions = 17000,
              group_play = 18000, group_ease = 19000, group_target_captions = 111000,
              group_look_captions = 112000, group_kind = 113000;
constexpr int play_prev = 0, play_stop = 1, play_play = 2, play_next = 3;

struct ToggleItem {
    int group, value, label, button;
};
constexpr ToggleItem toggle_items[] = {
    {group_ease, 1, 33, 34},
    {group_display, 0, 24, 20},
    {group_display, 1, 25, 21},
    {group_display, 2, 26, 22},
    {group_display, 3, 27, 23},
    {group_play, play_prev, -1, 248},
    {group_play, play_stop, -1, 250},
    {group_play, play_play, -1, 252},
    {group_play, play_next, -1, 254},
    {group_kind, 1, 13, 6},
    {group_kind, 2, 14, 7},
    {group_kind, 3, 15, 8},
    {group_kind, 4, 16, 9},
    {group_camera_captions, 1, 241, -1},
    {group_camera_captions, 2, 242, -1},
    {group_camera_captions, 3, 243, -1},
    {group_camera_captions, 4, 244, -1},
    {group_camera_captions, 5, 245, -1},
    {group_time_captions, 0, 259, -1},
    {group_look_captions, 0, 246, -1},
    {group_target_captions, 0, 204, -1},
};
constexpr int groups[] = {group_display, group_camera_captions, group_time_captions, group_play,
                          group_ease,    group_target_captions, group_look_captions, group_kind};

struct PanelState {
    int open = 0;
    Control *new_button = nullptr, *delete_button = nullptr, *closed = nullptr, *closed_label = nullptr,
            *reverse = nullptr, *popup = nullptr, *plan = nullptr, *render = nullptr;
    Control *minutes = nullptr, *seconds = nullptr, *extra = nullptr, *frame = nullptr, *rate = nullptr;
    Control *key_minutes = nullptr, *key_seconds = nullptr, *key_frames = nullptr;
    Control *fov_text = nullptr, *angle1 = nullptr, *angle2 = nullptr, *target = nullptr;
    Control *labels[label_count] = {};
    ItfValueGroup *fov = nullptr, *look_ahead = nullptr;
    int pending_extra = -1; // typed extra frames not yet normalised
    int extra_timer = -1;   // its one-shot timer slot
    int refreshing = 0;     // the panel writes its own controls: callbacks do not edit
    const int target_rows[3] = {0, 1, 2}; // the three target fields as three edited controls
} panel;

// ---- Small helpers ---------------------------------------------------------------------------------

Animation *usable_current() {
    Animation *a = anim_current;
    return a && anim_record_usable(a) ? a : nullptr;
}

AnimationKey *current_key() {
    Animation *a = usable_current();
    return a && anim_current_key >= 0 && anim_current_key < a->key_count ? &a->keys[anim_current_key] : nullptr;
}

AnimationKey *current_camera_key() {
    AnimationKey *k = current_key();
    return k && k->kind >= kind_look_ahead && k->kind <= kind_target ? k : nullptr;
}

double rate() {
    double r = anim_render_settings.fps;
    return std::isfinite(r) && r >= 1 ? r : 1;
}

int extra_frames_now() {
    const Animation *a = usable_current();
    if (panel.pending_extra >= 0)
        return panel.pending_extra;
    return a ? a->extra_frames : 0;
}

Control *label_control(int item) {
    for (int k = 0; k < label_count; ++k)
        if (labels[k] == item)
            return panel.labels[k];
    return nullptr;
}

void set_text(Control *c, int row, const char *text) {
    if (c && ctl_item_by_index(c, row))
        ctl_set_item_text(c, row, text, CTL_NEVER);
}

void set_int(Control *c, int value) {
    char text[32];
    std::snprintf(text, sizeof text, "%d", value);
    set_text(c, 0, text);
}

// Copies a field's text, since the strict parses cut it in place.
void field_text(Control *c, int row, char *out, std::size_t size) {
    ControlItem *item = c ? ctl_item_by_index(c, row) : nullptr;
    std::snprintf(out, size, "%s", item ? item->text : "");
}

bool read_int(Control *c, int row, int *v) {
    char text[CTL_ITEM_TEXT_SIZE];
    field_text(c, row, text, sizeof text);
    return str_to_int(text, v) != 0;
}

// Only finite numbers count: "nan", "inf" and overflowing texts parse for strtod.
bool read_double(Control *c, int row, double *v) {
    char text[CTL_ITEM_TEXT_SIZE];
    field_text(c, row, text, sizeof text);
    return str_to_double(text, v) != 0 && std::isfinite(*v);
}

void show_enable(Control *c, int on) {
    if (!c)
        return;
    ctl_enable(c, on);
    ctl_show(c, on);
}

void group_show(int group, int on) {
    toggle_enable(group, -1, on);
    toggle_show(group, -1, on);
}

// A text field's edit: one snapshot for consecutive edits of the same control.
void edit_snapshot(const void *control) {
    if (anim_last_edited != control)
        anim_undo_save();
    anim_last_edited = control;
}

// The dial, the kind toggles and the ease toggle: a snapshot every time.
void edit_snapshot_always(const void *control) {
    anim_undo_save();
    anim_last_edited = control;
}

int keys_mode_view() { return anim_editor_mode == anim_mode_keys && anim_plan_view; }

void redraw_plan() {
    if (anim_plan_view)
        planview_redraw(anim_plan_view);
}

// The camera at the cursor after a key's view changed; while playing only the play's stop
// request is raised.
void show_camera_change() {
    if (anim_running) {
        anim_stop_request = 1;
        return;
    }
    if (anim_plan_view) {
        anim_cursor_state = 2;
        anim_camera_at_position(1);
    } else {
        anim_show_current();
    }
}

void show_current_or_stop() {
    if (anim_running)
        anim_stop_request = 1;
    else
        anim_show_current();
}

void show_frame() {
    int saved = anim_stop, pump = anim_no_pump;
    anim_stop = 1;
    anim_no_pump = 1;
    anim_run_frames(1, nullptr, nullptr, 0, 0, 0, nullptr);
    anim_stop = saved;
    anim_no_pump = pump;
}

// ---- Timing fields -----------------------------------------------------------------------------------

// Whether the whole run's frame count stays within the frame counter with the current
// animation's duration, extra frames and the frame rate replaced.
bool fits_counter(double duration, int extra, double fps) {
    if (!std::isfinite(fps) || fps < 1)
        fps = 1;
    long double sum = 0;
    for (int i = 0; i < anim_count; ++i) {
        const Animation *a = &anim_table[i];
        if (!(a->flags & 2u) && a != anim_current)
            continue;
        if (!anim_record_usable(a))
            continue;
        double d = a == anim_current ? duration : a->duration;
        int e = a == anim_current ? extra : a->extra_frames;
        sum += std::trunc((long double)d * fps + e);
    }
    return sum <= (long double)std::numeric_limits<int>::max();
}

void on_extra_timer() {
    panel.extra_timer = -1;
    anim_extra_frames_normalise();
}

void restart_extra_timer() {
    if (panel.extra_timer >= 0)
        timer_stop(panel.extra_timer);
    panel.extra_timer = timer_start(callback_plain(on_extra_timer), extra_frames_tenths, 1);
    if (panel.extra_timer < 0)
        anim_extra_frames_normalise(); // no free slot: at once rather than only on leaving
}

void after_timing_change(int extra_frames) {
    anim_timing_changed(1);
    if (anim_running)
        anim_stop_request = 1;
    else
        show_frame();
    anim_show_frame_number();
    anim_panel_refresh(0);
    if (extra_frames >= rate()) {
        if (panel.pending_extra < 0)
            panel.pending_extra = extra_frames;
        restart_extra_timer();
    }
}

void refuse_timing() { anim_panel_refresh(1); }

void on_minutes(Control *c, int) {
    Animation *a = usable_current();
    int v = 0;
    if (panel.refreshing || !a || !read_int(c, 0, &v) || v < 0 || v > max_minutes)
        return;
    double d = a->duration, whole_minutes = std::trunc(d / 60);
    double rest = d - whole_minutes * 60;
    double next = rest + v * 60.0;
    if ((v == 0 && rest == 0 && extra_frames_now() == 0) || !fits_counter(next, extra_frames_now(), rate())) {
        refuse_timing();
        return;
    }
    edit_snapshot(c);
    a->duration = (float)next;
    after_timing_change(extra_frames_now());
}

void on_seconds(Control *c, int) {
    Animation *a = usable_current();
    int v = 0;
    if (panel.refreshing || !a || !read_int(c, 0, &v) || v < 0)
        return;
    double d = a->duration;
    double within = std::trunc(d) - std::trunc(d / 60) * 60;
    double next = d - within + v;
    if ((v == 0 && d < 60 && extra_frames_now() == 0) || !fits_counter(next, extra_frames_now(), rate())) {
        refuse_timing();
        return;
    }
    edit_snapshot(c);
    a->duration = (float)next;
    after_timing_change(extra_frames_now());
}

void on_extra(Control *c, int) {
    Animation *a = usable_current();
    int v = 0;
    if (panel.refreshing || !a || !read_int(c, 0, &v) || v < 0)
        return;
    if ((v == 0 && a->duration == 0) || !fits_counter(a->duration, v, rate())) {
        refuse_timing();
        return;
    }
    edit_snapshot(c);
    if (v <= extra_frames_stored)
        a->extra_frames = (std::uint8_t)v;
    panel.pending_extra = v;
    after_timing_change(v);
}

void on_frame(Control *c, int) {
    int n = 0;
    if (panel.refreshing || !usable_current() || !read_int(c, 0, &n))
        return;
    int index = n > 0 ? n - 1 : 0;
    anim_cursor_state = 0;
    anim_camera_follows_key = 0;
    if (index >= 0 && index < anim_total)
        anim_goto_frame(index);
}

void on_rate(Control *c, int) {
    int v = 0;
    if (panel.refreshing || !usable_current() || !read_int(c, 0, &v) || v < 0)
        return;
    if (v == 0)
        v = 1;
    const Animation *a = anim_current;
    if (!fits_counter(a->duration, extra_frames_now(), v)) {
        refuse_timing();
        return;
    }
    edit_snapshot(c);
    anim_render_settings.fps = (float)v;
    after_timing_change(extra_frames_now());
}

// ---- Time-key fields -----------------------------------------------------------------------------

void show_key_time() {
    const AnimationKey *k = current_key();
    double duration = anim_current_duration();
    double T = k && duration > 0 && std::isfinite(duration) ? duration * k->target[0] : 0;
    if (!std::isfinite(T) || T < 0)
        T = 0;
    int m, s, f;
    anim_time_split(T, &m, &s, &f);
    set_int(panel.key_minutes, m);
    set_int(panel.key_seconds, s);
    set_int(panel.key_frames, f);
}

void on_key_time(Control *c, int) {
    AnimationKey *k = current_key();
    if (panel.refreshing || !k || k->kind != kind_time)
        return;
    int m = 0, s = 0, f = 0;
    if (!read_int(panel.key_minutes, 0, &m) || !read_int(panel.key_seconds, 0, &s) ||
        !read_int(panel.key_frames, 0, &f))
        return;
    double duration = anim_current_duration();
    if (!(duration > 0) || !std::isfinite(duration)) {
        show_key_time(); // an animation of no length: nothing to place the key in
        return;
    }
    if (m < 0 || m > 59 || s < 0 || s > 59 || f < 0 || f >= rate()) {
        show_key_time();
        return;
    }
    double t = (f / rate() + m * 60.0 + s) / duration;
    double lower, upper, span;
    anim_time_key_limits(&lower, &upper, &span);
    if (!(t >= lower && t <= upper))
        return;
    edit_snapshot(c);
    k->target[0] = t;
    show_current_or_stop();
    anim_graph_draw();
}

// ---- Camera-key fields ---------------------------------------------------------------------------

void show_fov(double fov) {
    char text[32];
    std::snprintf(text, sizeof text, "%3.1f", fov);
    set_text(panel.fov_text, 0, text);
}

void follow_fov(double fov) {
    if (keys_mode_view() && anim_plan_selected >= 0)
        planview_set_handle_angle(anim_plan_view, anim_plan_selected, fov, 1);
}

void on_fov_slider(Control *slider) {
    AnimationKey *k = current_camera_key();
    if (panel.refreshing || !k || !slider)
        return;
    double v = std::clamp(std::round(ctl_get_value(slider)), 1.0, 180.0);
    k->fov = (float)v;
    show_fov(v);
    follow_fov(v);
    show_camera_change();
}

void on_fov_text(Control *c, int) {
    AnimationKey *k = current_camera_key();
    double v = 0;
    if (panel.refreshing || !k || !read_double(c, 0, &v) || !(v > 0 && v <= 180))
        return;
    edit_snapshot(c);
    k->fov = (float)v;
    panel.refreshing = 1;
    itf_value_group_set_value(panel.fov, v, CTL_NEVER);
    panel.refreshing = 0;
    follow_fov(v);
    show_camera_change();
    anim_panel_refresh(0);
    redraw_plan();
}

void on_dial(double degrees) {
    AnimationKey *k = current_camera_key();
    if (panel.refreshing || !k || !std::isfinite(degrees))
        return;
    edit_snapshot_always(dial_get_control());
    k->roll = (float)degrees;
    show_camera_change();
}

void move_key_handles() {
    if (keys_mode_view())
        anim_plan_update_key_handles();
}

void on_look_ahead(Control *slider) {
    AnimationKey *k = current_camera_key();
    if (panel.refreshing || !k || !slider || k->kind != kind_look_ahead)
        return;
    int v = (int)std::clamp(std::round(ctl_get_value(slider)), 0.0, 100.0);
    k->look_ahead = (float)(v * 0.01);
    char text[16];
    std::snprintf(text, sizeof text, "%d", v);
    itf_value_group_set_label(panel.look_ahead, text);
    anim_key_update_target(k, anim_current);
    move_key_handles();
    show_current_or_stop();
}

void on_angle(Control *c, int) {
    AnimationKey *k = current_camera_key();
    double v = 0;
    if (panel.refreshing || !k || !read_double(c, 0, &v))
        return;
    edit_snapshot(c);
    (c == panel.angle1 ? k->angle1 : k->angle2) = (float)v;
    anim_key_update_target(k, anim_current);
    move_key_handles();
    redraw_plan();
    anim_panel_refresh(0);
    show_current_or_stop();
}

void on_target(Control *c, int row) {
    AnimationKey *k = current_camera_key();
    double cm = 0;
    if (panel.refreshing || !k || row < 0 || row > 2)
        return;
    char text[CTL_ITEM_TEXT_SIZE];
    field_text(c, row, text, sizeof text);
    if (!length_from_text(text, &cm) || !std::isfinite(cm))
        return;
    edit_snapshot(&panel.target_rows[row]);
    k->target[row] = cm; // the fields show the record's coordinates in its stored order
    scene_set_modified();
    show_current_or_stop();
    move_key_handles();
    redraw_plan();
}

// ---- Toggles -------------------------------------------------------------------------------------

bool transition_selected() {
    PlanHandle *h = anim_plan_view && anim_plan_selected >= 0
                        ? planview_find_handle(anim_plan_view, anim_plan_selected)
                        : nullptr;
    return h && h->type == anim_handle_transition;
}

void on_kind(int kind, int on) {
    AnimationKey *k = current_key();
    if (panel.refreshing || !on || !k || kind == 0 || k->kind == kind_time || k->kind == kind ||
        transition_selected())
        return;
    edit_snapshot_always(&toggle_items[9]);
    k->kind = kind;
    if (kind == kind_look_ahead)
        anim_key_update_target(k, anim_current);
    else if (kind == kind_relative)
        anim_key_set_relative_angles(anim_current, k);
    else if (kind == kind_absolute)
        anim_key_set_absolute_angles(anim_current, k);
    move_key_handles();
    anim_panel_refresh(0);
    redraw_plan();
}

void on_ease(int, int on) {
    Animation *a = usable_current();
    if (panel.refreshing || !a)
        return;
    edit_snapshot_always(&toggle_items[0]);
    a->ease = on ? 1u : 0u;
    const AnimationKey *k = current_key();
    if (k && k->kind == kind_time)
        anim_graph_draw();
    show_current_or_stop();
    redraw_plan();
}

void on_display(int mode, int on) {
    if (panel.refreshing || !on)
        return;
    if (QuickViewMode != 4)
        QuickViewMode = mode;
    quickview_prepare_mode(QuickViewMode);
    show_current_or_stop();
}

void on_play(int value, int on) { anim_play_control(value, on); }
void on_caption(int, int) {}

void toggle_callback(const ToggleItem &t) {
    int message = -1;
    if (t.label >= 0)
        itf_item_value(anim_panel_window, t.label, &message);
    void (*fn)(int, int) = on_caption;
    switch (t.group) {
    case group_ease: fn = on_ease; break;
    case group_display: fn = on_display; break;
    case group_play: fn = on_play; break;
    case group_kind: fn = on_kind; break;
    default: break;
    }
    toggle_create(t.group, t.value, anim_panel_window, t.label, t.button, message, callback_plain(fn));
}

// ---- Buttons -----------------------------------------------------------------------------------------

void new_pressed(Control *) { anim_panel_new_pressed(); }
void delete_pressed(Control *) { anim_panel_delete_pressed(); }
void reverse_pressed(Control *) { anim_panel_reverse_pressed(); }
void popup_pressed(Control *) { anim_popup_create_from_view(); }
void render_pressed(Control *) { tool_select(tool_animation_render); }
void closed_changed(Control *c) {
    if (!panel.refreshing)
        anim_panel_closed_pressed(ctl_is_pressed(c));
}
void plan_changed(Control *c) {
    if (panel.refreshing)
        return;
    if (ctl_is_pressed(c))
        anim_plan_open();
    else
        anim_plan_close();
}

// ---- Building ------------------------------------------------------------------------------------

Control *check_box(int item, void (*change)(Control *)) {
    Control *box = itf_create_item_widget(anim_panel_window, item, CTL_CHECK_BUTTON, nullptr);
    if (box) {
        ctl_set_text_over_image(box, 1);
        ctl_on_change(box, callback_plain(change));
        ctl_show(box, 1);
    }
    return box;
}

// A text control of count editable rows on item, the rows on items first_row on; null when the
// window does not describe the item.
Control *field(int item, int first_row, int count, void (*change)(Control *, int), int limit) {
    Control *c = itf_create_item_widget(anim_panel_window, item, CTL_LIST, nullptr);
    if (!c)
        return nullptr;
    for (int r = 0; r < count; ++r)
        itf_widget_set_styled_text(anim_panel_window, c, first_row + r, "", limit, 1, CTL_ITEM_EDITABLE);
    ctl_on_item_change(c, callback_plain(change));
    ctl_show(c, 1);
    return c;
}

void make_buttons() {
    panel.new_button = itf_dialog_button(anim_panel_window, item_new, new_pressed);
    panel.delete_button = itf_dialog_button(anim_panel_window, item_delete, delete_pressed);
    panel.closed = check_box(item_closed, closed_changed);
    panel.closed_label = itf_dialog_label(anim_panel_window, item_closed_label);
    panel.reverse = itf_dialog_button(anim_panel_window, item_reverse, reverse_pressed);
    panel.popup = itf_dialog_button(anim_panel_window, item_popup, popup_pressed, true);
    panel.plan = check_box(item_plan, plan_changed);
    panel.render = itf_dialog_button(anim_panel_window, item_render, render_pressed);
}

void make_fields() {
    panel.minutes = field(item_minutes, item_minutes, 1, on_minutes, 4);
    panel.seconds = field(item_seconds, item_seconds, 1, on_seconds, 12);
    panel.extra = field(item_extra, item_extra, 1, on_extra, 12);
    panel.frame = field(item_frame, item_frame, 1, on_frame, 12);
    anim_list_use_text(item_frame, panel.frame);
    panel.rate = field(item_rate, item_rate, 1, on_rate, 8);
    panel.key_minutes = field(item_key_minutes, item_key_minutes, 1, on_key_time, 4);
    panel.key_seconds = field(item_key_seconds, item_key_seconds, 1, on_key_time, 4);
    panel.key_frames = field(item_key_frames, item_key_frames, 1, on_key_time, 8);
    panel.fov_text = field(item_fov_text, item_fov_text, 1, on_fov_text, 8);
    panel.angle1 = field(item_angle1, item_angle1, 1, on_angle, 12);
    panel.angle2 = field(item_angle2, item_angle2, 1, on_angle, 12);
    panel.target = field(item_target, item_target + 1, 3, on_target, 16);
}

void make_controls() {
    make_buttons();
    make_fields();
    for (int k = 0; k < label_count; ++k)
        panel.labels[k] = itf_dialog_label(anim_panel_window, labels[k]);
    for (const ToggleItem &t : toggle_items)
        toggle_callback(t);
    for (int group : {group_display, group_play, group_kind})
        toggle_link_group(group);
    toggle_set(group_play, play_stop, 1, 0);
    if (dial_create(anim_panel_window, item_dial, item_dial_label, callback_plain(on_dial)))
        dial_show(1);
    panel.fov = itf_create_value_group(anim_panel_window, item_fov_slider, -1, -1, nullptr, 1, 180, 50,
                                       callback_plain(on_fov_slider));
    panel.look_ahead = itf_create_value_group(anim_panel_window, item_look_ahead, -1, item_look_ahead_unit,
                                              nullptr, 0, 100, 0, callback_plain(on_look_ahead));
}

// Closing a window leaves its controls alive: every control still on window 52 is destroyed.
void destroy_window_controls() {
    WindowRecord *w = itf_window_handle(anim_panel_window);
    if (!w)
        return;
    for (;;) {
        Control *c = ctl_first_live();
        while (c && c->window != w)
            c = ctl_next_live(c);
        if (!c)
            return;
        ctl_destroy(c);
    }
}

void destroy_controls() {
    int erase = ctl_erase_enabled;
    ctl_erase_enabled = 0;
    for (Control **c : {&panel.new_button, &panel.delete_button, &panel.closed, &panel.closed_label, &panel.reverse,
                        &panel.popup, &panel.plan, &panel.render, &panel.minutes, &panel.seconds, &panel.extra,
                        &panel.frame, &panel.rate, &panel.key_minutes, &panel.key_seconds, &panel.key_frames,
                        &panel.fov_text, &panel.angle1, &panel.angle2, &panel.target}) {
        if (*c)
            ctl_destroy(*c);
        *c = nullptr;
    }
    for (Control *&c : panel.labels) {
        if (c)
            ctl_destroy(c);
        c = nullptr;
    }
    itf_destroy_value_group(&panel.fov);
    itf_destroy_value_group(&panel.look_ahead);
    dial_destroy();
    for (int group : groups)
        toggle_delete(group, -1);
    destroy_window_controls(); // the list's controls go with the window too
    ctl_erase_enabled = erase;
}

// ---- The window's callbacks ------------------------------------------------------------------------

// The window, its controls, then the graph when a time key is current.
void draw(WindowRecord *w) {
    itf_window_draw_callback(w);
    const AnimationKey *k = current_key();
    if (k && k->kind == kind_time)
        anim_graph_draw();
}

void close_for_reload(WindowRecord *w) {
    if (w && w == itf_window_handle(anim_panel_window))
        anim_mode_leave();
}

void close_box(WindowRecord *w) {
    if (w && w == itf_window_handle(anim_panel_window))
        tool_default();
}

void reopen(int number) {
    if (number == anim_panel_window)
        anim_mode_enter();
}

// The frame index moves to the first frame of the marked animation that holds it.
void frame_to_animation_start(int frame) {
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

// ---- Refresh -----------------------------------------------------------------------------------------

void refresh_key_fields(const AnimationKey &k) {
    switch (k.kind) {
    case kind_time:
        show_key_time();
        break;
    case kind_look_ahead: {
        int v = (int)std::trunc(k.look_ahead * 100.0);
        itf_value_group_set_value(panel.look_ahead, k.look_ahead * 100.0, CTL_NEVER);
        char text[16];
        std::snprintf(text, sizeof text, "%d", v);
        itf_value_group_set_label(panel.look_ahead, text);
        break;
    }
    case kind_relative:
    case kind_absolute:
        anim_show_angle_fields();
        break;
    case kind_target:
        anim_show_target_fields();
        break;
    default:
        break;
    }
}

void refresh_timing(const Animation &a, int extra_frames) {
    set_int(panel.rate, (int)std::trunc(rate()));
    int minutes = (int)std::trunc(a.duration / 60.0);
    set_int(panel.minutes, minutes);
    set_int(panel.seconds, (int)std::trunc(a.duration - minutes * 60.0));
    if (extra_frames)
        set_int(panel.extra, extra_frames_now());
}

void refresh_toggles(const Animation &a, const AnimationKey &k) {
    if (panel.closed && (ctl_is_pressed(panel.closed) != 0) != (a.path->closed != 0)) {
        if (a.path->closed)
            ctl_press(panel.closed);
        else
            ctl_unpress(panel.closed);
    }
    group_show(group_ease, !a.path->closed);
    toggle_set(group_ease, 1, a.ease != 0, 0);
    if (k.kind >= kind_look_ahead && k.kind <= kind_target) {
        Control *hover = ctl_get_hover(); // a handle drag keeps its pressed control
        toggle_enable(group_kind, -1, 1);
        toggle_set(group_kind, k.kind, 1, 0);
        ctl_set_hover(hover);
    }
}

} // namespace

// ---- Interfaces ------------------------------------------------------------------------------------

Control *anim_panel_control(int item) {
    if (!panel.open)
        return nullptr;
    switch (item) {
    case item_new: return panel.new_button;
    case item_delete: return panel.delete_button;
    case item_closed: return panel.closed;
    case item_closed_label: return panel.closed_label;
    case item_reverse: return panel.reverse;
    case item_popup: return panel.popup;
    case item_plan: return panel.plan;
    case item_render: return panel.render;
    case item_minutes: return panel.minutes;
    case item_seconds: return panel.seconds;
    case item_extra: return panel.extra;
    case item_frame: return panel.frame;
    case item_rate: return panel.rate;
    case item_key_minutes: return panel.key_minutes;
    case item_key_seconds: return panel.key_seconds;
    case item_key_frames: return panel.key_frames;
    case item_fov_text: return panel.fov_text;
    case item_fov_slider: return panel.fov ? panel.fov->slider : nullptr;
    case item_look_ahead: return panel.look_ahead ? panel.look_ahead->slider : nullptr;
    case item_look_ahead_unit: return panel.look_ahead ? panel.look_ahead->value : nullptr;
    case item_angle1: return panel.angle1;
    case item_angle2: return panel.angle2;
    case item_target:
    case item_target + 1:
    case item_target + 2:
    case item_target + 3: return panel.target;
    case item_dial: return dial_get_control();
    default: return label_control(item);
    }
}

void anim_panel_new_pressed() {
    anim_extra_frames_normalise();
    anim_undo_save();
    anim_new();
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
    anim_panel_refresh(0);
}

void anim_panel_reverse_pressed() { anim_path_reverse(); }

void anim_show_target_fields() {
    const AnimationKey *k = current_key();
    if (!k || !panel.target)
        return;
    for (int row = 0; row < 3; ++row) {
        const char *text = length_to_text(k->target[row]);
        set_text(panel.target, row, text);
    }
}

void anim_show_angle_fields() {
    const AnimationKey *k = current_key();
    if (!k)
        return;
    char text[64];
    std::snprintf(text, sizeof text, "%3.2f", k->angle1);
    set_text(panel.angle1, 0, text);
    std::snprintf(text, sizeof text, "%3.2f", k->angle2);
    set_text(panel.angle2, 0, text);
}

void anim_panel_show_kind_fields(int kind) {
    if (!panel.open)
        return;
    if (kind != kind_time && transition_selected())
        kind = kind_transition;
    int time = kind == kind_time, camera = kind >= kind_look_ahead && kind <= kind_target;
    if (time)
        anim_show_key_time_limits();
    group_show(group_time_captions, time);
    show_enable(label_control(item_time_label), time);
    for (Control *c : {panel.key_minutes, panel.key_seconds, panel.key_frames})
        show_enable(c, time);
    anim_list_show_limits(time);
    group_show(group_camera_captions, camera);
    dial_show(camera);
    dial_enable(camera);
    itf_value_group_show(panel.fov, camera);
    itf_value_group_enable(panel.fov, camera);
    show_enable(panel.fov_text, camera);
    group_show(group_kind, camera);
    itf_value_group_show(panel.look_ahead, kind == kind_look_ahead);
    itf_value_group_enable(panel.look_ahead, kind == kind_look_ahead);
    group_show(group_look_captions, kind == kind_look_ahead);
    group_show(group_target_captions, kind == kind_target);
    show_enable(panel.target, kind == kind_target);
    for (int item : target_labels)
        show_enable(label_control(item), kind == kind_target);
    int angles = kind == kind_relative || kind == kind_absolute;
    show_enable(panel.angle1, angles);
    show_enable(panel.angle2, angles);
    for (int item : angle_labels)
        show_enable(label_control(item), angles);
    WindowRecord *w = itf_window_handle(anim_panel_window);
    if (!w)
        return;
    if (time) {
        anim_graph_draw();
        return;
    }
    if (anim_graph_shown()) {
        win_set_current(w);
        gr_set_rop(0);
        gr_set_color(itf_window_colour(anim_panel_window));
        gr_move_to(anim_graph_left - 1, anim_graph_bottom - anim_graph_height);
        gr_draw_rect(anim_graph_width + 3, anim_graph_height + 2);
        anim_graph_forget();
    }
    ctl_redraw_window_controls(w);
}

int anim_panel_open() {
    if (!itf_window_open(anim_panel_window, draw, close_for_reload, close_box, nullptr, nullptr,
                         itf_window_moved_callback, reopen))
        return 0;
    panel.open = 1;
    panel.pending_extra = -1;
    panel.extra_timer = -1;
    anim_list_forget();
    itf_window_set_callback(anim_panel_window, anim_preview_key); // Escape leaves here too
    preview_set_key_callback(anim_preview_key);
    panel.refreshing = 1;
    make_controls();
    if (QuickViewMode >= 0 && QuickViewMode <= 3)
        toggle_set(group_display, QuickViewMode, 1, 0);
    panel.refreshing = 0;
    if (anim_plan_was_open && panel.plan)
        ctl_press(panel.plan); // its callback opens the plan view
    else if (anim_plan_was_open)
        anim_plan_open(); // a window without the check box
    anim_list_build();
    current_panel_id = panel_animation;
    preview_suspended = 1;
    anim_timing_changed(0);
    anim_show_frame_number();
    anim_panel_refresh(1);
    return 1;
}

void anim_panel_close() {
    if (panel.extra_timer >= 0)
        timer_stop(panel.extra_timer);
    panel.extra_timer = -1;
    panel.pending_extra = -1;
    if (panel.open)
        destroy_controls();
    anim_list_forget();
    if (panel.open)
        itf_window_close(anim_panel_window);
    panel.open = 0;
}

int anim_panel_is_open() { return panel.open; }

void anim_panel_refresh(int extra_frames) {
    Animation *a = usable_current();
    const AnimationKey *k = current_key();
    if (!panel.open || !a || !k)
        return;
    int kept = panel.refreshing;
    panel.refreshing = 1;
    if (anim_plan_view && anim_plan_selected >= 0)
        planview_select_handle(anim_plan_view, anim_plan_selected, 0);
    itf_value_group_set_value(panel.fov, k->fov, CTL_NEVER);
    show_fov(k->fov);
    refresh_key_fields(*k);
    dial_set_angle((int)std::trunc(k->roll));
    anim_show_frame_number();
    refresh_timing(*a, extra_frames);
    refresh_toggles(*a, *k);
    anim_show_key_time_limits();
    if (anim_graph_shown())
        anim_graph_draw_cursor();
    panel.refreshing = kept;
    anim_panel_show_kind_fields(k->kind);
}

int anim_extra_frames_pending() { return panel.pending_extra; }

void anim_extra_frames_normalise() {
    if (panel.extra_timer >= 0)
        timer_stop(panel.extra_timer);
    panel.extra_timer = -1;
    int p = panel.pending_extra;
    panel.pending_extra = -1;
    Animation *a = usable_current();
    if (p < 0 || !a)
        return;
    int r = (int)std::trunc(rate());
    if (p >= r) {
        int whole = p / r;
        a->duration = (float)(a->duration + whole);
        p -= whole * r;
    }
    a->extra_frames = (std::uint8_t)std::min(p, 255);
    if (!panel.open)
        return;
    anim_timing_changed(1);
    anim_show_frame_number();
    anim_panel_refresh(1);
}

namespace {
// Next (+1) or previous (-1): a step of its own is never re-entered; the cursor states 255 and 1
// say the cursor lies after, respectively before, the frame it chose, which is then shown itself.
void step_frame(int dir) {
    if (anim_frame_step_running || anim_total <= 0)
        return;
    anim_frame_step_running = 1;
    int index = anim_frame_index;
    if (anim_cursor_state != (dir > 0 ? 255 : 1))
        index += dir;
    if (index >= anim_total)
        index = 0;
    if (index < 0)
        index = anim_total - 1;
    anim_frame_index = index;
    anim_cursor_state = 0;
    show_frame();
    anim_frame_step_running = 0;
}
} // namespace

void anim_frame_next() { step_frame(1); }
void anim_frame_prev() { step_frame(-1); }

void anim_goto_frame(int index) {
    if (index >= 0 && index < anim_total) {
        anim_frame_index = index;
        if (anim_running)
            anim_stop_request = 1;
        else
            show_frame();
    }
    anim_show_frame_number();
}

void anim_play_control(int value, int pressed) {
    if (!pressed)
        return;
    switch (value) {
    case play_prev:
        anim_frame_prev();
        anim_plan_buttons_enable(1);
        break;
    case play_stop:
        anim_stop = 1;
        anim_plan_buttons_enable(0);
        break;
    case play_play:
        if (anim_running || !usable_current())
            return;
        anim_plan_buttons_disable();
        anim_stop = 0;
        anim_cursor_state = 0;
        anim_run_frames(1, nullptr, nullptr, 0, 0, 0, nullptr);
        if (panel.open && toggle_is_on(group_play, play_play)) // the play ended by itself
            anim_plan_buttons_enable(1);
        break;
    case play_next:
        anim_frame_next();
        anim_plan_buttons_enable(1);
        break;
    default:
        break;
    }
}

int anim_panel_playing() { return panel.open && toggle_is_on(group_play, play_play); }

void anim_panel_press_stop() {
    if (!panel.open)
        return;
    toggle_set(group_play, play_stop, 1, 0);
    if (anim_running)
        anim_stop = 1;
}

void anim_panel_plan_check_release() {
    if (!panel.plan || !ctl_is_pressed(panel.plan))
        return;
    int kept = panel.refreshing;
    panel.refreshing = 1;
    ctl_unpress(panel.plan);
    panel.refreshing = kept;
}

void anim_panel_activate() {
    if (WindowRecord *w = panel.open ? itf_window_handle(anim_panel_window) : nullptr)
        win_activate(w);
}
