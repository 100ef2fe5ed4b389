// Lines, planes and circles: closest points, the circle crossing and the diagnostics, compared
// with the exact texts on the captured streams.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/geom.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// Runs the geometry classes on small hand-worked figures and compares each result with the
// expected coordinates, component by component, through one helper with an absolute tolerance.
// Queries that may refuse get output variables preloaded with a marker vector, so a refusal is
// checked twice: by its return value and by the marker still being there. Passing a tolerance of 0
// demands that the marker is bit-for-bit unchanged. Messages are checked by starting a capture
// just before the call and reading it just after.
void expect_vec(const vec3d &v, double x, double y, double z, double tol = 1e-12) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

// No expected result here has a coordinate of -99, so finding it afterwards proves the call did
// not write.
const vec3d untouched(-99, -99, -99);

TEST(Geom, ClosestPointsAndIntersection) {
    // Each line is a point and a direction that is not normalised, and the parameters count in
    // lengths of that direction: 0 + 2.5 * 2 = 5 on a, and -3 + 0.75 * 4 = 0 on b.
    qn_line a({0, 0, 0}, {2, 0, 0}), b({5, -3, 0}, {0, 4, 0});
    vec3d pa, pb, meet;
    double t1, t2;
    ASSERT_TRUE(a.qn_line_closest_points(b, &pa, &pb, &t1, &t2));
    expect_vec(pa, 5, 0, 0);
    expect_vec(pb, 5, 0, 0);
    EXPECT_DOUBLE_EQ(t1, 2.5);
    EXPECT_DOUBLE_EQ(t2, 0.75);
    ASSERT_TRUE(a.qn_line_intersect(b, &meet));
    expect_vec(meet, 5, 0, 0);

    // Skew lines: closest points but no meeting.
    qn_line x({0, 0, 0}, {1, 0, 0}), y({0, 0, 1}, {0, 1, 0});
    ASSERT_TRUE(x.qn_line_closest_points(y, &pa, &pb, &t1, &t2));
    expect_vec(pa, 0, 0, 0);
    expect_vec(pb, 0, 0, 1);
    meet = untouched;
    EXPECT_FALSE(x.qn_line_intersect(y, &meet));
    expect_vec(meet, -99, -99, -99, 0);
}

TEST(Geom, RefusedClosestPointsWriteNothing) {
    // A direction of length 0.0005 is not zero but must already be refused as null, whichever of
    // the two lines carries it.
    struct Case {
        qn_line a, b;
    } cases[] = {
        {{{0, 0, 0}, {1, 0, 0}}, {{0, 1, 0}, {3, 0, 0}}},      // parallel
        {{{0, 0, 0}, {0.0005, 0, 0}}, {{0, 1, 0}, {0, 1, 0}}}, // null direction on this line
        {{{0, 0, 0}, {0, 1, 0}}, {{0, 1, 0}, {0.0005, 0, 0}}}, // and on the other
    };
    for (auto &c : cases) {
        vec3d pa = untouched, pb = untouched, meet = untouched;
        double t1 = -99, t2 = -99;
        EXPECT_FALSE(c.a.qn_line_closest_points(c.b, &pa, &pb, &t1, &t2));
        EXPECT_FALSE(c.a.qn_line_intersect(c.b, &meet));
        expect_vec(pa, -99, -99, -99, 0);
        expect_vec(pb, -99, -99, -99, 0);
        expect_vec(meet, -99, -99, -99, 0);
        EXPECT_EQ(t1, -99);
        EXPECT_EQ(t2, -99);
    }
}

TEST(Geom, CircleCrossings) {
    qn_plane ground;
    ground.qn_plane_from_normal({0, 0, 1}, {0, 0, 0});
    qn_circle c;
    c.qn_circle_from_centre({0, 0, 0}, 2, ground);
    struct Case {
        double y;
        int count;
        // The first point is the one farther along the direction: the line enters the circle at x
        // = -2 and leaves at x = 2, and (2, 0, 0) comes first. A tangent fills only the first
        // output.
        vec3d first, second;
    } cases[] = {
        {0, 2, {2, 0, 0}, {-2, 0, 0}},
        {2, 1, {0, 2, 0}, untouched},
        {3, 0, untouched, untouched},
    };
    for (auto &k : cases) {
        vec3d o1 = untouched, o2 = untouched;
        CaptureStderr();
        EXPECT_EQ(c.qn_circle_intersect_line({{-5, k.y, 0}, {1, 0, 0}}, &o1, &o2), k.count) << k.y;
        // An ordinary miss, such as y = 3 against radius 2, stays silent; only a line off the
        // circle's plane is reported.
        EXPECT_EQ(GetCapturedStderr(), "");
        expect_vec(o1, k.first.x, k.first.y, k.first.z);
        expect_vec(o2, k.second.x, k.second.y, k.second.z);
    }
}

TEST(Geom, Diagnostics) {
    qn_plane ground;
    ground.qn_plane_from_normal({0, 0, 1}, {0, 0, 0});
    qn_circle c;
    c.qn_circle_from_centre({0, 0, 0}, 2, ground);
    vec3d o1, o2;

    CaptureStderr();
    // This line runs parallel to the ground at height 1, so the count is 0 as for a miss, but with
    // a message.
    EXPECT_EQ(c.qn_circle_intersect_line({{0, 0, 1}, {1, 0, 0}}, &o1, &o2), 0);
    EXPECT_EQ(GetCapturedStderr(), "qn_circle: the line is not on the circle plane\n");

    qn_circle refused;
    CaptureStderr();
    refused.qn_circle_from_centre({0, 0, 0.5}, 2, ground);
    EXPECT_EQ(GetCapturedStderr(), "qn_circle: The center is not on the plane\n");
    EXPECT_EQ(refused.plane.normal.z, 1); // keeps its plane
    // A refused circle holds NaN, so callers can recognise it without a return value.
    EXPECT_TRUE(std::isnan(refused.radius) && std::isnan(refused.centre.x));

    CaptureStderr();
    // The first point lies on the ground and only the second is off it, which is enough for a
    // refusal.
    refused.qn_circle_from_points({0, 0, 0}, {1, 1, 1}, ground);
    EXPECT_EQ(GetCapturedStderr(), "qn_circle: points are not on the plane\n");

    qn_plane p;
    CaptureStderr();
    // The second vector is -3 times the first, so opposite directions count as colinear too.
    p.qn_plane_from_vectors({1, 0, 0}, {-3, 0, 0}, {0, 0, 0});
    EXPECT_EQ(GetCapturedStderr(), "qn_plane: The plane is not defined : vectors are colinear\n");
    CaptureStderr();
    p.qn_plane_from_points({0, 0, 0}, {1, 1, 1}, {2, 2, 2});
    EXPECT_EQ(GetCapturedStderr(), "qn_plane: The plane is not defined : points are aligned\n");
    CaptureStderr();
    qn_circle through;
    // The circle needs the plane of its three points, so aligned points are reported with the
    // plane's message.
    through.qn_circle_through({0, 0, 0}, {1, 0, 0}, {3, 0, 0});
    EXPECT_EQ(GetCapturedStderr(), "qn_plane: The plane is not defined : points are aligned\n");

    // This message goes to standard output, unlike the others in this test, so a different capture
    // is needed.
    CaptureStdout();
    vec3d hit = untouched;
    EXPECT_FALSE(ground.Intersection({{0, 0, 1}, {1, 0, 0}}, &hit));
    EXPECT_EQ(GetCapturedStdout(), "qn_plane::Intersection : no intersection\n");
    expect_vec(hit, -99, -99, -99, 0);

    CaptureStderr();
    qn_line bisector = ground.qn_plane_segment_bisector(qn_segment({0, 0, 0}, {1, 0, 1}));
    EXPECT_EQ(GetCapturedStderr(), "qn_plane: The segment is not on the plane \n");
    EXPECT_TRUE(std::isnan(bisector.point.x));
}

TEST(Geom, PlanesAndSegments) {
    qn_plane p;
    p.qn_plane_from_points({0, 0, 1}, {1, 0, 1}, {0, 1, 1});
    EXPECT_TRUE(p.qn_plane_contains_point({5, -3, 1}));
    // The tolerance for lying on the plane is tighter than 1e-7.
    EXPECT_FALSE(p.qn_plane_contains_point({5, -3, 1.0000001}));
    EXPECT_DOUBLE_EQ(p.qn_plane_distance({0, 0, 4}), 3);
    vec3d hit;
    // The line starts below the plane z = 1 and climbs 2 per unit, so it meets it at parameter
    // 0.5.
    ASSERT_TRUE(p.Intersection({{2, 3, 0}, {0, 0, 2}}, &hit));
    expect_vec(hit, 2, 3, 1);

    qn_line bis = p.qn_plane_segment_bisector(qn_segment({0, 0, 1}, {2, 0, 1}));
    expect_vec(bis.point, 1, 0, 1);
    // The bisector stays in the plane and is perpendicular to a segment along x, so its x
    // component must be exactly 0.
    EXPECT_EQ(bis.direction.x, 0);

    qn_segment s({0, 0, 0}, {4, 0, 0});
    EXPECT_TRUE(s.qn_segment_contains({3, 0, 0}));
    EXPECT_FALSE(s.qn_segment_contains({5, 0, 0}));
    EXPECT_FALSE(s.qn_segment_contains({-1, 0, 0}));
    expect_vec(s.qn_segment_midpoint(), 2, 0, 0);
    qn_segment turned = s.qn_segment_rotated(M_PI / 2);
    expect_vec(turned.end, 0, 4, 0);
    vec3d meet;
    EXPECT_TRUE(s.qn_segment_intersect(qn_segment({1, -1, 0}, {3, 1, 0}), &meet));
    expect_vec(meet, 2, 0, 0);
    // The supporting lines do cross, at x = 6, but s ends at x = 4.
    EXPECT_FALSE(s.qn_segment_intersect(qn_segment({5, -1, 0}, {7, 1, 0}), &meet));

    qn_line l({0, 0, 0}, {1, 0, 0});
    EXPECT_DOUBLE_EQ(l.qn_line_distance({3, 4, 0}), 4);
    EXPECT_TRUE(l.qn_line_contains({-7, 0, 0}));
    EXPECT_FALSE(l.qn_line_contains({0, 0, 0}));
    // The other direction has length 3, so the angle must not depend on the lengths.
    EXPECT_DOUBLE_EQ(l.qn_line_angle({{0, 0, 0}, {0, 3, 0}}), M_PI / 2);
    expect_vec(l.qn_line_rotate(M_PI / 2).direction, 0, 1, 0);
}

} // namespace
