// The lights (see lights.h). State: the gizmo's plan view with the light handle ids and the
// shadow-map counts; the shadow maps
// are built in shadow_maps.cpp.
#include "editors/lights.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "animation/sun.h"
#include "app/menu.h"
#include "app/menu_rules.h"
#include "app/tools_panels.h"
#include "core/fastmath.h"
#include "core/msg.h"
#include "core/strings.h"
#include "core/utf8.h"
#include "editors/planview.h"
#include "render/camera.h"

constexpr int panel_lights = 6;

ShadowMapCounts shadow_map_counts;

void lights_window_open() {
    current_panel_id = panel_lights;
    menu_update_panel_commands(1); // the light gizmo's command 73 follows the panel
}
void lights_window_close() {
    if (light_gizmo_view)
        light_gizmo_hide();
}
void lights_undo() {}
void light_begin_undoable_edit(int) {}

// ---- The light gizmo: the plan view of window 4 -----------------------------------------------

PlanView *light_gizmo_view = nullptr;
int light_handle_ids[light_table_size];

int light_gizmo_is_shown() { return light_gizmo_view ? 1 : 0; }

static int light_of_handle(int id) {
    for (int i = 0; i < light_count && i < light_table_size; ++i)
        if (light_handle_ids[i] == id)
            return i;
    return -1;
}

// Least real until the lights window's list exists: the light becomes current and its handle
// is selected, as the list's own callback will do.
static void light_handle_selected(PlanView *view, int id, int) {
    if (view != light_gizmo_view)
        return;
    int i = light_of_handle(id);
    if (i < 0)
        return;
    current_light_index = i;
    current_light = &LightTable[i];
    planview_select_handle(view, id, 1);
}

static void light_handle_moved(PlanView *view, int id, const double *point, const double *second, int target_moved,
                               int both) {
    if (view != light_gizmo_view || !current_light || light_of_handle(id) != current_light_index || !point)
        return;
    LightRecord *light = current_light;
    if (int ring = planview_grabbed_ring(view, id)) {
        if (ring & 1)
            light->fade_start = point[0];
        if (ring & 2)
            light->fade_end = point[0];
        planview_set_handle_extra(view, id, light->fade_start, light->fade_end, 1);
        return;
    }
    if (planview_grabbed_angle(view, id)) {
        light->half_angle = point[0];
        light->cos_half_angle = std::cos(light->half_angle * M_PI / 180.0);
        planview_set_handle_angle(view, id, 2 * light->half_angle, 1);
        return;
    }
    if (both && second) {
        std::copy(point, point + 3, light->position);
        std::copy(second, second + 3, light->target);
    } else if (target_moved && second) {
        std::copy(second, second + 3, light->target);
    } else {
        std::copy(point, point + 3, light->position);
    }
    light_update_direction(light);
}

struct LightHandleRow {
    int kind;
    std::uint32_t type;
    std::uint32_t flags;
};
constexpr LightHandleRow light_handle_rows[] = {
    {light_kind_sun, PLAN_SUN, 0}, {light_kind_omni, PLAN_OMNI, 0x05},
    {light_kind_spot, PLAN_SPOT, 0x15}, {light_kind_parallel, PLAN_PARALLEL, 0x15}};

void light_add_handle(int index, int redraw) {
    PlanView *view = light_gizmo_view;
    if (!view || index < 0 || index >= light_count || index >= light_table_size)
        return;
    const LightRecord &light = LightTable[index];
    const LightHandleRow *row = nullptr;
    for (const LightHandleRow &r : light_handle_rows)
        if (r.kind == light.kind)
            row = &r;
    if (!row)
        return;
    std::uint32_t flags = row->flags | ((light.flags & LIGHT_ON) ? PlanHandleFlags::visible : 0u);
    planview_set_drawing(view, 0);
    int id;
    if (row->type == PLAN_SUN) {
        const double north[3] = {sun_settings.north_angle, 0, 0};
        id = planview_add_handle(view, row->type, light.direction, north, flags, 40, light_handle_selected, nullptr,
                                 light_handle_moved, nullptr);
    } else {
        id = planview_add_handle(view, row->type, light.position, row->type == PLAN_OMNI ? nullptr : light.target,
                                 flags, 40, light_handle_selected, nullptr, light_handle_moved, nullptr);
    }
    light_handle_ids[index] = id;
    planview_set_handle_extra(view, id, light.fade_start, light.fade_end, 0);
    planview_set_handle_angle(view, id, light.kind == light_kind_spot ? 2 * light.half_angle : 0, 0);
    planview_set_drawing(view, 1);
    if (redraw)
        planview_redraw(view);
}

static void light_gizmo_close(WindowRecord *) { light_gizmo_hide(); }

void light_gizmo_show() {
    if (!light_gizmo_view) {
        PlanView *view = planview_create(4, light_gizmo_close);
        if (!view)
            return;
        light_gizmo_view = view;
        planview_set_callbacks(view, nullptr, nullptr, nullptr, nullptr, nullptr);
        int eye = planview_add_handle(view, PLAN_EYE, camera.eye, camera.target, 0, 50, nullptr, nullptr, nullptr,
                                      nullptr);
        planview_set_handle_angle(view, eye, 0, 0);
        for (int i = 0; i < light_count && i < light_table_size; ++i)
            light_add_handle(i, 0);
        planview_init_projections(view);
        if (current_light && current_light_index >= 0 && current_light_index < light_count) {
            int id = light_handle_ids[current_light_index];
            planview_select_handle(view, id, 0);
            bool parallel = current_light->kind == light_kind_parallel;
            planview_set_handle_extra(view, id, parallel ? 0 : current_light->fade_start,
                                      parallel ? 0 : current_light->fade_end, 0);
            if (current_light->kind == light_kind_sun) {
                const double north[3] = {sun_settings.north_angle, 0, 0};
                planview_move_handle(view, id, current_light->direction, north, 0);
            }
        }
        planview_redraw(view);
    }
    menu_check(73, 1);
}

void light_gizmo_hide() {
    PlanView *view = light_gizmo_view;
    light_gizmo_view = nullptr;
    planview_destroy(view);
    menu_check(73, 0);
}

int current_light_index = -1;
LightRecord *current_light = nullptr;

void light_clear_current() {
    current_light_index = -1;
    current_light = nullptr;
}

void light_select_current(int index) {
    if (index < 0 || index >= light_count || index >= light_table_size) {
        light_clear_current();
        return;
    }
    current_light_index = index;
    current_light = &LightTable[index];
}

double light_fade_none() { return fade_none; }


void light_update_direction(LightRecord *light) {
    if (!light)
        return;
    double d[3], s = 0;
    for (int k = 0; k < 3; ++k)
        d[k] = light->position[k] - light->target[k], s += d[k] * d[k];
    double f = fast_rsqrt((float)s); // 1 for s = 0: a light on its target gets a zero direction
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
