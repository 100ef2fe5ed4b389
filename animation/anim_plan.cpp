// The animation plan view (see anim_plan.h). State: the view, the marker, the selected handle,
// the key display mode, the key marker, the cursor's roll and field of view, the scrub state,
// the drag state and the drawing counters, at the top of this file.
#include "animation/anim_plan.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "animation/anim_edit.h"
#include "animation/anim_list.h"
#include "animation/anim_mode.h"
#include "animation/anim_output.h"
#include "animation/anim_panel.h"
#include "animation/anim_path.h"
#include "animation/anim_run.h"
#include "animation/anim_table.h"
#include "animation/animation.h"
#include "app/shell_services.h"
#include "app/winproc.h"
#include "editors/planview.h"
#include "editors/planview_input.h"
#include "preview/quickview_redraw.h"

PlanView *anim_plan_view = nullptr;
// Handle ids; -1 means none.
int anim_plan_marker = -1;
int anim_plan_selected = -1;
// Outlives the view: anim_plan_close leaves it alone, and anim_plan_open builds the strip and the
// handles for the mode it finds.
int anim_editor_mode = 0;
std::int16_t anim_key_marker = -1;
double anim_cursor_roll = 0, anim_cursor_fov = 50;
// 0 idle, 1 after a press that landed on the path, 2 once the pointer has moved since; scrubbing
// by dragging happens in 2.
int anim_scrub_state = 0;
// The limits for dragging the selected key or transition, filled by anim_handle_select.
AnimDragState anim_drag = {};
AnimPlanDrawStats anim_plan_draw_stats = {};

namespace {

constexpr int plan_window = 53;
constexpr int button_delete = 30, button_mode = 20, button_insert_point = 22, button_insert_camera = 23,
              button_insert_time = 24;
constexpr std::uint32_t handle_flags = 0x3; // movable and shown
constexpr std::uint32_t handle_priority = 40;
constexpr std::uint32_t marker_priority = 10;
// Positions closer than this count as the same: for the path's end, and for a transition that
// starts on the previous camera key.
constexpr double on_path_epsilon = 1e-6;
// Keeps a drag limit just short of the path's end, so that the dragged position stays inside the
// last segment.
constexpr double end_margin = 1e-6;
constexpr double scrub_press_sq = 36;   // 6 pixels
constexpr double scrub_drag_sq = 7777;  // about 88 pixels
constexpr double start_snap_fraction = 0.1;
constexpr int piece_width = 15, piece_height = 11; // a piece this small is drawn as two lines

struct PlanState {
    int quiet_buttons;             // set while the editor presses a button itself
    void (*dot_fn)(const double *); // the plan view's frame-dot drawer during a plot
} plan;

// ---- Small helpers --------------------------------------------------------------------------------

void to_scene(const double path[3], double out[3]) {
    // Copied first so that the swap of y and z works on out and leaves the path's own point as it
    // is.
    std::copy(path, path + 3, out);
    vec3_swap_yz(out);
}

// Handles keep a raw owner pointer, so the comparison with anim_current also makes sure that the
// edit concerns the current animation.
bool usable_current(const Animation *a) { return a && a == anim_current && anim_record_usable(a); }

int segments_of(const Animation *a) { return anim_path_segment_count(a->path); }

bool on_path(int segment, double fraction, int segments) {
    // The end itself belongs to the path: with 2 segments, segment 2 with fraction 0 is on it, and
    // segment 2 with 0.5 is beyond it.
    return segment >= 0 && (segment < segments || (segment == segments && fraction < on_path_epsilon));
}

bool key_on_path(const Animation *a, int j) {
    const AnimationKey &k = a->keys[j];
    return on_path(k.segment, k.fraction, segments_of(a));
}

double start_position(const AnimationKey &k) { return k.start_segment + (double)k.start_fraction; }

bool is_camera_key(const AnimationKey &k) { return k.kind >= 1 && k.kind <= 4; }

// Null without a view, without a selection, or when the id is not found.
PlanHandle *selected_handle() {
    return anim_plan_view && anim_plan_selected >= 0 ? planview_find_handle(anim_plan_view, anim_plan_selected)
                                                     : nullptr;
}

// The camera key before key j, scanning back and wrapping from key 0 to the last key; j itself
// when it is the only one.
int previous_camera_key(const Animation *a, int j) {
    // The loop runs up to key_count, so its last step lands on j again. Adding key_count before
    // the second modulo keeps i from going negative: with 4 keys, j = 0 and step 1 give 3.
    for (int step = 1; step <= a->key_count; ++step) {
        int i = ((j - step) % a->key_count + a->key_count) % a->key_count;
        if (is_camera_key(a->keys[i]))
            return i;
    }
    return j;
}

int next_camera_key(const Animation *a, int j) {
    for (int step = 1; step <= a->key_count; ++step) {
        int i = (j + step) % a->key_count;
        if (is_camera_key(a->keys[i]))
            return i;
    }
    return j;
}

// The tangent point that a type-3 handle drags: vertex k's out-tangent 3k + 1 and vertex
// k + 1's in-tangent 3k + 2 of segment k, the spare slots n and n + 1 for the closing segment.
int tangent_point(const Animation *a, int vertex, int segment) {
    // Example with n = 7, so s = 2: vertex 3 gives point 2 from segment 0 and point 4 from segment
    // 1. In the closing segment 2, vertex 0 gives slot 8 and vertex 6 gives slot 7.
    int n = a->path->count;
    int s = (n - 1) / 3;
    if (segment >= s)
        return vertex == 0 ? n + 1 : n;
    return vertex == 3 * segment ? 3 * segment + 1 : 3 * segment + 2;
}

int add_handle(PlanView *v, std::uint32_t type, const double scene_pos[3], const double *scene_target,
               const Animation *a, int index, int vertex) {
    int id = planview_add_handle(v, type, scene_pos, scene_target, handle_flags, handle_priority,
                                 anim_handle_pressed, anim_handle_constrain, anim_handle_moved, anim_handle_released);
    // key_index and key_slot mean different things by type: for key and transition handles the
    // key's number and 0, for point handles the segment and the vertex's index in the points
    // array. Code that reads them must test the type first.
    if (PlanHandle *h = planview_find_handle(v, id)) {
        h->owner = const_cast<Animation *>(a);
        h->key_index = index;
        h->key_slot = vertex;
    }
    return id;
}

void add_marker(PlanView *v, const Animation *a) {
    double eye[3], target[3];
    to_scene(a->path->points[0], eye);
    to_scene(a->keys[0].target, target);
    // The marker gets no flags and no callbacks, so it takes no part in dragging. It starts at the
    // path's first point, looking at key 0's target, until anim_camera_marker_update moves it.
    anim_plan_marker = planview_add_handle(v, anim_handle_marker, eye, target, 0, marker_priority, nullptr,
                                           nullptr, nullptr, nullptr);
    planview_set_handle_overlay_pinned(v, anim_plan_marker, 1);
}

// The caller must have built the arc-length tables for this animation, since the targets of kind 1
// keys are worked out from them.
void add_key_handles(PlanView *v, Animation *a, int cameras) {
    double pos[3], target[3];
    for (int j = 0; j < a->key_count; ++j) {
        AnimationKey &k = a->keys[j];
        // Key 0's handle is placed on the path's first point without looking at the key's stored
        // position.
        if (j == 0) {
            to_scene(a->path->points[0], pos);
        } else {
            if (k.kind == 1)
                anim_key_update_target(&k, a);
            double p[3];
            anim_key_point(&k, a, p);
            to_scene(p, pos);
        }
        to_scene(k.target, target);
        // A time key passes no target, because its target field holds its time and not a point.
        add_handle(v, anim_handle_key, pos, (j == 0 || is_camera_key(k)) ? target : nullptr, a, j, 0);
        // A lone camera key has no other camera to come from, so it gets no transition handle.
        if (cameras > 1 && is_camera_key(k)) {
            double p[3];
            anim_key_start_point(&k, a, p);
            to_scene(p, pos);
            add_handle(v, anim_handle_transition, pos, nullptr, a, j, 0);
        }
    }
}

void add_point_handles(PlanView *v, const Animation *a) {
    int n = a->path->count;
    int s = (n - 1) / 3;
    double pos[3], tangent[3];
    // Every vertex gets two handles at the same place, one for each adjoining segment's tangent
    // point. With 7 points the calls are (0, 8), (0, 1), (3, 2), (3, 4), (6, 5) and (6, 7). The
    // segment passed as index must agree with what tangent_point expects.
    auto pair = [&](int vertex, int point, int index) {
        to_scene(a->path->points[vertex], pos);
        to_scene(a->path->points[point], tangent);
        add_handle(v, anim_handle_point, pos, tangent, a, index, vertex);
    };
    pair(0, n + 1, s);
    for (int k = 0; k < s; ++k) {
        pair(3 * k, 3 * k + 1, k);
        pair(3 * k + 3, 3 * k + 2, k);
    }
    pair(n - 1, n, s);
}

void set_shown(PlanHandle *h, bool on) {
    h->flags = on ? (h->flags | PlanHandleFlags::visible) : (h->flags & ~PlanHandleFlags::visible);
}

bool shown_in_mode(const Animation *a, const PlanHandle *h) {
    int segments = segments_of(a);
    if (anim_editor_mode == anim_mode_points)
        return h->type == anim_handle_point && h->key_index < segments;
    if (h->type == anim_handle_key)
        return h->key_index < a->key_count && key_on_path(a, h->key_index);
    if (h->type != anim_handle_transition || h->key_index >= a->key_count)
        return false;
    const AnimationKey &k = a->keys[h->key_index];
    // A transition that starts on the previous camera key would lie exactly on that key's handle,
    // so it stays hidden.
    return on_path(k.start_segment, k.start_fraction, segments) && is_camera_key(k) &&
           key_on_path(a, h->key_index) && !anim_key_starts_at_previous(a, h->key_index);
}

// On an open path the transition of the first camera key after the last one on the path (key 0
// when none follows) is never shown: no camera comes from beyond the path's end.
void hide_wrapped_transition(const Animation *a) {
    if (a->path->closed)
        return;
    int last = -1;
    for (int j = 0; j < a->key_count; ++j)
        if (is_camera_key(a->keys[j]) && key_on_path(a, j))
            last = j;
    // With camera keys 0 and 1 on the path and key 2 beyond its end, key 2's transition is hidden;
    // with no camera key after the last one, it is key 0's.
    int first_after = 0;
    for (int j = last + 1; j < a->key_count; ++j)
        if (is_camera_key(a->keys[j])) {
            first_after = j;
            break;
        }
    anim_transition_handle_show(a, first_after, 0);
}

void press_quietly(int item, int on) {
    // While the count is above 0, anim_plan_button returns at once, so setting a button from code
    // does not run its action. A count and not a flag, so that nested calls keep it raised until
    // the outer one is done.
    plan.quiet_buttons++;
    planview_button_set_checked(anim_plan_view, item, on);
    plan.quiet_buttons--;
}

void mode_buttons(PlanView *v) {
    if (anim_editor_mode == anim_mode_points) {
        planview_add_button(v, button_insert_point, 0);
    } else {
        planview_add_button(v, button_insert_camera, 0);
        planview_add_button(v, button_insert_time, 0);
    }
}

void buttons_as_at_opening() {
    if (anim_panel_playing())
        anim_plan_buttons_disable();
    else
        anim_plan_buttons_enable(1);
}

} // namespace

// ---- Opening and closing --------------------------------------------------------------------------

void anim_plan_open() {
    // A second call while the view is open does nothing.
    if (anim_plan_view)
        return;
    PlanView *v = planview_create(plan_window, anim_plan_close_window);
    if (!v)
        return;
    // Set before the handles are added, since anim_plan_add_handles and the helpers it uses return
    // early without a view. The old marker id belonged to an earlier view and is dropped.
    anim_plan_view = v;
    anim_plan_marker = -1;
    planview_add_button(v, button_delete, 0);
    planview_add_button(v, button_mode, 0);
    mode_buttons(v);
    planview_set_callbacks(v, anim_plan_button, anim_plan_key, anim_plan_view_press, anim_plan_view_move,
                           anim_plan_view_release);
    planview_init_projections(v);
    // The mode outlives the view, so the button is set to match it, quietly: the buttons for that
    // mode are on the strip already.
    if (anim_editor_mode == anim_mode_points)
        press_quietly(button_mode, 1);
    // All usable animations get their handles now, though anim_plan_handle_states shows just the
    // current one's.
    for (int i = 0; i < anim_count; ++i)
        anim_plan_add_handles(i, anim_current_index == -1 || i == anim_current_index);
    if (anim_plan_selected >= 0)
        planview_select_handle(v, anim_plan_selected, 0);
    buttons_as_at_opening();
    anim_panel_refresh();
    planview_refresh_all(v);
}

void anim_plan_close() {
    PlanView *v = anim_plan_view;
    if (!v)
        return;
    // The pointer and ids are cleared before the view is destroyed, so calls that come back during
    // planview_destroy, such as the close callback, find no view and return.
    anim_plan_view = nullptr;
    anim_plan_marker = -1;
    anim_plan_selected = -1;
    anim_scrub_state = 0;
    planview_destroy(v);
    anim_panel_plan_check_release();
    anim_panel_activate(); // the keys go back to the editor's panel
}

void anim_plan_close_window(WindowRecord *) { anim_plan_close(); }

// ---- Handles --------------------------------------------------------------------------------------

void anim_plan_add_handles(int index, int make_current) {
    PlanView *v = anim_plan_view;
    if (!v || index < 0 || index >= anim_count || !anim_record_usable(&anim_table[index]))
        return;
    Animation *a = &anim_table[index];
    // Drawing is off while handles are added and their visibility settled, and comes back on at
    // the end. The early return above must stay before this line, or drawing would remain off.
    planview_set_drawing(v, 0);
    // Must precede the target updates, as a kind 1 key finds its target through these tables.
    anim_arc_length_build(a);
    int cameras = anim_camera_key_count(a);
    if (a->keys[0].kind == 1)
        anim_key_update_target(&a->keys[0], a);
    // One marker serves all animations, so the first one to be added makes it and later ones find
    // it.
    if (anim_plan_marker < 0 || !planview_find_handle(v, anim_plan_marker))
        add_marker(v, a);
    add_key_handles(v, a, cameras);
    add_point_handles(v, a);
    anim_plan_handle_states();
    if (make_current)
        anim_select_start_handle();
    planview_set_drawing(v, 1);
}

void anim_plan_remove_handles(const Animation *anim) {
    PlanView *v = anim_plan_view;
    if (!v)
        return;
    planview_set_drawing(v, 0);
    // The ids are gathered first, because removing a handle while walking would break the list
    // under the loop. The marker is spared although its owner may be this animation:
    // anim_camera_marker_update sets that.
    std::vector<int> ids;
    for (PlanHandle *h = v->handles; h; h = h->next)
        if (h->owner == anim && h->id != anim_plan_marker)
            ids.push_back(h->id);
    for (int id : ids) {
        if (id == anim_plan_selected)
            anim_plan_selected = -1;
        planview_remove_handle(v, id, 0);
    }
    planview_set_drawing(v, 1);
}

void anim_plan_handle_states() {
    PlanView *v = anim_plan_view;
    if (!v)
        return;
    // Without a usable current animation cur is null and every handle but the marker is hidden.
    const Animation *cur = usable_current(anim_current) ? anim_current : nullptr;
    for (PlanHandle *h = v->handles; h; h = h->next) {
        if (h->id == anim_plan_marker)
            continue;
        set_shown(h, cur && h->owner == cur && shown_in_mode(cur, h));
    }
    // Must come after the loop, which would otherwise show the wrapped transition again.
    if (cur && anim_editor_mode == anim_mode_keys)
        hide_wrapped_transition(cur);
}

// Returns the first match, or -1. The index is unique for keys and transitions, but two point
// handles share a segment, so for those the result depends on the list's order.
int anim_plan_handle_of(const Animation *anim, std::uint32_t type, int index) {
    if (!anim_plan_view)
        return -1;
    for (PlanHandle *h = anim_plan_view->handles; h; h = h->next)
        if (h->owner == anim && h->type == type && h->key_index == index && h->id != anim_plan_marker)
            return h->id;
    return -1;
}

void anim_transition_handle_show(const Animation *anim, int key, int on) {
    int id = anim_plan_handle_of(anim, anim_handle_transition, key);
    if (id >= 0)
        planview_set_handle_visible(anim_plan_view, id, on);
}

// True when the camera leaves the previous camera key at once, so the key and the next transition
// touch. A sole camera key is its own predecessor and gives false.
bool anim_key_starts_at_previous(const Animation *a, int key) {
    if (!a || key < 0 || key >= a->key_count)
        return false;
    int p = previous_camera_key(a, key);
    if (p == key)
        return false;
    return std::fabs(start_position(a->keys[key]) - anim_key_position(&a->keys[p])) < on_path_epsilon;
}

// Moves the handles to where the keys now are, after the path or the keys have changed. Point
// handles are passed over. The arc-length tables should describe this path, as kind 1 targets are
// recomputed from them.
void anim_plan_update_key_handles() {
    PlanView *v = anim_plan_view;
    Animation *a = anim_current;
    if (!v || !usable_current(a))
        return;
    for (PlanHandle *h = v->handles; h; h = h->next) {
        if (h->owner != a || h->id == anim_plan_marker || h->key_index >= a->key_count)
            continue;
        AnimationKey &k = a->keys[h->key_index];
        double p[3], pos[3], target[3];
        if (h->type == anim_handle_key) {
            if (h->key_index == 0)
                std::copy(a->path->points[0], a->path->points[0] + 3, p);
            else
                anim_key_point(&k, a, p);
            // Has to run before to_scene(k.target), or the handle would point at the old target.
            anim_key_update_target(&k, a);
            to_scene(p, pos);
            to_scene(k.target, target);
            planview_move_handle(v, h->id, pos, is_camera_key(k) ? target : nullptr, 0);
        } else if (h->type == anim_handle_transition) {
            anim_key_start_point(&k, a, p);
            to_scene(p, pos);
            planview_move_handle(v, h->id, pos, nullptr, 0);
        }
    }
}

void anim_select_start_handle() {
    PlanView *v = anim_plan_view;
    Animation *a = anim_current;
    if (!v || !usable_current(a))
        return;
    double first[3];
    to_scene(a->path->points[0], first);
    std::uint32_t wanted = anim_editor_mode == anim_mode_points ? anim_handle_point : anim_handle_key;
    PlanHandle *oldest = v->handles;
    // Goes to the tail and then searches back through prev; this order decides which handle wins
    // when several fit.
    while (oldest && oldest->next)
        oldest = oldest->next;
    PlanHandle *found = nullptr;
    // In points mode, index 0 fits both ends of segment 0, so the position must also equal the
    // first point. The comparison is exact, which works because handle positions come from the
    // same to_scene conversion.
    for (PlanHandle *h = oldest; h && !found; h = h->prev)
        if (h->owner == a && h->type == wanted && h->key_index == 0 && h->id != anim_plan_marker &&
            std::equal(first, first + 3, h->position))
            found = h;
    // With no match the head of the list is selected instead, or nothing when the list is empty.
    if (!found) {
        anim_plan_selected = v->handles ? v->handles->id : -1;
        if (v->handles)
            planview_select_handle(v, v->handles->id, 1);
        return;
    }
    anim_plan_selected = found->id;
    planview_select_handle(v, found->id, 1);
    if (anim_editor_mode == anim_mode_keys) {
        anim_current_key = 0;
        anim_panel_refresh();
    }
    const AnimationKey &k0 = a->keys[0];
    // The camera follows key 0 only if it already stands exactly at that key's position; selecting
    // the start does not move it.
    anim_camera_follows_key = is_camera_key(k0) && anim_key_position(&k0) == anim_path_position;
    // The argument means disable: the start handle cannot be deleted.
    anim_plan_enable_delete(1);
}

void anim_camera_marker_update(const double eye[3], const double target[3], double position,
                               const Animation *anim, double roll, double fov) {
    // Position, roll and field of view are stored even when the plan view is closed, so the
    // cursor's state does not depend on the window.
    anim_path_position = position;
    anim_cursor_roll = roll;
    anim_cursor_fov = fov;
    PlanView *v = anim_plan_view;
    if (v && anim_plan_marker >= 0) {
        // The marker is handed to the animation that the camera is on, which is why handle loops
        // leave it out by id and not by owner.
        if (PlanHandle *m = planview_find_handle(v, anim_plan_marker))
            m->owner = const_cast<Animation *>(anim);
        planview_set_handle_angle(v, anim_plan_marker, fov, 0);
        planview_move_handle(v, anim_plan_marker, eye, target, 1);
    }
    // A time key shows the timing graph in the panel, so the graph's cursor has to follow the
    // camera as well.
    if (anim_current && anim_current_key >= 0 && anim_current_key < anim_current->key_count &&
        anim_current->keys && anim_current->keys[anim_current_key].kind == 0)
        anim_graph_draw_cursor();
}

// ---- Projection and drawing --------------------------------------------------------------------------

AnimPlanFit anim_plan_fit(int width, int height, double mh, double rh, double mv, double rv) {
    // The smaller of the two scales wins, so both ranges fit, and the axis with room to spare is
    // centred. Example: 200 by 100 pixels with both ranges 10 give sh = 20 and sv = 10; the scale
    // is 10, 20 units fit across, and mh moves down by 5. Width, height and both ranges must not
    // be 0.
    double sh = width / rh, sv = height / rv;
    AnimPlanFit f = {sh, mh, mv};
    if (sv >= sh) {
        f.mv -= (rh * height / width - rv) / 2;
    } else {
        f.scale = sv;
        f.mh -= (rv * width / height - rh) / 2;
    }
    return f;
}

bool anim_plan_point_to_pixel(const double scene[3], int *x, int *y) {
    if (!anim_plan_view)
        return false;
    double h, v;
    planview_world_to_screen(anim_plan_view, scene, &h, &v);
    *x = quickview_to_int(h);
    *y = quickview_to_int(v);
    return true;
}

namespace {

struct ScreenBox {
    int x0, y0, x1, y1;
};

// The box is taken from the four control points. A Bezier curve stays within their hull, so the
// box also encloses the curve, to the nearest pixel, and off_view can drop a whole piece without
// missing any of it.
ScreenBox box_of(const double p[4][2]) {
    ScreenBox b = {quickview_to_int(p[0][0]), quickview_to_int(p[0][1]), 0, 0};
    b.x1 = b.x0, b.y1 = b.y0;
    for (int i = 1; i < 4; ++i) {
        int x = quickview_to_int(p[i][0]), y = quickview_to_int(p[i][1]);
        b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x);
        b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
    }
    return b;
}

bool off_view(const PlanView *v, const ScreenBox &b) {
    return b.x1 < 0 || b.x0 > v->width || b.y1 < 0 || b.y0 > v->height;
}

void curve_mid(const double p[4][2], double m[2]) {
    for (int c = 0; c < 2; ++c)
        m[c] = (p[0][c] + 3 * p[1][c] + 3 * p[2][c] + p[3][c]) / 8;
}

// de Casteljau at one half.
void halve(const double p[4][2], double l[4][2], double r[4][2]) {
    for (int c = 0; c < 2; ++c) {
        double m = (p[0][c] + 3 * p[1][c] + 3 * p[2][c] + p[3][c]) / 8;
        l[0][c] = p[0][c];
        l[1][c] = (p[0][c] + p[1][c]) / 2;
        l[2][c] = (p[0][c] + 2 * p[1][c] + p[2][c]) / 4;
        l[3][c] = m;
        // Both halves get the same middle value, so they join without a gap.
        r[0][c] = m;
        r[1][c] = (p[1][c] + 2 * p[2][c] + p[3][c]) / 4;
        r[2][c] = (p[2][c] + p[3][c]) / 2;
        r[3][c] = p[3][c];
    }
}

// The paths go into the view's target buffer, under the handles that the redraw draws next.
void buffer_line(PlanView *v, int ha, int va, int hb, int vb, std::uint32_t colour) {
    // v grows upwards in the view while the buffer's rows grow downwards, so v is subtracted from
    // the origin.
    planview_buffer_line(v, v->origin_x + ha, v->origin_y - va, v->origin_x + hb, v->origin_y - vb, colour);
}

// Halves the curve until a piece is small enough for two straight lines, or the depth limit is
// reached. Pieces outside the view end the recursion early, so a path zoomed far in costs little.
void draw_piece(PlanView *v, const double p[4][2], std::uint32_t colour, int depth) {
    ScreenBox b = box_of(p);
    if (off_view(v, b))
        return;
    // A piece of 14 by 10 pixels is drawn at once; one of 16 by 5 is halved, because either side
    // alone is enough to split.
    if ((b.x1 - b.x0 > piece_width || b.y1 - b.y0 > piece_height) && depth < anim_bezier_max_depth) {
        double l[4][2], r[4][2];
        halve(p, l, r);
        draw_piece(v, l, colour, depth + 1);
        draw_piece(v, r, colour, depth + 1);
        return;
    }
    // The lines meet at the curve's own midpoint, so a small piece still bends where the curve
    // does.
    double m[2];
    curve_mid(p, m);
    int mx = quickview_to_int(m[0]), my = quickview_to_int(m[1]);
    buffer_line(v, quickview_to_int(p[0][0]), quickview_to_int(p[0][1]), mx, my, colour);
    buffer_line(v, mx, my, quickview_to_int(p[3][0]), quickview_to_int(p[3][1]), colour);
    anim_plan_draw_stats.lines += 2;
    anim_plan_draw_stats.max_depth = std::max(anim_plan_draw_stats.max_depth, depth);
}

// The four control points of segment k in screen (h, v); false when one is not finite.
bool project_segment(const PlanView *v, const Animation *a, int k, double p[4][2]) {
    double ctrl[4][3];
    anim_path_controls(a->path, k, false, ctrl);
    for (int i = 0; i < 4; ++i) {
        double scene[3];
        to_scene(ctrl[i], scene);
        planview_world_to_screen(v, scene, &p[i][0], &p[i][1]);
        // Later steps convert these values to int, which has no defined result for infinity or
        // NaN.
        if (!std::isfinite(p[i][0]) || !std::isfinite(p[i][1]))
            return false;
    }
    return true;
}

} // namespace

void anim_draw_bezier_screen(PlanView *view, const double p[4][2], std::uint32_t colour) {
    if (!view)
        return;
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(p[i][0]) || !std::isfinite(p[i][1])) {
            // A curve with such a point is counted and left out whole.
            anim_plan_draw_stats.skipped++;
            return;
        }
    draw_piece(view, p, colour, 0);
}

void anim_draw_path_segment(Animation *anim, int segment, std::uint32_t colour) {
    PlanView *v = anim_plan_view;
    // The caller need not check anything first: a closed view, drawing switched off, an unusable
    // record and a segment outside the path all end here.
    if (!v || !v->drawing_enabled || !anim_record_usable(anim) || segment < 0 || segment >= segments_of(anim))
        return;
    double p[4][2];
    if (!project_segment(v, anim, segment, p)) {
        anim_plan_draw_stats.skipped++;
        return;
    }
    anim_draw_bezier_screen(v, p, colour);
}

namespace {
void plot_dot(const double eye[3], void *) {
    // Passes the eye point on to the function that anim_plan_frame_positions stored, as
    // anim_plot_frames calls with one argument more than that function takes.
    if (plan.dot_fn)
        plan.dot_fn(eye);
}
} // namespace

// Returns 1 without plotting while a render is busy, and 0 after a plot. The stored function is
// cleared afterwards, so it cannot be called outside a plot.
int anim_plan_frame_positions(void (*fn)(const double eye[3])) {
    if (anim_render_busy)
        return 1;
    plan.dot_fn = fn;
    anim_plot_frames(plot_dot);
    plan.dot_fn = nullptr;
    return 0;
}

// ---- Hit test and scrubbing ------------------------------------------------------------------------

namespace {

// The state that the recursion shares: the point looked for in screen (h, v), the best hit so far,
// the segment being searched, and the flag that stops the search.
struct HitSearch {
    const PlanView *view;
    double tx, ty;
    AnimPathHit best;
    int segment;
    bool done;
};

// Compares the point with the middle of each piece and halves on, narrowing the parameter range as
// it goes: 0 to 1 tests 0.5, its halves 0.25 and 0.75. The search ends early once a smallest
// piece, about a pixel in size, covers the point; otherwise the nearest midpoint stays as the
// result.
void hit_piece(HitSearch &s, const double p[4][2], double t0, double t1, int depth) {
    if (s.done)
        return;
    ScreenBox b = box_of(p);
    if (off_view(s.view, b))
        return;
    double m[2];
    curve_mid(p, m);
    double d = (m[0] - s.tx) * (m[0] - s.tx) + (m[1] - s.ty) * (m[1] - s.ty);
    if (d < s.best.distance_sq) {
        s.best = {1, s.segment, (t0 + t1) / 2, d};
    }
    if ((b.x1 - b.x0 > 1 || b.y1 - b.y0 > 1) && depth < anim_bezier_max_depth) {
        double l[4][2], r[4][2], tm = (t0 + t1) / 2;
        halve(p, l, r);
        hit_piece(s, l, t0, tm, depth + 1);
        hit_piece(s, r, tm, t1, depth + 1);
    } else if (s.tx >= b.x0 && s.tx <= b.x1 && s.ty >= b.y0 && s.ty <= b.y1) {
        s.done = true;
    }
}

} // namespace

AnimPathHit anim_path_hit_test(int x, int y) {
    // The huge distance lets the first midpoint measured replace it; found stays 0 when no part of
    // the path is in view.
    AnimPathHit none = {0, 0, 0, 1e30};
    PlanView *v = anim_plan_view;
    Animation *a = anim_current;
    if (!v || !usable_current(a))
        return none;
    // Window rows count from the top and screen v from the bottom: in a view 300 high, y = 0
    // becomes 299.
    HitSearch s = {v, (double)x, (double)(v->height - y - 1), none, 0, false};
    double first[2] = {0, 0};
    for (int k = 0; k < segments_of(a) && !s.done; ++k) {
        double p[4][2];
        // A segment that cannot be projected is passed over and the others are still searched.
        if (!project_segment(v, a, k, p))
            continue;
        if (k == 0)
            first[0] = p[0][0], first[1] = p[0][1];
        s.segment = k;
        hit_piece(s, p, 0, 1, 0);
    }
    AnimPathHit hit = s.best;
    // Midpoints never give fraction 0 exactly, so a hit near the beginning snaps to the path's
    // start when that point is at least as near to the pointer. A hit in segment 0 means that
    // first was filled in.
    if (hit.found && hit.segment == 0 && hit.fraction < start_snap_fraction) {
        double fx = quickview_to_int(first[0]) - s.tx, fy = quickview_to_int(first[1]) - s.ty;
        if (fx * fx + fy * fy <= hit.distance_sq)
            hit.fraction = 0;
    }
    return hit;
}

int anim_path_scrub(int x, int y, double distance_sq) {
    AnimPathHit hit = anim_path_hit_test(x - 1, y - 1);
    if (!hit.found || hit.distance_sq > distance_sq)
        return 0;
    anim_cursor_state = 0;
    // The camera now stands where the pointer put it and no longer at the selected key.
    anim_camera_follows_key = 0;
    anim_path_position = hit.segment + hit.fraction;
    anim_camera_at_position(1);
    return 1;
}

// Called on a press. The path must be hit within the given distance for scrubbing to start. With
// Alt held the press also inserts a key or a point there, and the result is 1 only in that case,
// while the mouse button is still down.
int anim_path_scrub_step(int x, int y, double distance_sq) {
    if (planview_grabbed())
        return 0;
    if (!anim_path_scrub(x, y, distance_sq))
        return 0;
    anim_scrub_state = 1;
    if (!key_alt_down())
        return 0;
    // Saved after the scrub and before the insertion, so undo takes back the inserted key or
    // point.
    anim_undo_save();
    if (anim_editor_mode == anim_mode_keys)
        anim_insert_key(anim_insert_camera);
    else
        anim_insert_point_at_cursor();
    return mouse_button_held() ? 1 : 0;
}

int anim_plan_view_press(PlanView *, int x, int y) { return anim_path_scrub_step(x, y, scrub_press_sq); }

void anim_plan_view_move(PlanView *, int x, int y) {
    // The first move after a press only arms the dragging, so a click with a slight movement does
    // not scrub again. Later moves use the wider radius, so the pointer may stray from the path
    // without losing it.
    if (anim_scrub_state == 1)
        anim_scrub_state = 2;
    else if (anim_scrub_state == 2)
        anim_path_scrub(x, y, scrub_drag_sq);
}

void anim_plan_view_release(PlanView *) { anim_scrub_state = 0; }

// ---- Selection and stepping ------------------------------------------------------------------------

namespace {

// Sets how far the selected key may move: from the start of its own transition to the start of the
// next camera key's, so the two cannot cross.
void key_range(const Animation *a, int j, int segments) {
    const AnimationKey &k = a->keys[j];
    anim_drag.position = anim_key_position(&k);
    anim_drag.tied = 0;
    anim_drag.kept_distance = 0;
    if (!is_camera_key(k)) {
        anim_time_key_range(a, j, &anim_drag.lo, &anim_drag.hi);
        return;
    }
    anim_drag.lo = start_position(k);
    int n = next_camera_key(a, j);
    const AnimationKey &next = a->keys[n];
    double hi = start_position(next);
    // When the next camera key's transition starts on this key, the two move together, so the
    // limit is the next key itself and tied records it.
    if (n != j && std::fabs(hi - anim_key_position(&k)) < on_path_epsilon) {
        hi = anim_key_position(&next);
        anim_drag.tied = 1;
    }
    // A limit of 0 comes from wrapping round to the path's start, so the end is meant: on 3
    // segments hi becomes 2.999999. Limits at or beyond the end are treated alike.
    if (hi <= 0 || hi >= segments)
        hi = segments - end_margin;
    anim_drag.hi = hi;
    // Keys stored as angles do not hold a distance of their own; it is taken here, before a drag
    // changes the point it is measured from.
    if (k.kind == 2 || k.kind == 3) {
        double p[3];
        anim_key_point(&k, a, p);
        double d[3] = {k.target[0] - p[0], k.target[1] - p[1], k.target[2] - p[2]};
        anim_drag.kept_distance = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    }
}

void transition_range(const Animation *a, int j, int segments) {
    const AnimationKey &k = a->keys[j];
    anim_drag.position = start_position(k);
    anim_drag.tied = 0;
    anim_drag.kept_distance = 0;
    anim_drag.lo = anim_key_position(&a->keys[previous_camera_key(a, j)]);
    double own = anim_key_position(&k);
    // A key at position 0 is reached from the far end of the path, so its transition may start
    // anywhere up to that end and not up to 0.
    anim_drag.hi = own == 0 ? segments - end_margin : own;
}

bool fits_mode(const PlanHandle *h) {
    if (anim_editor_mode == anim_mode_points)
        return h->type == anim_handle_point;
    return h->type == anim_handle_key || h->type == anim_handle_transition;
}

} // namespace

void anim_handle_select(PlanHandle *h) {
    PlanView *v = anim_plan_view;
    Animation *a = anim_current;
    // The handle must belong to the current animation and fit the mode, and the panel must be
    // open, as the selection is shown there too.
    if (!v || !h || !anim_panel_is_open() || !usable_current(a) || h->owner != a || !fits_mode(h))
        return;
    // Kept before it is overwritten: selecting the same handle again must not move the camera, and
    // the test below compares with this id.
    int previous = anim_plan_selected;
    planview_select_handle(v, h->id, 1);
    anim_plan_selected = h->id;
    anim_delete_button_update(h);
    // A point handle's key_index is a segment and not a key, so the key code below must not see
    // it.
    if (h->type == anim_handle_point) {
        scene_set_modified();
        anim_panel_refresh();
        return;
    }
    int j = h->key_index, segments = segments_of(a);
    if (j < 0 || j >= a->key_count)
        return;
    anim_current_key = j;
    if (h->type == anim_handle_key) {
        key_range(a, j, segments);
    } else {
        anim_plan_enable_delete(1);
        transition_range(a, j, segments);
    }
    // The limits are turned into lengths through the shared tables, which may still describe
    // another path, so they are built first.
    anim_arc_length_build(a);
    anim_drag.lo_length = anim_param_to_length(anim_drag.lo);
    anim_drag.hi_length = anim_param_to_length(anim_drag.hi);
    // The camera jumps to a newly selected camera key, but not while the animation runs. A time
    // key has no view of its own, so the camera stays and stops following.
    if (!anim_running && h->id != previous) {
        if (is_camera_key(a->keys[j])) {
            anim_path_position = anim_key_position(&a->keys[j]);
            anim_cursor_state = 2;
            anim_camera_follows_key = 1;
            anim_camera_at_position(0);
        } else {
            anim_camera_follows_key = 0;
        }
    }
    scene_set_modified();
    anim_panel_refresh();
}

// Moves the selection by step keys, wrapping at both ends. Step 0 switches between a key's own
// handle and its transition handle.
void anim_key_step(int step) {
    PlanView *v = anim_plan_view;
    Animation *a = anim_current;
    PlanHandle *h = selected_handle();
    if (!v || anim_editor_mode != anim_mode_keys || !usable_current(a) || !h || h->owner != a ||
        (h->type != anim_handle_key && h->type != anim_handle_transition))
        return;
    int b = h->key_index, count = a->key_count;
    int target = -1, key = b;
    if (step == 0) {
        target = anim_plan_handle_of(a, h->type == anim_handle_key ? anim_handle_transition : anim_handle_key, b);
    } else {
        int dir = step > 0 ? 1 : -1;
        // A transition comes before its own key, so going forward from it reaches that key first:
        // with b = 2 and step 1, a transition leads to key 2 and a key handle to key 3. Going back
        // needs no such correction.
        int c = b + step - (step > 0 && h->type == anim_handle_transition ? 1 : 0);
        c = (c % count + count) % count;
        // Keys beyond the path's end are skipped; each key is visited at most once.
        int tries = 0;
        while (tries < count && !key_on_path(a, c)) {
            c = ((c + dir) % count + count) % count;
            ++tries;
        }
        // No key lies on the path, or the search came back to the key that is already selected.
        if (tries == count || (c == b && h->type == anim_handle_key))
            return;
        key = c;
        target = anim_plan_handle_of(a, anim_handle_key, c);
    }
    PlanHandle *t = target >= 0 ? planview_find_handle(v, target) : nullptr;
    // A hidden handle is not selected, so step 0 does nothing on a key whose transition is hidden.
    if (!t || !(t->flags & PlanHandleFlags::visible))
        return;
    planview_select_handle(v, t->id, 0);
    anim_handle_select(t);
    anim_current_key = key;
    anim_panel_refresh();
    if (anim_running || step == 0) {
        anim_camera_follows_key = 0;
    } else {
        double u = anim_key_position(&a->keys[key]);
        // On an open path the last key may sit exactly on the end; this tiny step back puts the
        // position inside the last segment.
        if (!a->path->closed && u >= segments_of(a))
            u -= 1e-9;
        anim_path_position = u;
        anim_cursor_state = 2;
        anim_camera_at_position(1);
        anim_camera_follows_key = 1;
    }
    planview_redraw(v);
}

// ---- Tool buttons --------------------------------------------------------------------------------

void anim_plan_button(int item, int pressed) {
    PlanView *v = anim_plan_view;
    if (!v || plan.quiet_buttons)
        return;
    if (item == button_mode) {
        // Drawing is held back while buttons and handles change, so no half-changed state appears.
        // The selection and the redraw come after it is on again.
        planview_set_drawing(v, 0);
        if (pressed) {
            planview_remove_button(v, button_insert_camera);
            planview_remove_button(v, button_insert_time);
            anim_editor_mode = anim_mode_points;
        } else {
            planview_remove_button(v, button_insert_point);
            anim_editor_mode = anim_mode_keys;
        }
        mode_buttons(v);
        // Points may have been dragged in the other mode, so the key handles have to be brought
        // back onto the path before they are shown.
        if (!pressed)
            anim_plan_update_key_handles();
        buttons_as_at_opening();
        anim_plan_handle_states();
        planview_set_drawing(v, 1);
        anim_select_start_handle();
        planview_redraw(v);
        return;
    }
    // The strip's buttons latch: these act once, on the press, and spring back.
    if (!pressed)
        return;
    press_quietly(item, 0);
    switch (item) {
    case button_insert_point:
    // Both insert buttons share this branch; the mode, and not the button, decides what is
    // inserted.
    case button_insert_camera:
        anim_undo_save();
        if (anim_editor_mode == anim_mode_keys)
            anim_insert_key(anim_insert_camera);
        else
            anim_insert_point_at_cursor();
        break;
    case button_insert_time:
        anim_undo_save();
        anim_insert_key(anim_insert_time);
        break;
    case button_delete:
        anim_undo_save();
        anim_delete_selected();
        break;
    default:
        break;
    }
}

void anim_plan_buttons_enable(int press_stop) {
    if (press_stop)
        anim_panel_press_stop();
    PlanView *v = anim_plan_view;
    if (!v)
        return;
    for (int item : {button_insert_point, button_insert_camera, button_insert_time})
        planview_button_enable(v, item, 1);
    // Delete is not switched on with the others, because it depends on what is selected.
    anim_delete_button_update(selected_handle());
}

void anim_plan_buttons_disable() {
    PlanView *v = anim_plan_view;
    if (!v)
        return;
    for (int item : {button_insert_point, button_insert_camera, button_insert_time, button_delete})
        planview_button_enable(v, item, 0);
}

void anim_delete_button_update(const PlanHandle *h) {
    bool on = false;
    const Animation *a = h ? (const Animation *)h->owner : nullptr;
    if (a && anim_record_usable(a)) {
        // The first vertex cannot go, and the path must have more than 6 points. With 7 points
        // there are two segments, while 4 points, or one segment, are the least that
        // anim_record_usable accepts.
        if (h->type == anim_handle_point && anim_editor_mode == anim_mode_points)
            on = h->key_slot != 0 && a->path->count > 6;
        else if (h->type == anim_handle_key)
            on = h->key_index != 0;
    }
    anim_plan_enable_delete(on ? 0 : 1);
}

// The argument is the reverse of the name: 1 switches the button off and 0 switches it on.
void anim_plan_enable_delete(int disable) {
    if (anim_plan_view)
        planview_button_enable(anim_plan_view, button_delete, disable ? 0 : 1);
}

// For point handles only, where key_slot is the vertex and key_index the segment.
int anim_plan_tangent_point(const Animation *a, const PlanHandle *h) { return tangent_point(a, h->key_slot, h->key_index); }
