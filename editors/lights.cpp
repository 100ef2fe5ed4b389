// The lights (see lights.h). State: the gizmo flag and the shadow-map counts; the shadow maps
// are built in shadow_maps.cpp.
#include "editors/lights.h"

#include <cmath>
#include <cstring>
#include <string>

#include "animation/sun.h"
#include "app/tools_panels.h"
#include "core/msg.h"
#include "core/strings.h"
#include "core/utf8.h"
#include "render/camera.h"

constexpr int panel_lights = 6;

ShadowMapCounts shadow_map_counts;
static int gizmo_shown;

void lights_window_open() { current_panel_id = panel_lights; }
void lights_window_close() {}
void lights_undo() {}
void light_begin_undoable_edit(int) {}

int light_gizmo_is_shown() { return gizmo_shown; }
void light_gizmo_show() { gizmo_shown = 1; }
void light_gizmo_hide() { gizmo_shown = 0; }

int current_light_index = -1;
LightRecord *current_light = nullptr;

void light_clear_current() {
    current_light_index = -1;
    current_light = nullptr;
}

void light_free_samples() {
    for (int i = 0; i < light_count; ++i) {
        light_bounce_free(&LightTable[i]);
        LightTable[i].bounce_owned = 0;
    }
}

void light_update_direction(LightRecord *light) {
    if (!light)
        return;
    double d[3], s = 0;
    for (int k = 0; k < 3; ++k)
        d[k] = light->position[k] - light->target[k], s += d[k] * d[k];
    double f = s > 0 ? 1.0 / std::sqrt(s) : 0;
    for (int k = 0; k < 3; ++k)
        light->direction[k] = d[k] * f;
    if (light->kind == light_kind_spot && light->range > 0)
        light->target_distance_sq = s;
}

int sun_index() {
    for (int i = 0; i < light_count && i < light_table_size; ++i)
        if (LightTable[i].kind == light_kind_sun)
            return i;
    return -1;
}

static void light_set_name(LightRecord *light, const char *text) {
    std::size_t n = utf8_cut(text, sizeof light->name - 1);
    std::memcpy(light->name, text, n);
    light->name[n] = 0;
}

void sun_add(int reset) {
    if (sun_index() < 0) {
        if (light_count < light_table_size)
            ++light_count;
        LightRecord &sun = LightTable[light_count - 1];
        sun.flags = 0;
        sun.kind = light_kind_sun;
        light_set_name(&sun, msg_text(470));
        sun.half_angle = 0;
        sun.cos_half_angle = 1;
        sun.fade_start = sun.fade_end = 0;
        sun.target_distance_sq = 0;
        if (reset) {
            sun_settings_init(&sun_settings);
            location_set_default(&sun_location);
        }
    }
    sun_place_changed();
    sun_update_light_factors();
}

void light_add_default() {
    if (light_count != 1 || LightTable[0].kind != light_kind_sun)
        return;
    LightRecord &l = LightTable[1];
    l.kind = light_kind_omni;
    l.flags = LIGHT_ON | LIGHT_GREY;
    l.red = l.green = l.blue = 127;
    l.power = 1;
    for (int k = 0; k < 3; ++k)
        l.position[k] = camera.eye[k], l.target[k] = camera.target[k];
    l.half_angle = 20;
    l.cos_half_angle = std::cos(20 * 3.14159265358979323846 / 180);
    l.edge_softness = 0.5;
    l.shadow_density = 0.8;
    l.bounce_intensity = 0.5;
    l.bounce_quality = 0;
    l.shadow_buffer.size_mode = 0;
    l.shadow_buffer.bias = 0.3;
    l.shadow_mode = 0;
    l.fade_start = l.fade_end = l.range = 0;
    light_set_name(&l, msg_format(240, 1));
    light_update_direction(&l);
    light_count = 2;
}

void lights_build_all_bounce_points() {}
