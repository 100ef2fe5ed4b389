// The fog panel (see fog_panel.h). State: the controls, the building flag and the colour entry
// current at the last closing.
#include "render/fog_panel.h"

#include <cmath>
#include <cstdio>

#include "app/controls.h"
#include "app/draw.h"
#include "app/itf_builders.h"
#include "app/itf_window.h"
#include "app/shell_services.h"
#include "app/toggles.h"
#include "app/tools_panels.h"
#include "app/winproc.h"
#include "core/units.h"
#include "materials/colour_panel.h"
#include "preview/picking.h"
#include "materials/picker.h"
#include "preview/preview_control.h"
#include "preview/preview_refresh.h"
#include "preview/preview_window.h"
#include "render/camera.h"
#include "render/fog.h"

namespace {
constexpr int panel_fog = 8;
constexpr int window_number = 16;
constexpr int toggle_group = 9000;
constexpr int standard_kinds = 0;
constexpr int key_escape = 27, key_up_code = 259, key_down_code = 258;

// A non-zero building makes the toggle, length and slider reactions ignore changes the code itself
// makes to the controls. entry_at_close outlives the panel so that the next opening can select the
// same colour entry.
struct {
    int open = 0;
    int building = 0;
    int entry_at_close = 0;
    Control *near_field = nullptr, *far_field = nullptr, *labels[2] = {};
    ItfValueGroup *groups[5] = {};
} panel;

// Item numbers of a slider and its value display, with the slider's range. Rows follow the cases
// in on_group: up, level and down density and turbulence in percent, then the spread as 11 minus
// the slider value.
struct GroupRow {
    int slider, value;
    double minimum, maximum;
};
constexpr GroupRow group_rows[5] = {{50, 51, 0, 100}, {52, 53, 0, 100}, {54, 55, 0, 100}, {56, 57, 0, 200},
                                    {58, 59, 0.1, 10}};

void set_text(Control *c, const char *text) {
    if (c)
        ctl_set_item_text(c, 0, text, CTL_NEVER);
}

const char *field_text(Control *c) {
    ControlItem *item = c ? ctl_item_by_index(c, 0) : nullptr;
    return item ? item->text : "";
}

// fog_set with everything but the changed fields as they are.
struct FogValues {
    double near_distance, far_distance;
    int up, level, down;
    double turbulence, spread;
};
// Densities are read as raw bytes, so storing them back unchanged loses nothing to the percent
// display. The enabled flag and the colour are absent because fog_set leaves them alone.
FogValues values_now() {
    const FogRecord *f = fog_params();
    return {f->near_distance, f->far_distance, f->density_up, f->density_level, f->density_down, f->turbulence,
            f->vertical_spread};
}
void store(const FogValues &v, int refresh) {
    fog_set(v.near_distance, v.far_distance, v.up, v.level, v.down, v.turbulence, v.spread, refresh);
}

void show_texts() {
    const FogRecord *f = fog_params();
    set_text(panel.near_field, length_to_text(f->near_distance));
    set_text(panel.far_field, length_to_text(f->far_distance));
}

// The toggle and the colour entry are not touched, so the fog can be switched on again while these
// controls are disabled.
void enable_controls(int on) {
    ctl_enable(panel.near_field, on);
    ctl_enable(panel.far_field, on);
    for (ItfValueGroup *g : panel.groups)
        itf_value_group_enable(g, on);
    for (Control *c : panel.labels)
        ctl_enable(c, on);
}

void set_group(int k, double v) {
    itf_value_group_set_value(panel.groups[k], v, CTL_NEVER);
    char text[32];
    std::snprintf(text, sizeof text, k == 4 ? "%.1f" : "%.0f", v);
    itf_value_group_set_label(panel.groups[k], text);
}

// ---- Reactions ------------------------------------------------------------------------------------

void on_toggle(int, int on) {
    if (panel.building)
        return;
    FogRecord *f = fog_params();
    f->enabled = on;
    // With both distances 0, everything beyond the eye would get the full ramp at once, so the far
    // distance starts at the scene's far depth. fog_set does not write the enabled flag set above.
    if (f->near_distance == 0 && f->far_distance == 0) {
        FogValues v = values_now();
        v.far_distance = camera_scene_far_depth();
        store(v, 1);
    }
    preview_invalidate_all();
    enable_controls(on);
}

// A length that is no finite number leaves the record as it is.
void on_length(Control *c, int) {
    if (panel.building)
        return;
    double cm = 0;
    if (!length_from_text(field_text(c), &cm) || !std::isfinite(cm)) {
        ui_beep();
        return;
    }
    FogValues v = values_now();
    (c == panel.near_field ? v.near_distance : v.far_distance) = cm;
    // Refresh stays 0 so that the field is not rewritten during typing; on_length_end shows the
    // stored length afterwards, which also replaces rejected text and drops a minus sign.
    store(v, 0);
}

void on_length_end(Control *, int) {
    if (panel.open)
        show_texts();
}

void on_group(Control *slider) {
    if (panel.building || !slider)
        return;
    int k = 0;
    // The callback gets only the slider, so its group is found by pointer; an unknown slider
    // leaves k at 5 and changes nothing.
    while (k < 5 && (!panel.groups[k] || panel.groups[k]->slider != slider))
        ++k;
    if (k == 5)
        return;
    double value = ctl_get_value(slider);
    FogValues v = values_now();
    // Percent to byte, truncated: 50 gives 127.5, stored as 127. Only the first three cases use
    // it.
    int density = (int)std::trunc(value * 0.01 * 255);
    switch (k) {
    case 0: v.up = density; break;
    case 1: v.level = density; break;
    case 2: v.down = density; break;
    case 3: v.turbulence = value * 0.01; break;
    default: v.spread = 11 - value; break;
    }
    store(v, 0);
    // Labels the group from the slider's own value, since reading byte 127 back would show 49
    // instead of 50.
    set_group(k, value);
}

// Writes the record directly because fog_set takes no colour. It must therefore mark the state as
// newer itself, or a compare toggle made while the saved copy is shown would overwrite this colour
// with the compare copy.
void on_colour(int, const std::int32_t rgb[3]) {
    FogRecord *f = fog_params();
    for (int k = 0; k < 3; ++k)
        f->colour[k] = rgb[k];
    if (f->enabled)
        preview_invalidate_all();
    fog_newer_state = 1;
}

int window_key(WindowRecord *, int key) { return fog_panel_key(key, key_control_down()); }
void close_box(WindowRecord *) { tool_default(); }
void close_for_reload(WindowRecord *) { fog_panel_close(); }
void reopen(int) { fog_panel_open(); }

Control *field(int item) {
    Control *c = itf_create_item_widget(window_number, item, CTL_LIST, nullptr);
    if (!c)
        return nullptr;
    itf_widget_set_styled_text(window_number, c, item, "", 0, 1, CTL_ITEM_EDITABLE);
    ctl_on_item_change(c, callback_plain(on_length));
    ctl_on_edit_end(c, callback_plain(on_length_end));
    ctl_show(c, 1);
    return c;
}

void build() {
    picker_set_window(window_number);
    // Paired with the picker_pop_kind in fog_panel_close.
    picker_push_kind(standard_kinds);
    matpanel_entries_init(window_number, -1, -1, -1);
    matpanel_entry_add(10, -1, fog_params()->colour);
    for (int i = 0; i < 2; ++i) {
        panel.labels[i] = itf_create_item_widget(window_number, i ? 41 : 31, CTL_LABEL, nullptr);
        ctl_set_latched(panel.labels[i], 1);
        ctl_show(panel.labels[i], 1);
    }
    int message = -1;
    itf_item_value(window_number, 21, &message);
    toggle_create(toggle_group, 0, window_number, 21, 20, message, callback_plain(on_toggle));
    panel.near_field = field(30);
    panel.far_field = field(40);
    for (int k = 0; k < 5; ++k) {
        const GroupRow &r = group_rows[k];
        panel.groups[k] = itf_create_value_group(window_number, r.slider, -1, r.value, nullptr, r.minimum, r.maximum,
                                                 r.minimum, callback_plain(on_group));
    }
}
// A press in the preview: the hit of the face under the pointer sets a distance (beeps while
// the fog is off, does nothing over the background).
void on_preview_press(Control *) {
    double hit[3];
    bool found = pick_face_under_pointer(hit, nullptr, nullptr);
    fog_panel_press(found ? hit : nullptr, key_control_down());
}

} // namespace

int fog_panel_is_open() { return panel.open; }

void fog_panel_refresh() {
    if (!panel.open)
        return;
    const FogRecord *f = fog_params();
    // The previous flag is restored rather than cleared, because fog_panel_open calls this while
    // it is still building.
    int kept = panel.building;
    panel.building = 1;
    matpanel_entry_set_colour(0, f->colour);
    show_texts();
    // Whole percent, rounded down: 153 gives 60 and 127 gives 49.
    set_group(0, f->density_up * 100 / 255);
    set_group(1, f->density_level * 100 / 255);
    set_group(2, f->density_down * 100 / 255);
    set_group(3, f->turbulence * 100);
    // Inverse of the mapping in on_group: a spread of 2 shows 9.0.
    set_group(4, 11 - f->vertical_spread);
    toggle_set(toggle_group, 0, f->enabled != 0, 0);
    enable_controls(f->enabled);
    panel.building = kept;
}

void fog_panel_open() {
    if (panel.open)
        return;
    if (current_panel_id != panel_fog)
        panel_close();
    if (!itf_window_open(window_number, itf_window_draw_callback, close_for_reload, close_box, nullptr, nullptr,
                         itf_window_moved_callback, reopen))
        return;
    itf_window_set_callback(window_number, window_key);
    // Set before the first refresh, which returns at once while open is 0.
    panel.open = 1;
    panel.building = 1;
    build();
    current_panel_id = panel_fog;
    int kept = panel_refreshing;
    panel_refreshing = 1;
    // The colour reaction stays detached while the entry is filled from the record, so showing the
    // colour does not count as an edit.
    matpanel_on_colour = nullptr;
    matpanel_on_select = nullptr;
    matpanel_on_value = nullptr;
    fog_panel_refresh();
    preview_clear_handlers();
    if (preview_pixel_control)
        ctl_on_press(preview_pixel_control, callback_plain(on_preview_press));
    panel_refreshing = kept;
    panel.building = 0;
    matpanel_on_colour = on_colour;
    matpanel_select(panel.entry_at_close < matpanel_entry_count() ? panel.entry_at_close : 0);
    // Saved on opening, so the compare toggle goes back to the fog as it was before this session's
    // edits.
    fog_save_copy();
}

void fog_panel_close() {
    if (!panel.open)
        return;
    // Cleared first, so a refresh or an edit end arriving during the teardown finds the panel
    // closed and leaves the controls alone.
    panel.open = 0;
    // Read before matpanel_entries_destroy removes the entries; a negative index is kept as 0.
    panel.entry_at_close = matpanel_current_index() >= 0 ? matpanel_current_index() : 0;
    matpanel_on_colour = nullptr;
    matpanel_entries_destroy();
    ctl_destroy(panel.near_field);
    ctl_destroy(panel.far_field);
    for (ItfValueGroup *&g : panel.groups)
        itf_destroy_value_group(&g);
    for (Control *&c : panel.labels)
        ctl_destroy(c);
    toggle_delete(toggle_group, -1);
    itf_window_close(window_number);
    preview_default_handlers();
    if (current_panel_id == panel_fog)
        picker_pop_kind();
    current_panel_id = 0;
}

// Plus or up and minus or down scale the far distance, or the near one with control. Keys it does
// not handle go to key_sequence_hook, whose answer is passed on. While the fog is off the fog keys
// beep but still count as taken.
int fog_panel_key(int key, int control) {
    if (key == key_escape) {
        tool_default();
        return 1;
    }
    const FogRecord *f = fog_params();
    bool plus = key == '+' || key == key_up_code, minus = key == '-' || key == key_down_code;
    if (!plus && !minus && key != '=')
        return key_sequence_hook(key);
    if (!f->enabled) {
        ui_beep();
        return 1;
    }
    FogValues v = values_now();
    if (key == '=') {
        v.near_distance = 0;
        v.far_distance = camera_scene_far_depth();
    } else if (plus && control) {
        // Scaling 0 would stay at 0, so near starts at 1 percent of far: far 500 gives 5, then 6.
        v.near_distance = v.near_distance == 0 ? v.far_distance * 0.01 : v.near_distance * 1.2;
    } else if (plus) {
        v.far_distance *= 1.2;
    } else if (control) {
        v.near_distance *= 0.8;
    } else {
        v.far_distance *= 0.8;
    }
    store(v, 1);
    return 1;
}

void fog_panel_press(const double *hit, int control) {
    if (!fog_params()->enabled) {
        ui_beep();
        return;
    }
    if (!hit)
        return;
    // Straight-line distance from the eye, not depth along the view axis: an offset of 3, 4, 0
    // gives 5.
    double d = std::sqrt((hit[0] - camera.eye[0]) * (hit[0] - camera.eye[0]) +
                         (hit[1] - camera.eye[1]) * (hit[1] - camera.eye[1]) +
                         (hit[2] - camera.eye[2]) * (hit[2] - camera.eye[2]));
    FogValues v = values_now();
    (control ? v.near_distance : v.far_distance) = d;
    store(v, 1);
    preview_invalidate_all();
}
