// The object-view editor's plan handles: every view's stored camera position, and for the
// selected view its target, the ring and column through the editor's camera, the orbit's outline
// and the editor's camera with its field of view; dragging them edits the view. The handles live
// in the plan companion's map under (view index, role). No state of its own: it works on the
// editor object (ui_view_object.h).
#include <cmath>
#include <vector>

#include "editors/planview.h"
#include "jobs/ui_view_object.h"

namespace {

// Everything plan_add_handle needs for a role apart from its points, so that drawing a handle
// afresh gives it the same look as before. plan_fill is the exception: it spells out the position
// row's values itself, and the two must agree.
struct RoleRow {
    int role;
    std::uint32_t type, flags, priority;
};

// Types and flags of the plan view: 32 square with a dot, 6 camera, 10 cross, 11 polyline; flags
// 3 movable and visible, 128 hidden in the side and front projections, 256 hidden from the top.
constexpr RoleRow role_rows[] = {
    {view_role_position, PLAN_SQUARE_DOT, 3, 40},
    {view_role_camera, PLAN_GREY_SQUARE, 3, 40},
    {view_role_target, PLAN_CROSS, 3, 40},
    {view_role_ring, PLAN_POLYLINE, PlanHandleFlags::hidden_side_front, 40},
    {view_role_column, PLAN_POLYLINE, PlanHandleFlags::hidden_top, 40},
    {view_role_outline, PLAN_POLYLINE, 0, 50},
};

// The outline takes nine roles, view_role_outline + 0 to + 8, and only the first stands in the
// table; the other eight fall through to the last row. Index 5 must therefore stay the outline's
// row when rows are added.
const RoleRow &row_of(int role) {
    for (const RoleRow &r : role_rows)
        if (r.role == role)
            return r;
    return role_rows[5]; // roles 11 to 19: the outline
}

// The numbers are the cases plan_on_button switches on, so a button added here does nothing until
// it has a case there. Both arrays must hold plan_button_count entries.
constexpr int plan_button_items[] = {20, 21, 22, 23, 24};
constexpr int plan_button_values[] = {4, 4, 4, 4, 4};
constexpr int plan_button_count = 5;

using Points = std::vector<double>;

// A polyline as the plan view takes it: the count in x, the show-points switch in y.
struct Polyline {
    // The third value stays 0. Rings and columns set the switch in y to 1, the outline's pieces
    // set it to 0.
    double head[3];
    Points points;
};

// Asks the view twice: with a null buffer for the number of points, then with a buffer to fill. A
// ring of 13 points gets 39 doubles, three to a point, and the flat vector is handed over as rows
// of three.
Polyline ring_of(const ViewObject &v, double elevation) {
    Polyline p{{0, 1.0, 0}, Points((std::size_t)v.orbit_ring(elevation, nullptr) * 3)};
    p.head[0] = v.orbit_ring(elevation, reinterpret_cast<double(*)[3]>(p.points.data()));
    return p;
}

// Works as ring_of does, but for one azimuth. A column is out of date once camera_azimuth changes,
// a ring once camera_elevation does; the refreshing code relies on this split.
Polyline column_of(const ViewObject &v, double azimuth) {
    Polyline p{{0, 1.0, 0}, Points((std::size_t)v.orbit_column(azimuth, nullptr) * 3)};
    p.head[0] = v.orbit_column(azimuth, reinterpret_cast<double(*)[3]>(p.points.data()));
    return p;
}

} // namespace

// ---- adding and removing ------------------------------------------------------------------------

void UIViewObject::remove_roles(int view, int first, int last) {
    if (!plan.plan_is_open())
        return;
    // The range includes last. refresh_view_handles starts it at the camera role, so the position
    // handle is not taken out and can be moved afterwards.
    for (int r = first; r <= last; ++r)
        plan.plan_remove_handle(view, r, 0);
}

// Only adds: for a view that already has these handles the caller removes the old ones first, as
// refresh_view_handles does. camera_azimuth and camera_elevation must be set before, because the
// column and the ring are built from them.
void UIViewObject::add_orbit_handles(int view) {
    const ViewObject *v = view_object_at(view);
    if (!v || !plan.plan_is_open())
        return;
    auto add = [&](int role, const double *position, const double *target) {
        const RoleRow &r = row_of(role);
        plan.plan_add_handle(view, role, r.type, r.flags, r.priority, position, target);
    };
    add(view_role_target, v->target(), nullptr);
    Polyline ring = ring_of(*v, camera_elevation);
    add(view_role_ring, ring.head, ring.points.data());
    Polyline column = column_of(*v, camera_azimuth);
    add(view_role_column, column.head, column.points.data());
    // The outline comes in up to nine pieces, packed one after another in a single array. With
    // counts 4, 0, 3 the first piece starts at double 0, the second gets no handle, and the third
    // starts at double 12 under role view_role_outline + 2. Roles are not closed up over an empty
    // piece, so a piece keeps its number.
    int counts[9];
    int total = v->orbit_outline(counts, nullptr);
    Points all((std::size_t)total * 3);
    v->orbit_outline(counts, reinterpret_cast<double(*)[3]>(all.data()));
    int at = 0;
    for (int i = 0; i < 9; ++i) {
        if (counts[i] > 0) {
            double head[3] = {(double)counts[i], 0.0, 0};
            add(view_role_outline + i, head, all.data() + 3 * at);
        }
        at += counts[i];
    }
}

// Role 1, the editor's camera looking at the target, its angle the view's lens.
void UIViewObject::add_camera_handle(int view) {
    const ViewObject *v = view_object_at(view);
    if (!v || !plan.plan_is_open())
        return;
    double eye[3];
    v->eye_at(camera_azimuth, camera_elevation, eye);
    const RoleRow &r = row_of(view_role_camera);
    plan.plan_add_handle(view, view_role_camera, r.type, r.flags, r.priority, eye, v->target());
    // The angle is set through the view index and role, so the handle has to be added first.
    plan.plan_set_handle_angle(view, view_role_camera, v->lens(), 1);
}

// Rebuilds all that hangs on the selected view's orbit, for instance after its distance has
// changed. The position handle is moved instead of rebuilt.
void UIViewObject::refresh_view_handles() {
    const ViewObject *v = view_object_at(selected);
    if (!v || !plan.plan_is_open())
        return;
    remove_roles(selected, view_role_camera, view_role_last);
    // May change both camera angles, so it has to run before the ring, the column and the camera
    // handle are built from them.
    v->resnap(&camera_azimuth, &camera_elevation);
    add_orbit_handles(selected);
    add_camera_handle(selected);
    // The position handle follows the view's own stored angles, not those of the editor's camera.
    double a, e, eye[3];
    v->angles(&a, &e);
    v->eye_at(a, e, eye);
    plan.plan_move_handle(selected, view_role_position, eye, nullptr, 0);
    plan.plan_redraw();
}

// The smaller refresh for when only the editor's camera has turned. Target, outline and stored
// position do not depend on the camera angles and stay as they are.
void UIViewObject::refresh_camera_handles() {
    const ViewObject *v = view_object_at(selected);
    if (!v || !plan.plan_is_open())
        return;
    plan.plan_remove_handle(selected, view_role_ring, 0);
    plan.plan_remove_handle(selected, view_role_column, 0);
    const RoleRow &rr = row_of(view_role_ring), &rc = row_of(view_role_column);
    Polyline ring = ring_of(*v, camera_elevation);
    plan.plan_add_handle(selected, view_role_ring, rr.type, rr.flags, rr.priority, ring.head, ring.points.data());
    Polyline column = column_of(*v, camera_azimuth);
    plan.plan_add_handle(selected, view_role_column, rc.type, rc.flags, rc.priority, column.head,
                         column.points.data());
    double eye[3];
    v->eye_at(camera_azimuth, camera_elevation, eye);
    plan.plan_move_handle(selected, view_role_camera, eye, v->target(), 1);
}

// ---- dragging -----------------------------------------------------------------------------------

bool UIViewObject::distance_from_point(double point[3]) {
    ViewObject *v = view_object_at(selected);
    if (!v)
        return false;
    // The view's angles are kept and only the length of the line from target to point counts, so a
    // drag slides the position along its ray. With the target at 0,0,0 a point at 3,0,4 asks for
    // distance 5.
    double a, e, old_eye[3], new_eye[3];
    v->angles(&a, &e);
    v->eye_at(a, e, old_eye);
    double old_distance = v->distance();
    const double *t = v->target();
    double d[3] = {point[0] - t[0], point[1] - t[1], point[2] - t[2]};
    v->set_distance(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
    v->eye_at(a, e, new_eye);
    // Whether anything changed is judged by the eye the view gives back, not by the distance asked
    // for. If all three coordinates are equal the old distance is restored, so a drag without
    // visible effect leaves the view as it was.
    bool moved = new_eye[0] != old_eye[0] || new_eye[1] != old_eye[1] || new_eye[2] != old_eye[2];
    if (!moved)
        v->set_distance(old_distance);
    // The caller's point is overwritten in both cases, which puts the dragged handle back on the
    // ray.
    for (int k = 0; k < 3; ++k)
        point[k] = moved ? new_eye[k] : old_eye[k];
    return moved;
}

// Turns the editor's camera towards point without touching the view. The top projection changes
// only the azimuth and the others only the elevation, so just the column or just the ring is
// replaced.
bool UIViewObject::camera_from_point(double point[3]) {
    const ViewObject *v = view_object_at(selected);
    if (!v)
        return false;
    double a, e;
    v->snap_angles(point, &a, &e);
    bool changed = false;
    const RoleRow &rr = row_of(view_role_ring), &rc = row_of(view_role_column);
    if (plan.plan_shows_top()) {
        if (a != camera_azimuth) {
            camera_azimuth = a;
            plan.plan_remove_handle(selected, view_role_column, 0);
            Polyline column = column_of(*v, a);
            plan.plan_add_handle(selected, view_role_column, rc.type, rc.flags, rc.priority, column.head,
                                 column.points.data());
            changed = true;
        }
    } else if (e != camera_elevation) {
        camera_elevation = e;
        plan.plan_remove_handle(selected, view_role_ring, 0);
        Polyline ring = ring_of(*v, e);
        plan.plan_add_handle(selected, view_role_ring, rr.type, rr.flags, rr.priority, ring.head, ring.points.data());
        changed = true;
    }
    // Runs even when no angle changed, so the point handed back lies on the orbit at the current
    // camera angles.
    v->eye_at(camera_azimuth, camera_elevation, point);
    return changed;
}

// Moves the existing handles instead of rebuilding them, so they must already be in the plan.
// Stored position, ring, column, camera and outline all follow the target; the target's own handle
// is not moved here.
void UIViewObject::target_drag(int view, const double point[3]) {
    ViewObject *v = view_object_at(view);
    if (!v)
        return;
    v->set_target(point);
    // The target fields come with the editor's own controls.
    double a, e, eye[3];
    v->angles(&a, &e);
    v->eye_at(a, e, eye);
    plan.plan_move_handle(view, view_role_position, eye, nullptr, 1);
    Polyline ring = ring_of(*v, camera_elevation);
    plan.plan_move_handle(view, view_role_ring, ring.head, ring.points.data(), 1);
    Polyline column = column_of(*v, camera_azimuth);
    plan.plan_move_handle(view, view_role_column, column.head, column.points.data(), 1);
    v->eye_at(camera_azimuth, camera_elevation, eye);
    plan.plan_move_handle(view, view_role_camera, eye, v->target(), 1);
    int counts[9];
    int total = v->orbit_outline(counts, nullptr);
    Points all((std::size_t)total * 3);
    v->orbit_outline(counts, reinterpret_cast<double(*)[3]>(all.data()));
    int at = 0;
    // The same walk through the packed pieces as in add_orbit_handles; the role numbers must match
    // those given there.
    for (int i = 0; i < 9; ++i) {
        if (counts[i] > 0) {
            double head[3] = {(double)counts[i], 0.0, 0};
            plan.plan_move_handle(view, view_role_outline + i, head, all.data() + 3 * at, 1);
        }
        at += counts[i];
    }
    apply_selection();
}

// ---- the plan's slots ---------------------------------------------------------------------------

void UIViewObject::plan_fill() {
    for (int i = 0; i < view_objects_count(); ++i) {
        const ViewObject *v = view_object_at(i);
        double a, e, eye[3];
        v->angles(&a, &e);
        v->eye_at(a, e, eye);
        plan.plan_add_handle(i, view_role_position, PLAN_SQUARE_DOT, 3, 40, eye, nullptr);
        // Only a view carrying the current flag gets the full set. The editor's camera starts at
        // that view's stored angles, and these are set first because both add calls read them.
        if (v->flags() & view_object_current_flag) {
            camera_azimuth = a;
            camera_elevation = e;
            add_orbit_handles(i);
            add_camera_handle(i);
            plan.plan_select_handle(i, view_role_position, 0);
        }
    }
}

void UIViewObject::plan_opened() { plan.plan_add_buttons(plan_button_count, plan_button_items, plan_button_values); }

// The undo record is taken at the press, before a drag can change the view. A press on the camera
// handle takes none, since dragging it alters only the editor's angles.
void UIViewObject::plan_on_select(int view, int role, int picked_target) {
    if (role == view_role_position || role == view_role_target)
        save_undo_code(view_object_undo_record); // for the view selected before the press
    if (role == view_role_position && !picked_target && view != selected)
        select_row(view);
}

void UIViewObject::plan_on_moved(int view, int role, const double *position, const double *target,
                                 int target_flag, int) {
    if (target_flag)
        return;
    // A copy, because position is const and the helpers write the corrected point back into what
    // they are given.
    double p[3] = {position[0], position[1], position[2]};
    if (role == view_role_position) {
        bool moved = distance_from_point(p);
        // Done even without a change: p then holds the old eye, and the handle returns to it.
        plan.plan_move_handle(view, view_role_position, p, target, 0);
        if (moved) {
            refresh_view_handles();
            apply_selection();
        }
    } else if (role == view_role_camera) {
        if (camera_from_point(p)) {
            plan.plan_move_handle(view, view_role_camera, p, target, 1);
            plan.plan_redraw();
            apply_selection();
        }
    } else if (role == view_role_target) {
        target_drag(view, p);
    }
}

// More than a test: the helpers correct point in place and already change the view's distance or
// the camera angles. Roles other than position and camera keep their point as it is.
int UIViewObject::plan_on_check_move(int, int role, double *point, int, int) {
    if (role == view_role_position) {
        distance_from_point(point);
        return 0;
    }
    if (role == view_role_camera) {
        camera_from_point(point);
        return 0;
    }
    return 1;
}

// Puts the camera handle at the exact eye for the current angles, whichever handle was released.
void UIViewObject::plan_on_released() {
    const ViewObject *v = view_object_at(selected);
    if (!v)
        return;
    double eye[3];
    v->eye_at(camera_azimuth, camera_elevation, eye);
    plan.plan_move_handle(selected, view_role_camera, eye, v->target(), 0);
}

void UIViewObject::plan_on_button(int item, int pressed) {
    ViewObject *v = view_object_at(selected);
    if (!pressed || !v)
        return;
    int a = (int)camera_azimuth, e = (int)camera_elevation;
    switch (item) {
    // Stores the editor's camera angles in the view. They are read back before the position handle
    // moves, so the handle shows what the view holds. This is the one button that changes the
    // view, hence the one with an undo record.
    case 20: {
        save_undo_code(view_object_undo_record);
        v->set_angles(camera_azimuth, camera_elevation);
        double sa, se, eye[3];
        v->angles(&sa, &se);
        v->eye_at(sa, se, eye);
        plan.plan_move_handle(selected, view_role_position, eye, nullptr, 1);
        break;
    }
    case 21:
        camera_azimuth = v->next_azimuth(a, -1);
        break;
    case 22:
        camera_azimuth = v->next_azimuth(a, +1);
        break;
    case 23:
        camera_elevation = v->next_elevation(e, +1);
        break;
    case 24:
        camera_elevation = v->next_elevation(e, -1);
        break;
    default:
        return;
    }
    if (a != camera_azimuth || e != camera_elevation) {
        refresh_camera_handles();
        apply_selection();
    }
}
