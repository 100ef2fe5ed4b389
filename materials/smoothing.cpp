// Smoothing (see smoothing.h). State: the last angle applied and the palette's value group.
#include "materials/smoothing.h"

#include <cmath>
#include <cstdio>

#include "app/itf_builders.h"
#include "app/itf_window.h"

#include "app/status.h"
#include "app/winproc.h"
#include "materials/edit_node.h"
#include "materials/material_table.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"

// Turns slider positions into the current material's smoothing angle and keeps slider, label and
// material in step. A slider change runs through smoothing_field_changed to smoothing_field_apply,
// which reduces it to whole degrees, drops it when it equals smoothing_last_applied, and otherwise
// hands it to the edited node in radians. Creating or refreshing the field goes the other way,
// from the stored cosine to degrees, and records that angle as the last one, so a slider value
// equal to what is shown makes no edit.
constexpr int smoothing_widest = 90;        // degrees
constexpr int status_widest_smoothing = 14; // block 2
constexpr int status_no_smoothing = 15;     // block 2
constexpr double degrees_to_radians = 0.017453293;

constexpr int smoothing_default_angle = 60; // shown without a current material
constexpr int item_slider = 40, item_caption = 50, item_label = 60;

static int smoothing_last_applied = -1;
static ItfValueGroup *smoothing_group = nullptr;

static void smoothing_label_show(int degrees) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", degrees);
    itf_value_group_set_label(smoothing_group, text);
}

// The current material's angle in whole degrees: acos of its cosine (-1, not set, gives 180).
static int smoothing_current_angle() {
    double c = material_cur_smooth_cos();
    // A cosine slightly outside -1..1 would make acos return NaN, which lround cannot turn into a
    // usable angle.
    c = c < -1 ? -1 : c > 1 ? 1 : c;
    return (int)std::lround(std::acos(c) / degrees_to_radians);
}

void material_update_smoothed_faces() {
    if (!material_has_current() || !scene_root)
        return;
    int current = material_current_index();
    bool smoothed = material_cur_smooth_cos() < 1;
    PagedIter iter;
    scene_face_iter_init(&iter, paged_array_face_cursor(&scene_root->faces, 0));
    int faces = scene_root->faces.count;
    // Both the count taken beforehand and the iterator's own end stop the walk; a null entry is
    // skipped and does not end it.
    for (int n = 0; n < faces && !iter.empty(); ++n, scene_face_iter_next(&iter)) {
        SceneFace *face = scene_face_iter_get(&iter);
        if (!face || face->material != current)
            continue;
        if (smoothed)
            face->flags |= face_flag_smoothed;
        else
            face->flags &= (std::uint8_t)~face_flag_smoothed;
    }
}

int smoothing_last_angle() { return smoothing_last_applied; }
void smoothing_last_angle_reset() { smoothing_last_applied = -1; }

void smoothing_field_apply(double slider_value) {
    if (!material_has_current() || std::isnan(slider_value))
        return;
    double floored = std::floor(slider_value);
    // The limits are applied while the value is still a double, because converting one outside
    // int's range is undefined; NaN was turned away above.
    int v = floored < 0 ? 0 : floored > smoothing_widest ? smoothing_widest : (int)floored;
    // Snaps to the nearest 5: 47 gives floor(49.5 / 5) * 5 = 45, 48 gives floor(50.5 / 5) * 5 =
    // 50. 90 stays 90, so the result cannot leave the range.
    if (key_control_down())
        v = (int)std::floor((v + 2.5) / 5) * 5;
    if (v == smoothing_last_applied)
        return;
    smoothing_last_applied = v;
    smoothing_label_show(v);
    if (v > 89)
        status_error_msg(status_widest_smoothing);
    else if (v <= 1)
        status_error_msg(status_no_smoothing);
    edit_set_smoothing_angle(v * degrees_to_radians, key_alt_down() ? 0 : 1);
}

static void smoothing_field_changed(Control *slider) {
    if (slider)
        smoothing_field_apply(ctl_get_value(slider));
}

ItfValueGroup *smoothing_field_create(int window, int item_base) {
    if (smoothing_group)
        return smoothing_group;
    int angle = material_has_current() ? smoothing_current_angle() : smoothing_default_angle;
    smoothing_group = itf_create_value_group(window, item_base + item_slider, item_base + item_caption,
                                             item_base + item_label, nullptr, 0, smoothing_widest, angle,
                                             callback_plain(smoothing_field_changed));
    // The track picture has see-through parts: fill behind it so a moved thumb leaves none.
    if (smoothing_group->slider)
        ctl_set_colour(smoothing_group->slider, itf_window_colour(window));
    smoothing_label_show(angle);
    // The default 60 shown without a material is not recorded, since it was not taken from one.
    if (material_has_current())
        smoothing_last_applied = angle;
    return smoothing_group;
}

void smoothing_field_close() { itf_destroy_value_group(&smoothing_group); }

ItfValueGroup *smoothing_field() { return smoothing_group; }

void smoothing_field_refresh() {
    if (!material_has_current() || !smoothing_group)
        return;
    int angle = smoothing_current_angle();
    // A cosine not set arrives here as 180, beyond the slider's range. The label and the last
    // angle keep 180, so whichever slider value comes next counts as a change.
    itf_value_group_set_value(smoothing_group, angle, CTL_NEVER);
    smoothing_label_show(angle);
    smoothing_last_applied = angle;
}
