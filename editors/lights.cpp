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
#include "app/commands.h"
#include "app/timers.h"
#include "editors/planview.h"
#include "editors/lights_window.h"
#include "editors/sun_place.h"
#include "jobs/rendering_parameter.h"
#include "preview/marker.h"
#include "preview/preview_draw.h"
#include "preview/preview_refresh.h"
#include "preview/preview_window.h"
#include "render/camera.h"

// Carries out edits of the current light and keeps the shadow map, the preview, the marker and the
// plan view's handles in step with it. A setter writes into current_light, refreshes the values
// derived from the field and then runs the light_step helpers it needs, the map before the preview
// invalidation. Drags in the plan view arrive in light_handle_moved, which opens the undo step
// itself; other callers of the setters have to call light_begin_undoable_edit before the change.
// Handles are tied to lights by table index, so the handle ids and the current index must be
// renewed after records shift.
ShadowMapCounts shadow_map_counts;
LightChangedCounts light_changed_counts;

// ---- The light gizmo: the plan view of window 4 -----------------------------------------------

PlanView *light_gizmo_view = nullptr;
// Runs parallel to LightTable. The shifts in light_table.cpp do not touch these ids, so
// light_rebuild_handles has to follow them.
int light_handle_ids[light_table_size];

int light_gizmo_is_shown() { return light_gizmo_view ? 1 : 0; }

static int light_of_handle(int id) {
    for (int i = 0; i < light_count && i < light_table_size; ++i)
        if (light_handle_ids[i] == id)
            return i;
    return -1;
}

// A handle pressed in the gizmo: the lights window selects the light through its list (the sun
// through its tab); without the window the light only becomes current.
static void light_handle_selected(PlanView *view, int id, int) {
    if (view != light_gizmo_view)
        return;
    int i = light_of_handle(id);
    if (i < 0)
        return;
    static int selecting = 0; // the list's callback selects the handle again
    if (selecting)
        return;
    selecting = 1;
    if (lights_window_is_open())
        lights_window_select_from_gizmo(i);
    else
        light_select_current(i);
    selecting = 0;
    planview_select_handle(view, id, 1);
}

namespace {
// Declared ahead because the drag callback below uses these steps, while their bodies stand with
// the setters.
void light_step_map(LightRecord *l);
void light_step_changed(LightRecord *l);
void light_step_marker(LightRecord *l);
} // namespace

// The three drags of the current light's handle: a ring (the fade distances), the angle marker
// (the cone) or the handle itself; each is one undoable edit of its kind.
static void light_handle_moved(PlanView *view, int id, const double *point, const double *second, int target_moved,
                               int both) {
    // Only the current light can be dragged; a press makes it current first, through
    // light_handle_selected.
    if (view != light_gizmo_view || !current_light || light_of_handle(id) != current_light_index || !point)
        return;
    LightRecord *light = current_light;
    // The ring value is a bit set and both bits may be present. With fades 2 and 5 dragged to 7,
    // the start becomes 7 and asks for a catch-up, then the end becomes 7, so the catch-up finds
    // the order already right.
    if (int ring = planview_grabbed_ring(view, id)) {
        light_begin_undoable_edit(6);
        if (ring & 1)
            light_set_fade_start(point[0]);
        if (ring & 2)
            light_set_fade_end(point[0]);
    } else if (planview_grabbed_angle(view, id)) {
        // The undo step must open before the first write, because it copies the light as it
        // stands.
        light_begin_undoable_edit(8);
        light->half_angle = point[0];
        light->cos_half_angle = std::cos(light->half_angle * M_PI / 180.0);
        // The record stores half the cone and the plan view takes all of it: a half angle of 20 is
        // passed as 40.
        planview_set_handle_angle(view, id, 2 * light->half_angle, 1);
        light_step_map(light);
    } else {
        light_begin_undoable_edit(11);
        if (both && second) {
            std::copy(point, point + 3, light->position);
            std::copy(second, second + 3, light->target);
        } else if (target_moved && second) {
            std::copy(second, second + 3, light->target);
        } else {
            std::copy(point, point + 3, light->position);
        }
        // The direction depends on both ends, so it is renewed whichever of them moved, and before
        // the map is built from the record.
        light_update_direction(light);
        light_step_map(light);
    }
    light_step_changed(light);
    light_step_marker(light);
}

struct LightHandleRow {
    int kind;
    std::uint32_t type;
    std::uint32_t flags;
};
// Found by kind, so the order of the rows does not matter. The visible flag is not listed here:
// light_add_handle adds it for a light that is on.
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
    // Drawing stays off while the handle is added and then given its radii and angle, so no
    // half-configured handle is drawn.
    planview_set_drawing(view, 0);
    int id;
    if (row->type == PLAN_SUN) {
        // The sun is placed by its direction, not a position, and the north angle travels in the
        // first element of what is otherwise the target.
        const double north[3] = {sun_settings.north_angle, 0, 0};
        id = planview_add_handle(view, row->type, light.direction, north, flags, 40, light_handle_selected, nullptr,
                                 light_handle_moved, nullptr);
    } else {
        id = planview_add_handle(view, row->type, light.position, row->type == PLAN_OMNI ? nullptr : light.target,
                                 flags, 40, light_handle_selected, nullptr, light_handle_moved, nullptr);
    }
    light_handle_ids[index] = id;
    planview_set_handle_extra(view, id, light.fade_start, light.fade_end, 0);
    // Only a spot passes its cone; the other kinds pass 0 even though their record may hold a half
    // angle, as light_add_default's omni does.
    planview_set_handle_angle(view, id, light.kind == light_kind_spot ? 2 * light.half_angle : 0, 0);
    planview_set_drawing(view, 1);
    if (redraw)
        planview_redraw(view);
}

void light_rebuild_handles() {
    PlanView *view = light_gizmo_view;
    if (!view)
        return;
    // The old handles all go first, while light_handle_ids still names them; light_add_handle then
    // overwrites the ids.
    for (int i = 0; i < light_count && i < light_table_size; ++i)
        planview_remove_handle(view, light_handle_ids[i], 0);
    for (int i = 0; i < light_count && i < light_table_size; ++i)
        light_add_handle(i, 0);
    // New handles start unselected as far as this code goes, so the current light's selection is
    // given again before the single redraw.
    if (current_light_index >= 0 && current_light_index < light_count)
        planview_select_handle(view, light_handle_ids[current_light_index], 0);
    planview_redraw(view);
}

// The handle's type and flags are chosen when it is added, so a light whose kind has changed needs
// a new handle. The new one is selected whether or not its light is current.
void light_replace_handle(int index) {
    PlanView *view = light_gizmo_view;
    if (!view || index < 0 || index >= light_count)
        return;
    planview_remove_handle(view, light_handle_ids[index], 0);
    light_add_handle(index, 0);
    planview_select_handle(view, light_handle_ids[index], 1);
}

// Changes the handle alone. LIGHT_ON is left as it is, and light_add_handle goes by that flag when
// the handle is next built, so the caller has to keep the two in agreement.
void light_show_handle(int index, int on) {
    if (light_gizmo_view && index >= 0 && index < light_count) {
        planview_set_handle_visible(light_gizmo_view, light_handle_ids[index], on);
        planview_redraw(light_gizmo_view);
    }
}

// Closing the window goes through the lights window's plan button and not straight to
// light_gizmo_hide.
static void light_gizmo_close(WindowRecord *) { lights_window_plan_button(); }

// With the view already open only the menu item is checked again. If planview_create fails, the
// function leaves before that, and the item is not ticked.
void light_gizmo_show() {
    if (!light_gizmo_view) {
        PlanView *view = planview_create(4, light_gizmo_close);
        if (!view)
            return;
        // Must be set before the loop below, because light_add_handle works on this global and
        // returns when it is null.
        light_gizmo_view = view;
        planview_set_callbacks(view, nullptr, nullptr, nullptr, nullptr, nullptr);
        // The eye handle has no callbacks and its id is not kept in light_handle_ids, so it takes
        // no part in selecting or dragging lights.
        int eye = planview_add_handle(view, PLAN_EYE, camera.eye, camera.target, 0, 50, nullptr, nullptr, nullptr,
                                      nullptr);
        planview_set_handle_angle(view, eye, 0, 0);
        for (int i = 0; i < light_count && i < light_table_size; ++i)
            light_add_handle(i, 0);
        planview_init_projections(view);
        if (current_light && current_light_index >= 0 && current_light_index < light_count) {
            int id = light_handle_ids[current_light_index];
            planview_select_handle(view, id, 0);
            // light_add_handle passed the stored fades for every kind; for a current parallel
            // light they are replaced by 0 here.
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
    // Cleared before the view is destroyed, so a handle callback arriving meanwhile fails its view
    // comparison and does nothing.
    light_gizmo_view = nullptr;
    planview_destroy(view);
    menu_check(73, 0);
}

// The index and the pointer change together: -1 with null, or i with &LightTable[i]. The pointer
// names a slot, not a light, so after a shift of the table light_select_current must be called
// again.
int current_light_index = -1;
LightRecord *current_light = nullptr;

void light_clear_current() {
    current_light_index = -1;
    current_light = nullptr;
}

// An index out of range clears the selection; the previous light does not stay current.
void light_select_current(int index) {
    if (index < 0 || index >= light_count || index >= light_table_size) {
        light_clear_current();
        return;
    }
    current_light_index = index;
    current_light = &LightTable[index];
}

double light_fade_none() { return fade_none; }


// Points from the target to the position. With the position at (0, 3, 4) and the target at the
// origin, s is 25, f about 0.2 and the direction about (0, 0.6, 0.8).
void light_update_direction(LightRecord *light) {
    if (!light)
        return;
    double d[3], s = 0;
    for (int k = 0; k < 3; ++k)
        d[k] = light->position[k] - light->target[k], s += d[k] * d[k];
    double f = fast_rsqrt((float)s); // 1 for s = 0: a light on its target gets a zero direction
    for (int k = 0; k < 3; ++k)
        light->direction[k] = d[k] * f;
    // Only a spot with a range gets its squared distance renewed; the other lights keep the value
    // they had.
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
    // At most 23 of the 24 bytes hold text, which leaves room for the closing zero.
    std::size_t n = utf8_cut(text, sizeof light->name - 1);
    std::memcpy(light->name, text, n);
    light->name[n] = 0;
}

int sun_is_on() {
    int s = sun_index();
    return s >= 0 && (LightTable[s].flags & LIGHT_ON) ? 1 : 0;
}

// With a sun already present only the two calls at the end run, and reset has no effect.
void sun_add(int reset) {
    if (sun_index() < 0) {
        // In a full table the sun replaces the last light. Otherwise it takes the next free slot,
        // and the fields not set below keep that slot's defaults.
        if (light_count < light_table_size)
            ++light_count;
        else
            LightTable[light_count - 1] = LightRecord(); // frees the overwritten light's arrays
        LightRecord &sun = LightTable[light_count - 1];
        sun.flags = 0;
        sun.kind = light_kind_sun;
        light_set_name(&sun, msg_text(470));
        sun.half_angle = 0;
        sun.cos_half_angle = 1;
        sun.fade_start = sun.fade_end = 0;
        sun.target_distance_sq = 0;
        sun_city_index = 0;
        if (reset) {
            heliodon_parameter.range.reset();
            sun_settings_init(&sun_settings);
            location_set_default(&sun_location);
        }
    }
    sun_place_changed();
    sun_compute_light();
}

// The lights behind the sun each move down one slot: a sun at 1 of 4 lights goes to 3, and slots 2
// and 3 become 1 and 2. The current index and the handle ids are not adjusted here.
void sun_move_last() {
    int s = sun_index();
    if (s >= 0 && s != light_count - 1)
        light_move(s, light_count - 1);
}

void light_move_sun_handle() {
    int s = sun_index();
    if (!light_gizmo_view || s < 0)
        return;
    const double north[3] = {sun_settings.north_angle, 0, 0};
    planview_move_handle(light_gizmo_view, light_handle_ids[s], LightTable[s].direction, north, 1);
}

int lights_count_text_list(int block) {
    const char **list = msg_block(block);
    return list ? msg_list_count(list) : 0;
}

// Acts only when the sun is the sole light. The new light stands at the camera's eye with the
// camera's target, and the count is raised last, once the record is filled in.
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

// ---- Setters of the current light and their side effects ------------------------------------

namespace {
constexpr int fade_catch_up_tenths = 5;
constexpr int axis_of_field[3] = {0, 2, 1}; // the interface's second coordinate is the scene's z
constexpr int command_undo = 20;
constexpr double ambient_step = 63.75;
constexpr int ambient_bright_base = 195;

struct LightEditState {
    int fade_timer = -1;          // the pending catch-up timer's slot
    int fade_timer_moves_end = 0; // 1: fade_start was set above fade_end
    // Starts with no open edit (kind -1) and nothing to undo; 37 is the ambient level of a reset
    // table.
    LightUndoState undo{SunSettings{}, 0, 0, 37, -1, -1, -1, 0};
    double palette_ambient = 0; // the palette's ambient slider, -1..1
};
LightEditState light_edit;
LightRecord light_undo_record; // never owns arrays: only ever assigned (detached) copies

// Only a light in shadow-map mode is rebuilt, with the size mode and bias already stored in its
// buffer. Setters run this before light_step_changed, so the preview is invalidated with the new
// map in place.
void light_step_map(LightRecord *l) {
    if (shadow_maps_enabled && l->shadow_mode == 2)
        light_build_shadow_map(l, l->shadow_buffer.size_mode, l->shadow_buffer.bias);
}

// A light that is off changes nothing in the preview.
void light_step_changed(LightRecord *l) {
    if (!(l->flags & LIGHT_ON))
        return;
    // calls numbers both kinds of event in one sequence, so the two last_ values show their order.
    // Starting from 0, a bounce light's first change gives the rebuild 1 and the invalidation 2.
    LightChangedCounts &n = light_changed_counts;
    if (l->flags & LIGHT_BOUNCE) {
        light_build_bounce_points(l);
        n.bounce_rebuilds++, n.last_bounce_rebuild = ++n.calls;
    }
    preview_invalidate_union();
    n.invalidations++, n.last_invalidation = ++n.calls;
}

void light_step_marker(LightRecord *l) {
    int x = 0, y = 0;
    // A nonzero result means there is no preview point to mark, so a marker still showing from
    // before is stopped.
    if (project_to_preview(l->position, &x, &y)) {
        marker_stop();
        return;
    }
    preview_to_window_xy(&x, &y);
    marker_start(2);
    marker_set_point(x, y);
}

// The index comes from the current light and the coordinates from l, so l must be the current
// light.
void light_step_handle(LightRecord *l, bool target) {
    if (light_gizmo_view && current_light_index >= 0)
        planview_move_handle(light_gizmo_view, light_handle_ids[current_light_index], l->position,
                             target ? l->target : nullptr, 1);
}

void light_set_radii(LightRecord *l, double a, double b) {
    // The radii go to the current light's handle, so a record other than the current one is
    // ignored.
    if (light_gizmo_view && current_light_index >= 0 && &LightTable[current_light_index] == l)
        planview_set_handle_extra(light_gizmo_view, light_handle_ids[current_light_index], a, b, 1);
}

// The fade flag from the value just set: none (or 0 at the end) clears it, anything else sets it
// on every kind but parallel.
void light_fade_flag(LightRecord *l, double value, bool zero_clears) {
    // The exact comparison works because fade_none is stored as a constant, not computed. A start
    // of 0 does not clear the flag, since fading may begin at the light itself. The rings get 0 so
    // that the huge marker value is not used as a radius.
    if (value == fade_none || (zero_clears && value == 0)) {
        l->flags &= ~LIGHT_FADE;
        light_set_radii(l, 0, 0);
        return;
    }
    if (l->kind != light_kind_parallel)
        l->flags |= LIGHT_FADE;
    light_set_radii(l, l->fade_start, l->fade_end);
}

void light_fade_catch_up() {
    light_edit.fade_timer = -1;
    LightRecord *l = current_light;
    // The order is tested again because a later edit may have mended it. Otherwise the value set
    // last wins: a start of 8 over an end of 5 makes both 8, an end of 1 under a start of 2 makes
    // both 1. No undo step is opened, so the correction belongs to the edit that caused it.
    if (!l || l->fade_start <= l->fade_end)
        return;
    if (light_edit.fade_timer_moves_end)
        l->fade_end = l->fade_start;
    else
        l->fade_start = l->fade_end;
    light_step_changed(l);
    light_fade_flag(l, l->fade_start, true);
}

// The remembered slot, or -1 once it no longer waits with the catch-up: a slot stopped or
// cleared elsewhere may since hold another module's timer, which must never be stopped here.
int light_fade_timer_armed() {
    int slot = light_edit.fade_timer;
    if (slot < 0 || slot >= TIMER_SLOTS)
        return light_edit.fade_timer = -1;
    const TimerCallback &held = timer_slot(slot).callback;
    // A timer is recognised by content: no object, the same invoke function and the same stored
    // function bytes as a freshly made callback.
    TimerCallback mine = callback_plain(light_fade_catch_up);
    if (held.object != nullptr || held.invoke != mine.invoke ||
        std::memcmp(held.function.bytes, mine.function.bytes, sizeof mine.function.bytes) != 0)
        light_edit.fade_timer = -1;
    return light_edit.fade_timer;
}

// Only one catch-up timer at a time; without a free timer slot the order is mended at once.
void light_fade_order(bool start_was_set) {
    timer_stop(light_fade_timer_armed());
    // Set before the timer starts, because the fallback below runs the catch-up at once and reads
    // it.
    light_edit.fade_timer_moves_end = start_was_set ? 1 : 0;
    light_edit.fade_timer = timer_start(callback_plain(light_fade_catch_up), fade_catch_up_tenths, 1);
    if (light_edit.fade_timer < 0)
        light_fade_catch_up();
}

// Negative and unchanged values are dropped before anything happens. A start above the end is
// accepted for the moment and left to light_fade_order, and only an end of 0 counts as not fading.
void light_set_fade(double value, bool start) {
    LightRecord *l = current_light;
    if (!l)
        return;
    double &field = start ? l->fade_start : l->fade_end;
    if (value < 0 || value == field)
        return;
    light_step_changed(l);
    field = value;
    if (l->fade_start > l->fade_end)
        light_fade_order(start);
    light_fade_flag(l, value, !start);
}
} // namespace

void light_set_position_axis(int axis, double value) {
    LightRecord *l = current_light;
    if (!l || axis < 0 || axis > 2)
        return;
    // Axis 1 from the interface writes position[2], and axis 2 writes position[1].
    l->position[axis_of_field[axis]] = value;
    light_update_direction(l);
    light_step_map(l);
    light_step_changed(l);
    light_step_marker(l);
    light_step_handle(l, false);
}

void light_set_target_axis(int axis, double value) {
    LightRecord *l = current_light;
    if (!l || axis < 0 || axis > 2)
        return;
    l->target[axis_of_field[axis]] = value;
    light_update_direction(l);
    light_step_map(l);
    light_step_changed(l);
    // The marker stays on the light's position even though the target is what moved.
    light_step_marker(l);
    light_step_handle(l, true);
}

void light_set_half_angle(double degrees) {
    LightRecord *l = current_light;
    if (!l)
        return;
    l->half_angle = degrees;
    // The cosine is stored beside the angle and must change with it. The direction does not depend
    // on the cone, so it is not renewed.
    l->cos_half_angle = std::cos(degrees * M_PI / 180.0);
    light_step_map(l);
    light_step_changed(l);
    if (light_gizmo_view && current_light_index >= 0)
        planview_set_handle_angle(light_gizmo_view, light_handle_ids[current_light_index], 2 * degrees, 1);
}

void light_set_edge_softness(double value) {
    if (!current_light)
        return;
    current_light->edge_softness = value;
    light_step_changed(current_light);
}

// Does not build the map again; light_step_map passes the stored bias on at the next build. With
// shadow maps disabled the preview is left alone.
void light_set_shadow_bias(double value) {
    if (!current_light)
        return;
    current_light->shadow_buffer.bias = value;
    if (shadow_maps_enabled)
        light_step_changed(current_light);
}

void light_set_fade_start(double value) {
    if (current_light)
        light_set_fade(value, true);
}
void light_set_fade_end(double value) {
    if (current_light)
        light_set_fade(value, false);
}

// Levels from -1 to 1 give -63 to 63, as the cast drops the fraction. With bright they give 132 to
// 255, where 63 + 195 = 258 is cut to 255. The slider value is worked back from the result, so
// each bright level in that range shows as 1.
void ambient_set_level(double level, int bright) {
    int v = (int)(level * ambient_step);
    if (bright)
        v = std::min(v + ambient_bright_base, 255);
    for (int &c : ambient_colour)
        c = v;
    light_edit.palette_ambient = std::clamp(v / 255.0 * 4, -1.0, 1.0);
    preview_invalidate_union();
}

double light_palette_ambient_value() { return light_edit.palette_ambient; }

// Must run before the change it covers. Repeated calls with the same kind keep the first copy, so
// undo returns to the state before the drag; another kind, or light_clear_undo, ends that step. A
// negative kind is never merged and leaves the undo command disabled.
void light_begin_undoable_edit(int kind) {
    LightUndoState &u = light_edit.undo;
    if (kind >= 0 && kind == u.edit_kind)
        return; // a drag or a slider move is one undo step
    if (current_light) {
        light_undo_record = *current_light; // the copy detaches every array
        u.sun = sun_settings;
        u.sun_word = sun_settings_word;
        u.city_index = sun_city_index;
        // One channel is enough, because ambient_set_level writes the same value to all three.
        u.ambient = ambient_colour[0];
    }
    // Drops the indices of an earlier edit so that they cannot be applied to this one.
    u.reinsert_index = u.added_index = -1;
    u.edit_kind = kind;
    u.available = 1;
    menu_enable(command_undo, kind >= 0 ? 1 : 0);
}

const LightRecord &light_undo_copy() { return light_undo_record; }
int light_edit_kind() { return light_edit.undo.edit_kind; }
LightUndoState &light_undo_state() { return light_edit.undo; }
LightRecord &light_undo_record_slot() { return light_undo_record; }

// The copied record stays as it is. Setting the kind to -1 makes the next edit take a new copy,
// even if it is of the same kind as the last.
void light_clear_undo() {
    light_edit.undo.available = 0;
    light_edit.undo.edit_kind = -1;
    menu_enable(command_undo, 0);
}
// Goes through the check, so the caller gets -1 and not a slot that now holds another timer.
int light_fade_timer_slot() { return light_fade_timer_armed(); }
