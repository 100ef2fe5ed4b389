// Plan view interaction (see planview_input.h). Pixel distances are measured between the pointer
// and the pixels a handle was last drawn at; a point is under the pointer when |dx| < 7 and
// |dy| < 7. State: the one interaction record of all views.
#include "editors/planview_input.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "animation/anim_plan.h"
#include "app/controls.h"
#include "app/draw.h"
#include "app/event_turn.h"
#include "app/status.h"
#include "app/tools_panels.h"
#include "app/window_table.h"
#include "app/winproc.h"
#include "core/fastmath.h"
#include "editors/planview.h"
#include "editors/planview_draw.h"
#include "materials/material_table.h"
#include "platform/clock.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"

// Turns presses, drags, releases and keys on a plan view's canvas into handle moves, pans, zooms
// and tool button changes. A press chooses one mode, trying an armed pan, then an armed zoom, then
// the handles, then an empty press; drags and the release follow the mode stored at the press. All
// views share this one record, so one gesture runs at a time. Handle callbacks may remove handles
// or close the view, so removals have to be reported here before a stored pointer is used again.
PlanInteraction plan_input = {};

namespace {
// The comparison is strict, so 6 pixels off still hits and 7 misses.
constexpr int pick_slack = 7;
// Compared with <=, so an unselected handle starts to move at 8 pixels along either axis.
constexpr int drag_threshold = 7;
// A squared distance: 8 pixels, with the edge included.
constexpr int snap_distance2 = 64;

void reset_state() {
    plan_input = PlanInteraction{};
    // Zero is a valid column, row and time, so -1 stands for "none yet"; zoom_double_click tests
    // the time with >= 0.
    plan_input.pan_last_x = plan_input.pan_last_y = -1;
    plan_input.zoom_click_time = -1;
}
// Runs reset_state at program start, so the -1 values hold before the first press. It has to stay
// below plan_input, because objects in one file are set up in the order they are written.
struct Init {
    Init() { reset_state(); }
} init;

bool under(const int *px, int x, int y) { return std::abs(px[0] - x) < pick_slack && std::abs(px[1] - y) < pick_slack; }
bool visible(const PlanHandle *h) { return h->flags & PlanHandleFlags::visible; }
// A target flagged target_when_selected can be picked only while its own handle is the selected
// one; otherwise it is passed over.
bool target_pickable(const PlanView *view, const PlanHandle *h) {
    return (h->flags & PlanHandleFlags::has_target) &&
           (!(h->flags & PlanHandleFlags::target_when_selected) || view->selected == h);
}
// Types whose on_select runs again when the handle that is already selected is pressed. A press
// that goes to a group leader or a group member's target makes the call whatever the type.
bool calls_select_on_position(const PlanHandle *h) {
    return h->type == 3 || h->type == 5 || h->type == 7 || h->type == 16 || h->type == 32;
}

// Expects a view at least one pixel wide and high, since std::clamp needs its low bound not above
// its high one.
void clamp_to_view(const PlanView *view, int &x, int &y) {
    x = std::clamp(x, 0, view->width - 1);
    y = std::clamp(y, 0, view->height - 1);
}

void pointer(int &x, int &y) { ctl_mouse_position(&x, &y); }

// Works as a toggle: one call shows the outline and a second call with the same corners removes
// it, with band_drawn telling which state holds. The corners may therefore change only while the
// outline is off the screen.
void draw_band_outline() {
    PlanView *view = plan_input.press_view;
    if (!view || !view->window)
        return;
    int x0 = std::min(plan_input.band_x1, plan_input.band_x2), x1 = std::max(plan_input.band_x1, plan_input.band_x2);
    int y0 = std::min(plan_input.band_y1, plan_input.band_y2), y1 = std::max(plan_input.band_y1, plan_input.band_y2);
    win_set_current(view->window);
    gr_set_rop(3);
    gr_set_color(tes_color((int)plan_colours.accent));
    gr_move_to(x0, y0);
    // Both corner pixels belong to the outline, hence the + 1: a band from column 10 to column 10
    // is 1 wide.
    gr_drag_rect(x1 - x0 + 1, y1 - y0 + 1);
    gr_set_rop(0);
    plan_input.band_drawn = !plan_input.band_drawn;
}

// Grabs a handle; false when its on_select removed it.
bool grab(PlanView *view, PlanHandle *h, int target, int ring, int angle, bool call_select, int select_flag) {
    // Decided before on_select runs, since that callback may change the selection. State 1 makes
    // drag_handle wait for the drag threshold; state 2 lets a handle that was already selected
    // follow the first pixel of movement.
    h->drag_state = view->selected == h ? 2 : 1;
    if (call_select && h->on_select) {
        // The callback may remove the handle. While it runs, planview_input_handle_removed
        // compares each removed handle with deferred_watch and sets deferred_hit, and after a hit
        // h must not be touched.
        plan_input.deferred_remove = 1;
        plan_input.deferred_watch = h;
        plan_input.deferred_hit = false;
        int id = h->id;
        h->on_select(view, id, select_flag);
        plan_input.deferred_remove = 0;
        plan_input.deferred_watch = nullptr;
        if (plan_input.deferred_hit)
            return false;
    }
    plan_input.grabbed = h;
    plan_input.grab_target = target;
    plan_input.grab_ring = ring;
    plan_input.grab_angle = angle;
    // Set before the redraw so that the redraw already sees it. The release clears it again unless
    // the handle carries overlay_kept.
    h->flags |= PlanHandleFlags::overlay;
    if (view->drawing_enabled)
        planview_redraw(view);
    // Read again after the callback and the redraw, so the drag threshold counts from where the
    // pointer is now.
    pointer(plan_input.press_x, plan_input.press_y);
    return true;
}

// Returns bit 1 for the marker at radius extra1 and bit 2 for the one at extra2. The radii have
// floors of 10 and 17 pixels so that small rings can still be grabbed: extra1 = 2 and extra2 = 5
// at scale 3 give 6 and 15, raised to 10 and 17.
int ring_hit(const PlanView *view, const PlanHandle *h, int x, int y) {
    int r1 = std::max(10, (int)(h->extra1 * view->scale));
    int r2 = (int)(h->extra2 * view->scale);
    if (r2 <= 16)
        r2 = 17;
    // The markers lie to the right of the position, or towards the target for a spot. A spot whose
    // target falls on its position keeps the rightward direction, which avoids a division by zero.
    double uh = 1, uv = 0;
    if (h->type == PLAN_SPOT) {
        double dh = h->target_px[0] - h->position_px[0], dv = h->target_px[1] - h->position_px[1];
        double len = std::sqrt(dh * dh + dv * dv);
        if (len > 0)
            uh = dh / len, uv = dv / len;
    }
    int result = 0;
    int m1[2] = {h->position_px[0] + (int)(r1 * uh), h->position_px[1] + (int)(r1 * uv)};
    int m2[2] = {h->position_px[0] + (int)(r2 * uh), h->position_px[1] + (int)(r2 * uv)};
    auto near = [&](const int *m) { return std::abs(m[0] - x) <= 6 && std::abs(m[1] - y) <= 6; };
    // At the smallest radii the two boxes overlap: 13 pixels out is 3 from the first marker and 4
    // from the second, giving 3. Holding Alt leaves out the first marker and Control the second,
    // so either can be chosen alone.
    if (near(m1) && !key_alt_down())
        result |= 1;
    if (near(m2) && !key_control_down())
        result |= 2;
    return result;
}

bool marker_under(const PlanView *view, bool band, const PlanHandle *h, int x, int y) {
    int mh, mv;
    bool has = band ? planview_band_marker(view, h, &mh, &mv) : planview_angle_marker(view, h, &mh, &mv);
    if (!has)
        return false;
    // The marker functions count v upward from the view's origin, while pixel rows grow downward:
    // with origin_y 100, v 30 becomes row 70.
    int px[2] = {view->origin_x + mh, view->origin_y - mv};
    return under(px, x, y);
}

// A press on a timing handle leaves the animation editor with no key marked.
void reset_key_marker(const PlanHandle *h) {
    if (h->type == PLAN_TIMING_KEY || h->type == PLAN_TIMING_CROSS)
        anim_key_marker = -1;
}

// Step 5: the selected handle first. 1 handled, 0 not, -1 the press ends.
int try_selected(PlanView *view, int x, int y) {
    // The selected handle gets the first chance, so it can be dragged even when other handles lie
    // over it. The tests run from position to target, then rings, then markers, and the first hit
    // wins.
    PlanHandle *s = view->selected;
    if (!s)
        return 0;
    if (visible(s) && under(s->position_px, x, y)) {
        reset_key_marker(s);
        // Pressing a member of a group grabs the group's leader in its place.
        if (s->group && s->group->leader && s->group->leader != s)
            return grab(view, s->group->leader, 0, 0, 0, true, 1) ? 1 : -1;
        return grab(view, s, 0, 0, 0, calls_select_on_position(s), 1) ? 1 : -1;
    }
    if ((s->flags & PlanHandleFlags::has_target) && under(s->target_px, x, y)) {
        reset_key_marker(s);
        return grab(view, s, 1, 0, 0, calls_select_on_position(s), 1) ? 1 : -1;
    }
    // For a grouped handle the targets of all visible members count, in list order. The ring and
    // marker tests below are never reached for it.
    if (s->group) {
        for (PlanHandle *h = view->handles; h; h = h->next)
            if (h->group == s->group && visible(h) && (h->flags & PlanHandleFlags::has_target) &&
                under(h->target_px, x, y))
                return grab(view, h, 1, 0, 0, true, 1) ? 1 : -1;
        return 0;
    }
    if (s->type == PLAN_OMNI || s->type == PLAN_SPOT) {
        // The handle is already selected here, so on_select is not called for rings and markers.
        if (int ring = ring_hit(view, s, x, y))
            return grab(view, s, 0, ring, 0, false, 0) ? 1 : -1;
    }
    if (s->type == PLAN_SPOT && marker_under(view, false, s, x, y))
        return grab(view, s, 0, 0, 1, false, 0) ? 1 : -1;
    if (s->type == PLAN_BAND && marker_under(view, true, s, x, y))
        return grab(view, s, 0, 0, 1, false, 0) ? 1 : -1;
    return 0;
}

void press_view(PlanView *view, int x, int y) {
    // A second pass happens only when on_empty_press returns nonzero, so a press is handled at
    // most twice.
    for (int again = 0; again < 2; ++again) {
        int k = 0;
        // With Shift held, repeated presses step through the points stacked under the pointer. The
        // counter lives on between presses: with 3 points and a counter going from 4 to 5, 5 % 3 +
        // 1 picks the third. With fewer than two points k stays 0 and the normal order applies.
        if (key_shift_down()) {
            int count = 0;
            for (PlanHandle *h = view->handles; h; h = h->next) {
                if (!visible(h))
                    continue;
                count += under(h->position_px, x, y);
                count += target_pickable(view, h) && under(h->target_px, x, y);
            }
            if (count >= 2)
                k = (int)(++plan_input.cycle_counter % (unsigned)count) + 1;
        }
        // Skipped while cycling, as the selected handle would otherwise win every time.
        if (k == 0) {
            int r = try_selected(view, x, y);
            if (r)
                return;
        }
        // Step 6: the k-th visible handle whose position is under the pointer.
        int seen = 0;
        // This loop has to visit points in the same order as the count above, each handle's
        // position before its target, or k would name the wrong point. Without cycling, targets
        // are left to step 7, so any position beats any target.
        int wanted = k == 0 ? 1 : k;
        for (PlanHandle *h = view->handles; h; h = h->next) {
            if (!visible(h))
                continue;
            bool pos = under(h->position_px, x, y);
            if (pos && ++seen == wanted) {
                PlanHandle *g = h->group && h->group->leader ? h->group->leader : h;
                // on_select runs here rather than inside grab, so grab chooses the drag state from
                // the selection as the callback left it. The removal watch is the same as in grab.
                if (g->on_select) {
                    plan_input.deferred_remove = 1;
                    plan_input.deferred_watch = g;
                    plan_input.deferred_hit = false;
                    g->on_select(view, g->id, 0);
                    plan_input.deferred_remove = 0;
                    plan_input.deferred_watch = nullptr;
                    if (plan_input.deferred_hit)
                        return;
                }
                grab(view, g, 0, 0, 0, false, 0);
                return;
            }
            if (k > 0 && target_pickable(view, h) && under(h->target_px, x, y) && ++seen == wanted) {
                // on_select is called only when the handle is not selected yet.
                grab(view, h, 1, 0, 0, view->selected != h, 1);
                return;
            }
        }
        // Step 7: the next pickable target.
        if (k == 0)
            for (PlanHandle *h = view->handles; h; h = h->next)
                if (visible(h) && target_pickable(view, h) && under(h->target_px, x, y)) {
                    grab(view, h, 1, 0, 0, view->selected != h, 1);
                    return;
                }
        // Step 8: nothing under the pointer.
        if (plan_input.empty_press_busy)
            return;
        plan_input.empty_press_busy = 1;
        // Makes later drags and the release go to on_empty_drag and on_empty_release. It is
        // cleared again when the callback asks for a second pass, because that pass may grab a
        // handle.
        plan_input.empty_press = 1;
        int redo = view->on_empty_press ? view->on_empty_press(view, x, y) : 0;
        if (!redo) {
            plan_input.empty_press_busy = 0;
            return;
        }
        plan_input.empty_press = 0;
        // Handled again from the start; the busy flag keeps the callback from a second call.
    }
    plan_input.empty_press_busy = 0;
}

// Returns a reference, so callers change the view's extents in place.
PlanBox &current_box(PlanView *view) { return view->extents[std::clamp(view->projection, 0, 2)]; }

// The Alt zoom is complete at the press, so the capture is given up at once and no rubber band
// starts.
void zoom_with_alt(PlanView *view) {
    ctl_set_capture({});
    mouse_button_state_clear();
    if (planview_zoom(view, 0.5))
        planview_redraw_background(view, view->projection, 1);
    if (view->button_zoom)
        ctl_unpress(view->button_zoom);
    plan_input.zoom_armed = 0;
    // The tool's own release and re-arming are no clicks on its button: an Alt-click soon
    // after a Control-click at the same place zooms out instead of fitting.
    plan_input.zoom_click_time = -1;
    // Holding Control keeps the tool in use for another zoom.
    if (key_control_down() && view->button_zoom) {
        ctl_press(view->button_zoom);
        plan_input.zoom_click_time = -1;
    }
}

// ---- Drag parts -------------------------------------------------------------------------------------

double screen_angle_deg(double dh, double dv) {
    // atan2 gives -180 to 180 degrees; negative results are moved up a turn, so straight down is
    // 270 and not -90.
    double a = std::atan2(dv, dh) * 57.295779515;
    return a < 0 ? a + 360 : a;
}

// Sends a single number through on_moved in the first element of the point. The target pointer is
// null in this case, so an on_moved handler must not read it for ring and angle drags.
void report_value(PlanView *view, PlanHandle *h, double value) {
    double point[3] = {value, 0, 0};
    if (h->on_moved)
        h->on_moved(view, h->id, point, nullptr, 0, 0);
}

} // namespace

// Looks for a scene vertex within 8 pixels of the pointer and takes the first one found, which
// need not be the nearest. Only the two axes of the projection are written to point; the depth
// axis keeps the caller's value, and on failure nothing is written.
bool planview_snap(PlanView *view, int x, int y, double *point) {
    if (!scene_root || !material_edge_counts)
        return false;
    const PlanProjection &pr = plan_projections[view->projection];
    PagedIter iter;
    scene_edge_iter_init(&iter, scene_edge_at(0));
    int materials = materials_count();
    for (int m = 0; m < materials; ++m) {
        bool hidden = material_flags(m) & material_flag_hidden;
        // The edges are stored grouped by material, and one iterator runs through all the groups.
        // Edges of a hidden material are still stepped over one by one, or the next material would
        // start at the wrong edge.
        for (int i = 0; i < material_edge_counts[m] && !iter.empty(); ++i, scene_edge_iter_next(&iter)) {
            if (hidden)
                continue;
            const SceneEdge *e = scene_edge_iter_get(&iter);
            PagedRef ends[2] = {e->lower, e->higher};
            int count = view->projection == PLAN_FRONT ? 1 : 2;
            for (int j = 0; j < count; ++j) {
                auto *v = (SceneVertex *)paged_array_resolve(&scene_root->vertices, ends[j]).address;
                int cx, cy;
                planview_world_to_pixel(view, v->position, &cx, &cy);
                long long dx = (long long)cx - x, dy = (long long)cy - y; // far vertices overflow an int
                // An offset of 5 and 6 pixels gives 61 and snaps; 6 and 6 gives 72 and does not.
                if (dx * dx + dy * dy <= snap_distance2) {
                    point[pr.h_axis] = v->position[pr.h_axis];
                    point[pr.v_axis] = v->position[pr.v_axis];
                    return true;
                }
            }
        }
    }
    return false;
}

namespace {

// Bends the pointer onto a vertical, horizontal or 45 degree line through (rx, ry). Offset (3, 10)
// has ratio 0.3 and becomes vertical; (20, 10) has ratio 2 and becomes horizontal; (12, 10)
// becomes (12, 12) and (7, 10) becomes (10, 10). The longer side is kept in the diagonal case.
void constrain(int rx, int ry, int &x, int &y) {
    int adx = std::abs(x - rx), ady = std::abs(y - ry);
    // With no vertical offset the point is already on the horizontal line, and the ratio would
    // divide by zero.
    if (ady <= 0)
        return;
    double ratio = (double)adx / ady;
    if (ratio < 0.5) {
        x = rx;
    } else if (ratio >= 2) {
        y = ry;
    } else if (ady < adx) {
        y = ry + (y >= ry ? adx : -adx);
    } else {
        x = rx + (x >= rx ? ady : -ady);
    }
}

void drag_handle(PlanView *view, PlanHandle *h, int x, int y) {
    bool shift = key_shift_down();
    // With Alt, position and target move together by the same amount, if the handle's flags and
    // type allow it.
    bool both = key_alt_down() && (h->flags & PlanHandleFlags::alt_both) && (h->type < 12 || h->type > 14);
    clamp_to_view(view, x, y);
    if (h->drag_state == 1) {
        if (std::abs(x - plan_input.press_x) <= drag_threshold && std::abs(y - plan_input.press_y) <= drag_threshold)
            return;
    } else if (h->drag_state == 2) {
        if (x == plan_input.press_x && y == plan_input.press_y)
            return;
    }
    // State 4 matches neither test above, so once a handle has moved there is no threshold until
    // the release, even back at the press point.
    h->drag_state = 4;
    if (shift) {
        // A target is constrained relative to its own handle's position; a position relative to
        // the point of the press.
        int rx = plan_input.grab_target ? h->position_px[0] : plan_input.press_x;
        int ry = plan_input.grab_target ? h->position_px[1] : plan_input.press_y;
        view->crosshair_on = 1;
        // Stored relative to the view's origin with v upward. planview_canvas_drag switches the
        // crosshair off at each drag, so it stays only while Shift is held.
        view->crosshair_x = rx - view->origin_x;
        view->crosshair_y = view->origin_y - ry;
        constrain(rx, ry, x, y);
    }
    const PlanProjection &pr = plan_projections[view->projection];
    double wh, wv;
    planview_pixel_to_world(view, x, y, &wh, &wv);
    double *dragged = plan_input.grab_target ? h->target : h->position;
    // Such a target holds a direction of about unit length, not a place: an offset of (3, 4) gives
    // r near 0.2 and is stored as about (0.6, 0.8).
    if (plan_input.grab_target && (h->flags & PlanHandleFlags::target_direction)) {
        double dh = wh - h->position[pr.h_axis], dv = wv - h->position[pr.v_axis];
        double r = fast_rsqrt((float)(dh * dh + dv * dv));
        wh = dh * r, wv = dv * r;
    }
    // Starting from the old point keeps the depth axis, which a flat view cannot tell, unchanged.
    double point[3] = {dragged[0], dragged[1], dragged[2]};
    double before[3] = {dragged[0], dragged[1], dragged[2]};
    plan_input.snapped = 0;
    if (h->type >= 12 && h->type <= 14) {
        point[pr.h_axis] = wh, point[pr.v_axis] = wv;
    } else if (plan_input.snapping && planview_snap(view, x, y, point)) {
        plan_input.snapped = 1;
    } else {
        point[pr.h_axis] = wh, point[pr.v_axis] = wv;
    }
    const double *p = h->position;
    // This handle may move along y only, and outside the top view it stays at least 16 pixels
    // above its position; at scale 4 that is 4 world units.
    if (h->type == PLAN_AXIS_Y) {
        point[0] = p[0], point[2] = p[2];
        if (view->projection != PLAN_TOP)
            point[1] = std::max(point[1], p[1] + 16 / view->scale);
    } else if ((h->type == PLAN_AXIS_X || h->type == PLAN_AXIS_Z) && view->projection != PLAN_TOP) {
        point[1] = p[1];
    }
    // Receives the point before the move. A zero result only holds back the blit of an ungrouped
    // handle below; the move is still stored and reported.
    int shown = h->on_check_move ? h->on_check_move(view, h->id, before, 0, plan_input.grab_target) : 1;
    // While snapping is on, an unchanged point is carried on and reported as well.
    if (point[0] == before[0] && point[1] == before[1] && point[2] == before[2] && !plan_input.snapping)
        return;
    double position[3], target[3];
    std::copy(h->position, h->position + 3, position);
    std::copy(h->target, h->target + 3, target);
    // The new values are built in copies, so the handle keeps its old state until both points are
    // ready.
    double *moved = plan_input.grab_target ? target : position;
    double *other = plan_input.grab_target ? position : target;
    std::copy(point, point + 3, moved);
    if (both) {
        // Adds the same step: a point going from 10 to 13 moves the other one by 3.
        other[pr.h_axis] += point[pr.h_axis] - before[pr.h_axis];
        other[pr.v_axis] += point[pr.v_axis] - before[pr.v_axis];
    }
    // A grouped handle is moved through planview_move_handle and gets a full redraw; a single
    // handle is written directly and needs only a blit.
    if (h->group) {
        planview_move_handle(view, h->id, position, target, 0);
        if (view->drawing_enabled)
            planview_redraw(view);
    } else {
        std::copy(position, position + 3, h->position);
        std::copy(target, target + 3, h->target);
        if (view->drawing_enabled && shown)
            planview_blit(view, 1);
    }
    // Must stay the last use of h, since the callback may remove the handle.
    if (h->on_moved)
        h->on_moved(view, h->id, h->position, h->target, plan_input.grab_target, both ? 1 : 0);
}

void zoom_rectangle(PlanView *view) {
    // Letting the button up can count as a click on it, so the click time is cleared right after;
    // otherwise it could pair with a later click as a double click.
    if (view->button_zoom)
        ctl_unpress(view->button_zoom);
    plan_input.zoom_armed = 0;
    plan_input.zoom_click_time = -1;
    // The outline has to go before the view is redrawn and while press_view is still set, because
    // draw_band_outline needs that view.
    if (plan_input.band_drawn)
        draw_band_outline();
    plan_input.rubber_band = 0;
    int x0 = std::min(plan_input.band_x1, plan_input.band_x2), x1 = std::max(plan_input.band_x1, plan_input.band_x2);
    int y0 = std::min(plan_input.band_y1, plan_input.band_y2), y1 = std::max(plan_input.band_y1, plan_input.band_y2);
    clamp_to_view(view, x0, y0);
    clamp_to_view(view, x1, y1);
    double left, right, top, bottom;
    // Rows grow downward, so the larger row y1 gives the bottom edge in world units.
    planview_pixel_to_world(view, x0, y1, &left, &bottom);
    planview_pixel_to_world(view, x1, y0, &right, &top);
    PlanBox &box = current_box(view);
    const PlanProjection &pr = plan_projections[view->projection];
    bool ok = true;
    // A band under 3 pixels in either direction counts as a click: the box is centred on the point
    // and zoomed in. With a box from 0 to 100 and a click at 70, it first shifts by 20 to run from
    // 20 to 120.
    if (x1 - x0 < 3 || y1 - y0 < 3) {
        double ch = (box.lo[pr.h_axis] + box.hi[pr.h_axis]) / 2, cv = (box.lo[pr.v_axis] + box.hi[pr.v_axis]) / 2;
        box.lo[pr.h_axis] += left - ch, box.hi[pr.h_axis] += left - ch;
        box.lo[pr.v_axis] += bottom - cv, box.hi[pr.v_axis] += bottom - cv;
        ok = planview_zoom(view, -0.25);
        if (ok)
            planview_redraw_background(view, view->projection, 1);
    } else if (right - left >= 0.0001 && top - bottom >= 0.0001) {
        box.lo[pr.h_axis] = left, box.hi[pr.h_axis] = right;
        box.lo[pr.v_axis] = bottom, box.hi[pr.v_axis] = top;
        planview_redraw_background(view, view->projection, 1);
    } else {
        status_error_msg(PLAN_ZOOM_ERROR);
        ok = false;
    }
    // Control arms the tool again only after a zoom that worked.
    if (ok && key_control_down() && view->button_zoom) {
        ctl_press(view->button_zoom);
        plan_input.zoom_click_time = -1; // re-armed by the tool, not clicked
    }
}
} // namespace

// ---- State ------------------------------------------------------------------------------------------

void planview_input_reset() { reset_state(); }
PlanHandle *planview_grabbed() { return plan_input.grabbed; }
void planview_set_snapping(int on) { plan_input.snapping = on ? 1 : 0; }
int planview_snapping() { return plan_input.snapping; }

// Has to be told about each handle that is removed, or grabbed would keep pointing at it. It also
// reports to a running on_select call that its own handle has gone.
void planview_input_handle_removed(PlanView *, PlanHandle *h) {
    if (plan_input.deferred_remove && plan_input.deferred_watch == h)
        plan_input.deferred_hit = true;
    if (plan_input.grabbed == h) {
        plan_input.grabbed = nullptr;
        plan_input.grab_target = plan_input.grab_ring = plan_input.grab_angle = 0;
    }
}

void planview_input_forget_handles(PlanView *view) {
    for (PlanHandle *h = view->handles; h; h = h->next)
        planview_input_handle_removed(view, h);
}

// Needed before a view goes away in the middle of a gesture, since the release would otherwise use
// press_view. The capture is dropped with it.
void planview_input_forget_view(PlanView *view) {
    if (plan_input.press_view == view) {
        plan_input.press_view = nullptr;
        plan_input.rubber_band = plan_input.band_drawn = 0;
        plan_input.panning = 0;
        ctl_set_capture({});
    }
}

// For use after a redraw has painted over the outline. Clearing band_drawn first records that
// nothing is on the screen, so the toggle shows the band.
void planview_redraw_rubber_band() {
    if (plan_input.rubber_band && plan_input.press_view) {
        plan_input.band_drawn = 0;
        draw_band_outline();
    }
}

// ---- Press, drag, release ---------------------------------------------------------------------------

void planview_canvas_press(Control *canvas) {
    PlanView *view = planview_of_canvas(canvas);
    if (!view)
        return;
    // The release handler gets the mouse until it hands the capture back, so a gesture can end
    // outside the canvas.
    ctl_set_capture(callback_plain(planview_canvas_release));
    plan_input.press_view = view;
    plan_input.grabbed = nullptr;
    plan_input.empty_press = 0;
    int x, y;
    pointer(x, y);
    if (plan_input.pan_armed) {
        plan_input.panning = 1;
        PlanBox &box = current_box(view);
        // The box as it was at the press; each pan step is worked out from this copy.
        std::copy(box.lo, box.lo + 3, plan_input.pan_box);
        std::copy(box.hi, box.hi + 3, plan_input.pan_box + 3);
        plan_input.pan_start_x = plan_input.pan_last_x = x;
        plan_input.pan_start_y = plan_input.pan_last_y = y;
        // Arming lasts for one pan; holding Control at the release presses the button again for
        // the next.
        plan_input.pan_armed = 0;
        return;
    }
    if (plan_input.zoom_armed) {
        if (key_alt_down()) {
            zoom_with_alt(view);
            return;
        }
        plan_input.rubber_band = 1;
        plan_input.band_x1 = plan_input.band_x2 = x;
        plan_input.band_y1 = plan_input.band_y2 = y;
        plan_input.band_drawn = 0;
        draw_band_outline();
        return;
    }
    press_view(view, x, y);
}

void planview_canvas_drag(Control *canvas) {
    PlanView *view = planview_of_canvas(canvas);
    if (!view)
        return;
    view->crosshair_on = 0;
    int x, y;
    pointer(x, y);
    if (plan_input.panning) {
        clamp_to_view(view, x, y);
        if (x == plan_input.pan_last_x && y == plan_input.pan_last_y)
            return;
        plan_input.pan_last_x = x, plan_input.pan_last_y = y;
        // Rows grow downward, so the vertical difference is taken the other way round. At scale 2,
        // a pointer 40 pixels to the right gives dh = 20, and the box moves 20 units left so that
        // the drawing follows the pointer.
        double dh = (x - plan_input.pan_start_x) / view->scale, dv = (plan_input.pan_start_y - y) / view->scale;
        PlanBox &box = current_box(view);
        const PlanProjection &pr = plan_projections[view->projection];
        // Restoring the saved box first makes each step depend on the whole distance from the
        // press, so rounding errors do not add up.
        std::copy(plan_input.pan_box, plan_input.pan_box + 3, box.lo);
        std::copy(plan_input.pan_box + 3, plan_input.pan_box + 6, box.hi);
        box.lo[pr.h_axis] -= dh, box.hi[pr.h_axis] -= dh;
        box.lo[pr.v_axis] -= dv, box.hi[pr.v_axis] -= dv;
        planview_redraw_background(view, view->projection, 1);
        return;
    }
    if (plan_input.rubber_band) {
        // The old outline must be removed before its corner changes, or the toggle would draw a
        // second one.
        if (plan_input.band_drawn)
            draw_band_outline();
        clamp_to_view(view, x, y);
        plan_input.band_x2 = x, plan_input.band_y2 = y;
        draw_band_outline();
        return;
    }
    PlanHandle *h = plan_input.grabbed;
    if (h && (plan_input.grab_angle || plan_input.grab_ring)) {
        clamp_to_view(view, x, y);
        if (x == plan_input.press_x && y == plan_input.press_y)
            return;
        double ph = h->position_px[0], pv = h->position_px[1];
        if (plan_input.grab_angle && h->type == PLAN_BAND) {
            // The pointer's distance from the target is half the width: 30 pixels at scale 3 give
            // a width of 20.
            double dx = x - h->target_px[0], dy = y - h->target_px[1];
            double width = 2 * std::sqrt(dx * dx + dy * dy) / view->scale;
            planview_set_handle_angle(view, h->id, width, 1);
            report_value(view, h, width);
        } else if (plan_input.grab_angle && h->type == PLAN_SPOT) {
            // Screen v grows upward: rows are negated.
            double f = screen_angle_deg(h->target_px[0] - ph, -(h->target_px[1] - pv));
            double g = screen_angle_deg(x - ph, -(y - pv));
            // The angle from the handle's axis to the pointer, counted in one turning direction.
            // With the axis at 350 and the pointer at 20 degrees, 20 - 350 + 360 gives 30.
            double m = g - f;
            if (g < f)
                m += 360;
            // The other side of the axis counts as 0, and angles from 90 to 180 are held at 90.
            if (m > 180)
                m = 0;
            else if (m > 90)
                m = 90;
            report_value(view, h, m);
        } else if (plan_input.grab_ring) {
            double dx = x - ph, dy = y - pv;
            // Only a spot has its ring markers along a slanted axis; for the others they lie level
            // with the position, so the horizontal distance alone is the radius.
            double d = h->type == PLAN_SPOT ? std::sqrt(dx * dx + dy * dy) : std::fabs(dx);
            report_value(view, h, d / view->scale);
        }
        return;
    }
    if (h && (h->flags & PlanHandleFlags::movable)) {
        drag_handle(view, h, x, y);
        return;
    }
    // Reached only when the press hit no handle.
    if (plan_input.empty_press && view->on_empty_drag)
        view->on_empty_drag(view, x, y);
}

void planview_canvas_release(Control *) {
    ctl_set_capture({});
    plan_input.press_x = plan_input.press_y = 0;
    PlanView *view = plan_input.press_view;
    // A handle is let go even when its view has been forgotten. grabbed stays set while
    // on_released runs, so the callback can still ask which handle it was, and h is not used
    // afterwards.
    if (PlanHandle *h = plan_input.grabbed) {
        if (!(h->flags & PlanHandleFlags::overlay_kept))
            h->flags &= ~PlanHandleFlags::overlay;
        h->drag_state = 0;
        if (h->on_released && view)
            h->on_released(view);
        plan_input.grabbed = nullptr;
    }
    plan_input.grab_target = plan_input.grab_ring = plan_input.grab_angle = 0;
    plan_input.snapped = 0;
    if (!view)
        return;
    view->crosshair_on = 0;
    if (plan_input.empty_press) {
        plan_input.empty_press = 0;
        if (view->on_empty_release)
            view->on_empty_release(view);
    } else if (plan_input.panning) {
        plan_input.panning = 0;
        if (view->button_pan)
            ctl_unpress(view->button_pan);
        plan_input.pan_last_x = plan_input.pan_last_y = -1;
        if (view->drawing_enabled)
            planview_redraw(view);
        // The new press comes after the pan has been closed and the button released, so it arms a
        // fresh pan.
        if (key_control_down() && view->button_pan)
            ctl_press(view->button_pan);
    } else if (plan_input.rubber_band) {
        zoom_rectangle(view);
    } else if (view->drawing_enabled) {
        // Dragging a single handle only blits, so a full redraw follows once the overlay flag is
        // cleared.
        planview_redraw(view);
    }
    // Cleared only now because zoom_rectangle still needs it to erase the outline.
    plan_input.press_view = nullptr;
    if (view->canvas)
        ctl_release(view->canvas);
}

void planview_canvas_draw_after(Control *canvas) {
    if (PlanView *view = planview_of_canvas(canvas))
        planview_blit(view, 1);
}

// ---- Keys ---------------------------------------------------------------------------------------------

static void toggle(Control *button) {
    if (!button)
        return;
    if (ctl_is_pressed(button))
        ctl_unpress(button);
    else
        ctl_press(button);
}

// For the projection already shown the background is just redrawn; otherwise the change is left to
// the button's own press.
static void projection_key(PlanView *view, Control *button, int projection) {
    if (view->projection == projection)
        planview_redraw_background(view, projection, 1);
    else if (button)
        ctl_press(button);
}

int planview_key(WindowRecord *window, int key) {
    PlanView *view = planview_of_window(window);
    if (!view)
        return 0;
    if (view->on_key && view->on_key(window, key))
        return 1;
    // on_key may have closed the window, so the view is looked up again. If it is gone the key
    // still counts as handled.
    view = planview_of_window(window);
    if (!view)
        return 1;
    switch (key) {
    case KEY_ESCAPE:
        tool_default();
        return 1;
    case '*':
        toggle(view->button_zoom);
        // Toggling by key must not count as the first half of a double click on the button.
        plan_input.zoom_click_time = -1;
        return 1;
    case '+':
        if (planview_zoom(view, -0.25))
            planview_redraw_background(view, view->projection, 1);
        return 1;
    case '-':
        planview_zoom(view, 0.5);
        planview_redraw_background(view, view->projection, 1);
        return 1;
    case '/':
        toggle(view->button_pan);
        return 1;
    case '1':
        projection_key(view, view->button_top, PLAN_TOP);
        return 1;
    case '2':
        projection_key(view, view->button_front, PLAN_FRONT);
        return 1;
    case '3':
        if (view->button_side && view->projection != PLAN_SIDE)
            ctl_press(view->button_side);
        return 1;
    case '=':
        planview_refresh_all(view);
        return 1;
    default:
        return 0;
    }
}

// ---- Tool buttons -------------------------------------------------------------------------------------

static void pan_deactivate(WindowRecord *window) {
    PlanView *view = planview_of_window(window);
    // Cleared before the view is checked, so no tool stays armed when the window no longer has a
    // view.
    plan_input.pan_armed = plan_input.zoom_armed = 0;
    if (!view)
        return;
    if (view->button_pan && ctl_is_pressed(view->button_pan))
        ctl_unpress(view->button_pan);
}

static void zoom_deactivate(WindowRecord *window) {
    PlanView *view = planview_of_window(window);
    plan_input.pan_armed = plan_input.zoom_armed = 0;
    if (!view)
        return;
    if (view->button_zoom && ctl_is_pressed(view->button_zoom))
        ctl_unpress(view->button_zoom);
}

void planview_disarm_zoom(PlanView *view) {
    if (!view || !plan_input.zoom_armed)
        return;
    plan_input.zoom_armed = 0;
    if (view->button_zoom && ctl_is_pressed(view->button_zoom))
        ctl_unpress(view->button_zoom);
}

void planview_pan_button_press(PlanView *view) {
    if (!view)
        return;
    win_set_deactivate_callback(view->window, pan_deactivate);
    // Pan and zoom exclude each other: arming one disarms the other and lets its button up.
    if (plan_input.zoom_armed) {
        plan_input.zoom_armed = 0;
        if (view->button_zoom && ctl_is_pressed(view->button_zoom))
            ctl_unpress(view->button_zoom);
    }
    plan_input.pan_armed = 1;
}

void planview_pan_button_release(PlanView *view) {
    if (!view)
        return;
    win_set_deactivate_callback(view->window, pan_deactivate);
    plan_input.pan_armed = 0;
}

// Called from both the press and the release of the zoom button, because the second click on a
// toggling button lets it up again.
static void zoom_double_click(PlanView *view) {
    int x, y;
    pump_message_pointer(&x, &y);
    long long now = plat_clock_ms();
    // Clicks at 1000 and 1400 ms within 3 pixels of each other make a pair; exactly 500 ms apart
    // is too late.
    if (plan_input.zoom_click_time >= 0 && std::abs(x - plan_input.zoom_click_x) <= 3 &&
        std::abs(y - plan_input.zoom_click_y) <= 3 && now - plan_input.zoom_click_time < 500) {
        // Forgetting the time stops a third quick click from pairing with the second.
        plan_input.zoom_click_time = -1;
        planview_refresh_all(view);
        return;
    }
    plan_input.zoom_click_time = now;
    plan_input.zoom_click_x = x;
    plan_input.zoom_click_y = y;
}

void planview_zoom_button_press(PlanView *view) {
    if (!view)
        return;
    win_set_deactivate_callback(view->window, zoom_deactivate);
    if (plan_input.pan_armed) {
        plan_input.pan_armed = 0;
        if (view->button_pan && ctl_is_pressed(view->button_pan))
            ctl_unpress(view->button_pan);
    }
    plan_input.zoom_armed = 1;
    zoom_double_click(view);
}

void planview_zoom_button_release(PlanView *view) {
    if (!view)
        return;
    plan_input.zoom_armed = 0;
    win_set_deactivate_callback(view->window, planview_deactivate);
    zoom_double_click(view);
}

// ---- Idle and deactivation ----------------------------------------------------------------------------

int planview_idle(WindowRecord *window) {
    PlanView *view = planview_of_window(window);
    if (!view)
        return 0;
    int x, y;
    pump_message_pointer(&x, &y);
    // The pump may have run a command that closed the view (the animation plan's command 75).
    view = planview_of_window(window);
    if (!view)
        return 0;
    int cursor = 0;
    // The strip along the bottom of the window is left out, so the plain cursor shows there.
    if (x >= 0 && x < window->width && y >= 0 && y < window->height - PLAN_STRIP_HEIGHT) {
        // An active or armed tool decides the cursor before snapping does, and the snap cursor
        // also needs the mouse button held.
        if (plan_input.rubber_band || plan_input.zoom_armed)
            cursor = key_alt_down() ? 22 : 21;
        else if (plan_input.panning || plan_input.pan_armed)
            cursor = 12;
        else if (plan_input.snapped && mouse_button_held())
            cursor = 26;
    }
    ui_set_cursor(cursor);
    if (view->highlight_follow && view->drawing_enabled)
        planview_move_highlight_line(view);
    return 0;
}

void planview_deactivate(WindowRecord *) { plan_input.pan_armed = plan_input.zoom_armed = 0; }

// ---- Grab queries and programmatic grabs ------------------------------------------------------------

int planview_grabbed_ring(PlanView *view, int id) {
    // Gives the bits from ring_hit, or 0 when this handle is not the grabbed one.
    PlanHandle *h = planview_find_handle(view, id);
    return h && plan_input.grabbed == h ? plan_input.grab_ring : 0;
}

int planview_grabbed_angle(PlanView *view, int id) {
    PlanHandle *h = planview_find_handle(view, id);
    return h && plan_input.grabbed == h ? plan_input.grab_angle : 0;
}

// Grabs a handle from code: on_select is not called and the stored press point is left as it was.
void planview_grab_handle(PlanView *view, int id) {
    PlanHandle *h = planview_find_handle(view, id);
    if (!h)
        return;
    h->drag_state = view->selected == h ? 2 : 1;
    plan_input.grabbed = h;
    plan_input.grab_target = plan_input.grab_ring = plan_input.grab_angle = 0;
    h->flags |= PlanHandleFlags::overlay;
    if (view->drawing_enabled)
        planview_redraw(view);
}

// Unlike a mouse release, this clears the overlay flag even with overlay_kept set and does not
// call on_released.
void planview_release_handle(PlanView *view) {
    if (!view)
        return;
    if (PlanHandle *h = plan_input.grabbed) {
        h->flags &= ~PlanHandleFlags::overlay;
        h->drag_state = 0;
    }
    plan_input.grabbed = nullptr;
    plan_input.grab_target = plan_input.grab_ring = plan_input.grab_angle = 0;
    if (view->drawing_enabled)
        planview_redraw(view);
}
