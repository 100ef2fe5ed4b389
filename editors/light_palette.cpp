// The light palette (see light_palette.h). State: the open flag and the controls, at the top.
#include "editors/light_palette.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/controls.h"
#include "app/itf_builders.h"
#include "app/itf_window.h"
#include "app/shell_services.h"
#include "app/toggles.h"
#include "app/winproc.h"
#include "core/strings.h"
#include "core/units.h"
#include "editors/lights.h"
#include "editors/lights_window.h"
#include "preview/preview_keys.h"

// Runs the light palette: builds its window, shows the current light and the ambient level in it,
// and turns slider moves, typed text and toggles into edits of that light. Opening the window
// builds the controls and then fills them from the light, and a refresh repeats the filling. A
// control's callback either edits directly or passes its text to one of the public light_palette
// functions, which check it, begin an undoable edit and then call the light's setter. The controls
// live in one shared structure, whose filling flag makes callbacks return while the code itself
// writes values.
int light_palette_open = 0;

namespace {
constexpr int window_number = 28;
constexpr int group_kind = 26000, group_captions = 27000;
constexpr int msg_captions = 1002;
constexpr int item_ambient = 20, item_ambient_value = 21, item_ambient_caption = 22;
constexpr int item_fade_start = 40, item_fade_start_text = 42, item_fade_end = 50, item_fade_end_text = 52;
constexpr int item_cone = 60, item_cone_text = 62, item_softness = 70, item_softness_value = 72;
// The three rows of each point list use the items that follow the list's own, so 201 to 203 and
// 301 to 303 are taken as well.
constexpr int item_bias = 80, item_bias_value = 82, item_position = 200, item_target = 300;
// Numbers passed to light_begin_undoable_edit, one for each kind of edit. Position and target
// share edit_points, so that call does not tell the two apart.
constexpr int edit_fade_start = 6, edit_fade_end = 7, edit_cone = 8, edit_softness = 9, edit_points = 11,
              edit_ambient = 24, edit_bias = 25;
constexpr int key_escape = 27;
// The palette's kind toggles give omni, parallel, spot: the lights window's kind toggles of the
// same values.
constexpr int kind_of_toggle[3] = {light_kind_omni, light_kind_parallel, light_kind_spot};

// The captions: item, caption part (labels 100..103 and toggles 27000/1..8 on items 11..18).
struct Caption {
    int item, part;
};
constexpr Caption labels[] = {{item_ambient_caption, 3}, {100, 4}, {101, 5}, {102, 6}, {103, 7}};
// The toggle value is the index plus one, and the fill functions address captions by it: 1 and 2
// for the fades, 3 for the cone, 4 for the softness, 7 and 8 for the bias. Reordering the entries
// would enable the wrong captions.
constexpr Caption toggles[] = {{11, 8}, {12, 9}, {13, 10}, {14, 11}, {15, 12}, {16, 12}, {17, 13}, {18, 14}};

struct {
    // Nonzero while the palette writes its own controls. Callbacks test it first, so a value being
    // displayed is not taken for a user's edit and does not begin an undo step.
    int filling = 0;
    Control *labels[5] = {};
    Control *fade_start_text = nullptr, *fade_end_text = nullptr, *cone_text = nullptr;
    Control *position = nullptr, *target = nullptr;
    ItfValueGroup *ambient = nullptr, *fade_start = nullptr, *fade_end = nullptr, *cone = nullptr,
                  *softness = nullptr, *bias = nullptr;
} pal;

// Null when no light is current, so callers test the result before using it.
LightRecord *light() { return current_light; }

void put(Control *c, int row, const char *text) { lights_set_text(c, row, text); }

void percent_label(ItfValueGroup *g, double v) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", (int)(v * 100)); // whole percentage, cut toward 0
    itf_value_group_set_label(g, text);
}

// Accepted text stops the repeating beep, rejected text starts it.
bool accepted(bool ok) {
    if (ok)
        input_alarm_stop();
    else
        input_alarm_start();
    return ok;
}

void fill_ambient() {
    // The brightest of the three components sets the level, scaled so that a quarter of 255
    // already gives full level. A largest component of 51 gives 51 * 4 / 255 = 0.8, shown as 80;
    // from 63.75 upwards the clamp holds it at 1.
    double v = std::clamp(std::max({ambient_colour[0], ambient_colour[1], ambient_colour[2]}) * 4 / 255.0, -1.0, 1.0);
    itf_value_group_set_value(pal.ambient, v, CTL_NEVER);
    percent_label(pal.ambient, v);
}

void fill_kind() {
    LightRecord *l = light();
    for (int v = 0; v < 3; ++v) {
        // Without a light each toggle is cleared and disabled. A sun light also has them disabled,
        // so its kind cannot be changed from here.
        toggle_set(group_kind, v, l && kind_of_toggle[v] == l->kind, 0);
        toggle_enable(group_kind, v, l && l->kind != light_kind_sun);
    }
}

void fill_rows(Control *rows, const double *p) {
    put(rows, 0, length_to_text(p[0]));
    // The second and third coordinates trade places on display: row 1 shows p[2] and row 2 shows
    // p[1].
    put(rows, 1, length_to_text(p[2]));
    put(rows, 2, length_to_text(p[1]));
}

void fill_cone() {
    LightRecord *l = light();
    bool spot = l && l->kind == light_kind_spot;
    // The slider works in half angles from 0 to 90, while the text shows the full angle: a half
    // angle of 22.5 reads "45.00". The clamp affects only what is displayed, not the light's
    // record.
    double a = l ? std::clamp(l->half_angle, 0.0, 90.0) : 0;
    itf_value_group_set_value(pal.cone, a, CTL_NEVER);
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", 2 * a);
    put(pal.cone_text, 0, text);
    itf_value_group_enable(pal.cone, spot);
    ctl_enable(pal.cone_text, spot);
    toggle_enable(group_captions, 3, spot);
}

void fill_softness() {
    LightRecord *l = light();
    double v = l ? std::clamp(l->edge_softness, 0.0, 1.0) : 0;
    itf_value_group_set_value(pal.softness, v, CTL_NEVER);
    percent_label(pal.softness, v);
    bool spot = l && l->kind == light_kind_spot;
    itf_value_group_enable(pal.softness, spot);
    toggle_enable(group_captions, 4, spot);
}

void fill_fade(bool end) {
    LightRecord *l = light();
    double v = l ? (end ? l->fade_end : l->fade_start) : 0;
    // The fade_none marker is shown as 0 instead of as a length.
    double shown = v == fade_none ? 0 : v;
    ItfValueGroup *g = end ? pal.fade_end : pal.fade_start;
    Control *text = end ? pal.fade_end_text : pal.fade_start_text;
    // Only the slider is limited to the scene extent; the text below still gives the full length.
    // std::clamp needs its upper bound to be no lower than the lower one, so the extent must not
    // be negative.
    itf_value_group_set_value(g, std::clamp(shown, 0.0, lights_scene_extent()), CTL_NEVER);
    put(text, 0, length_to_text(shown));
    bool on = l && (l->kind == light_kind_omni || l->kind == light_kind_spot);
    itf_value_group_enable(g, on);
    ctl_enable(text, on);
    toggle_enable(group_captions, end ? 2 : 1, on);
}

// ---- Edits ------------------------------------------------------------------------------------

void on_kind(int value, int on) {
    // Only a toggle going on changes the kind; a report of one going off is ignored.
    if (!pal.filling && on)
        light_kind_toggle_set(value);
}

void on_caption(int, int) {}

void on_ambient(Control *slider) {
    if (pal.filling || !slider)
        return;
    // No light is needed here, unlike in the other slider callbacks, because the ambient level
    // does not belong to a light.
    light_palette_ambient(ctl_get_value(slider), key_control_down());
}

void on_fade(Control *slider) {
    if (pal.filling || !slider || !light())
        return;
    // Both fade sliders share this callback, so the slider's address decides which end is edited.
    // Anything other than the end slider counts as the start.
    bool end = pal.fade_end && slider == pal.fade_end->slider;
    double v = ctl_get_value(slider);
    light_begin_undoable_edit(end ? edit_fade_end : edit_fade_start);
    put(end ? pal.fade_end_text : pal.fade_start_text, 0, length_to_text(v));
    if (end)
        light_set_fade_end(v);
    else
        light_set_fade_start(v);
}

void on_fade_start_text(Control *c, int) {
    if (!pal.filling)
        light_palette_fade_text(0, lights_text_of(c, 0));
}

void on_fade_end_text(Control *c, int) {
    if (!pal.filling)
        light_palette_fade_text(1, lights_text_of(c, 0));
}

void on_cone(Control *slider) {
    if (pal.filling || !slider || !light())
        return;
    double v = ctl_get_value(slider);
    light_begin_undoable_edit(edit_cone);
    char text[16];
    // While the slider moves, the full angle is rounded to whole degrees: a half angle of 22.3
    // gives 44.6 and reads "45". The light still receives the unrounded 22.3, and the next
    // fill_cone shows two decimals.
    std::snprintf(text, sizeof text, "%d", (int)std::lround(2 * v));
    put(pal.cone_text, 0, text);
    light_set_half_angle(v);
}

void on_cone_text(Control *c, int) {
    if (!pal.filling)
        light_palette_cone_text(lights_text_of(c, 0));
}

void on_softness(Control *slider) {
    if (pal.filling || !slider || !light())
        return;
    light_begin_undoable_edit(edit_softness);
    percent_label(pal.softness, ctl_get_value(slider));
    light_set_edge_softness(ctl_get_value(slider));
}

void on_bias(Control *slider) {
    if (pal.filling || !slider || !light())
        return;
    light_begin_undoable_edit(edit_bias);
    percent_label(pal.bias, ctl_get_value(slider));
    light_set_shadow_bias(ctl_get_value(slider));
}

void on_rows(Control *rows, int row) {
    // Both point lists report here; the list's address tells target from position.
    if (!pal.filling)
        light_palette_row_text(rows == pal.target, row, lights_text_of(rows, row));
}

// ---- Building -----------------------------------------------------------------------------------

ItfValueGroup *group(int slider, int value, double maximum, void (*change)(Control *)) {
    ItfValueGroup *g = itf_create_value_group(window_number, slider, -1, value, nullptr, 0, maximum, 0,
                                              callback_plain(change));
    tes_color k[6];
    // The group and its slider are tested first, so the colours are looked up and applied only
    // when there is a slider to take them.
    if (g && g->slider && itf_item_colours(window_number, slider, &k[0], &k[1], &k[2], &k[3], &k[4], &k[5]))
        ctl_set_colour(g->slider, k[1]);
    return g;
}

Control *field(int item, void (*change)(Control *, int)) { return itf_dialog_field(window_number, item, 16, change); }

Control *rows(int item, void (*change)(Control *, int)) {
    Control *c = itf_create_item_widget(window_number, item, CTL_LIST, nullptr);
    if (!c)
        return nullptr;
    // The rows are created with empty text and get their values later from fill_rows. They must
    // exist before that, since it writes rows 0 to 2 without checking.
    for (int r = 0; r < 3; ++r)
        itf_widget_set_styled_text(window_number, c, item + 1 + r, "", 16, 1, CTL_ITEM_EDITABLE);
    ctl_on_item_change(c, callback_plain(change));
    ctl_show(c, 1);
    return c;
}

void toggle(int group, int value, int label_item, int button_item, const char *text, void (*cb)(int, int)) {
    toggle_create(group, value, window_number, label_item, button_item, -1, callback_plain(cb));
    // The entry is looked up again after creation because its label may be absent, in which case
    // the text is dropped.
    const ToggleEntry *t = toggle_find(group, value);
    if (t && t->label)
        lights_set_text(t->label, 0, text);
}

void build() {
    for (int v = 0; v < 3; ++v)
        toggle(group_kind, v, 4 + v, 1 + v, lights_caption(msg_captions, v), on_kind);
    // Linking comes after the loop so that all three kind toggles already exist.
    toggle_link_group(group_kind);
    for (int k = 0; k < 8; ++k)
        toggle(group_captions, k + 1, toggles[k].item, -1, lights_caption(msg_captions, toggles[k].part), on_caption);
    for (int k = 0; k < 5; ++k) {
        pal.labels[k] = itf_dialog_label(window_number, labels[k].item, "");
        put(pal.labels[k], 0, lights_caption(msg_captions, labels[k].part));
    }
    ctl_set_latched(pal.labels[4], 0); // the fourth caption without the latched look
    // Made directly instead of through group(), which starts its range at 0: the ambient slider
    // runs from -1 to 1, matching the clamp in fill_ambient.
    pal.ambient = itf_create_value_group(window_number, item_ambient, -1, item_ambient_value, nullptr, -1, 1, 0,
                                         callback_plain(on_ambient));
    double extent = lights_scene_extent();
    pal.fade_start = group(item_fade_start, -1, extent, on_fade);
    pal.fade_end = group(item_fade_end, -1, extent, on_fade);
    pal.fade_start_text = field(item_fade_start_text, on_fade_start_text);
    pal.fade_end_text = field(item_fade_end_text, on_fade_end_text);
    pal.cone = group(item_cone, -1, 90, on_cone);
    pal.cone_text = field(item_cone_text, on_cone_text);
    pal.softness = group(item_softness, item_softness_value, 1, on_softness);
    pal.bias = group(item_bias, item_bias_value, 1, on_bias);
    pal.position = rows(item_position, on_rows);
    pal.target = rows(item_target, on_rows);
}

void destroy_controls() {
    // Erasing is switched off while the controls go, as the caller closes the whole window
    // straight afterwards. The earlier setting is restored, not assumed to be on.
    int erase = ctl_erase_enabled;
    ctl_erase_enabled = 0;
    for (Control **c : {&pal.fade_start_text, &pal.fade_end_text, &pal.cone_text, &pal.position, &pal.target}) {
        ctl_destroy(*c);
        *c = nullptr;
    }
    for (Control *&c : pal.labels) {
        ctl_destroy(c);
        c = nullptr;
    }
    for (ItfValueGroup **g : {&pal.ambient, &pal.fade_start, &pal.fade_end, &pal.cone, &pal.softness, &pal.bias})
        itf_destroy_value_group(g);
    ctl_erase_enabled = erase;
    toggle_delete(group_kind, -1);
    toggle_delete(group_captions, -1);
}

int window_key(WindowRecord *, int key) {
    // The hook sees each key first, so a key it takes, even Escape, does not reach the test below.
    // A result of 1 means the key was used.
    if (key_sequence_hook(key))
        return 1;
    if (key == key_escape) {
        light_palette_close();
        return 1;
    }
    return 0;
}

void close_box(WindowRecord *) { light_palette_close(); }
void close_for_reload(WindowRecord *) { light_palette_close(); }
void reopen(int) { light_palette_open_window(); }
} // namespace

void light_palette_open_window() {
    if (light_palette_open)
        return;
    if (!itf_window_open(window_number, itf_window_draw_callback, close_for_reload, close_box, nullptr, nullptr,
                         itf_window_moved_callback, reopen))
        return;
    itf_window_set_callback(window_number, window_key);
    // Set only once the window is open, so a failed opening leaves the palette closed with nothing
    // built. It must be set before the refresh, which returns at once when the flag is 0.
    light_palette_open = 1;
    pal.filling = 1;
    build();
    pal.filling = 0;
    light_palette_refresh();
}

void light_palette_close() {
    if (!light_palette_open)
        return;
    // Cleared before the teardown, so a nested close returns at once and the fill functions no
    // longer touch controls that are being destroyed.
    light_palette_open = 0;
    input_alarm_stop(); // a rejected text's repeating beep ends with the window
    destroy_controls();
    itf_window_close(window_number);
    light_palette_release_button();
}

void light_palette_fill_position() {
    if (light_palette_open && light())
        fill_rows(pal.position, light()->position);
}

void light_palette_fill_target() {
    // Without a light the rows keep their text and enabled state. The target is editable only for
    // parallel and spot lights.
    LightRecord *l = light();
    if (!light_palette_open || !l)
        return;
    fill_rows(pal.target, l->target);
    ctl_enable(pal.target, l->kind == light_kind_parallel || l->kind == light_kind_spot);
}

void light_palette_fill_fades() {
    if (!light_palette_open)
        return;
    int kept = pal.filling;
    pal.filling = 1;
    fill_fade(false);
    fill_fade(true);
    pal.filling = kept;
}

void light_palette_fill_bias() {
    LightRecord *l = light();
    if (!light_palette_open)
        return;
    // The old flag is put back instead of 0 because this also runs inside light_palette_refresh:
    // there it finds 1 and leaves 1, so the outer fill stays guarded until it ends.
    int kept = pal.filling;
    pal.filling = 1;
    double v = l ? std::clamp(l->shadow_buffer.bias, 0.0, 1.0) : 0;
    itf_value_group_set_value(pal.bias, v, CTL_NEVER);
    percent_label(pal.bias, v);
    // The bias applies only to a spot light whose shadow_mode is 2; otherwise the slider and both
    // captions are disabled, though the value is still shown.
    bool on = l && l->kind == light_kind_spot && l->shadow_mode == 2;
    itf_value_group_enable(pal.bias, on);
    toggle_enable(group_captions, 7, on);
    toggle_enable(group_captions, 8, on);
    pal.filling = kept;
}

void light_palette_refresh() {
    if (!light_palette_open)
        return;
    int kept = pal.filling;
    pal.filling = 1;
    fill_ambient();
    fill_kind();
    light_palette_fill_position();
    light_palette_fill_target();
    fill_cone();
    fill_softness();
    fill_fade(false);
    fill_fade(true);
    light_palette_fill_bias();
    pal.filling = kept;
}

void light_palette_ambient(double value, int bright) {
    light_begin_undoable_edit(edit_ambient);
    ambient_set_level(value, bright);
    // The level can be set while the palette is closed; then only the label is skipped.
    if (light_palette_open)
        percent_label(pal.ambient, value);
    scene_set_modified();
}

void light_palette_fade_text(int end, const char *text) {
    double cm = 0;
    // Without a light the text is not judged at all, so the beep stays as it was. A rejected text
    // returns before the undoable edit begins and leaves the light alone.
    if (!light() || !accepted(length_from_text(text, &cm) && std::isfinite(cm) && cm >= 0))
        return;
    light_begin_undoable_edit(end ? edit_fade_end : edit_fade_start);
    int kept = pal.filling;
    pal.filling = 1;
    // The slider stops at the scene extent but the light gets the full length: with an extent of
    // 1000, a typed 1500 puts the slider at 1000 and stores 1500.
    itf_value_group_set_value(end ? pal.fade_end : pal.fade_start, std::min(cm, lights_scene_extent()), CTL_NEVER);
    pal.filling = kept;
    if (end)
        light_set_fade_end(cm);
    else
        light_set_fade_start(cm);
}

void light_palette_cone_text(const char *text) {
    char buffer[64];
    // Works on a copy in which null becomes empty text and anything beyond 63 characters is cut
    // off.
    std::snprintf(buffer, sizeof buffer, "%s", text ? text : "");
    double v = 0;
    // The typed number is the full angle, so 45 is stored as a half angle of 22.5. The range test
    // also rejects infinity and NaN, which is why no separate finite test is needed as for
    // lengths.
    if (!light() || !accepted(str_to_double(buffer, &v) && v >= 0 && v <= 180))
        return;
    light_begin_undoable_edit(edit_cone);
    int kept = pal.filling;
    pal.filling = 1;
    itf_value_group_set_value(pal.cone, v / 2, CTL_NEVER);
    pal.filling = kept;
    light_set_half_angle(v / 2);
}

void light_palette_row_text(int target, int row, const char *text) {
    double cm = 0;
    // The row is checked before the text, so a bad row number neither starts nor stops the beep.
    // Negative lengths are accepted here, unlike for the fades, because these are coordinates.
    if (!light() || row < 0 || row > 2 || !accepted(length_from_text(text, &cm) && std::isfinite(cm)))
        return;
    light_begin_undoable_edit(edit_points);
    // The setters receive the row number as displayed, not the coordinate index that fill_rows
    // reads for that row.
    if (target)
        light_set_target_axis(row, cm);
    else
        light_set_position_axis(row, cm);
}

// Finds a text field or point list by its window item. The result is null for other items and
// while the palette is closed, and the palette keeps ownership, so a caller must not hold the
// pointer past a close.
Control *light_palette_control(int item) {
    switch (item) {
    case item_fade_start_text: return pal.fade_start_text;
    case item_fade_end_text: return pal.fade_end_text;
    case item_cone_text: return pal.cone_text;
    case item_position: return pal.position;
    case item_target: return pal.target;
    default: return nullptr;
    }
}

// The same lookup for the sliders, keyed by the slider's item and not by the item of its value
// label: 20 finds the ambient group, 21 gives null.
ItfValueGroup *light_palette_group(int item) {
    switch (item) {
    case item_ambient: return pal.ambient;
    case item_fade_start: return pal.fade_start;
    case item_fade_end: return pal.fade_end;
    case item_cone: return pal.cone;
    case item_softness: return pal.softness;
    case item_bias: return pal.bias;
    default: return nullptr;
    }
}
