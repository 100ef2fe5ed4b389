// Hot-spot regions of panorama links in picture coordinates (see pano_hotspots.h).
#include "animation/pano_hotspots.h"

#include <algorithm>
#include <cmath>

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
