// The handle drags (see quickview_handles.h): the panorama frame's corners and its top and
// bottom edges, and the link region's corners. A hit is strictly within 3 window pixels; a drag
// clamps the pointer into the limits taken at the press, moves the guide, restores the frame
// from the overlay snapshot, draws the guide again and blits, without drawing the scene; the
// release hands the guide back to the panorama editor. State: the frame line of the dragged
// corner, below; the limits and last position are the navigation's (quickview_nav.h).
#include "preview/quickview_handles.h"

#include <algorithm>
#include <cmath>

#include "animation/panorama.h"
#include "preview/preview_window.h"
#include "preview/quickview.h"
#include "preview/quickview_overlays.h"
#include "preview/quickview_redraw.h"

namespace {
struct {
    double slope, intercept; // the diagonal through the dragged corner, y = slope x + intercept
    int flat;                // the diagonal is horizontal or vertical: corner drags do nothing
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
    if (!quickview_pano_quad_valid())
        return kind;
    if (o.pano_frame_shown && press_frame(mx, my, &kind))
        return kind;
    if (o.pano_region_shown && press_region(mx, my))
        return QuickViewDrag::region_corner;
    return QuickViewDrag::none;
}

void quickview_handle_drag(QuickViewDrag kind, int x, int y_bottom_up) {
    int y = quickview_data().last_line - y_bottom_up; // the panorama handles count from the top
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
    }
}
