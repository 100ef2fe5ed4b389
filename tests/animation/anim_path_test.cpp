// Paths, angles, targets and the arc-length tables of camera-path animations.
#include <cmath>

#include "animation/anim_create.h"
#include "editors/camera_table.h"
#include "tests/animation/anim_fixture.h"

namespace {

constexpr double pi = 3.14159265358979323846;

// Checks the path mathematics directly, without a panel: angles and targets, the tables that turn
// a path parameter into a length and back, and the control points of open and closed paths. The
// length tables are a single global set, so a test builds them for its path before it asks for
// lengths or look-ahead targets.
class AnimPathTest : public AnimTest {};

TEST_F(AnimPathTest, AnglesAndTargets) {
    struct Lerp {
        double a, b, t, expected;
    };
    // 350 to 10 takes the short way through 0. At exactly half a turn the direction depends on the
    // angles: 0 to 180 rises through 90, 180 to 0 rises through 270, and 90 to 270 falls, 90 -
    // 0.25 x 180 = 45.
    for (Lerp c : {Lerp{350, 10, 0.5, 0}, Lerp{0, 180, 0.5, 90}, Lerp{180, 0, 0.5, 270}, Lerp{90, 270, 0.25, 45}})
        EXPECT_NEAR(angle_lerp_deg(c.a, c.b, c.t), c.expected, 1e-9) << c.a << " " << c.b << " " << c.t;

    PolarAngles p;
    // A vector of no length has no direction; its angles are defined as 0 so that no NaN comes
    // out.
    const double zero[3] = {0, 0, 0};
    vec3_to_polar(zero, &p);
    EXPECT_EQ(p.azimuth, 0);
    EXPECT_EQ(p.elevation, 0);
    EXPECT_EQ(p.length, 0);
    const double down_y[3] = {0, -1, 0};
    vec3_to_polar(down_y, &p);
    // The azimuth runs on past pi instead of turning negative: straight down y is 1.5 pi, not -pi
    // / 2.
    EXPECT_NEAR(p.azimuth, 1.5 * pi, 1e-9);

    const double vectors[][3] = {{3, 4, 5}, {-2, 1, -7}, {0.5, -8, 2}, {-1, -1, -1}, {10, 0, 0}, {0, 0, -4}};
    // The table sine and cosine are good to about 1e-3, and two of them meet in each component.
    for (const auto &v : vectors) {
        double back[3];
        vec3_to_polar(v, &p);
        polar_to_vec3(&p, back);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(back[i], v[i], 2e-3 * p.length) << i;
    }

    const double reference[3] = {0, 1, 0};
    double a1, a2;
    anim_absolute_angles(reference, &a1, &a2);
    EXPECT_NEAR(a1, 0, 1e-9);
    EXPECT_NEAR(a2, 0, 1e-9);

    // Azimuth 90 degrees past the reference axis (0, 1, 0) in the ground plane is (-1, 0, 0).
    const double eye[3] = {1, 2, 3};
    double out[3], d1 = 90, d2 = 0, dist = 10;
    anim_target_from_angles(eye, &d1, &d2, &dist, out);
    EXPECT_NEAR(out[0], 1 - 10, 1e-2);
    EXPECT_NEAR(out[1], 2, 1e-2);
    EXPECT_NEAR(out[2], 3, 1e-2);
}

TEST_F(AnimPathTest, StraightPathLengthAndInverse) {
    TestAnim t(straight_points(3), false, {{4, 0, 0}});
    anim_arc_length_build(&t.a);
    EXPECT_NEAR(anim_arc_tables.length, 90, 90 * 1e-9);
    for (int i = 0; i < 50; ++i) {
        // Takes the middle of 50 equal steps, 0.03 to 2.97, so the two ends are left to the checks
        // below.
        double u = 3.0 * (i + 0.5) / 50;
        EXPECT_NEAR(anim_length_to_param(anim_param_to_length(u)), u, 1e-3) << u;
    }
    // Both directions clamp: a parameter to 0 and 3, a length to the whole path. NaN fails every
    // ordered comparison, so it needs its own answer, 0.
    EXPECT_EQ(anim_param_to_length(-1), 0);
    EXPECT_EQ(anim_param_to_length(5), anim_arc_tables.length);
    EXPECT_EQ(anim_length_to_param(1e9), 3);
    EXPECT_EQ(anim_length_to_param(NAN), 0);
}

TEST_F(AnimPathTest, LoopRoundOneCameraIsACircle) {
    CameraRecord cam = camera_record_default();
    const double eye[3] = {4, 1.5, -2}, target[3] = {1, 0.7, 2}; // scene axes
    for (int i = 0; i < 3; ++i)
        cam.eye[i] = eye[i], cam.target[i] = target[i];
    anim_new_from_one_camera(&cam);
    ASSERT_EQ(anim_count, 1);
    const Animation &a = anim_table[0];
    ASSERT_TRUE(anim_record_usable(&a));
    // Path axes: (x, z, y).
    double e[3] = {eye[0], eye[2], eye[1]}, c[3] = {target[0], target[2], target[1]};
    // Here e - c is (3, -4) in the ground plane, so the radius is 5 and the height stays at the
    // eye's 1.5.
    double radius = std::hypot(e[0] - c[0], e[1] - c[1]);
    double p[3];
    anim_path_point(a.path, 0, p);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(p[i], e[i], 1e-9);
    anim_path_point(a.path, 1, p);
    // The loop has two segments, so parameter 1 is half way round: the eye mirrored through the
    // target, (-2, 6).
    EXPECT_NEAR(p[0], 2 * c[0] - e[0], 1e-9);
    EXPECT_NEAR(p[1], 2 * c[1] - e[1], 1e-9);
    EXPECT_NEAR(p[2], e[2], 1e-9);
    for (int k = 0; k <= 200; ++k) {
        // The last factor keeps the final sample just below 2, inside the second segment. Cubic
        // segments only come near a circle, hence the 2.5 per cent allowed on the radius.
        anim_path_point(a.path, 2.0 * k / 200 * (1 - 1e-12), p);
        EXPECT_NEAR(p[2], e[2], 1e-9);
        EXPECT_NEAR(std::hypot(p[0] - c[0], p[1] - c[1]), radius, 0.025 * radius) << k;
    }
}

TEST_F(AnimPathTest, LookAheadTargets) {
    TestAnim open(straight_points(2), false, {{1, 0, 0}});
    anim_arc_length_build(&open.a); // L = 60
    const double eye[3] = {0, 0, 0};
    double out[3], u = 1.5, la = 9; // 9 x 10 % of 60 = 54 past u's 45: beyond the end
    anim_look_ahead_target(open.a.path, &u, eye, &la, out);
    EXPECT_DOUBLE_EQ(out[0], 60);
    la = 0; // along the tangent: 0.333 x (30, 0, 0)
    anim_look_ahead_target(open.a.path, &u, eye, &la, out);
    EXPECT_NEAR(out[0], 0.333 * 30, 1e-9);

    TestAnim loop({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0}}, true, {{1, 0, 0}});
    // Replaces the tables of the open path; without it the loop would be measured with the other
    // path's lengths.
    anim_arc_length_build(&loop.a);
    double L = anim_arc_tables.length;
    u = 0.5;
    la = 15; // 1.5 L ahead: wraps round to half a loop on
    double expect[3], w = anim_length_to_param(std::fmod(anim_param_to_length(u) + 1.5 * L, L));
    anim_path_point(loop.a.path, w, expect);
    anim_look_ahead_target(loop.a.path, &u, eye, &la, out);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(out[i], expect[i], 1e-6 * L);
    la = 1e20; // one division, not a loop of subtractions
    anim_look_ahead_target(loop.a.path, &u, eye, &la, out);
    for (double v : out)
        EXPECT_TRUE(std::isfinite(v));
}

TEST_F(AnimPathTest, ControlPointsStayInsideThePath) {
    TestAnim open(straight_points(2), false, {{4, 0, 0}});
    double ctrl[4][3];
    // Open: segment 2 is the spare one (point 6, the two spare slots, point 0); beyond clamps to it.
    for (int k : {2, 50, 1000000}) {
        anim_path_controls(open.a.path, k, true, ctrl);
        EXPECT_EQ(ctrl[0][0], 60);
        EXPECT_EQ(ctrl[3][0], 0);
    }
    // A negative segment clamps to the first one, points 0 to 3.
    anim_path_controls(open.a.path, -5, false, ctrl);
    EXPECT_EQ(ctrl[0][0], 0);
    EXPECT_EQ(ctrl[3][0], 30);
    TestAnim loop(straight_points(1), true, {{4, 0, 0}});
    // The closing segment runs from the last point back to the first. Its inner points mirror the
    // neighbours: 2 x 30 - 20 = 40 and 2 x 0 - 10 = -10, so the direction carries on across both
    // joints.
    anim_path_controls(loop.a.path, 99, false, ctrl);
    EXPECT_EQ(ctrl[0][0], 30);
    EXPECT_EQ(ctrl[1][0], 40); // 2 P3 - P2
    EXPECT_EQ(ctrl[2][0], -10); // 2 P0 - P1
    EXPECT_EQ(ctrl[3][0], 0);
}

TEST_F(AnimPathTest, ZeroLengthPathGivesFiniteTables) {
    TestAnim t({{5, 5, 5}, {5, 5, 5}, {5, 5, 5}, {5, 5, 5}}, false, {{4, 0, 0}});
    anim_arc_length_build(&t.a);
    EXPECT_LT(anim_arc_tables.length, 1e-9); // the basis weights sum to 1 only within rounding
    // A table divided by the total length would fill with NaN or infinity here, so each entry is
    // checked.
    for (int j = 0; j < anim_arc_samples; ++j)
        EXPECT_TRUE(std::isfinite(anim_arc_tables.B[j])) << j;
    double p[3];
    // 0.5 is longer than the whole path, yet it must still give a parameter on it.
    anim_path_point(t.a.path, anim_length_to_param(0.5), p);
    EXPECT_EQ(p[0], 5);
}

} // namespace
