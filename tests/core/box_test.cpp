// Axis-aligned boxes: closed overlaps, the longest-edge halving and the triangle test.
#include <gtest/gtest.h>

#include "core/box.h"

namespace {

const Box3d unit = {0, 1, 0, 1, 0, 1};

bool triangle_touches(const double a[3], const double b[3], const double c[3], int depth) {
    BoxTriangle tri = {{a, b, c}};
    Box3d tb;
    box_of_triangle(&tb, tri);
    return box_overlaps_triangle(unit, tri, tb, depth);
}

TEST(Box, ClosedOverlaps) {
    const Box3d face_neighbour = {1, 2, 0, 1, 0, 1}, apart = {1.0000001, 2, 0, 1, 0, 1},
                edge = {1, 2, 1, 2, -5, 5};
    EXPECT_TRUE(box_overlaps_box(unit, face_neighbour));
    EXPECT_TRUE(box_overlaps_box(face_neighbour, unit));
    EXPECT_TRUE(box_overlaps_box(unit, edge));
    EXPECT_FALSE(box_overlaps_box(unit, apart));
    const double on_face[3] = {1, 0.5, 0}, outside[3] = {0.5, 0.5, -1e-12};
    EXPECT_TRUE(box_contains_point(unit, on_face));
    EXPECT_FALSE(box_contains_point(unit, outside));

    Box3d b;
    const double p0[3] = {1, 2, 3}, p1[3] = {-1, 5, 3}, p2[3] = {0, 0, 9};
    box_of_triangle(&b, {{p0, p1, p2}});
    EXPECT_EQ(b.xmin, -1);
    EXPECT_EQ(b.xmax, 1);
    EXPECT_EQ(b.ymin, 0);
    EXPECT_EQ(b.ymax, 5);
    EXPECT_EQ(b.zmax, 9);
    box_union(&b, unit);
    EXPECT_EQ(b.zmin, 0);
    double range[2] = {2, 2};
    range_grow(range, 3);
    range_grow(range, -1);
    EXPECT_EQ(range[0], -1);
    EXPECT_EQ(range[1], 3);
}

TEST(Box, TriangleTest) {
    // Beside the corner (1, 1): the triangle's box overlaps the cell, the triangle does not.
    const double a[3] = {0.6, 1.6, 0.5}, b[3] = {1.6, 0.6, 0.5}, c[3] = {1.6, 1.6, 0.5};
    EXPECT_FALSE(triangle_touches(a, b, c, box_grid_depth));
    EXPECT_TRUE(triangle_touches(a, b, c, 0));
    // A vertex exactly on a face is found at step 3, before any halving.
    const double on[3] = {1, 0.5, 0.5}, far1[3] = {3, 0.5, 0.5}, far2[3] = {3, 0.6, 0.5};
    EXPECT_TRUE(triangle_touches(on, far1, far2, 1));
    // Crossing the cell with no vertex inside: found by halving.
    const double x0[3] = {-1, 0.5, 0.5}, x1[3] = {2, 0.5, 0.5}, x2[3] = {0.5, 0.6, 5};
    EXPECT_TRUE(triangle_touches(x0, x1, x2, box_grid_depth));
    // Boxes apart: refused whatever the depth.
    const double f0[3] = {5, 5, 5}, f1[3] = {6, 5, 5}, f2[3] = {5, 6, 5};
    EXPECT_FALSE(triangle_touches(f0, f1, f2, 0));
}

TEST(Box, LongestEdgeHalving) {
    // Equilateral with every squared length exactly 2: the tie goes to CA.
    const double a[3] = {1, 0, 0}, b[3] = {0, 1, 0}, c[3] = {0, 0, 1};
    BoxTriangle first, second;
    double m[3];
    box_split_longest_edge({{a, b, c}}, &first, &second, m);
    EXPECT_EQ(m[0], 0.5);
    EXPECT_EQ(m[1], 0);
    EXPECT_EQ(m[2], 0.5);
    EXPECT_TRUE(first.p[0] == a && first.p[1] == b && first.p[2] == m);
    EXPECT_TRUE(second.p[0] == m && second.p[1] == b && second.p[2] == c);

    const double o[3] = {0, 0, 0}, long_ab[3] = {10, 0, 0}, near_c[3] = {1, 1, 0};
    box_split_longest_edge({{o, long_ab, near_c}}, &first, &second, m);
    EXPECT_EQ(m[0], 5); // AB is the longest
    EXPECT_TRUE(first.p[0] == m && first.p[1] == long_ab && first.p[2] == near_c);
    EXPECT_TRUE(second.p[0] == o && second.p[1] == m && second.p[2] == near_c);

    const double b5[3] = {5, 0, 0}, c5[3] = {-1, 3, 0};
    box_split_longest_edge({{o, b5, c5}}, &first, &second, m);
    EXPECT_EQ(m[0], 2); // BC is the longest
    EXPECT_EQ(m[1], 1.5);
    EXPECT_TRUE(first.p[0] == o && first.p[1] == m && first.p[2] == c5);
    EXPECT_TRUE(second.p[0] == o && second.p[1] == b5 && second.p[2] == m);
}

} // namespace
