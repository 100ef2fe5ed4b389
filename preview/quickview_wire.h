// The quick view's wire modes: mode 0 draws each visible material as the twelve edges of its
// projected bounding box in the material's colour, mode 1 every edge of the scene's edge array
// in the colour of its face. One integer line rule (midpoint steps, both ends written) and two
// clipping variants; no depth buffer, later lines overwrite earlier ones. No state. Called by
// the quick view's redraw.
#pragma once

#include <cstdint>

// The corners of the six box faces in drawing order (corner order of the box projection).
constexpr int quickview_box_faces[6][4] = {
    {0, 1, 2, 3}, // y minimum
    {4, 5, 6, 7}, // y maximum
    {3, 2, 6, 7}, // z maximum
    {0, 1, 5, 4}, // z minimum
    {1, 5, 6, 2}, // x maximum
    {0, 4, 7, 3}, // x minimum
};

// The line rule between two points inside the frame (both ends written).
void quickview_line_unclipped(int x1, int y1, int x2, int y2, std::uint32_t colour);
// A box edge, clipped to the frame.
void quickview_draw_line(int x1, int y1, int x2, int y2, std::uint32_t colour);
// A scene edge, clipped to the frame (the caller has discarded pairs beyond one side).
void quickview_draw_edge_clipped(int x1, int y1, int x2, int y2, std::uint32_t colour);
void quickview_draw_boxes();
void quickview_draw_edges();
// One material's box from its projected corners (points 8 i .. 8 i + 7): a face with a corner
// behind the eye is skipped.
void quickview_draw_box(int material, std::uint32_t colour);
// One scene edge between projected vertices v1 and v2, decided by the sum of their codes.
void quickview_draw_scene_edge(int v1, int v2, std::uint32_t colour);
