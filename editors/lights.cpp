// The lights (see lights.h). State: the gizmo flag and the shadow-map counts; the shadow maps
// are built in shadow_maps.cpp.
#include "editors/lights.h"

#include <cmath>

#include "app/tools_panels.h"
#include "core/msg.h"
#include "core/strings.h"

constexpr int panel_lights = 6;

ShadowMapCounts shadow_map_counts;
static int gizmo_shown;

constexpr int text_sun_name = 470;

void light_update_direction(LightRecord *light) {
    double d[3];
    for (int i = 0; i < 3; ++i)
        d[i] = light->position[i] - light->target[i];
    double sq = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    if (sq > 0) {
        double l = std::sqrt(sq);
        for (int i = 0; i < 3; ++i)
            light->direction[i] = d[i] / l;
    }
    if (light->kind == light_kind_spot && light->range > 0)
        light->target_distance_sq = sq;
}

int sun_index() {
    for (int i = 0; i < light_count && i < light_table_size; ++i)
        if (LightTable[i].kind == light_kind_sun)
            return i;
    return -1;
}

void sun_add(int) {
    if (sun_index() >= 0)
        return;
    int slot = light_count < light_table_size ? light_count : light_table_size - 1;
    LightRecord &sun = LightTable[slot];
    sun = LightRecord();
    sun.kind = light_kind_sun;
    str_copy_bounded(sun.name, msg_text(text_sun_name), sizeof sun.name);
    sun.red = sun.green = sun.blue = 255;
    sun.flags = LIGHT_ON;
    sun.position[1] = 1;
    light_update_direction(&sun);
    if (slot == light_count)
        ++light_count;
}

void lights_window_open() { current_panel_id = panel_lights; }
void lights_window_close() {}
void lights_undo() {}
void light_begin_undoable_edit(int) {}

int light_gizmo_is_shown() { return gizmo_shown; }
void light_gizmo_show() { gizmo_shown = 1; }
void light_gizmo_hide() { gizmo_shown = 0; }
