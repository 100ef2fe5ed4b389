// Camera path editing (see anim_edit.h). State: the drag under way, at the top of this file.
// Records are in path axes, handles in scene axes: every copy between them swaps y and z.
#include "animation/anim_edit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "animation/anim_list.h"
#include "animation/anim_mode.h"
#include "animation/anim_panel.h"
#include "animation/anim_path.h"
#include "animation/anim_plan.h"
#include "animation/anim_run.h"
#include "animation/anim_table.h"
#include "animation/animation.h"
#include "app/draw.h"
#include "app/shell_services.h"
#include "app/winproc.h"
#include "editors/planview.h"

namespace {

// Edits the current camera path and its keys, through handles dragged in the plan view and through
// insert, delete, close and reverse commands. A drag runs from anim_handle_pressed, which saves
// the undo state, through anim_handle_moved to anim_handle_released; each move writes the record
// first and then places the handle from it, so a refused or clamped move shows at once. A place on
// the path is one number, segment plus fraction. Edits that change the number of vertices renumber
// key positions, and handles are rebuilt because they hold indices.
constexpr double min_tangent = 0.01;     // a tangent point this close to its vertex is refused
constexpr double on_path_epsilon = 1e-6; // a key this close to the cursor is at it
constexpr double insert_epsilon = 3e-6;  // a following key this close to the cursor is at it
constexpr double end_margin = 1e-6;      // a camera key stays this far before the path's end
constexpr double time_end_margin = 1e-7; // a time key dragged onto the end stays this far before it
constexpr int max_keys = 32767;          // the key count is 16-bit

// Carries what the press found out to the later moves and the release. The press sets both fields
// anew, and the release resets dragged to -1.
struct EditState {
    int cursor_on_key; // 1 pressed at the cursor, 2 once a camera key or its target moved
    int dragged;       // the handle the drag moves (changes when Alt hands it over)
} edit = {0, -1};

// ---- Small helpers --------------------------------------------------------------------------------

bool is_camera_key(const AnimationKey &k) { return k.kind >= 1 && k.kind <= 4; }
double start_position(const AnimationKey &k) { return k.start_segment + (double)k.start_fraction; }
int segments_of(const Animation *a) { return anim_path_segment_count(a->path); }
// Editing works on the current animation alone: the cursor position and the drag limits used here
// are single globals, while a handle may belong to another record.
bool usable_current(const Animation *a) { return a && a == anim_current && anim_record_usable(a); }

void to_scene(const double path[3], double out[3]) {
    std::copy(path, path + 3, out);
    vec3_swap_yz(out);
}
void to_path(const double scene[3], double out[3]) {
    std::copy(scene, scene + 3, out);
    vec3_swap_yz(out);
}
double distance(const double a[3], const double b[3]) {
    double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// Uses memcpy, so the two ranges must not overlap. A count of 0 is normal, for example when
// segment 0 is split and nothing lies before it.
void copy_points(double (*to)[3], const double (*from)[3], int count) {
    if (count > 0)
        std::memcpy(to, from, sizeof(double[3]) * (std::size_t)count);
}

// Position 2.75 becomes segment 2, fraction 0.75. The fraction is a float, so a position just
// below a whole number can be stored as fraction 1.0 of the lower segment; anim_key_position has
// to be compared with a tolerance for that reason.
void set_position(AnimationKey &k, double u) {
    k.segment = (int)std::floor(u);
    k.fraction = (float)(u - k.segment);
}
void set_start(AnimationKey &k, double u) {
    k.start_segment = (int)std::floor(u);
    k.start_fraction = (float)(u - k.start_segment);
}

// Walks backwards round the array and returns j when there is no other camera key. The double
// remainder keeps the index from going negative: with 4 keys, j = 1 and step 2 give -1, then 3. j
// may equal key_count, as it does when a key is inserted at the end.
int previous_camera_key(const Animation *a, int j) {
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

// Compares addresses, so the pointer must be the table entry itself; a copy of the record gives
// -1.
int index_of(const Animation *a) {
    for (int i = 0; i < anim_count; ++i)
        if (&anim_table[i] == a)
            return i;
    return -1;
}

// After an edit: a play only stops its pass; otherwise the cursor camera is shown again.
void show_after_edit() {
    if (anim_running)
        anim_stop_request = 1;
    else
        anim_show_current();
}

// Handles store key and point indices, so this must follow any edit that shifts the keys or
// points.
void rebuild_handles(Animation *a, int make_current) {
    anim_plan_remove_handles(a);
    anim_plan_add_handles(index_of(a), make_current);
}

// Several point handles can share a key_index. newest picks the first match in the list, otherwise
// the search runs on and keeps the last; the marker is skipped because it is not a control point.
PlanHandle *type3_handle(const Animation *a, int index, bool newest) {
    PlanHandle *found = nullptr;
    if (!anim_plan_view)
        return nullptr;
    for (PlanHandle *h = anim_plan_view->handles; h; h = h->next)
        if (h->owner == a && h->type == anim_handle_point && h->key_index == index &&
            h->id != anim_plan_marker) {
            found = h;
            if (newest)
                break; // the list runs newest first
        }
    return found;
}

// ---- Position remaps ------------------------------------------------------------------------------

using Remap = double (*)(double u, int k, double f);

// A position after splitting segment k at f.
double split_remap(double u, int k, double f) {
    int seg = (int)std::floor(u);
    double g = u - seg;
    if (seg > k)
        return u + 1;
    if (seg < k)
        return u;
    // Each part is stretched to a full segment, so f must lie strictly between 0 and 1. Splitting
    // segment 1 at 0.25 sends 1.2 to 1.8, 1.4 to 2.2 and 2.5 to 3.5.
    return g < f ? k + g / f : k + 1 + (g - f) / (1 - f);
}

// A position after removing vertex k (> 0): segments k - 1 and k merge.
double merge_remap(double u, int k, double) {
    // The merged segment gives each old one half of its range. With k = 2, position 1.5 becomes
    // 1.25, 2.5 becomes 1.75 and 3.5 becomes 2.5. The unnamed last parameter is there to match
    // Remap.
    int seg = (int)std::floor(u);
    double g = u - seg;
    if (seg < k - 1)
        return u;
    if (seg == k - 1)
        return seg + g / 2;
    if (seg == k)
        return k - 1 + (g + 1) / 2;
    return u - 1;
}

// Applies the same renumbering to key positions and transition starts. Key 0 is left out of the
// position remap because it belongs at the start of the path, but its start can lie anywhere on
// it.
void remap_keys(Animation *a, Remap fn, int k, double f) {
    for (int j = 0; j < a->key_count; ++j) {
        AnimationKey &key = a->keys[j];
        if (j > 0)
            set_position(key, fn(anim_key_position(&key), k, f));
        set_start(key, fn(start_position(key), k, f));
    }
}

} // namespace

int anim_edit_cursor_on_key() { return edit.cursor_on_key; }

// ---- Handle callbacks --------------------------------------------------------------------------------

void anim_handle_pressed(PlanView *view, int id, int) {
    // Saved at the press, before any move changes the record, so one undo takes back the whole
    // drag.
    anim_undo_save();
    PlanHandle *h = planview_find_handle(view, id);
    edit.dragged = id;
    edit.cursor_on_key = 0;
    Animation *a = anim_current;
    // Must run before anim_handle_select below, since it asks whether this handle was already the
    // selected one and whether the cursor camera stands on its key.
    if (h && usable_current(a) && id == anim_plan_selected && h->type == anim_handle_key &&
        anim_current_key >= 0 && anim_current_key < a->key_count &&
        is_camera_key(a->keys[anim_current_key]) &&
        std::fabs(anim_path_position - anim_key_position(&a->keys[anim_current_key])) < on_path_epsilon)
        edit.cursor_on_key = 1;
    anim_handle_select(h);
}

// Ignores its arguments and answers 0 for every move; the limits on a drag are applied in
// anim_handle_moved and its helpers.
int anim_handle_constrain(PlanView *, int, const double *, int, int) { return 0; }

namespace {

// ---- Control points ---------------------------------------------------------------------------------

// The other type-3 handle of the same vertex: it shows the vertex's opposite tangent point.
PlanHandle *partner_of(PlanView *view, const PlanHandle *h) {
    for (PlanHandle *p = view->handles; p; p = p->next)
        if (p != h && p->owner == h->owner && p->type == anim_handle_point && p->key_slot == h->key_slot &&
            p->id != anim_plan_marker)
            return p;
    return nullptr;
}

// Takes both ends from the path, not from the pointer, so the handle shows what was really stored.
void move_point_handle(PlanView *view, const Animation *a, PlanHandle *h) {
    double pos[3], target[3];
    to_scene(a->path->points[h->key_slot], pos);
    to_scene(a->path->points[anim_plan_tangent_point(a, h)], target);
    planview_move_handle(view, h->id, pos, target, 0);
}

// Control held: the whole path, the spare slots and every camera key's target move.
void move_whole_path(PlanView *view, Animation *a, const double offset[3]) {
    // The two slots past count hold the closing tangents. They move even on an open path, so that
    // closing it later still gives a segment that fits.
    for (int i = 0; i < a->path->count + 2; ++i)
        for (int c = 0; c < 3; ++c)
            a->path->points[i][c] += offset[c];
    for (int j = 0; j < a->key_count; ++j)
        if (is_camera_key(a->keys[j]))
            for (int c = 0; c < 3; ++c)
                a->keys[j].target[c] += offset[c];
    for (PlanHandle *p = view->handles; p; p = p->next)
        if (p->owner == a && p->type == anim_handle_point && p->id != anim_plan_marker)
            move_point_handle(view, a, p);
}

// Returns whether the whole path moved; false also for a refused tangent.
bool drag_control_point(PlanView *view, Animation *a, PlanHandle *h, const double *position,
                        const double *target, int target_end, bool *refused) {
    double(*P)[3] = a->path->points;
    int v = h->key_slot, t = anim_plan_tangent_point(a, h);
    PlanHandle *partner = partner_of(view, h);
    // A vertex may have no partner handle; o is then -1 and only one tangent is handled. The o !=
    // t tests keep one point from being shifted twice.
    int o = partner ? anim_plan_tangent_point(a, partner) : -1;
    if (!target_end) {
        double np[3], offset[3];
        to_path(position, np);
        for (int c = 0; c < 3; ++c)
            offset[c] = np[c] - P[v][c];
        if (key_control_down()) {
            move_whole_path(view, a, offset);
            return true;
        }
        // Both tangents take the same offset as the vertex, so the curve keeps its direction and
        // handle lengths there.
        for (int c = 0; c < 3; ++c) {
            P[v][c] = np[c];
            P[t][c] += offset[c];
            if (o >= 0 && o != t)
                P[o][c] += offset[c];
        }
        move_point_handle(view, a, h);
        if (partner)
            move_point_handle(view, a, partner);
        return false;
    }
    double nt[3];
    to_path(target, nt);
    // Also protects the division by d below: a tangent that gets past this test is at least 0.01
    // long.
    if (distance(nt, P[v]) < min_tangent) {
        *refused = true;
        move_point_handle(view, a, h); // the previous tangent comes back
        return false;
    }
    // Without Alt the opposite tangent turns to stay in line through the vertex but keeps its own
    // length. With the vertex at the origin, a new tangent at (3,4,0) and a kept length of 10, it
    // goes to (-6,-8,0). Alt leaves it alone, which allows a corner.
    if (!key_alt_down() && o >= 0 && o != t) {
        double kept = distance(P[o], P[v]), d = distance(nt, P[v]);
        for (int c = 0; c < 3; ++c)
            P[o][c] = P[v][c] + (P[v][c] - nt[c]) / d * kept;
    }
    std::copy(nt, nt + 3, P[t]);
    move_point_handle(view, a, h);
    if (partner)
        move_point_handle(view, a, partner);
    return false;
}

void after_point_drag(PlanView *view, Animation *a, const PlanHandle *h, bool whole) {
    bool time_key =
        anim_current_key >= 0 && anim_current_key < a->key_count && a->keys[anim_current_key].kind == 0;
    // The points have moved, so the arc lengths are measured again before the graph or the camera
    // is drawn from them.
    anim_arc_length_build(a);
    if (time_key)
        anim_graph_draw(); // builds the time table for the animation's length in frames
    else if (anim_running)
        anim_stop_request = 1;
    planview_redraw(view);
    if (anim_running)
        return;
    // The small addition counts a cursor a rounding error short of a vertex as past it: 2.9999995
    // gives segment 3.
    int cursor_segment = (int)std::trunc(anim_path_position + 1e-6);
    const PlanHandle *partner = partner_of(view, h);
    // The camera is shown again only if its segment is one the drag reshaped: that of the handle
    // or of its partner, or any segment when the whole path moved.
    if (whole || cursor_segment == h->key_index || (partner && cursor_segment == partner->key_index))
        anim_show_current();
}

// ---- Keys and transition starts ----------------------------------------------------------------------

// The path position that the pointer at a scene point asks for, clamped to [lo, hi]; on a closed
// path a pointer beyond a limit snaps to the limit nearer around the seam, by arc length.
double anim_drag_path_position(PlanView *view, const Animation *a, const double *scene_point, bool *found) {
    double h, v;
    planview_world_to_screen(view, scene_point, &h, &v);
    // The hit test is given rows counted from the opposite edge of the view, hence the flip with
    // height - 1.
    AnimPathHit hit = anim_path_hit_test(planview_screen_int(h), view->height - 1 - planview_screen_int(v));
    *found = hit.found != 0;
    // On a miss the last position comes back unchanged, with found false, and the callers then
    // leave the key as it is.
    if (!hit.found)
        return anim_drag.position;
    double u = hit.segment + hit.fraction;
    double lo = anim_drag.lo, hi = anim_drag.hi;
    if (u >= lo && u <= hi)
        return u;
    if (!a->path->closed)
        return std::clamp(u, lo, hi);
    // Compares the way to each limit along the path, going through the seam for the far one. With
    // length 100 and limits at 60 and 90, a pointer at 5 is 15 from the upper limit across the
    // seam and 55 from the lower one, so it snaps to hi.
    double b = anim_param_to_length(u), L = anim_arc_tables.length;
    double lo_len = anim_drag.lo_length, hi_len = anim_drag.hi_length;
    if (u < lo)
        return b + L - hi_len < lo_len - b ? hi : lo;
    return L + lo_len - b < b - hi_len ? lo : hi;
}

void move_key_handle(PlanView *view, Animation *a, int j) {
    int id = anim_plan_handle_of(a, anim_handle_key, j);
    if (id < 0)
        return;
    const AnimationKey &k = a->keys[j];
    double p[3], pos[3], target[3];
    // Key 0 is drawn at the first path point directly, whatever position it has stored.
    if (j == 0)
        std::copy(a->path->points[0], a->path->points[0] + 3, p);
    else
        anim_key_point(&k, a, p);
    to_scene(p, pos);
    to_scene(k.target, target);
    // A time key keeps its time in target[0], which is no point in space, so its handle gets no
    // target end.
    planview_move_handle(view, id, pos, is_camera_key(k) ? target : nullptr, 0);
}

void move_transition_handle(PlanView *view, Animation *a, int j) {
    int id = anim_plan_handle_of(a, anim_handle_transition, j);
    if (id < 0)
        return;
    double p[3], pos[3];
    anim_key_start_point(&a->keys[j], a, p);
    to_scene(p, pos);
    planview_move_handle(view, id, pos, nullptr, 0);
}

// Kinds 2 and 3 keep the distance from the key's point to the target they had at the press.
void keep_distance(Animation *a, AnimationKey &k) {
    // Scales the line from the key's point to its target. A target 10 away with a kept distance of
    // 5 ends up half as far in the same direction. A target that coincides with the point has no
    // direction and is left alone.
    if ((k.kind != 2 && k.kind != 3) || anim_drag.kept_distance <= 0)
        return;
    double p[3];
    anim_key_point(&k, a, p);
    double d = distance(k.target, p);
    if (d <= 0)
        return;
    for (int c = 0; c < 3; ++c)
        k.target[c] = p[c] + (k.target[c] - p[c]) / d * anim_drag.kept_distance;
}

// The keys stay in path order, which the evaluation needs: a key does not pass its neighbours in
// the array (a camera key's range may hold time keys, and a time key's camera keys).
double keep_key_order(const Animation *a, int j, double u) {
    // Equal positions are allowed, so a key can be pushed right up to its neighbour but not
    // beyond. Key 0 has no lower neighbour and the last key no upper one.
    if (j > 0)
        u = std::max(u, anim_key_position(&a->keys[j - 1]));
    if (j + 1 < a->key_count)
        u = std::min(u, anim_key_position(&a->keys[j + 1]));
    return u;
}

// Camera keys stored beyond the last segment, as an opened path can have on its former closing
// segment, do not count as later keys.
bool last_camera_key_on_path(const Animation *a, int j) {
    int S = segments_of(a);
    for (int i = j + 1; i < a->key_count; ++i)
        if (is_camera_key(a->keys[i]) && anim_key_position(&a->keys[i]) <= S)
            return false;
    return true;
}

void drag_transition(PlanView *view, Animation *a, int j, const double *position);

// Alt on a key whose next camera key is tied to it: the key stays, the drag goes on with the
// next key's transition start.
bool hand_over(PlanView *view, Animation *a, int j, const double *position) {
    // On an open path the last camera key has no following transition to give: the next key would
    // be found by wrapping round, across a seam that is not there.
    int n = next_camera_key(a, j);
    if (n == j || !anim_drag.tied || (!a->path->closed && last_camera_key_on_path(a, j)))
        return false;
    // The pointer has already pulled the key's handle along, so it is put back on the key before
    // the grab changes.
    move_key_handle(view, a, j);
    int tid = anim_plan_handle_of(a, anim_handle_transition, n);
    if (tid < 0)
        return false;
    planview_set_handle_visible(view, tid, 1);
    planview_grab_handle(view, tid);
    // anim_handle_released looks up this id, so without the change it would finish the drag for
    // the key and not for the transition.
    edit.dragged = tid;
    anim_handle_select(planview_find_handle(view, tid));
    anim_current_key = n;
    drag_transition(view, a, n, position);
    return true;
}

void drag_key_position(PlanView *view, Animation *a, int j, const double *position) {
    AnimationKey &k = a->keys[j];
    bool found;
    double u = anim_drag_path_position(view, a, position, &found);
    int S = segments_of(a);
    if (found && u != anim_drag.position) {
        // The end of the path is left free by a small margin: with 3 segments a camera key stops
        // at 2.999999 and a time key at 2.9999999. On an open path the end would otherwise become
        // segment 3, which does not exist.
        if (u >= S)
            u = is_camera_key(k) ? S - end_margin : S - time_end_margin;
        // Comes after the end margin so that the neighbour limits have the last word on the
        // position.
        u = keep_key_order(a, j, u);
        // While tied, the next camera key's transition starts where this key stands. Moving both
        // together keeps a gap or an overlap from opening between them.
        if (anim_drag.tied) {
            int n = next_camera_key(a, j);
            set_start(a->keys[n], u);
        }
        set_position(k, u);
        anim_drag.position = u;
        if (anim_camera_follows_key) {
            anim_path_position = u;
            anim_cursor_state = 2;
        }
        if (is_camera_key(k)) {
            // Only a drag that began with the cursor on the key is raised to 2; otherwise the
            // value stays 0.
            edit.cursor_on_key = edit.cursor_on_key ? 2 : 0;
            // Kind 4 keeps its stored target when the key moves. For the others the target is
            // worked out from the new position, and only then can its distance be corrected.
            if (k.kind != 4) {
                anim_key_update_target(&k, a);
                keep_distance(a, k);
            }
        }
    }
    // Runs even when the position did not change, to bring the handle back from the pointer to the
    // path.
    move_key_handle(view, a, j);
}

void drag_key_target(PlanView *view, Animation *a, int j, const double *target) {
    AnimationKey &k = a->keys[j];
    if (k.kind == 0)
        return;
    // The target of kind 1 cannot be dragged: the handle goes back to the stored target and the
    // grab ends, so the beep does not repeat with every move.
    if (k.kind == 1) {
        ui_beep();
        move_key_handle(view, a, j);
        planview_release_handle(view);
        return;
    }
    to_path(target, k.target);
    if (k.kind == 2)
        anim_key_set_relative_angles(a, &k);
    else if (k.kind == 3)
        anim_key_set_absolute_angles(a, &k);
    // The dragged length becomes the new kept distance, which a later position drag in the same
    // grab would otherwise overwrite with the old one.
    if (k.kind == 2 || k.kind == 3) {
        double p[3];
        anim_key_point(&k, a, p);
        anim_drag.kept_distance = distance(k.target, p);
    }
    edit.cursor_on_key = edit.cursor_on_key ? 2 : 0;
    anim_panel_refresh();
    move_key_handle(view, a, j);
}

void drag_key(PlanView *view, Animation *a, PlanHandle *h, const double *position, const double *target,
              int target_end, int group) {
    int j = h->key_index;
    // Keys move one at a time, and key 0 is fixed at the start of the path; only its target end
    // may be dragged.
    if (group || h->group || (j == 0 && !target_end)) {
        ui_beep();
        move_key_handle(view, a, j);
        planview_release_handle(view);
        return;
    }
    if (target_end) {
        drag_key_target(view, a, j, target);
    } else {
        // When the hand-over succeeds it has already dragged the transition and redrawn, so
        // nothing more is done for the key.
        if (key_alt_down() && is_camera_key(a->keys[j]) && hand_over(view, a, j, position))
            return;
        drag_key_position(view, a, j, position);
    }
    if (a->keys[j].kind == 0)
        anim_graph_set_due(); // drawn with the frame number of the cursor camera below
    planview_redraw(view);
    if (!anim_running)
        anim_show_current();
}

void drag_transition(PlanView *view, Animation *a, int j, const double *position) {
    bool found;
    double u = anim_drag_path_position(view, a, position, &found);
    if (found && u != anim_drag.position) {
        // The end of the path and its start are taken as the same place for a transition: with 3
        // segments, 3.0 is stored as 0.
        if (u >= segments_of(a))
            u = 0.0;
        set_start(a->keys[j], u);
        anim_drag.position = u;
    }
    move_transition_handle(view, a, j);
    planview_redraw(view);
    // The cursor camera is shown again only while it stands inside the range this drag can affect.
    if (!anim_running && anim_path_position >= anim_drag.lo && anim_path_position <= anim_drag.hi)
        anim_show_current();
}

} // namespace

void anim_handle_moved(PlanView *view, int id, const double *position, const double *target, int target_flag,
                       int both) {
    PlanHandle *h = planview_find_handle(view, id);
    Animation *a = h ? (Animation *)h->owner : nullptr;
    if (!h || !usable_current(a))
        return;
    if (h->type == anim_handle_point && anim_editor_mode == anim_mode_points) {
        // For a point handle key_index is a segment number, so it is checked against the segments;
        // for key handles further down it indexes the key array.
        if (h->key_index >= segments_of(a) || !target)
            return;
        bool refused = false;
        bool whole = drag_control_point(view, a, h, position, target, target_flag, &refused);
        // A refused tangent changed nothing in the path, so the arc lengths and the camera need no
        // update.
        if (!refused)
            after_point_drag(view, a, h, whole);
        return;
    }
    if (anim_editor_mode != anim_mode_keys || h->key_index < 0 || h->key_index >= a->key_count)
        return;
    if (h->type == anim_handle_key)
        drag_key(view, a, h, position, target, target_flag, both);
    else if (h->type == anim_handle_transition)
        drag_transition(view, a, h->key_index, position);
}

void anim_handle_released(PlanView *view) {
    // Goes by edit.dragged because Alt may have passed the drag to another handle since the press.
    PlanHandle *h = planview_find_handle(view, edit.dragged);
    Animation *a = h ? (Animation *)h->owner : nullptr;
    edit.dragged = -1;
    if (!h || !usable_current(a) || h->key_index < 0 || h->key_index >= a->key_count)
        return;
    int j = h->key_index;
    if (h->type == anim_handle_transition) {
        int p = previous_camera_key(a, j);
        // A transition dropped on the previous camera key would lie under that key's handle, so it
        // is hidden and the key is selected in its place.
        if (p != j &&
            std::fabs(start_position(a->keys[j]) - anim_key_position(&a->keys[p])) < on_path_epsilon) {
            planview_set_handle_visible(view, h->id, 0);
            int pid = anim_plan_handle_of(a, anim_handle_key, p);
            if (PlanHandle *ph = pid >= 0 ? planview_find_handle(view, pid) : nullptr)
                anim_handle_select(ph);
            planview_redraw(view);
        }
    } else if (h->type == anim_handle_key && is_camera_key(a->keys[j])) {
        int n = next_camera_key(a, j);
        // During the drag only the key's own handle was moved; a tied transition start has
        // followed in the record, and its handle catches up here.
        if (n != j && anim_key_starts_at_previous(a, n))
            move_transition_handle(view, a, n);
        if (n != j && edit.cursor_on_key && anim_key_position(&a->keys[j]) == anim_drag.hi) {
            anim_transition_handle_show(a, n, 0);
            planview_redraw(view);
        }
    }
    edit.cursor_on_key = 0;
}

// ---- Splitting and inserting control points ------------------------------------------------------

void bezier_split(double f, const double p[4][3], double left[4][3], double right[4][3], int closing) {
    // Closed form of de Casteljau's construction, one coordinate at a time. For control values 0,
    // 0, 8, 8 and f = 0.5 the left half is 0, 0, 2, 4 and the right half 4, 6, 8, 8; together they
    // trace the same curve as before.
    double g = 1 - f;
    for (int c = 0; c < 3; ++c) {
        double mid =
            g * g * g * p[0][c] + 3 * f * g * g * p[1][c] + 3 * f * f * g * p[2][c] + f * f * f * p[3][c];
        left[0][c] = p[0][c];
        left[1][c] = p[0][c] + f * (p[1][c] - p[0][c]);
        left[2][c] = g * g * p[0][c] + 2 * f * g * p[1][c] + f * f * p[2][c];
        left[3][c] = mid;
        right[0][c] = mid;
        right[1][c] = g * g * p[1][c] + 2 * f * g * p[2][c] + f * f * p[3][c];
        right[2][c] = p[2][c] + f * (p[3][c] - p[2][c]);
        // On a closing segment the last point is vertex 0, which the path already holds, so
        // right[3] stays unset and must not be read.
        if (!closing)
            right[3][c] = p[3][c];
    }
}

// Replaces the path by one with three more points and the same shape. Handles are not touched, so
// the caller has to rebuild them. The test on f is written so that a NaN is refused too.
void anim_path_split_segment(Animation *a, int k, double f) {
    AnimationPath *old = a->path;
    int n = old->count, S = anim_path_segment_count(old);
    if (k < 0 || k >= S || !(f > 0 && f < 1))
        return;
    bool closing = old->closed && k == S - 1;
    AnimationPath *np = anim_path_new(n + 3);
    np->closed = old->closed;
    int base = 3 * k;
    copy_points(np->points, old->points, base);
    double ctrl[4][3], left[4][3], right[4][3];
    // The closing segment starts at the last vertex, takes its tangents from the two spare slots
    // and ends at point 0.
    int idx[4] = {base, base + 1, base + 2, closing ? 0 : base + 3};
    for (int i = 0; i < 4; ++i)
        std::copy(old->points[idx[i]], old->points[idx[i]] + 3, ctrl[i]);
    bezier_split(f, ctrl, left, right, closing);
    // Both halves share the split point, so it is written once: four points from the left half,
    // then right[1] onwards. The closing segment has no end vertex to write and stops at six.
    int written = closing ? 6 : 7;
    for (int i = 0; i < written; ++i)
        std::copy(i < 4 ? left[i] : right[i - 3], (i < 4 ? left[i] : right[i - 3]) + 3, np->points[base + i]);
    // Everything after the split segment moves up by three, the spare slots included. With 7
    // points and k = 0, old points 4 to 8 go to 7 to 11.
    if (!closing)
        for (int i = base + 4; i < n + 2; ++i)
            copy_points(np->points + i + 3, old->points + i, 1);
    a->path = np;
    anim_path_free(&old);
    // Positions were counted on the old segments. Keys, transition starts and the cursor all go
    // through the same remap and so stay at the same places on the curve.
    remap_keys(a, split_remap, k, f);
    if (a == anim_current)
        anim_path_position = split_remap(anim_path_position, k, f);
}

void anim_insert_point_at_cursor() {
    Animation *a = anim_current;
    if (!usable_current(a) || anim_editor_mode != anim_mode_points)
        return;
    int k = (int)std::floor(anim_path_position);
    double f = anim_path_position - k;
    // A split this close to a vertex would leave a segment of almost no length.
    if (k < 0 || k >= segments_of(a) || f < 1e-11 || (float)f == 1.0f) {
        ui_beep(); // the cursor stands on a vertex
        return;
    }
    if (anim_running) {
        anim_stop_request = 1;
        return;
    }
    // The old handles go before the split, while their indices still match the path, and new ones
    // are made from the new points.
    anim_plan_remove_handles(a);
    anim_path_split_segment(a, k, f);
    scene_set_modified();
    anim_plan_add_handles(index_of(a), 0);
    if (PlanHandle *h = type3_handle(a, k, true)) {
        anim_plan_selected = h->id;
        planview_select_handle(anim_plan_view, h->id, 0);
    }
    anim_plan_enable_delete(0);
    if (anim_plan_view)
        planview_redraw(anim_plan_view);
    anim_show_current();
}

// ---- Removing a vertex ---------------------------------------------------------------------------------

namespace {

// Vertex 0 of a closed path: vertex 1 becomes vertex 0, the old in-tangent of vertex 1 becomes
// the closing in-tangent, and the old closing segment and segment 0 merge into the new closing
// one. Keys on the removed segment 0 are dropped (key 0 stays at the start).
void remove_first_vertex(Animation *a) {
    // With 7 points, old 3 to 6 become 0 to 3, old 7 fills spare slot 4 and old 2 fills spare slot
    // 5. The new closing segment therefore leaves with the old closing tangent and arrives with
    // the one that led into old vertex 1.
    AnimationPath *old = a->path;
    int n = old->count, m = n - 3, S = anim_path_segment_count(old);
    AnimationPath *np = anim_path_new(m);
    np->closed = 1;
    copy_points(np->points, old->points + 3, n - 3);
    std::copy(old->points[n], old->points[n] + 3, np->points[m]);
    std::copy(old->points[2], old->points[2] + 3, np->points[m + 1]);
    auto remap = [S](double u) {
        // With 3 segments, 1.5 becomes 0.5, and 2.5 on the old closing segment becomes 1.25, in
        // the first half of the merged one. The -1 marks a place on segment 0, which no valid
        // position can be confused with.
        int seg = (int)std::floor(u);
        double g = u - seg;
        if (seg == 0)
            return -1.0; // on the removed segment
        if (seg == S - 1)
            return seg - 1 + g / 2;
        return u - 1;
    };
    std::vector<AnimationKey> kept;
    for (int j = 0; j < a->key_count; ++j) {
        AnimationKey k = a->keys[j];
        if (j > 0) {
            double u = remap(anim_key_position(&k));
            if (u < 0)
                continue;
            set_position(k, u);
        } else {
            set_position(k, 0);
        }
        double s = remap(start_position(k));
        // Unlike a key, a transition start on the removed segment is not dropped but moved to the
        // new start of the path.
        set_start(k, s < 0 ? 0 : s);
        kept.push_back(k);
    }
    // No more keys are kept than there were, so they fit in the existing array and only the count
    // changes.
    std::copy(kept.begin(), kept.end(), a->keys);
    a->key_count = (std::int16_t)kept.size();
    a->path = np;
    anim_path_free(&old);
}

// Drops the vertex with the tangent on either side of it. With 7 points and v = 3, points 0 and 1
// stay and 5 to 8 move down to 2 to 5, spare slots included. Removing the last vertex works the
// same way.
void remove_inner_vertex(Animation *a, int v) {
    AnimationPath *old = a->path;
    int n = old->count;
    AnimationPath *np = anim_path_new(n - 3);
    np->closed = old->closed;
    copy_points(np->points, old->points, v - 1);
    copy_points(np->points + (v - 1), old->points + (v + 2), n - v);
    a->path = np;
    anim_path_free(&old);
    remap_keys(a, merge_remap, v / 3, 0);
    set_position(a->keys[0], 0);
}

} // namespace

// v is a point index, so a vertex is a multiple of 3. At least one segment must remain, and vertex
// 0 can go only on a closed path. On false nothing has changed; on true the caller has to rebuild
// the handles.
bool anim_path_remove_vertex(Animation *a, int v) {
    if (!a || !a->path || a->path->count <= 4 || v < 0 || v % 3 != 0 || v > a->path->count - 1)
        return false;
    if (v == 0 && !a->path->closed)
        return false;
    if (v == 0)
        remove_first_vertex(a);
    else
        remove_inner_vertex(a, v);
    return true;
}

// ---- Inserting a key -----------------------------------------------------------------------------------

namespace {

// A new key takes its target from the marker handle, so an insert needs a marker that belongs to
// the same animation.
const Animation *marker_owner() {
    PlanHandle *m = anim_plan_view && anim_plan_marker >= 0
                        ? planview_find_handle(anim_plan_view, anim_plan_marker)
                        : nullptr;
    return m ? (const Animation *)m->owner : nullptr;
}

// Where the new key goes: before the first following key beyond the cursor, before one at the
// cursor (a time key only when its time does not exceed that key's), else at the end.
int insert_index(const Animation *a, double u, int which, double time) {
    // Starts at 1 because nothing may come before key 0.
    for (int j = 1; j < a->key_count; ++j) {
        const AnimationKey &k = a->keys[j];
        double p = anim_key_position(&k);
        if (p > u + insert_epsilon)
            return j;
        if (std::fabs(p - u) <= insert_epsilon && (which == anim_insert_camera || time <= k.target[0]))
            return j;
    }
    return a->key_count;
}

// The share of the animation's own frames that has passed: frame 30 with 10 frames before it and a
// length of 80 gives 0.25. An animation without frames gives 0.
double time_at_frame() {
    int before = 0, frames = 0;
    anim_frames_before_current(&before, &frames);
    return frames > 0 ? (double)(anim_frame_index - before) / frames : 0;
}

} // namespace

// Adds a camera or time key at the cursor. The key array is allocated to size, so a longer one is
// filled with a gap at p and takes the place of the old.
void anim_insert_key(int which) {
    Animation *a = anim_current;
    if (!usable_current(a) || anim_editor_mode != anim_mode_keys)
        return;
    if (marker_owner() != a || a->key_count >= max_keys) {
        ui_beep();
        return;
    }
    // A running play is only asked to stop; the insert has to be requested again.
    if (anim_running) {
        anim_stop_request = 1;
        return;
    }
    double u = anim_path_position;
    double time = which == anim_insert_time ? time_at_frame() : 0;
    int p = insert_index(a, u, which, time);
    int src = p - 1;
    if (which == anim_insert_camera)
        src = previous_camera_key(a, p); // scanning back from p finds key 0 at the latest
    auto *keys = new AnimationKey[a->key_count + 1];
    std::copy(a->keys, a->keys + p, keys);
    std::copy(a->keys + p, a->keys + a->key_count, keys + p + 1);
    // Starting from a copy of an existing key carries over its kind and whatever is not set below.
    AnimationKey k = a->keys[src];
    bool at_cursor = p < a->key_count && std::fabs(anim_key_position(&a->keys[p]) - u) <= insert_epsilon;
    // Next to an existing key the new one takes exactly that key's position, as a difference
    // within the tolerance could put the two out of order.
    double pos = at_cursor ? anim_key_position(&a->keys[p]) : u;
    set_position(k, pos);
    PlanHandle *m = planview_find_handle(anim_plan_view, anim_plan_marker);
    to_path(m->target, k.target);
    k.roll = (float)anim_cursor_roll;
    k.fov = (float)anim_cursor_fov;
    set_start(k, anim_key_position(&a->keys[src]));
    if (which == anim_insert_time) {
        k.kind = 0;
        k.target[0] = time;
        // Moves a time key at time 0 slightly off the start, so that it does not share position 0
        // with key 0.
        if (time == 0 && pos == 0)
            k.fraction = 1e-6f;
    }
    delete[] a->keys;
    a->keys = keys;
    a->keys[p] = k;
    a->key_count++;
    if (which == anim_insert_camera) {
        AnimationKey &nk = a->keys[p];
        for (int j = p + 1; j < a->key_count; ++j)
            if (is_camera_key(a->keys[j])) {
                // The next camera key's transition was already under way at the cursor, so it is
                // divided. If it ran from 1 to 3 and the new key is at 2, the new key gets 1 to 2
                // and the next one 2 to 3. Only the first camera key after p is looked at.
                if (start_position(a->keys[j]) < u) {
                    set_start(nk, start_position(a->keys[j]));
                    set_start(a->keys[j], pos);
                }
                break;
            }
        if (nk.kind == 1 || nk.kind == 4)
            anim_key_update_target(&nk, a);
        else if (nk.kind == 2)
            anim_key_set_relative_angles(a, &nk);
        else if (nk.kind == 3)
            anim_key_set_absolute_angles(a, &nk);
    }
    scene_set_modified();
    // Keys behind p have moved up by one, so the handles must be rebuilt before the new key's
    // handle can be found and selected.
    rebuild_handles(a, 0);
    int id = anim_plan_handle_of(a, anim_handle_key, p);
    if (PlanHandle *h = id >= 0 ? planview_find_handle(anim_plan_view, id) : nullptr)
        anim_handle_select(h);
    anim_current_key = p;
    anim_panel_refresh();
    anim_timing_changed(0);
    anim_camera_follows_key = 1;
    show_after_edit();
}

// ---- Deleting ----------------------------------------------------------------------------------------

namespace {

void delete_vertex(Animation *a, PlanHandle *h) {
    // Read now because the rebuild below removes this handle.
    int former = h->key_index;
    if (!anim_path_remove_vertex(a, h->key_slot)) {
        ui_beep();
        return;
    }
    scene_set_modified();
    rebuild_handles(a, 0);
    // Removing a vertex takes away a segment, so the old number may lie past the end; the
    // selection then goes to the start.
    if (former >= segments_of(a))
        former = 0;
    if (PlanHandle *t = type3_handle(a, former, false))
        anim_handle_select(t);
    planview_redraw(anim_plan_view);
    show_after_edit();
}

// Key 0 cannot be deleted, so j - 1 is a valid key to select afterwards. j is read at once because
// h does not outlive the rebuild.
void delete_key(Animation *a, PlanHandle *h) {
    int j = h->key_index;
    if (a->key_count <= 1 || j <= 0 || j >= a->key_count || h->type != anim_handle_key)
        return;
    if (is_camera_key(a->keys[j])) {
        int n = next_camera_key(a, j);
        // The next camera key takes over the deleted key's start, so no stretch is left without a
        // transition. With starts at 1 and 2, deleting the first key makes the other start at 1.
        // The search wraps, so the next key may be key 0.
        if (n != j)
            set_start(a->keys[n], start_position(a->keys[j]));
    }
    std::copy(a->keys + j + 1, a->keys + a->key_count, a->keys + j);
    a->key_count--;
    if (a->key_count == 1)
        set_start(a->keys[0], 0);
    scene_set_modified();
    rebuild_handles(a, 0);
    int pid = anim_plan_handle_of(a, anim_handle_key, j - 1);
    if (PlanHandle *ph = pid >= 0 ? planview_find_handle(anim_plan_view, pid) : nullptr)
        anim_handle_select(ph);
    anim_current_key = j - 1;
    anim_panel_refresh();
    anim_timing_changed(0);
    show_after_edit();
}

} // namespace

void anim_delete_selected() {
    Animation *a = anim_current;
    PlanHandle *h = anim_plan_view && anim_plan_selected >= 0
                        ? planview_find_handle(anim_plan_view, anim_plan_selected)
                        : nullptr;
    if (!usable_current(a) || !h || h->owner != a)
        return;
    if (anim_running) {
        anim_stop_request = 1;
        return;
    }
    if (anim_editor_mode == anim_mode_points && h->type == anim_handle_point) {
        anim_undo_save();
        delete_vertex(a, h);
    } else if (anim_editor_mode == anim_mode_keys) {
        // The same conditions under which delete_key acts, so an ignored request adds no undo
        // step.
        if (h->type == anim_handle_key && h->key_index > 0 && a->key_count > 1)
            anim_undo_save();
        delete_key(a, h);
    }
}

// ---- Closing, opening and reversing ------------------------------------------------------------------

void anim_path_set_closed_flag(Animation *a) {
    if (a && a->path)
        a->path->closed = 1;
}

void anim_path_clear_closed_flag(Animation *a) {
    if (a && a->path)
        a->path->closed = 0;
}

namespace {

// After closing: a time key on the closing segment never runs back in time.
void order_closing_times(Animation *a) {
    // The path must already be flagged closed, or the last segment counted here is not the closing
    // one. With times 0.2 and 0.9 before it, a key at 0.5 on the closing segment is raised to 0.9.
    int closing = segments_of(a) - 1;
    double greatest = -1;
    for (int j = 0; j < a->key_count; ++j) {
        AnimationKey &k = a->keys[j];
        if (k.kind != 0)
            continue;
        if (k.segment == closing && k.target[0] < greatest)
            k.target[0] = greatest;
        greatest = std::max(greatest, k.target[0]);
    }
}

} // namespace

void anim_path_set_closed(int flag) {
    Animation *a = anim_current;
    // A request for the state the path already has ends here, without an undo step or a modified
    // scene.
    if (!usable_current(a) || (a->path->closed != 0) == (flag != 0))
        return;
    anim_undo_save();
    if (flag) {
        // The flag comes first because order_closing_times finds the closing segment from the
        // segment count.
        anim_path_set_closed_flag(a);
        order_closing_times(a);
    } else {
        anim_path_clear_closed_flag(a);
    }
    scene_set_modified();
    if (anim_plan_view) {
        rebuild_handles(a, 1); // the handle states hide the wrapped transition of an open path
        planview_redraw(anim_plan_view);
    }
    anim_timing_changed(1);
    anim_panel_refresh(); // the check box follows the path
    show_after_edit();
}

// For 5 frames from 10, an open path swaps 10 with 14 and 11 with 13. A closed path still starts
// at the same vertex, so 10 stays and 11 swaps with 14. Frames outside the range come back
// unchanged.
int anim_reverse_frame_index(int i, int b, int c, int closed) {
    if (c <= 0 || i < b || i >= b + c)
        return i;
    if (closed)
        return b + (c - (i - b)) % c;
    return 2 * b + c - 1 - i;
}

void anim_path_reverse() {
    Animation *a = anim_current;
    if (!usable_current(a))
        return;
    anim_undo_save();
    AnimationPath *p = a->path;
    int n = p->count;
    if (p->closed) {
        // Vertex 0 stays and everything after it is reversed, spare slots included. The reversed
        // part is one short of a multiple of 3, so vertices land on vertex slots again: with 7
        // points, 3 and 6 change places.
        std::reverse(p->points + 1, p->points + n + 2);
    } else {
        std::reverse(p->points, p->points + n);
        // The closing tangents lie outside the reversed range and trade places, since the closing
        // segment now runs the other way.
        std::swap_ranges(p->points[n], p->points[n] + 3, p->points[n + 1]);
    }
    int before = 0, frames = 0;
    anim_frames_before_current(&before, &frames);
    // Mirrors the frame so that the cursor camera stays near the same place on the path. Key
    // positions are not changed and now count from the other direction.
    anim_frame_index = anim_reverse_frame_index(anim_frame_index, before, frames, p->closed);
    scene_set_modified();
    anim_arc_length_build(a);
    if (anim_plan_view) {
        rebuild_handles(a, 0);
        anim_plan_handle_states();
        anim_select_start_handle();
        planview_redraw(anim_plan_view);
    }
    show_after_edit();
}
