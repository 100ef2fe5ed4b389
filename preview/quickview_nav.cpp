// The quick view's pointer handlers on the preview's pixel control and the camera moves of the
// panels' keys (see quickview.h). Least real so far: the camera navigation by mouse drags comes
// later, so a press, drag or release does nothing; the zoom step, the view axis and the turn of
// the camera tools are the ones the camera palette's keys use. State: the view axis and the
// zoom value, at the top.
#include "preview/quickview.h"

#include <cmath>

#include "app/tools_panels.h"
#include "core/fastmath.h"
#include "editors/camera_table.h"
#include "editors/cameras.h"
#include "preview/quickview_redraw.h"

namespace {
struct {
    double axis[3];      // unit view direction of the current camera at the last update
    double distance;     // eye to target
    double zoom;         // -7 .. 7, kept across activations
} nav;

constexpr double degrees_per_offset = 0.05;
constexpr double radians_per_degree = 0.017453293;
constexpr int tool_cameras = 36, tool_still_render = 80;
} // namespace

void quickview_on_press(Control *) {}
void quickview_on_drag(Control *) {}
void quickview_on_release(Control *) {}

double quickview_zoom_value() { return nav.zoom; }

void quickview_zoom_step(int up) {
    nav.zoom += up ? 0.5 : -0.5;
    nav.zoom = nav.zoom < -7 ? -7 : nav.zoom > 7 ? 7 : nav.zoom;
    quickview_step = nav.zoom < 0 ? quickview_step_base / (1 - nav.zoom) : (nav.zoom + 1) * quickview_step_base;
}

void quickview_update_view_axis() {
    CameraRecord *c = current_camera;
    if (!c)
        return;
    double s = 0;
    for (int k = 0; k < 3; ++k)
        nav.axis[k] = c->target[k] - c->eye[k], s += nav.axis[k] * nav.axis[k];
    double r = fast_rsqrt((float)s);
    nav.distance = s > 0 ? 1 / r : 0;
    for (int k = 0; k < 3; ++k)
        nav.axis[k] *= r;
}

// The camera tools' turn: about the world vertical by dx and about the camera's horizontal axis
// by dy, the head turning (the target follows the eye's view). Least real: the parallel-view,
// object-view and panorama variants come with the navigation.
void quickview_rotate(int dx, int dy, int notify) {
    CameraRecord *c = current_camera;
    if (!c)
        return;
    double m[16];
    mat4_identity(m);
    if (dx)
        mat4_rotate_axis(0, 1, 0, dx * degrees_per_offset * radians_per_degree, m);
    if (dy) {
        double h[3];
        vec3_cross(c->up, nav.axis, h);
        double s = h[0] * h[0] + h[1] * h[1] + h[2] * h[2];
        if (s > 0) {
            double r = 1 / std::sqrt(s);
            mat4_pre_rotate_axis(h[0] * r, h[1] * r, h[2] * r, dy * degrees_per_offset * radians_per_degree, m);
        }
    }
    double d[3], u[3];
    for (int i = 0; i < 3; ++i) {
        d[i] = m[i * 4] * nav.axis[0] + m[i * 4 + 1] * nav.axis[1] + m[i * 4 + 2] * nav.axis[2];
        u[i] = m[i * 4] * c->up[0] + m[i * 4 + 1] * c->up[1] + m[i * 4 + 2] * c->up[2];
    }
    for (int k = 0; k < 3; ++k) {
        nav.axis[k] = d[k];
        c->up[k] = u[k];
        c->target[k] = c->eye[k] + nav.distance * d[k];
    }
    if (notify && (current_tool == tool_cameras || current_tool == tool_still_render)) {
        camera_palette_changed();
        quickview_redraw();
    }
}
