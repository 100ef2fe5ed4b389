// The handle drags (see quickview_handles.h): the panorama frame's corners and its top and
// bottom edges, the link region's corners, and the photo-insertion axis points and plane
// handles. A hit is strictly within 3 window pixels; a drag clamps the pointer into the limits
// taken at the press, moves the guide, restores the frame from the overlay snapshot, draws the
// guide again and blits, without drawing the scene; the release hands the guide back to the
// panorama editor or the photo-insertion dialog. State: the frame line of the dragged corner and
// the insertion drag's index, lengths and edge class, below; the limits and last position are
// the navigation's (quickview_nav.h).
#include "preview/quickview_handles.h"

#include <algorithm>
#include <cmath>

#include "animation/panorama.h"
#include "app/winproc.h"
#include "editors/insertion.h"
#include "preview/preview_window.h"
#include "preview/quickview.h"
#include "preview/quickview_overlays.h"
#include "preview/quickview_redraw.h"

namespace {
struct {
    double slope, intercept; // the diagonal through the dragged corner, y = slope x + intercept
    int flat;                // the diagonal is horizontal or vertical: corner drags do nothing
    int axis_point;          // the dragged insertion axis point, 0 the origin
    int plane_handle;        // the dragged insertion plane handle
    double axis_lengths[3];  // |a1 - a0|, |a2 - a0|, |a3 - a0| at the press
    int edge_class;          // -1 the middle edge shorter than both others, 1 longer, else 0
} hd;

constexpr int hit_distance = 3;
constexpr int margin = 2;
constexpr int centre_gap = 5;
constexpr double snap_full = 0.95, snap_zero = 0.05;

int scale() { return preview_pixel_scale > 1 ? preview_pixel_scale : 1; }

bool near(double window_x, double window_y, int mx, int my) {
    return std::fabs(window_x - mx) < hit_distance && std::fabs(window_y - my) < hit_distance;
}

void set_limits(int x_min, int x_max, int y_min, int y_max) {
    QuickViewDragState &d = quickview_drag_state();
    d.x_min = x_min, d.x_max = x_max, d.y_min = y_min, d.y_max = y_max;
}

void set_last(double x, double y) {
    QuickViewDragState &d = quickview_drag_state();
    d.last_x = quickview_to_int(x), d.last_y = quickview_to_int(y);
}

// The frame line and the limits of the dragged corner.
void frame_line() {
    const PanoFrameQuad &q = quickview_pano_quad();
    const QuickViewData &v = quickview_data();
    int k = q.dragged;
    const double *a = q.corner[k == 0 || k == 2 ? 0 : 1], *b = q.corner[k == 0 || k == 2 ? 2 : 3];
    hd.flat = a[0] == b[0] || a[1] == b[1];
    hd.slope = hd.flat ? 0 : (b[1] - a[1]) / (b[0] - a[0]);
    hd.intercept = a[1] - hd.slope * a[0];
    int ex = quickview_to_int((q.corner[0][0] + q.corner[2][0]) / 2);
    int ey = quickview_to_int((q.corner[0][1] + q.corner[2][1]) / 2);
    int w = v.width, h = v.height;
    const int limits[4][4] = {{margin, ex - centre_gap, margin, ey - centre_gap},
                              {ex + centre_gap, w - margin, margin, ey - centre_gap},
                              {ex + centre_gap, w - margin, ey + centre_gap, h - margin},
                              {margin, ex - centre_gap, ey + centre_gap, h - margin}};
    set_limits(limits[k][0], limits[k][1], limits[k][2], limits[k][3]);
}

bool press_frame(int mx, int my, QuickViewDrag *kind) {
    PanoFrameQuad &q = quickview_pano_quad();
    int s = scale();
    for (int k = 0; k < 4; ++k) {
        if (near(q.corner[k][0] * s, q.corner[k][1] * s, mx, my)) {
            q.dragged = k;
            frame_line();
            set_last(q.corner[k][0], q.corner[k][1]);
            *kind = QuickViewDrag::frame_corner;
            return true;
        }
    }
    const double(*c)[2] = q.corner;
    bool top = c[0][0] * s < mx && mx < c[1][0] * s && std::fabs(c[0][1] * s - my) < hit_distance;
    bool bottom = !top && c[3][0] * s < mx && mx < c[2][0] * s && std::fabs(c[3][1] * s - my) < hit_distance;
    if (!top && !bottom)
        return false;
    q.dragged = top ? 0 : 3;
    set_last(0, c[q.dragged][1]);
    set_limits(0, 0, margin, quickview_data().height - margin);
    *kind = QuickViewDrag::frame_edge;
    return true;
}

bool press_region(int mx, int my) {
    PanoFrameQuad &q = quickview_pano_quad();
    int s = scale();
    for (int k = 0; k < 4; ++k) {
        if (near(q.corner[k][0] * s, q.corner[k][1] * s, mx, my)) {
            q.dragged = k;
            set_last(q.corner[k][0], q.corner[k][1]);
            set_limits(margin, quickview_data().width - margin, margin, quickview_data().height - margin);
            return true;
        }
    }
    return false;
}

void move_corners(PanoFrameQuad &q, double dx, double dy) {
    const double signs[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    for (int k = 0; k < 4; ++k)
        q.corner[k][0] += signs[k][0] * dx, q.corner[k][1] += signs[k][1] * dy;
}

// The frame held inside the picture after a corner drag.
void hold_inside(PanoFrameQuad &q) {
    const QuickViewData &v = quickview_data();
    int w = v.width, h = v.height;
    if (q.corner[3][1] - q.corner[0][1] > h - 2 * margin) {
        const double whole[4][2] = {{margin, margin}, {(double)w - margin, margin},
                                    {(double)w - margin, (double)h - margin}, {margin, (double)h - margin}};
        for (int k = 0; k < 4; ++k)
            q.corner[k][0] = whole[k][0], q.corner[k][1] = whole[k][1];
        frame_line();
        return;
    }
    double shift = 0;
    if (q.corner[0][1] < margin)
        shift = margin - q.corner[0][1];
    else if (q.corner[3][1] > h - margin)
        shift = (h - margin) - q.corner[3][1];
    if (shift == 0)
        return;
    for (auto &c : q.corner)
        c[1] += shift;
    hd.intercept += shift;
    QuickViewDragState &d = quickview_drag_state();
    if (q.dragged < 2)
        d.y_max += (int)shift;
    else
        d.y_min += (int)shift;
}

void drag_frame_corner(int x, int y) {
    PanoFrameQuad &q = quickview_pano_quad();
    int k = q.dragged;
    if (hd.flat)
        return;
    double px = x, py = y, line = hd.slope * px + hd.intercept;
    bool vertical = k < 2 ? py - line >= 0 : line - py >= 0;
    if (vertical)
        py = line;
    else
        px = (py - hd.intercept) / hd.slope;
    double dx = px - q.corner[k][0], dy = py - q.corner[k][1];
    if (k == 1 || k == 2)
        dx = -dx;
    if (k >= 2)
        dy = -dy;
    move_corners(q, dx, dy);
    hold_inside(q);
    quickview_pano_frame_lighten();
}

void drag_frame_edge(int y) {
    PanoFrameQuad &q = quickview_pano_quad();
    const QuickViewData &v = quickview_data();
    double dy = y - quickview_drag_state().last_y;
    if (q.corner[0][1] + dy < margin)
        dy = margin - q.corner[0][1];
    if (q.corner[3][1] + dy > v.height - margin)
        dy = (v.height - margin) - q.corner[3][1];
    for (auto &c : q.corner)
        c[1] += dy;
    quickview_pano_frame_lighten();
}

void drag_region_corner(int x, int y) {
    PanoFrameQuad &q = quickview_pano_quad();
    const QuickViewDragState &d = quickview_drag_state();
    q.corner[q.dragged][0] += x - d.last_x;
    q.corner[q.dragged][1] += y - d.last_y;
    quickview_untangle_quad(q);
    quickview_pano_region_lighten();
}

// ---- The photo-insertion handles (picture points, y from the bottom) -----------------------------

bool near_bottom_up(const double *p, int mx, int my) {
    int s = scale();
    return near(p[0] * s, (quickview_data().height - p[1]) * s, mx, my);
}

void insertion_limits(const double *p) {
    const QuickViewData &v = quickview_data();
    set_limits(margin, v.width - margin, margin, v.height - margin);
    set_last(p[0], p[1]);
}

double length2d(const double *a, const double *b) { return std::hypot(b[0] - a[0], b[1] - a[1]); }

bool press_axis(int mx, int my) {
    InsertionOverlay &v = insertion_overlay;
    for (int i = 0; i < 4; ++i) {
        if (!near_bottom_up(v.axis[i], mx, my))
            continue;
        hd.axis_point = i;
        for (int k = 0; k < 3; ++k)
            hd.axis_lengths[k] = length2d(v.axis[0], v.axis[k + 1]);
        double l0 = length2d(v.handle[0], v.handle[1]), l1 = length2d(v.handle[2], v.handle[3]),
               l2 = length2d(v.handle[4], v.handle[5]);
        hd.edge_class = l1 < l0 && l1 < l2 ? -1 : l1 > l0 && l1 > l2 ? 1 : 0;
        insertion_limits(v.axis[i]);
        return true;
    }
    return false;
}

bool press_plane(int mx, int my) {
    for (int i = 0; i < 6; ++i) {
        if (!near_bottom_up(insertion_overlay.handle[i], mx, my))
            continue;
        hd.plane_handle = i;
        insertion_limits(insertion_overlay.handle[i]);
        return true;
    }
    return false;
}

// Axis end k (1 .. 3) on the line from the origin toward (sign 1) or away from (-1) vanishing
// point w at its press length; false when w lies on the origin (no direction).
bool put_toward(int k, const double *w, double sign) {
    InsertionOverlay &v = insertion_overlay;
    double dx = w[0] - v.axis[0][0], dy = w[1] - v.axis[0][1], d = std::hypot(dx, dy);
    if (!(d > 0) || !std::isfinite(d))
        return false;
    v.axis[k][0] = v.axis[0][0] + sign * dx / d * hd.axis_lengths[k - 1];
    v.axis[k][1] = v.axis[0][1] + sign * dy / d * hd.axis_lengths[k - 1];
    return true;
}

// The origin moved by (dx, dy) with Ctrl while the plane marks show: each axis end whose
// vanishing point is drawn is put on its line; the others move with the origin.
void constrain_axes(double dx, double dy) {
    InsertionOverlay &v = insertion_overlay;
    v.axis[0][0] += dx, v.axis[0][1] += dy;
    const int vanishing_of[4] = {-1, 1, 2, 0}; // a1 toward w1, a2 toward w2, a3 toward w0
    for (int k = 1; k < 4; ++k) {
        int w = vanishing_of[k];
        const double *point = v.vanishing[w];
        bool drawn = (v.vanishing_mask >> w & 1) && std::isfinite(point[0]) && std::isfinite(point[1]);
        bool placed = false;
        if (drawn && hd.edge_class != 0) {
            double sign = 1;
            if (k == 1)
                sign = hd.edge_class == 1 ? 1 : -1;
            else if (k == 2)
                sign = point[1] - v.axis[0][1] > 0 ? 1 : -1;
            placed = put_toward(k, point, sign);
        }
        if (!placed)
            v.axis[k][0] += dx, v.axis[k][1] += dy;
    }
}

void drag_axis(int x, int y) {
    InsertionOverlay &v = insertion_overlay;
    const QuickViewDragState &d = quickview_drag_state();
    double dx = x - d.last_x, dy = y - d.last_y;
    if (hd.axis_point != 0 || !key_control_down()) {
        v.axis[hd.axis_point][0] += dx, v.axis[hd.axis_point][1] += dy;
    } else if (insertion_is_enabled()) {
        constrain_axes(dx, dy);
    } else {
        for (auto &a : v.axis)
            a[0] += dx, a[1] += dy;
    }
    quickview_blit();
}

void drag_plane(int x, int y) {
    InsertionOverlay &v = insertion_overlay;
    const QuickViewDragState &d = quickview_drag_state();
    v.handle[hd.plane_handle][0] += x - d.last_x;
    v.handle[hd.plane_handle][1] += y - d.last_y;
    quickview_blit();
    double handles[6][2], ordered[6][2], vanishing[3][2];
    for (int i = 0; i < 6; ++i)
        handles[i][0] = v.handle[i][0], handles[i][1] = v.handle[i][1];
    int mask = insertion_vanishing_points(handles, ordered, vanishing);
    for (int i = 0; i < 6; ++i)
        v.plane[i][0] = ordered[i][0], v.plane[i][1] = ordered[i][1];
    for (int i = 0; i < 3; ++i)
        v.vanishing[i][0] = vanishing[i][0], v.vanishing[i][1] = vanishing[i][1];
    v.vanishing_mask = mask & 7;
}

double snapped_fraction(double f) { return f > snap_full ? 1 : f; }

double snapped_offset(double o) {
    if (o > snap_full)
        return 1;
    if (o < -snap_full)
        return -1;
    if (o > -snap_zero && o < snap_zero)
        return 0;
    return o;
}
} // namespace

void quickview_drag_clamp(int *x, int *y) {
    const QuickViewDragState &d = quickview_drag_state();
    *x = std::clamp(*x, d.x_min, std::max(d.x_min, d.x_max));
    *y = std::clamp(*y, d.y_min, std::max(d.y_min, d.y_max));
}

QuickViewDrag quickview_handle_press(int mx, int my) {
    const QuickViewOverlays &o = quickview_overlays();
    QuickViewDrag kind = QuickViewDrag::none;
    if (quickview_pano_quad_valid()) {
        if (o.pano_frame_shown && press_frame(mx, my, &kind))
            return kind;
        if (o.pano_region_shown && press_region(mx, my))
            return QuickViewDrag::region_corner;
    }
    if (o.insertion_axes_shown && insertion_is_active() && insertion_axes_finite() && press_axis(mx, my))
        return QuickViewDrag::axis_point;
    if (o.insertion_axes_shown && insertion_is_enabled() && insertion_planes_finite() && press_plane(mx, my))
        return QuickViewDrag::plane_handle;
    return QuickViewDrag::none;
}

void quickview_handle_drag(QuickViewDrag kind, int x, int y_bottom_up) {
    bool insertion = kind == QuickViewDrag::axis_point || kind == QuickViewDrag::plane_handle;
    // The panorama handles count from the top, the insertion handles from the bottom. The
    // insertion points are drawn at window line (height - y) x s, one below the navigation's
    // last line - my / s: the drag takes the drawing's count, so that a point stays under the
    // pointer instead of jumping a pixel at the first event.
    int y = insertion ? y_bottom_up + 1 : quickview_data().last_line - y_bottom_up;
    QuickViewDragState &d = quickview_drag_state();
    if (kind == QuickViewDrag::frame_edge)
        x = 0;
    if (x == d.last_x && y == d.last_y)
        return;
    quickview_drag_clamp(&x, &y);
    switch (kind) {
    case QuickViewDrag::frame_corner: drag_frame_corner(x, y); break;
    case QuickViewDrag::frame_edge: drag_frame_edge(y); break;
    case QuickViewDrag::region_corner: drag_region_corner(x, y); break;
    case QuickViewDrag::axis_point: drag_axis(x, y); break;
    case QuickViewDrag::plane_handle: drag_plane(x, y); break;
    default: return;
    }
    d.last_x = x, d.last_y = y;
}

void quickview_handle_release(QuickViewDrag kind) {
    const PanoFrameQuad &q = quickview_pano_quad();
    if (kind == QuickViewDrag::frame_corner || kind == QuickViewDrag::frame_edge) {
        double h = quickview_data().height, y0 = q.corner[0][1], y2 = q.corner[2][1];
        double fraction = snapped_fraction((y2 - y0) / h);
        double below = h - y2;
        double sum = below + y0;
        double offset = snapped_offset(sum != 0 ? (below - y0) / sum : 0);
        pano_edit_fov_set(fraction, offset);
    } else if (kind == QuickViewDrag::region_corner) {
        int corners[8];
        for (int k = 0; k < 4; ++k)
            corners[2 * k] = quickview_to_int(q.corner[k][0]), corners[2 * k + 1] = quickview_to_int(q.corner[k][1]);
        pano_region_from_pixels(corners);
    } else if (kind == QuickViewDrag::axis_point) {
        insertion_set_points_from_image(insertion_overlay.axis);
    } else if (kind == QuickViewDrag::plane_handle) {
        double handles[6][2];
        for (int i = 0; i < 6; ++i)
            handles[i][0] = insertion_overlay.handle[i][0], handles[i][1] = insertion_overlay.handle[i][1];
        insertion_store_state(handles);
    }
}
