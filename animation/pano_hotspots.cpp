// Hot-spot regions of panorama links in picture coordinates (see pano_hotspots.h).
#include "animation/pano_hotspots.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "animation/pano_projection.h"
#include "animation/pano_table.h"
#include "core/fastmath.h"

// tan of half the 87-degree band: the corner heights and the camera's y scale.
static const double band_tangent = std::tan(43.5 * M_PI / 180.0);

// angle(v) of a horizontal vector (x, z): acos(x / |v|), negative when z < 0; false for a
// vector of no length, which has no angle.
static bool horizontal_angle(double x, double z, double *angle) {
    double length = std::hypot(x, z);
    if (!(length > 0) || !std::isfinite(length))
        return false;
    *angle = acos_clamped(x / length);
    if (z < 0)
        *angle = -*angle;
    return true;
}

double pano_hotspot_turn(const PanoramaNode *node, const PanoramaLink *link, int end_a) {
    const double *target = end_a ? link->target_a : link->target_b;
    double to_target = 0, ahead = 0;
    if (!horizontal_angle(target[0] - node->position[0], target[1] - node->position[2], &to_target))
        return 0;
    if (!horizontal_angle(node->direction[0], node->direction[2], &ahead))
        return 0;
    return to_target - ahead;
}

void pano_hotspot_polygon(const PanoramaNode *node, const PanoramaLink *link, int end_a, PanoPolygon *out) {
    const double(*region)[2] = end_a ? link->region_a : link->region_b;
    double d = pano_hotspot_turn(node, link, end_a);
    double c = std::cos(d), s = std::sin(d);
    out->count = 4;
    for (int i = 0; i < 4; ++i) {
        double y = -std::tan(region[i][0]) / band_tangent, z = 1;
        // Turned about the cylinder axis (x): a positive d moves the point toward -y, the side
        // on which the camera sees a target whose world angle is larger than the node's.
        out->v[i][0] = region[i][1];
        out->v[i][1] = y * c - z * s;
        out->v[i][2] = y * s + z * c;
    }
}

static void bounds_add(const PanoPolygon &part, int side, int pixels, int lines, double *u_lo, double *u_hi,
                       PanoHotspotBounds *out) {
    for (int i = 0; i < part.count; ++i) {
        PanoPoint m = pano_map(part.v[i], side, pixels, lines);
        *u_lo = std::min(*u_lo, m.u), *u_hi = std::max(*u_hi, m.u);
        out->w_min = std::min(out->w_min, m.w), out->w_max = std::max(out->w_max, m.w);
    }
}

int pano_hotspot_bounds(const PanoramaLink *link, const PanoramaNode *node, int node_index, int pixels,
                        int lines, PanoHotspotBounds *out) {
    if (link->node_a != node_index && link->node_b != node_index)
        return 0;
    PanoPolygon polygon, side0, side1;
    pano_hotspot_polygon(node, link, link->node_a == node_index, &polygon);
    *out = PanoHotspotBounds{HUGE_VAL, -HUGE_VAL, HUGE_VAL, -HUGE_VAL, 0};
    if (!pano_seam_split(polygon, &side0, &side1)) {
        int side = 0;
        for (int i = 0; i < polygon.count; ++i)
            if (polygon.v[i][1] < 0)
                side = 1;
        bounds_add(polygon, side, pixels, lines, &out->u_min, &out->u_max, out);
        return 1;
    }
    // Each part on its own side: the high side's lowest line starts the region, the low side's
    // highest line ends it.
    double high_lo = HUGE_VAL, high_hi = -HUGE_VAL, low_lo = HUGE_VAL, low_hi = -HUGE_VAL;
    bounds_add(side0, 0, pixels, lines, &high_lo, &high_hi, out);
    bounds_add(side1, 1, pixels, lines, &low_lo, &low_hi, out);
    out->u_min = high_lo, out->u_max = low_hi;
    out->seam = 1;
    return 1;
}

// ---- the masks ----

namespace {

// An edge of a projected region between two corners on different lines: the lines it covers
// (first the higher) and the plane through the camera and its corners, which gives its pixel
// on any line exactly.
struct HotspotEdge {
    int first_line, last_line;
    double normal[3];
};

struct HotspotPolygon {
    unsigned char id;
    std::vector<HotspotEdge> edges; // sorted by first line, highest first
};

struct HotspotMasks {
    std::vector<HotspotPolygon> polygons;
    int pixels, lines;
};
HotspotMasks masks;

void polygon_add(const PanoPolygon &part, int side, unsigned char id) {
    HotspotPolygon polygon{id, {}};
    for (int i = 0; i < part.count; ++i) {
        const double *a = part.v[i], *b = part.v[(i + 1) % part.count];
        double ua = pano_map(a, side, masks.pixels, masks.lines).u;
        double ub = pano_map(b, side, masks.pixels, masks.lines).u;
        if ((int)ua == (int)ub)
            continue;
        HotspotEdge e;
        e.first_line = (int)std::max(ua, ub);
        e.last_line = (int)std::ceil(std::min(ua, ub));
        e.normal[0] = a[1] * b[2] - a[2] * b[1];
        e.normal[1] = a[2] * b[0] - a[0] * b[2];
        e.normal[2] = a[0] * b[1] - a[1] * b[0];
        if (e.normal[0] != 0)
            polygon.edges.push_back(e);
    }
    std::sort(polygon.edges.begin(), polygon.edges.end(),
              [](const HotspotEdge &x, const HotspotEdge &y) { return x.first_line > y.first_line; });
    masks.polygons.push_back(std::move(polygon));
}

// The edge's pixel on a line: the point of its plane in the line's direction (sin, cos of the
// line's turn), whose height x maps to the pixel as the projection does.
double edge_pixel(const HotspotEdge &e, int line) {
    double theta = ((line + 0.5) * 2.0 / masks.lines - 1) * M_PI;
    double h = -(e.normal[1] * std::sin(theta) + e.normal[2] * std::cos(theta)) / e.normal[0];
    double w = (h + 1) * masks.pixels / 2 - 0.5;
    return std::clamp(w, 0.0, (double)masks.pixels);
}

void row_fill(unsigned char *row, const HotspotPolygon &polygon, int line) {
    double x[4];
    int n = 0;
    for (const HotspotEdge &e : polygon.edges)
        if (line <= e.first_line && line >= e.last_line) {
            if (n == 4) {
                n = 5;
                break;
            }
            x[n++] = edge_pixel(e, line);
        }
    if (n != 2 && n != 4)
        return;
    std::sort(x, x + n);
    for (int k = 0; k < n; k += 2) {
        int from = (int)std::ceil(x[k]), to = std::min((int)std::floor(x[k + 1]), masks.pixels - 1);
        for (int p = std::max(from, 0); p <= to; ++p)
            row[p] = polygon.id;
    }
}

} // namespace

int pano_node_links(const PanoramaNode *node, int node_index, int *out) {
    int count = 0, n = 0;
    const PanoramaLink *links = pano_links_get(&count);
    for (int i = 0; i < count && n < node->link_count && n < pano_link_slots; ++i)
        if (links[i].node_a == node_index || links[i].node_b == node_index)
            out[n++] = i;
    return n;
}

int pano_hotspots_build(const PanoramaNode *node, int node_index, int pixels, int lines) {
    pano_hotspots_free();
    if (pixels < 1 || lines < 1)
        return 0;
    masks.pixels = pixels, masks.lines = lines;
    int order[pano_link_slots];
    int n = pano_node_links(node, node_index, order);
    const PanoramaLink *links = pano_links_get(nullptr);
    for (int j = 0; j < n && j < 255; ++j) {
        const PanoramaLink &link = links[order[j]];
        PanoPolygon polygon, side0, side1;
        pano_hotspot_polygon(node, &link, link.node_a == node_index, &polygon);
        unsigned char id = (unsigned char)(j + 1);
        if (pano_seam_split(polygon, &side0, &side1)) {
            polygon_add(side0, 0, id);
            polygon_add(side1, 1, id);
            continue;
        }
        int side = 0;
        for (int i = 0; i < polygon.count; ++i)
            if (polygon.v[i][1] < 0)
                side = 1;
        polygon_add(polygon, side, id);
    }
    return 1;
}

void pano_hotspots_free() { std::vector<HotspotPolygon>().swap(masks.polygons); }

void pano_hotspot_mask_rows(unsigned char *buffer, int row_bytes, int first_line, int last_line) {
    for (int line = first_line; line <= last_line; ++line) {
        unsigned char *row = buffer + (std::size_t)(line - first_line) * row_bytes;
        std::memset(row, 0, (std::size_t)row_bytes);
        for (const HotspotPolygon &polygon : masks.polygons)
            row_fill(row, polygon, line);
    }
}
