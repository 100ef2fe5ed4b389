// Axis-aligned boxes (see box.h). Called by the scene bounds and by the renderer's grid, which
// tests every triangle against its cells with depth 8. No module state.
#include "core/box.h"

// The plain operations grow, join and compare boxes one axis at a time, and the triangle test is
// built on them. box_overlaps_triangle settles the cheap cases first, then box_triangle_subdivide
// halves the triangle and follows those halves whose own boxes still reach the box. Edge lengths
// are compared as squares, which needs no square root.
static double squared_distance(const double *a, const double *b) {
    double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

// A coordinate below the minimum lowers it; otherwise one above the maximum raises it.
static void grow(double &lo, double &hi, double value) {
    // One value moves at most one end, so the range must start from a real value. Starting at
    // {1e30, -1e30}, the value 5 would set only the minimum.
    if (value < lo)
        lo = value;
    else if (value > hi)
        hi = value;
}

void range_grow(double range[2], double value) { grow(range[0], range[1], value); }

void box_grow_point(Box3d *box, const double *point) {
    grow(box->xmin, box->xmax, point[0]);
    grow(box->ymin, box->ymax, point[1]);
    grow(box->zmin, box->zmax, point[2]);
}

void box_of_triangle(Box3d *box, const BoxTriangle &tri) {
    const double *a = tri.p[0];
    *box = {a[0], a[0], a[1], a[1], a[2], a[2]};
    box_grow_point(box, tri.p[1]);
    box_grow_point(box, tri.p[2]);
}

void box_union(Box3d *box, const Box3d &o) {
    // Each end is tested on its own, so this also works when the box starts inverted, with its
    // minimum above its maximum.
    if (o.xmin < box->xmin)
        box->xmin = o.xmin;
    if (o.xmax > box->xmax)
        box->xmax = o.xmax;
    if (o.ymin < box->ymin)
        box->ymin = o.ymin;
    if (o.ymax > box->ymax)
        box->ymax = o.ymax;
    if (o.zmin < box->zmin)
        box->zmin = o.zmin;
    if (o.zmax > box->zmax)
        box->zmax = o.zmax;
}

bool box_overlaps_box(const Box3d &b, const Box3d &o) {
    // A gap on one axis is enough to separate the boxes. The comparison is strict, so [0, 1] and
    // [1, 2] overlap.
    if (o.xmin > b.xmax || o.xmax < b.xmin)
        return false;
    if (o.ymin > b.ymax || o.ymax < b.ymin)
        return false;
    if (o.zmin > b.zmax || o.zmax < b.zmin)
        return false;
    return true;
}

bool box_contains_point(const Box3d &b, const double *p) {
    return p[0] >= b.xmin && p[0] <= b.xmax && p[1] >= b.ymin && p[1] <= b.ymax && p[2] >= b.zmin &&
           p[2] <= b.zmax;
}

static void midpoint_of(const double *a, const double *b, double *m) {
    for (int axis = 0; axis < 3; ++axis)
        m[axis] = (a[axis] + b[axis]) * 0.5;
}

void box_split_longest_edge(const BoxTriangle &tri, BoxTriangle *first, BoxTriangle *second,
                            double *midpoint) {
    const double *a = tri.p[0], *b = tri.p[1], *c = tri.p[2];
    double ab = squared_distance(a, b), bc = squared_distance(b, c), ca = squared_distance(c, a);
    // AB must beat both others, so squared lengths 9, 9 and 4 split BC. Each half keeps the corner
    // order of the whole triangle.
    if (ab > bc && ab > ca) {
        midpoint_of(a, b, midpoint);
        *first = {{midpoint, b, c}};
        *second = {{a, midpoint, c}};
    } else if (bc > ca) {
        midpoint_of(b, c, midpoint);
        *first = {{a, midpoint, c}};
        *second = {{a, b, midpoint}};
    } else {
        midpoint_of(c, a, midpoint);
        *first = {{a, b, midpoint}};
        *second = {{midpoint, b, c}};
    }
}

bool box_overlaps_triangle(const Box3d &box, const BoxTriangle &tri, const Box3d &tri_box, int depth) {
    if (!box_overlaps_box(box, tri_box))
        return false;
    // With no depth left to refine, overlapping bounds count as a touch.
    if (depth < 1)
        return true;
    for (const double *p : tri.p)
        if (box_contains_point(box, p))
            return true;
    return box_triangle_subdivide(box, tri, depth);
}

// Conservative: when the depth runs out, halves that still overlap the box count as touching it.
bool box_triangle_subdivide(const Box3d &box, const BoxTriangle &tri, int depth) {
    if (depth <= 0)
        return true;
    // Both halves point into this array, so it has to live until the recursive calls below return.
    double midpoint[3];
    BoxTriangle first, second;
    box_split_longest_edge(tri, &first, &second, midpoint);
    // The midpoint is the only new corner; box_overlaps_triangle has tested the others.
    if (box_contains_point(box, midpoint))
        return true;
    Box3d half_box;
    box_of_triangle(&half_box, first);
    // Starting from depth 8, the recursion ends in at most 2^8 = 256 pieces.
    if (box_overlaps_box(box, half_box) && box_triangle_subdivide(box, first, depth - 1))
        return true;
    box_of_triangle(&half_box, second);
    if (!box_overlaps_box(box, half_box))
        return false;
    return box_triangle_subdivide(box, second, depth - 1);
}
