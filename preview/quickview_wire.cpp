// The quick view's wire modes (see quickview_wire.h). No state.
#include "preview/quickview_wire.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "materials/material_table.h"
#include "preview/quickview.h"
#include "preview/quickview_redraw.h"
#include "preview/quickview_tables.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"

namespace {

// Endpoint outcodes of the box-edge variant.
constexpr int out_left = 1, out_right = 2, out_top = 4, out_bottom = 8;

// Each bit names one side the point lies beyond. Zero means it is inside the frame, and a bit
// shared by two ends means the whole line lies beyond that side.
int outcode(int x, int y, const QuickViewData &q) {
    return (x < 0 ? out_left : 0) | (x > q.last_column ? out_right : 0) | (y < 0 ? out_top : 0) |
           (y > q.last_line ? out_bottom : 0);
}

// The four clipping moves; false when nothing is left to draw. Each moved coordinate goes
// through the saturating conversion, so far endpoints never overflow an int.
bool clip_moves(int &x1, int &y1, int &x2, int &y2, const QuickViewData &q, bool box_variant) {
    bool vertical = x1 == x2;
    // The slope is taken once, from the unclipped ends. Swapping the ends leaves it unchanged, so
    // the moves below can exchange them freely. A vertical line has no slope and skips both x
    // moves, so its x is not tested here.
    double m = vertical ? 0 : (double)(y2 - y1) / (double)(x2 - x1);
    if (!vertical) {
        if (!box_variant || x1 < 0 || x2 < 0) {
            if (x1 >= 0 && x2 < 0)
                std::swap(x1, x2), std::swap(y1, y2);
            if (x1 < 0) {
                // The end slides along the line to column 0. From (-10, 0) to (10, 20) the slope
                // is 1, so y1 becomes 0 - (-10) = 10 and the line starts at (0, 10).
                y1 = quickview_to_int(y1 - std::trunc(m * x1));
                x1 = 0;
            }
        }
        if (box_variant && x1 > q.last_column && x2 > q.last_column)
            return false;
        if (x1 <= q.last_column && x2 > q.last_column)
            std::swap(x1, x2), std::swap(y1, y2);
        if (x1 > q.last_column) {
            y1 = quickview_to_int(y1 + std::trunc(m * (q.last_column - x1)));
            x1 = q.last_column;
        }
    }
    if (y1 < 0 && y2 < 0)
        return false;
    if (y1 >= 0 && y2 < 0)
        std::swap(x1, x2), std::swap(y1, y2);
    if (y1 < 0) {
        // The division is sound because the slope cannot be 0 here: a level line keeps y1 equal to
        // y2 through the x moves, and with both above the frame it has already returned.
        if (!vertical)
            x1 = quickview_to_int(x1 - std::trunc(y1 / m));
        y1 = 0;
    }
    if (y1 > q.last_line && y2 > q.last_line)
        return false;
    if (y1 <= q.last_line && y2 > q.last_line)
        std::swap(x1, x2), std::swap(y1, y2);
    if (y1 > q.last_line) {
        if (!vertical)
            x1 = quickview_to_int(x1 + std::trunc((q.last_line - y1) / m));
        y1 = q.last_line;
    }
    return true;
}

// Each clipping move is truncated, so an endpoint can end a few pixels outside: both are
// clamped into the frame before the line rule writes.
void clamp_into(int &x, int &y, const QuickViewData &q) {
    x = std::clamp(x, 0, q.last_column);
    y = std::clamp(y, 0, q.last_line);
}

std::uint32_t material_colour(int i) {
    // A material past the table, for example one added since the table was made, gets colour 0.
    // The caller must not pass a negative index.
    const QuickViewTables &t = quickview_tables();
    return t.material_colours && i < t.material_count ? t.material_colours[i] : 0;
}

std::uint32_t face_colour(PagedRef face) {
    const QuickViewTables &t = quickview_tables();
    // A reference that gives no index, or a face past the table's count, also yields colour 0, so
    // its edges are still drawn.
    int n = scene_face_index_of(face);
    return t.face_colours && n >= 0 && n < t.face_count ? t.face_colours[n] : 0;
}

} // namespace

void quickview_line_unclipped(int x1, int y1, int x2, int y2, std::uint32_t colour) {
    QuickViewData &q = quickview_data();
    if (!q.lines)
        return;
    // The row table is read once. From here the pointer moves by q.width words a line, so the rows
    // must lie evenly spaced in one block. Neither end is checked: both must be inside the frame.
    std::uint32_t *p = q.lines[y1] + x1;
    if (x1 != x2 || y1 != y2) {
        int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
        // When a coordinate does not change, its step comes out negative but goes unused: minor is
        // then 0, err stays below 0 and each step is a straight one.
        long sx = x2 > x1 ? 1 : -1, sy = y2 > y1 ? q.width : -q.width;
        long diagonal = sx + sy;
        long straight = dx >= dy ? sx : sy;
        int major = std::max(dx, dy), minor = std::min(dx, dy);
        // The sign of err picks the step. From (0, 0) to (5, 2), err starts at 4 - 5 = -1 and runs
        // -1, 3, -3, 1, -5, which writes (0,0), (1,0), (2,1), (3,1), (4,2) and, after the loop,
        // (5,2).
        int err = 2 * minor - major;
        for (int i = 0; i < major; ++i) {
            *p = colour;
            if (err < 0) {
                p += straight;
                err += 2 * minor;
            } else {
                p += diagonal;
                err += 2 * minor - 2 * major;
            }
        }
    }
    *p = colour;
}

void quickview_draw_line(int x1, int y1, int x2, int y2, std::uint32_t colour) {
    const QuickViewData &q = quickview_data();
    int c1 = outcode(x1, y1, q), c2 = outcode(x2, y2, q);
    // A shared bit rejects the line before any arithmetic. With no bit at all, the ends go to the
    // line rule unchanged.
    if (c1 & c2)
        return;
    if (c1 | c2) {
        if (!clip_moves(x1, y1, x2, y2, q, true))
            return;
        clamp_into(x1, y1, q);
        clamp_into(x2, y2, q);
    }
    quickview_line_unclipped(x1, y1, x2, y2, colour);
}

void quickview_draw_edge_clipped(int x1, int y1, int x2, int y2, std::uint32_t colour) {
    const QuickViewData &q = quickview_data();
    if (!clip_moves(x1, y1, x2, y2, q, false))
        return;
    // A vertical edge passes through the clipping moves with its x untouched. Without this test
    // the clamp below would draw it along the frame's left or right border.
    if (x1 < 0 || x1 > q.last_column)
        return;
    clamp_into(x1, y1, q);
    clamp_into(x2, y2, q);
    quickview_line_unclipped(x1, y1, x2, y2, colour);
}

void quickview_draw_boxes() {
    // The projection must come first, since the codes and points read below are its results. Each
    // material owns eight consecutive points, hence the capacity divided by 8.
    quickview_project_boxes();
    const QuickViewData &q = quickview_data();
    const QuickViewTables &t = quickview_tables();
    if (!q.point_code || !t.info)
        return;
    int count = std::min(t.info_count, q.point_capacity / 8);
    for (int i = 0; i < count; ++i)
        if (t.info[i].visible != 0)
            quickview_draw_box(i, material_colour(i));
}

void quickview_draw_box(int material, std::uint32_t colour) {
    const QuickViewData &q = quickview_data();
    const int base = 8 * material;
    if (!q.point_code || base + 8 > q.point_capacity)
        return;
    // Adjacent faces share edges, so a full box draws each edge twice. That also keeps edges whose
    // other face is skipped: with corner 0 behind, three faces go, yet the other three still draw
    // nine edges and just the three meeting at corner 0 are missing.
    for (const auto &face : quickview_box_faces) {
        bool behind = false;
        for (int c : face)
            behind = behind || q.point_code[base + c] == quickview_corner_behind;
        if (behind)
            continue;
        for (int e = 0; e < 4; ++e) {
            int a = base + face[e], b = base + face[(e + 1) % 4];
            if (q.point_code[a] == 0 && q.point_code[b] == 0)
                quickview_line_unclipped(q.point_x[a], q.point_y[a], q.point_x[b], q.point_y[b], colour);
            else
                quickview_draw_line(q.point_x[a], q.point_y[a], q.point_x[b], q.point_y[b], colour);
        }
    }
}

void quickview_draw_scene_edge(int v1, int v2, std::uint32_t colour) {
    const QuickViewData &q = quickview_data();
    // Both indexes are used unchecked, so the caller must keep them inside the projected points,
    // as quickview_draw_edges does.
    int c1 = q.point_code[v1], c2 = q.point_code[v2];
    switch (c1 + c2) {
    case 0:
        quickview_line_unclipped(q.point_x[v1], q.point_y[v1], q.point_x[v2], q.point_y[v2], colour);
        return;
    case 2:
    case 8:
    case 10:
    case 32:
    case 34:
        return;
    default:
        break;
    }
    // An edge with either end coded as behind is dropped whole, not cut.
    if (c1 == quickview_code_behind || c2 == quickview_code_behind)
        return;
    int y1 = q.point_y[v1], y2 = q.point_y[v2];
    if ((y1 < 0 && y2 < 0) || (y1 >= q.height && y2 >= q.height))
        return;
    quickview_draw_edge_clipped(q.point_x[v1], q.point_y[v1], q.point_x[v2], q.point_y[v2], colour);
}

void quickview_draw_edges() {
    quickview_project_boxes();
    quickview_project_vertices();
    const QuickViewData &q = quickview_data();
    const QuickViewTables &t = quickview_tables();
    if (!scene_root || !q.point_code || !t.info || !material_edge_counts)
        return;
    int vertices = std::min(q.vertex_count, q.point_capacity);
    // The walk stops at the smaller of the two edge counts, so the per-material counts cannot lead
    // it past the array.
    int total = std::min(edge_total, scene_root->edges.count);
    int materials = std::min(materials_count(), t.info_count);
    PagedIter it;
    scene_edge_iter_init(&it, scene_edge_at(0));
    int walked = 0;
    for (int i = 0; i < materials && walked < total; ++i) {
        // The edge array is read as consecutive runs, one per material. With counts 3 and 2, edges
        // 0 to 2 belong to material 0 and edges 3 and 4 to material 1. A hidden material's run is
        // therefore still stepped through, or the following edges would be taken for the wrong
        // material.
        int n = material_edge_counts[i];
        bool shown = t.info[i].visible != 0;
        for (int k = 0; k < n && walked < total; ++k, ++walked, scene_edge_iter_next(&it)) {
            const SceneEdge *e = scene_edge_iter_get(&it);
            if (!e)
                return;
            if (!shown)
                continue;
            int v1 = scene_vertex_index_of(e->lower), v2 = scene_vertex_index_of(e->higher);
            // A vertex added after entry has no projected point: its edges are not drawn.
            if (v1 < 0 || v2 < 0 || v1 >= vertices || v2 >= vertices)
                continue;
            quickview_draw_scene_edge(v1, v2, face_colour(e->face));
        }
    }
}
