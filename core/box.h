// Axis-aligned boxes: the bounds of materials and of the scene, and the cells of the renderer's
// ray-casting grid, with the test that decides whether a triangle touches a cell (refined by
// halving the triangle at its longest edge). All comparisons are closed: touching boxes overlap
// and points on a face are inside. No state; the halving's midpoints live in the caller's storage.
#pragma once

struct Box3d {
    double xmin, xmax, ymin, ymax, zmin, zmax;
};

// A triangle as three pointers to points of three doubles (x, y, z).
struct BoxTriangle {
    const double *p[3];
};

// Depth of the halving that the renderer's grid asks for.
constexpr int box_grid_depth = 8;

void box_of_triangle(Box3d *box, const BoxTriangle &tri);
void box_union(Box3d *box, const Box3d &other);
bool box_overlaps_box(const Box3d &box, const Box3d &other);
void box_grow_point(Box3d *box, const double *point);
void range_grow(double range[2], double value); // {min, max}
bool box_contains_point(const Box3d &box, const double *point);
// Halves tri at its longest edge (ties go to CA); the midpoint is written to midpoint[3], which
// both halves then point to.
void box_split_longest_edge(const BoxTriangle &tri, BoxTriangle *first, BoxTriangle *second,
                            double *midpoint);
bool box_overlaps_triangle(const Box3d &box, const BoxTriangle &tri, const Box3d &tri_box, int depth);
bool box_triangle_subdivide(const Box3d &box, const BoxTriangle &tri, int depth);
