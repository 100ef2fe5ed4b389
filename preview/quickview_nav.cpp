// The quick view's pointer handlers on the preview's pixel control and the camera moves they and
// the panels' keys make (see quickview.h and quickview_nav.h): the press picks the focus point,
// starts a handle drag or tells the tool's editor; a drag turns, walks or pans the current camera
// by the pointer's distance from the press; the release hands back. State: the drag, the view
// axis and the zoom value in the one struct at the top.
#include "preview/quickview_nav.h"

#include <cmath>

#include "animation/anim_mode.h"
#include "animation/panorama.h"
#include "app/event_turn.h"
#include "app/tools_panels.h"
#include "app/winproc.h"
#include "core/fastmath.h"
#include "editors/camera_plan.h"
#include "editors/camera_table.h"
#include "editors/cameras.h"
#include "jobs/parallel_view.h"
#include "jobs/ui_view_object.h"
#include "preview/preview_window.h"
#include "preview/quickview.h"
#include "preview/quickview_handles.h"
#include "preview/quickview_redraw.h"
#include "render/camera.h"
#include "render/raycast.h"
#include "render/shade_context.h"
#include "scene/scene_document.h"

namespace {
struct {
    // Chosen at the press, read by each drag event and set back to none by the release.
    QuickViewDrag kind;
    // While navigating, last_x and last_y stay at the press position. In a handle drag,
    // quickview_handles.cpp replaces them with the handle's own position and moves them on after
    // each event.
    QuickViewDragState drag;
    double axis[3];  // unit view direction of the current camera at the last update
    double distance; // eye to target
    double zoom;     // -7 .. 7, kept across activations
} nav;

// Applied at each drag event: a pointer 25 pixels from the press gives offset 20 and turns by 1
// degree per event.
constexpr double degrees_per_offset = 0.05;
constexpr double radians_per_degree = 0.017453293;
constexpr double pan_per_offset = 0.001; // of the distance, in the parallel views looking down
constexpr double walk_offset_per_step = 75;
constexpr double pick_distance = 1e30;
constexpr double min_tilt_axis = 1e-9;
constexpr int dead_offset = 5;

struct ToolGroupRow {
    QuickViewToolGroup group;
    int tools[2]; // 0: no second tool
};
constexpr ToolGroupRow tool_groups[] = {
    {QuickViewToolGroup::parallel_views, {35, 148}}, {QuickViewToolGroup::cameras, {36, 80}},
    {QuickViewToolGroup::panorama, {37, 150}},       {QuickViewToolGroup::object_views, {38, 149}},
    {QuickViewToolGroup::animation, {87, 0}},
};
constexpr int object_view_told_of_moves = 38;

// Looked up again at each call, so a change of current_tool between press and release changes
// which editor is told.
QuickViewToolGroup group() { return quickview_tool_group(current_tool); }

// At least 1, because the pointer position is divided by it.
int scale() { return preview_pixel_scale > 1 ? preview_pixel_scale : 1; }

// The pointer in picture pixels, y from the bottom.
void pointer_bottom_up(int *x, int *y) {
    int mx = 0, my = 0;
    ctl_mouse_position(&mx, &my);
    *x = mx / scale();
    *y = quickview_data().last_line - my / scale();
}

// d := M v for the rotation part of a row-major matrix.
void rotate_vector(const double *m, const double *v, double *out) {
    // The output must not be the input vector, since each component is written while v is still
    // being read. Entries 3, 7 and 11, the translation, are skipped.
    for (int i = 0; i < 3; ++i)
        out[i] = m[i * 4] * v[0] + m[i * 4 + 1] * v[1] + m[i * 4 + 2] * v[2];
}

// Casts a ray from the eye through the pixel under the pointer and makes the hit the camera's
// focus point; a miss leaves the focus point as it was.
void focus_pick() {
    CameraRecord *c = current_camera;
    if (!c)
        return;
    int mx = 0, my = 0;
    ctl_mouse_position(&mx, &my);
    ShadeContext ray{};
    ray.face = paged_ref_none_value;
    for (int k = 0; k < 3; ++k)
        ray.origin[k] = c->eye[k];
    // Lines are counted from the top here, unlike in pointer_bottom_up; quickview_pick_direction
    // does the flip itself.
    quickview_pick_direction(mx / scale(), my / scale(), ray.direction);
    ray.distance = pick_distance;
    if (raycast_hit(&ray, paged_ref_none_value))
        camera_set_focus_point(ray.point);
}

// Reached only when the press was neither a focus pick nor on a handle. The parallel views and
// tools outside the groups need nothing at the press.
void tool_press() {
    switch (group()) {
    case QuickViewToolGroup::cameras: camera_plan_grab(); break;
    case QuickViewToolGroup::panorama: pano_highlight_camera(); break;
    case QuickViewToolGroup::object_views: ui_view_object_drag_begin(); break;
    case QuickViewToolGroup::animation: anim_key_from_camera(); break;
    default: break;
    }
}

void navigate(int x, int y) {
    if (quickview_overlays().insertion_axes_shown)
        return;
    // Offsets are measured from the press, which is not moved on here, so each event turns again
    // by the full offset. dx is positive to the left of the press, dy above it.
    int dx = quickview_nav_offset(nav.drag.last_x - x);
    int dy = quickview_nav_offset(y - nav.drag.last_y);
    bool moved = dx || dy;
    if (!key_control_down()) {
        if (moved) {
            // Passes 0 for notify so that the editor is told once, after the whole move. Mind the
            // argument order: notify comes last in quickview_rotate but first in quickview_walk.
            quickview_rotate(dx, dy, 0);
            quickview_notify();
        }
    } else if (key_alt_down()) {
        // Ctrl with Alt walks without turning: 80 pixels above the press is offset 75, one full
        // step forward per event, and below the press it walks back.
        quickview_walk(0, dy / walk_offset_per_step);
        quickview_notify();
    } else {
        if (moved)
            quickview_rotate(dx, dy, 0);
        // Ctrl without Alt walks one step at each event even inside the dead zone; Shift reverses
        // it.
        quickview_walk(0, key_shift_down() ? -1 : 1);
        quickview_notify();
    }
}

// The parallel views looking straight down or up pan the eye.
bool pan_parallel(CameraRecord *c, int dx, int dy) {
    // The comparison with 0 is exact: the slightest horizontal part in the view direction makes
    // the caller rotate instead.
    if (group() != QuickViewToolGroup::parallel_views || nav.axis[0] != 0 || nav.axis[2] != 0)
        return false;
    c->eye[0] += dx * pan_per_offset * nav.distance;
    c->eye[2] += dy * pan_per_offset * nav.distance;
    return true;
}

// M := R_vertical(dx) R_horizontal(dy); the horizontal axis is up x d, normalised, and the tilt
// is left out when that axis vanishes (up along d), which would otherwise shrink d.
void turn_matrix(const CameraRecord *c, int dx, int dy, bool panorama, double sign, double *m) {
    mat4_identity(m);
    // A panorama turns about the vertical only, so dy is ignored there.
    if (dy && !panorama) {
        double h[3];
        vec3_cross(c->up, nav.axis, h);
        double length = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
        if (length >= min_tilt_axis)
            mat4_rotate_axis(h[0] / length, h[1] / length, h[2] / length,
                             sign * dy * degrees_per_offset * radians_per_degree, m);
    }
    if (dx)
        mat4_pre_rotate_axis(0, 1, 0, sign * dx * degrees_per_offset * radians_per_degree, m);
}
} // namespace

QuickViewToolGroup quickview_tool_group(int tool) {
    // Tool 0 has to be refused before the comparison, or it would match the empty second entry of
    // the animation row.
    for (const ToolGroupRow &row : tool_groups)
        if (tool != 0 && (row.tools[0] == tool || row.tools[1] == tool))
            return row.group;
    return QuickViewToolGroup::other;
}

QuickViewDrag quickview_drag_kind() { return nav.kind; }
QuickViewDragState &quickview_drag_state() { return nav.drag; }
const double *quickview_view_axis() { return nav.axis; }
double quickview_view_distance() { return nav.distance; }

// Subtracting the dead zone, rather than just testing it, makes motion start from nothing: 5 gives
// 0, 6 gives 1, -8 gives -3.
int quickview_nav_offset(int pixels) {
    if (pixels > dead_offset)
        return pixels - dead_offset;
    if (pixels < -dead_offset)
        return pixels + dead_offset;
    return 0;
}

void quickview_on_press(Control *control) {
    if (!control || control != preview_pixel_control)
        return;
    int mx = 0, my = 0;
    ctl_mouse_position(&mx, &my);
    // The axis and distance must be current before any drag event, since turning and walking start
    // from them.
    quickview_update_view_axis();
    // Recorded before the handle test, because a handle hit overwrites it with the handle's
    // position.
    pointer_bottom_up(&nav.drag.last_x, &nav.drag.last_y);
    if (scene_root)
        scene_root->modified = 1;
    // Shift picks the focus only without Ctrl; with Ctrl it is the backward walk of navigate.
    if (key_shift_down() && !key_control_down()) {
        focus_pick();
        nav.kind = QuickViewDrag::focus_pick;
        return;
    }
    nav.kind = quickview_handle_press(mx, my);
    if (nav.kind == QuickViewDrag::none)
        tool_press();
}

void quickview_on_drag(Control *) {
    int x = 0, y = 0;
    pointer_bottom_up(&x, &y);
    switch (nav.kind) {
    case QuickViewDrag::focus_pick: return;
    case QuickViewDrag::none: navigate(x, y); return;
    default: quickview_handle_drag(nav.kind, x, y); return;
    }
}

void quickview_on_release(Control *) {
    QuickViewDrag kind = nav.kind;
    // Cleared before the branches, so that every early return below leaves no drag behind.
    nav.kind = QuickViewDrag::none;
    if (kind == QuickViewDrag::focus_pick) {
        quickview_redraw();
        return;
    }
    if (kind != QuickViewDrag::none) {
        quickview_handle_release(kind);
        return;
    }
    if (group() == QuickViewToolGroup::cameras) {
        if (current_camera)
            camera_update_direction(current_camera);
        camera_plan_release();
    } else if (group() == QuickViewToolGroup::panorama) {
        pano_highlight_camera_clear();
    }
}

double quickview_zoom_value() { return nav.zoom; }

void quickview_zoom_step(int up) {
    nav.zoom += up ? 0.5 : -0.5;
    nav.zoom = nav.zoom < -7 ? -7 : nav.zoom > 7 ? 7 : nav.zoom;
    // The two branches meet at the base step for zoom 0. Zoom 2 gives three times the base, -1
    // gives half, and the ends 7 and -7 give eight times and one eighth.
    quickview_step = nav.zoom < 0 ? quickview_step_base / (1 - nav.zoom) : (nav.zoom + 1) * quickview_step_base;
}

void quickview_update_view_axis() {
    CameraRecord *c = current_camera;
    if (!c)
        return;
    double s = 0;
    for (int k = 0; k < 3; ++k)
        nav.axis[k] = c->target[k] - c->eye[k], s += nav.axis[k] * nav.axis[k];
    // r is the reciprocal of the length: a squared length of 25 gives about 0.2, hence a distance
    // of about 5. Coinciding eye and target give distance 0.
    double r = fast_rsqrt((float)s);
    nav.distance = s > 0 ? 1 / r : 0;
    for (int k = 0; k < 3; ++k)
        nav.axis[k] *= r;
    if (group() == QuickViewToolGroup::panorama)
        pano_snapshot();
    else if (group() == QuickViewToolGroup::parallel_views)
        parallel_view_dlog_update();
}

void quickview_rotate(int dx, int dy, int notify) {
    CameraRecord *c = current_camera;
    if (!c)
        return;
    // Empty on purpose: the pan has already moved the eye, and only the notify test at the end
    // remains.
    if (pan_parallel(c, dx, dy)) {
    } else if (group() == QuickViewToolGroup::object_views) {
        const QuickViewData &q = quickview_data();
        ui_view_object_drag(q.width, q.height, dx, dy, c->eye);
        camera_update_direction(c);
        // Leaves before the notify test, so the argument has no effect for object views; navigate
        // notifies on its own.
        return;
    } else {
        bool panorama = group() == QuickViewToolGroup::panorama;
        // With Alt the eye circles the fixed target, otherwise the target swings about the fixed
        // eye; both keep nav.distance. A panorama keeps its eye and up vector even with Alt, which
        // then only reverses the turn.
        bool orbit = key_alt_down() && !panorama;
        double m[16], d[3], u[3];
        turn_matrix(c, dx, dy, panorama, key_alt_down() ? -1 : 1, m);
        rotate_vector(m, nav.axis, d);
        rotate_vector(m, c->up, u);
        for (int k = 0; k < 3; ++k) {
            nav.axis[k] = d[k];
            if (!panorama)
                c->up[k] = u[k];
            if (orbit)
                c->eye[k] = c->target[k] - nav.distance * d[k];
            else
                c->target[k] = c->eye[k] + nav.distance * d[k];
        }
    }
    if (notify)
        quickview_notify();
}

void quickview_walk(int notify, double amount) {
    CameraRecord *c = current_camera;
    if (!c || group() == QuickViewToolGroup::panorama)
        return;
    double f[3];
    for (int k = 0; k < 3; ++k)
        f[k] = quickview_step * amount * nav.axis[k];
    if (group() == QuickViewToolGroup::object_views) {
        double eye[3];
        for (int k = 0; k < 3; ++k) {
            double view = c->target[k] - c->eye[k];
            // nav.axis can differ from the camera's present direction. A component of contrary
            // sign is negated: with axis -0.5, a step of 2 and the target on the positive side,
            // the eye moves by +1, toward the target.
            bool opposite = (nav.axis[k] < 0 && view > 0) || (nav.axis[k] > 0 && view < 0);
            eye[k] = opposite ? c->eye[k] - f[k] : c->eye[k] + f[k];
        }
        ui_view_object_drag_end(eye);
        camera_update_direction(c);
    } else {
        // Eye and target move together, so nav.axis and nav.distance stay valid without an update.
        for (int k = 0; k < 3; ++k)
            c->eye[k] += f[k], c->target[k] += f[k];
    }
    if (notify)
        quickview_notify();
}

void quickview_notify() {
    switch (group()) {
    case QuickViewToolGroup::parallel_views: parallel_view_reset_camera(); break;
    case QuickViewToolGroup::cameras:
        camera_palette_changed();
        quickview_redraw();
        break;
    case QuickViewToolGroup::panorama:
        pano_update_temp_view();
        quickview_redraw();
        break;
    case QuickViewToolGroup::object_views:
        // Tool 149 shares this group but is not told of moves.
        if (current_tool == object_view_told_of_moves)
            ui_view_object_apply_camera();
        break;
    case QuickViewToolGroup::animation: anim_key_from_camera(); break;
    case QuickViewToolGroup::other: break;
    }
}

void quickview_pick_direction(int x, int y, double *out) {
    const QuickViewData &q = quickview_data();
    const CameraRecord *c = current_camera;
    // The result when there is no camera or the picture is empty.
    out[0] = out[1] = 0, out[2] = 1;
    if (!c || q.width <= 0 || q.height <= 0)
        return;
    double m[16];
    camera_frame_perspective_inverse(c->eye, c->target, c->up, c->roll, (double)q.width / q.height, q.tan_half_fov, m);
    // Negates the column that multiplies the vertical coordinate, because y counts down from the
    // top line.
    m[1] = -m[1], m[5] = -m[5], m[9] = -m[9];
    // Aims at pixel centres: in a picture 4 wide, x 0 maps to -0.75 and x 3 to 0.75.
    double uv[3] = {(2.0 * x + 1) / q.width - 1, (2.0 * y + 1) / q.height - 1, 1};
    mat3_apply_vector(out, m, uv);
    double s = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
    if (s > 0)
        for (int k = 0; k < 3; ++k)
            out[k] /= s;
}
