// Smoothing (see smoothing.h). State: the last angle applied.
#include "materials/smoothing.h"

#include <cmath>

#include "app/status.h"
#include "app/winproc.h"
#include "materials/edit_node.h"
#include "materials/material_table.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"

constexpr int smoothing_widest = 90;        // degrees
constexpr int status_widest_smoothing = 14; // block 2
constexpr int status_no_smoothing = 15;     // block 2
constexpr double degrees_to_radians = 0.017453293;

static int smoothing_last_applied = -1;

void material_update_smoothed_faces() {
    if (!material_has_current() || !scene_root)
        return;
    int current = material_current_index();
    bool smoothed = material_cur_smooth_cos() < 1;
    PagedIter iter;
    scene_face_iter_init(&iter, paged_array_face_cursor(&scene_root->faces, 0));
    int faces = scene_root->faces.count;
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
    int v = floored < 0 ? 0 : floored > smoothing_widest ? smoothing_widest : (int)floored;
    if (key_control_down())
        v = (int)std::floor((v + 2.5) / 5) * 5;
    if (v == smoothing_last_applied)
        return;
    smoothing_last_applied = v;
    // The label of the field shows v once the palette builds the field.
    if (v > 89)
        status_error_msg(status_widest_smoothing);
    else if (v <= 1)
        status_error_msg(status_no_smoothing);
    edit_set_smoothing_angle(v * degrees_to_radians, key_alt_down() ? 0 : 1);
}
