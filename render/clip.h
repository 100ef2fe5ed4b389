// Polygon clipping: Sutherland-Hodgman clipping of a convex polygon in image space (before the
// perspective divide, as camera_world_to_image gives it) to the view volume of the camera's
// view type. Two vertex layouts: plain positions (the item buffer, the preview's projection,
// billboards) and positions with a colour and texture pairs (the quick view). Both clip in
// place and keep the vertex order. State: the work buffers in clip.cpp: the plain layout's is
// per thread, so that several threads may clip plain polygons at once; the extended routine is
// not re-entrant.
//
// View volume, planes in this order (the front plane only in the parallel view; in the
// perspective view the side planes already exclude z < 0):
//   perspective: x >= -z, x <= z, y >= -z, y <= z
//   parallel:    z >= 0, x <= 1, x >= -1, y <= 1, y >= -1
#pragma once

#include <cstdint>

// A convex polygon gains at most one vertex per plane: a triangle needs room for 8.
constexpr int clip_work_vertices = 19;
constexpr int clip_plane_count_max = 5;
constexpr int clip_input_max = clip_work_vertices - clip_plane_count_max;

// Results
constexpr int clip_nothing_left = 0; // the count is left as it was
constexpr int clip_untouched = 1;
constexpr int clip_last_entry = 2; // the last intersection emitted entered the volume
constexpr int clip_last_exit = 4;  // ... left it

struct ClipPolygon {
    std::int32_t count;
    double vertices[clip_work_vertices][3]; // x, y, z
};

struct ClipVertexEx {
    double x, y, z;
    std::uint8_t colour[3]; // blue, green, red
    std::uint8_t spare;     // never read or written by the clipper
    std::int32_t pair_count;
    float *pairs; // pair_count (u, v) pairs, or null
};

struct ClipPolygonEx {
    std::int32_t count;
    ClipVertexEx vertices[clip_work_vertices];
};

// Clips in place. A polygon with fewer than 1 or more than clip_input_max vertices is refused
// (0, count unchanged): its clipped form could outgrow the record.
int clip_polygon_view(ClipPolygon *polygon);
// The same for the extended layout. Colour bytes are interpolated and truncated, every (u, v)
// pair linearly. A vertex copy keeps the destination's pair array and copies the pairs into it
// only when both sides have one; the caller's arrays must hold the polygon's pair count.
// Not re-entrant: the static work buffers own their pair arrays.
int clip_polygon_view_ex(ClipPolygonEx *polygon);
