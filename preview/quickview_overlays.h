// The quick view's panel guides: the safe frame, the panorama frame and link region drawn into
// the frame before the blit, the panorama outline and the photo-insertion guides drawn on the
// window after it, and the points they are drawn from (the drawing calls are in
// quickview_redraw.h). State: quickview_overlays.cpp. Called by the redraw, the blit, the handle
// drags and the photo-insertion dialog (the setters).
#pragma once

// The panorama frame or link region: corners c0 .. c3 in picture pixels, y from the top.
struct PanoFrameQuad {
    double corner[4][2];
    double centre[2]; // the picture centre
    int dragged;      // 0 .. 3
};
PanoFrameQuad &quickview_pano_quad();
// 1 when the last frame or region drawn had finite corners: only then is it drawn and dragged.
int quickview_pano_quad_valid();

// Points in picture coordinates, y counted from the bottom; drawn by the quick view.
struct InsertionOverlay {
    double axis[4][2];      // 0 the origin, 1 to 3 the axis ends
    double plane[8][2];     // the two reference rectangles (0 .. 5 used)
    double handle[8][2];    // the handle point of each
    double vanishing[3][2];
    int vanishing_mask;     // bit i: vanishing point i is drawn
};
extern InsertionOverlay insertion_overlay;
void quickview_set_axis_point(int i, const double *point);
void quickview_set_plane_point(int i, const double *point);
void quickview_set_vanishing_points(const double *points, int mask);
// 1 when every axis point, or every plane point and handle (with the origin the vanishing lines
// start from), is finite: only then is that overlay drawn and dragged.
int insertion_axes_finite();
int insertion_planes_finite();

// When edges c0-c1 and c2-c3 cross, c0 and c3 are exchanged, else when c1-c2 and c3-c0 cross,
// c0 and c1; the dragged index follows its point.
void quickview_untangle_quad(PanoFrameQuad &quad);
// Lightens every pixel outside the frame quad by 60 and blits (the frame-corner and edge drags).
void quickview_pano_frame_lighten();
// Lightens the inside of the quad by 60, along the diagonal that keeps it inside.
void quickview_pano_region_lighten();
// Window pixel of a top-down and of a bottom-up picture point at the pixel scale, saturated.
int quickview_window_x(double x);
int quickview_window_y_top_down(double y);
int quickview_window_y_bottom_up(double y);
