// The cylindrical projection of the panorama picture and its scan conversion. A camera-space
// point of view type 2 (x down, y to the side, z ahead, y and z scaled by the tangent of half
// the 87-degree band) maps to a turn angle and a height on the cylinder, hence to a line and a
// pixel of the picture, whose L lines make one full turn and whose P pixels span the band. The
// faces are filed under the line where they begin (faces across the seam behind the viewer in
// two parts, one per side); then the shared line loop of the item buffer runs with the steps
// below, which fill the renderer's line sets from the active faces' edge planes. The sizes are
// those of the renderer's internal grid (aa_state), which the camera's rays use too.
// State (pano_projection.cpp): the angle tables, the depth line, the active-face records and
// their blocks (kept for the next picture), the edge pool with its free chain, the two active
// lists. Callers: the panorama render (pano_render.cpp), the hot-spot and world exports, tests.
// User-interface thread only.
#pragma once

#include <cstdint>

#include "core/paged_array.h"

struct SceneFace;

// Face flag bit: the face crosses the seam and was filed in two parts.
constexpr std::uint8_t face_flag_seam = 0x20;

// Where a camera-space point lands on the cylinder of a picture of P pixels by L lines. side 0
// puts a point behind the viewer with y = 0 at +pi, side 1 at -pi.
struct PanoPoint {
    double theta, h, u, w;
};
PanoPoint pano_map(const double *point, int side, int pixels, int lines);

// Height clipping against the double cone |h| = 1: the results.
constexpr int pano_clip_nothing_left = 0, pano_clip_untouched = 1, pano_clip_one_cone = 2, pano_clip_both_cones = 4;
constexpr int pano_polygon_max = 16;
struct PanoPolygon {
    double v[pano_polygon_max][3];
    int count;
};
int pano_clip_height(PanoPolygon *polygon);
// Splits a polygon at y = 0 into its y >= 0 part (side 0) and its y < 0 part (side 1) when an
// edge crosses y = 0 behind the viewer; false (the parts untouched) when none does.
bool pano_seam_split(const PanoPolygon &polygon, PanoPolygon *side0, PanoPolygon *side1);

// ---- per picture ----
// The sine and cosine of every line's turn angle and of every pixel's height angle, for the
// internal grid. 0 when memory is short.
int pano_angle_tables_build();
void pano_angle_tables_free();
const double *pano_line_sin();
const double *pano_line_cos();
const double *pano_pixel_sin();
const double *pano_pixel_cos();
// The depth line, the edge pool in the pool "Render" and the active lists; the face, material
// and fragment lines are the item buffer's (render_buffers_alloc first). 0 when memory is short.
int pano_span_buffers_alloc(int level);
void pano_span_buffers_free();

// Turns every scene vertex into camera space once for the picture (after camera_setup, before
// the faces are filed), so that filing and activating a face read its corners instead of turning
// them again; freed by pano_vertices_free or pano_span_buffers_free. 0 when memory is short: the
// faces then turn their own corners. A vertex beyond those made counts as missing.
int pano_vertices_to_view();
void pano_vertices_free();

// ---- the steps ----
// Files the face (or its two parts) under its first line; between render_line_lists_alloc and
// render_line_lists_finish.
void pano_face_bucket(SceneFace *face, PagedRef face_ref);
void pano_face_activate(PagedRef face_ref, int line);
void pano_activate_line(int line); // every face filed under the line
void pano_line_reset(int line);    // depth, face and material lines
void pano_active_step(int line);   // after the line, before the one below
void pano_active_release_all();
void pano_span_fill(int line);
void pano_span_fill_transparent(int line);
void pano_active_lists_resort();
// The line loops; 1 when every line was written.
int pano_render_lines_plain(int extra);
int pano_render_lines_aa(int extra);

// ---- for the tests ----
int pano_active_count(int seethrough);
const double *pano_depth_line();
struct PanoPoolCounts {
    int active_blocks;
    int edge_records;
};
PanoPoolCounts pano_pool_counts();
