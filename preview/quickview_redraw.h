// The quick view's redraw and its projection: the background, the scene in the current mode,
// the depth-of-field blur, the panel overlays and the blit into the preview window; the camera
// frame, the pixel mapping, the clip codes of projected points and the per-material box test
// that every drawing mode shares. State (quickview_redraw.cpp): the projection of the last
// redraw, the overlay flags and the overlay snapshot. Called by the camera panels after every
// camera, size or mode change, the preview window's draw callback and the handle drags.
#pragma once

#include <cmath>
#include <cstdint>

// The rows of the current camera frame (the vertical row negated: line 0 is the top) and the
// picture's half sizes.
struct QuickViewProjection {
    double x[4], y[4], z[4];
    double half_width, half_height;
    int parallel;
};
const QuickViewProjection &quickview_projection();
// Builds the rows from the current camera record, the quick-view aspect and the stored tangent.
void quickview_projection_update();
// The same rows for a picture of width x height and a tangent of half the field of view, in the
// renderer's view type (the shadow-map build draws with its own).
void quickview_projection_build(int width, int height, double tan_half_fov, QuickViewProjection *p);

// Coordinates this far from the picture are far outside it whatever their exact value.
constexpr double quickview_coordinate_limit = 16777216.0; // 2^24
// The one conversion of a picture coordinate to int: truncated toward zero, clamped to ±2^24;
// NaN gives 0.
inline int quickview_to_int(double v) {
    if (!(v == v))
        return 0;
    if (v > quickview_coordinate_limit)
        return (int)quickview_coordinate_limit;
    if (v < -quickview_coordinate_limit)
        return -(int)quickview_coordinate_limit;
    return (int)v;
}
// The pixel mapping shared by every projection of the quick view, before the conversion:
// trunc((X / Z + 1) x half width - 0.5) in perspective, trunc((X + 1) x half width - 0.5) in
// the parallel view; the same for Y.
inline void quickview_map_point(const QuickViewProjection &p, double x, double y, double z, double *out_x,
                                double *out_y) {
    double inv = p.parallel ? 1.0 : 1.0 / z;
    *out_x = std::trunc((x * inv + 1) * p.half_width - 0.5);
    *out_y = std::trunc((y * inv + 1) * p.half_height - 0.5);
}
// Z, X, Y of a world point through the frame rows.
inline void quickview_apply(const QuickViewProjection &p, const double *w, double *x, double *y, double *z) {
    *z = p.z[0] * w[0] + p.z[1] * w[1] + p.z[2] * w[2] + p.z[3];
    *x = p.x[0] * w[0] + p.x[1] * w[1] + p.x[2] * w[2] + p.x[3];
    *y = p.y[0] * w[0] + p.y[1] * w[1] + p.y[2] * w[2] + p.y[3];
}

// Clip codes of the scene vertices, tested in this order.
constexpr std::uint8_t quickview_code_inside = 0, quickview_code_left = 1, quickview_code_right = 4,
                       quickview_code_above = 5, quickview_code_below = 16, quickview_code_behind = 17;
// Clip codes of the box corners.
constexpr std::uint8_t quickview_corner_outside = 1, quickview_corner_behind = 2;
// The vertex code of a mapped point (doubles already truncated) against the picture.
inline std::uint8_t quickview_vertex_code(double x, double y, int last_column, int last_line) {
    if (x < 0)
        return quickview_code_left;
    if (x > last_column)
        return quickview_code_right;
    if (y < 0)
        return quickview_code_above;
    if (y > last_line)
        return quickview_code_below;
    return quickview_code_inside;
}

// Draws the whole quick view anew and blits it; nothing without a frame.
void quickview_redraw();
extern long quickview_redraws; // redraws asked for since the start (tests)
// Shows the frame in the preview window, then the window overlays.
void quickview_blit();
extern long quickview_blits; // blits since the start (tests)
// The box corners of every material (points 8 i .. 8 i + 7) and the materials' visible states.
void quickview_project_boxes();
// Every scene vertex into the points, with the vertex clip codes.
void quickview_project_vertices();
// The depth-of-field blur of the current camera record (flag 0x80).
void quickview_focus_blur();
int quickview_material_flags(int i); // 0 at or beyond the material count
int quickview_material_count();
int quickview_view_type(); // 1 parallel

// The overlay flags and snapshot, reset by every redraw.
struct QuickViewOverlays {
    int pano_frame_shown, pano_region_shown, insertion_axes_shown;
    std::uint32_t *snapshot; // a copy of the frame taken before the overlays, or null
};
const QuickViewOverlays &quickview_overlays();
void quickview_overlay_snapshot_free();

// The face pass of modes 2 and 3 (quickview_faces.cpp).
void quickview_face_pass();
extern long quickview_face_passes; // face passes since the start (tests)
// The panel overlays drawn into the frame and the window overlays (quickview_overlays.cpp).
void quickview_draw_safe_frame();
void quickview_draw_pano_frame(double fov_fraction, double vertical_offset);
void quickview_draw_pano_region(const int *corners);
void quickview_window_overlays();
