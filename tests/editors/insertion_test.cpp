// The photo-insertion camera model: the reset of the record, the ordering of the plane marks and
// the vanishing points, the field of view from a pictured box, the first adjustment step, the
// reference frame, the adjustment converging on known cameras, and the written camera showing
// the axes where the model puts them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "editors/camera_table.h"
#include "editors/insertion.h"
#include "materials/material_table.h"
#include "preview/quickview_redraw.h"
#include "render/camera.h"

namespace {

// Checks the insertion mathematics without a window. Several tests picture known points through a
// known InsertionCamera, hand the pictures over as marks and ask for the camera or its field of
// view back. In the adjustment, marks in pixels drive insertion_camera_step, which changes the
// model's angles and translation; insertion_store_pose turns these into an eye, target and up in
// an InsertionRecord, and insertion_reference_frame with insertion_write_camera carries them into
// a scene camera. The insertion record, the materials and the camera table are global, so tests
// reset them or work on copies.
constexpr double pi = 3.14159265358979323846;

// The default axes depend on the global materials, so the table is emptied on both sides of a
// test.
struct Reset : ::testing::Test {
    void SetUp() override { materials_clear(); }
    void TearDown() override { materials_clear(); }
};

void add_material(const Box3d &box, bool hidden) {
    ASSERT_EQ(materials_add(1), 1);
    int i = materials_count() - 1;
    *material_bbox(i) = box;
    if (hidden)
        material_set_flags(i, material_flag_hidden);
}

TEST_F(Reset, TheBoxOfTheVisibleMaterialsGivesTheAxes) {
    struct Case {
        const char *what;
        int materials;
        // Box3d holds low and high in pairs, x then y then z. {-10, 40, 5, 25, 2, 12} puts the
        // origin at the low corner (-10, 5, 2), and each end raises one coordinate to its high
        // value. In the last row y runs 10 .. 10, which would put y_end on the origin, so it goes
        // 100 above, to 110.
        Box3d visible;
        double origin[3], x_end[3], y_end[3], z_end[3];
    } cases[] = {
        {"no material: 0 .. 100 on each axis", 0, {}, {0, 0, 0}, {100, 0, 0}, {0, 100, 0}, {0, 0, 100}},
        {"a visible box", 1, {-10, 40, 5, 25, 2, 12}, {-10, 5, 2}, {40, 5, 2}, {-10, 25, 2}, {-10, 5, 12}},
        {"zero height: y_end 100 above",
         1,
         {0, 50, 10, 10, 0, 30},
         {0, 10, 0},
         {50, 10, 0},
         {0, 110, 0},
         {0, 10, 30}},
    };
    for (const Case &c : cases) {
        materials_clear();
        // Its box is far larger than the visible ones, so counting it would change every expected
        // point. In the first case it is the sole material, and the result is still that of none.
        add_material({-1000, 1000, -1000, 1000, -1000, 1000}, true); // hidden: not counted
        if (c.materials)
            add_material(c.visible, false);
        insertion_set_flag2(1);
        insertion_default_points();
        const InsertionRecord &r = *insertion_record();
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(r.origin[k], c.origin[k]) << c.what;
            EXPECT_EQ(r.x_end[k], c.x_end[k]) << c.what;
            EXPECT_EQ(r.y_end[k], c.y_end[k]) << c.what;
            EXPECT_EQ(r.z_end[k], c.z_end[k]) << c.what;
        }
        EXPECT_EQ(r.show_axes, 1);
        EXPECT_EQ(r.show_planes, 0);
        EXPECT_EQ(r.fov, 30);
        EXPECT_EQ(r.target[2], 100);
        EXPECT_EQ(r.axis_marks[1][0], 0.8);
        EXPECT_EQ(r.plane_marks[3][1], 0.8333);
        EXPECT_EQ(insertion_is_modified(), 0);
    }
}

TEST_F(Reset, MarkAndAxisSettersMarkTheRecordAndIgnoreOtherIndexes) {
    insertion_default_points();
    InsertionRecord before = *insertion_record();
    const double p[3] = {0.5, 0.5, 0.25};
    // There are four axis marks (0 .. 3) and six plane marks (0 .. 5), so 4, -1 and 6 lie just
    // outside. The whole record is compared, which covers the modified mark too.
    insertion_set_point(4, p);
    insertion_set_point(-1, p);
    insertion_set_point2(6, p);
    EXPECT_EQ(std::memcmp(&before, insertion_record(), sizeof before), 0) << "ignored";
    insertion_set_flag0(1);
    insertion_set_record_fov(44);
    EXPECT_EQ(insertion_is_modified(), 0) << "flags and the pose do not mark the record";
    insertion_set_point2(5, p);
    EXPECT_EQ(insertion_is_modified(), 1);
    EXPECT_EQ(insertion_record()->plane_marks[5][2], 0.25) << "the z of a mark is kept";
    // The reset clears the modified mark, so the 1 checked next comes from the axis setter and not
    // from the plane mark above.
    insertion_default_points();
    insertion_set_line_point_c(p);
    EXPECT_EQ(insertion_is_modified(), 1);

    InsertionCamera c;
    insertion_camera_set_axis_mark(c, 4, 1, 2);
    insertion_camera_set_plane_mark(c, 6, 1, 2);
    InsertionCamera fresh;
    EXPECT_EQ(std::memcmp(c.axis_marks, fresh.axis_marks, sizeof c.axis_marks), 0);
    EXPECT_EQ(std::memcmp(c.plane_marks, fresh.plane_marks, sizeof c.plane_marks), 0);
}

TEST(InsertionCamera, SizeAndFieldOfViewInvalidateTheProjection) {
    InsertionCamera c;
    EXPECT_EQ(c.width, 640);
    EXPECT_EQ(c.fov, 37);
    EXPECT_EQ(c.translation[2], -200);
    const double p[3] = {1, 2, 3};
    double out[2];
    insertion_camera_project(c, p, out);
    EXPECT_EQ(c.projection_valid, 1);
    insertion_camera_set_size(c, 300, 600);
    EXPECT_EQ(c.projection_valid, 0);
    EXPECT_EQ(c.half_width, 150);
    EXPECT_EQ(c.aspect, 0.5);
    // Projecting rebuilds the projection when it is not valid and sets the flag. Without this
    // second call the flag would still be 0 from the size change, and the next check would prove
    // nothing.
    insertion_camera_project(c, p, out);
    insertion_camera_set_fov(c, 50);
    EXPECT_EQ(c.projection_valid, 0);
}

// ---- Ordering and vanishing points ---------------------------------------------------------------

using Marks = double[6][2];

// An array parameter is really a pointer, so sizeof(to) would give a pointer's size; sizeof(Marks)
// gives the full 12 doubles.
void copy_marks(Marks to, const double from[6][2]) { std::memcpy(to, from, sizeof(Marks)); }

// Three vertical edges of a box: left, middle (the nearest, longest), right; lower point first.
constexpr double box_edges[6][2] = {{100, 170}, {100, 330}, {300, 100}, {300, 400}, {520, 160}, {520, 340}};

TEST(InsertionOrder, ResetMarksStayAndShuffledMarksComeBackInOrder) {
    Marks reset;
    for (int i = 0; i < 6; ++i) {
        double p[3];
        insertion_default_points();
        insertion_get_point2(i, p);
        reset[i][0] = p[0] * 640, reset[i][1] = p[1] * 480;
    }
    Marks ordered, vanishing;
    int mask = insertion_vanishing_points(reset, ordered, vanishing);
    EXPECT_EQ(std::memcmp(ordered, reset, sizeof reset), 0) << "no crossing: the order stays";
    // Bit k of the mask says that vanishing[k] exists: bits 0 and 1 stand for the two horizontal
    // directions, bit 2 for the vertical edges, which are parallel in the picture here.
    EXPECT_EQ(mask & 4, 0) << "the vertical edges meet nowhere";
    EXPECT_EQ(mask & 3, 3);
    EXPECT_NEAR(vanishing[0][1], 240, 0.1) << "the nearly symmetric marks' lines meet at mid height";

    // Orders with a crossing among the seven segments (an order without one stays as given).
    const int shuffles[][6] = {
        {2, 0, 1, 3, 4, 5}, {3, 5, 0, 2, 1, 4}, {0, 3, 2, 1, 4, 5}, {1, 3, 5, 0, 2, 4}};
    for (const auto &perm : shuffles) {
        Marks shuffled;
        // Point i takes corner perm[i], so {2, 0, 1, ...} starts with (300, 100), (100, 170). The
        // ordering has to undo this without being told the permutation.
        for (int i = 0; i < 6; ++i)
            shuffled[i][0] = box_edges[perm[i]][0], shuffled[i][1] = box_edges[perm[i]][1];
        double copy[6][2];
        copy_marks(copy, shuffled);
        insertion_order_plane_marks(copy);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(copy[i][0], box_edges[i][0]) << "permutation starting " << perm[0] << ", point " << i;
            EXPECT_EQ(copy[i][1], box_edges[i][1]) << "permutation starting " << perm[0] << ", point " << i;
        }
    }
}

TEST(InsertionOrder, MarksThatNoPairSplitsEvenlyKeepTheirOrder) {
    // Edge 0-1 crosses edge 2-3, so the ordering runs; the steepest even pair (2, 3) has the
    // points 4 and 5 on its own line, which cannot be put on either side.
    const double marks[6][2] = {{100, 200}, {500, 200}, {300, 100}, {300, 400}, {300, 250}, {300, 50}};
    double copy[6][2];
    copy_marks(copy, marks);
    insertion_order_plane_marks(copy);
    EXPECT_EQ(std::memcmp(copy, marks, sizeof copy), 0);
}

// ---- The field of view ---------------------------------------------------------------------------

// The three vertical edges of a 100-unit cube nearest to the camera, pictured at 640 x 480.
void picture_box(InsertionCamera &c, double marks[6][2]) {
    const double corners[4][2] = {{-50, -50}, {50, -50}, {50, 50}, {-50, 50}};
    double g[16];
    insertion_camera_transform(c, g);
    struct Edge {
        double depth, x;
        double low[2], high[2];
    } edges[4];
    for (int k = 0; k < 4; ++k) {
        const double low[3] = {corners[k][0], -50, corners[k][1]},
                     high[3] = {corners[k][0], 50, corners[k][1]};
        // The third row of the row-major transform gives the depth. The lower corner is enough,
        // because these cameras are level and a vertical edge has one depth.
        edges[k].depth = g[8] * low[0] + g[9] * low[1] + g[10] * low[2] + g[11];
        insertion_camera_project(c, low, edges[k].low);
        insertion_camera_project(c, high, edges[k].high);
        edges[k].x = edges[k].low[0];
    }
    // The first sort moves the farthest edge to index 3, where it is dropped. The second covers
    // just the first three and puts them left to right, the order the marks need; sorting by x
    // alone could keep the hidden edge.
    std::sort(edges, edges + 4, [](const Edge &a, const Edge &b) { return a.depth < b.depth; });
    std::sort(edges, edges + 3, [](const Edge &a, const Edge &b) { return a.x < b.x; });
    for (int e = 0; e < 3; ++e) {
        std::memcpy(marks[2 * e], edges[e].low, sizeof edges[e].low);
        std::memcpy(marks[2 * e + 1], edges[e].high, sizeof edges[e].high);
    }
}

TEST(InsertionFieldOfView, APicturedBoxGivesTheCamerasFieldOfView) {
    // The box is turned well away from 0 and 90 degrees, where one pair of its horizontal
    // directions would be parallel to the picture and have no vanishing point.
    for (double turn : {20.0, 35.0, 50.0}) {
        InsertionCamera c;
        insertion_camera_set_size(c, 640, 480);
        insertion_camera_set_fov(c, 50);
        c.translation[0] = 0, c.translation[1] = 0, c.translation[2] = 400;
        c.angles[1] = turn;
        double marks[6][2];
        picture_box(c, marks);
        // Knows only the picture size and the marks. Its own field of view starts at 37, so a
        // result near 50 can come from nothing but the marks.
        InsertionCamera fresh;
        insertion_camera_set_size(fresh, 640, 480);
        for (int i = 0; i < 6; ++i)
            insertion_camera_set_plane_mark(fresh, i, marks[i][0], marks[i][1]);
        double fov = 0;
        ASSERT_TRUE(insertion_camera_fov_from_planes(fresh, &fov)) << turn;
        EXPECT_NEAR(fov, 50, 1) << turn;
    }
    // The lower points lie on one line (slope -0.4) and the upper on another (slope 0.4), so both
    // faces share the vanishing point (-150, 200). The circle over the two points shrinks to that
    // spot, far from the centre column at x 320, and no field of view follows.
    InsertionCamera miss;
    const double marks[6][2] = {{100, 100}, {100, 300}, {150, 80}, {150, 320}, {200, 60}, {200, 340}};
    for (int i = 0; i < 6; ++i)
        insertion_camera_set_plane_mark(miss, i, marks[i][0], marks[i][1]);
    // The seeded -1 shows that a failed call leaves the output as it was.
    double fov = -1;
    EXPECT_FALSE(insertion_camera_fov_from_planes(miss, &fov)) << "the circle misses the centre's vertical";
    EXPECT_EQ(fov, -1);
}

// ---- The adjustment ------------------------------------------------------------------------------

TEST(InsertionStep, TheFirstStepPlacesTheCameraAtTheMarkedLength) {
    struct Case {
        const char *what;
        double m1[2];
        double marked;
    } cases[] = {{"x axis 100 px long", {300, 150}, 100}, {"x end on the origin (one pixel)", {200, 150}, 1}};
    for (const Case &k : cases) {
        InsertionCamera c;
        insertion_camera_set_axis_mark(c, 0, 200, 150);
        insertion_camera_set_axis_mark(c, 1, k.m1[0], k.m1[1]);
        insertion_camera_set_axis_mark(c, 2, 200, 250);
        insertion_camera_set_axis_mark(c, 3, 150, 120);
        insertion_camera_step(c);
        // The distance at which a length of 10 spans the marked pixels, with a half width of 320
        // and half of 37 degrees: 3200 / (100 * 0.3346), about 95.6. With the x end on the origin
        // the length 0 counts as one pixel, giving about 9564 instead of a division by zero.
        double expected = 10 * 320 / (k.marked * std::tan(18.5 * pi / 180));
        EXPECT_NEAR(c.translation[2], expected, expected * 1e-9) << k.what;
        EXPECT_EQ(c.step, 1);
        // 51 steps in all: the coinciding marks must not drive the pose to infinity or NaN later
        // on either. The pose goes into a copy, so the global record stays as it was.
        for (int i = 0; i < 50; ++i)
            insertion_camera_step(c);
        InsertionRecord r = *insertion_record();
        EXPECT_TRUE(insertion_store_pose(c, r)) << k.what;
        for (int a = 0; a < 3; ++a)
            EXPECT_TRUE(std::isfinite(r.eye[a]) && std::isfinite(r.target[a]) && std::isfinite(r.up[a]))
                << k.what;
    }
}

TEST(InsertionStep, APoseThatIsNotFiniteIsNeitherStoredNorWritten) {
    InsertionCamera c;
    c.translation[2] = std::nan("");
    InsertionRecord r = *insertion_record();
    r.eye[0] = 7;
    EXPECT_FALSE(insertion_store_pose(c, r));
    EXPECT_EQ(r.eye[0], 7);
    CameraRecord camera = camera_record_default();
    // The second guard is tested by itself: the NaN goes straight into the record's target, past
    // insertion_store_pose, and insertion_write_camera must refuse it. The 200 is the default
    // record's eye.
    r.target[1] = std::nan("");
    double frame[16];
    insertion_reference_frame(r, frame);
    insertion_write_camera(r, frame, &camera);
    EXPECT_EQ(camera.eye[0], 200) << "left as it was";
}

TEST(InsertionFrame, TheFrameCarriesTheUnitXAlongTheMarkedXAxis) {
    InsertionRecord r = *insertion_record();
    const double origin[3] = {10, 20, 30},
                 cases[][3] = {{10, 20, 130}, {110, 20, 30}, {-90, 20, 30}, {10, 20, -70}};
    for (const auto &x_end : cases) {
        std::memcpy(r.origin, origin, sizeof origin);
        std::memcpy(r.x_end, x_end, sizeof r.x_end);
        double f[16];
        insertion_reference_frame(r, f);
        // F (1, 0, 0) - F (0, 0, 0), with the translation in the last column.
        double d[3] = {f[0], f[4], f[8]};
        EXPECT_NEAR(f[3], 10, 1e-12);
        EXPECT_NEAR(f[11], 30, 1e-12);
        // Each axis is 100 long, so dividing by 100 gives its unit vector: (10, 20, 130) less the
        // origin (10, 20, 30) is (0, 0, 1). The four cases cover +z, +x, -x and -z.
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(d[k], (x_end[k] - origin[k]) / 100, 1e-12) << x_end[0] << " " << x_end[2];
    }
}

TEST(InsertionWrite, TheWriteSetsTheRenderBitKeepsTheOthersAndClearsParallel) {
    InsertionRecord r = *insertion_record();
    const double eye[3] = {0, 0, -500}, target[3] = {0, 0, 100}, up[3] = {0, 1, 0};
    std::memcpy(r.eye, eye, sizeof eye);
    std::memcpy(r.target, target, sizeof target);
    std::memcpy(r.up, up, sizeof up);
    r.fov = 42;
    const double origin[3] = {5, 6, 7}, x_end[3] = {5, 6, 107};
    std::memcpy(r.origin, origin, sizeof origin);
    std::memcpy(r.x_end, x_end, sizeof x_end);
    double f[16];
    insertion_reference_frame(r, f);
    CameraRecord c = camera_record_default();
    // The write has to add 0x02 and drop 0x200, the parallel bit, while 0x01, 0x80 and 0x100 pass
    // through. The roll of 1 is seeded to show that it is cleared.
    c.flags = 0x01 | 0x80 | 0x100 | 0x200;
    c.roll = 1;
    insertion_write_camera(r, f, &c);
    EXPECT_EQ(c.flags, 0x01u | 0x02u | 0x80u | 0x100u);
    EXPECT_EQ(c.roll, 0);
    EXPECT_EQ(c.fov, 42);
    // The reference frame turned a quarter about +y: reference z -500 lies along scene -x.
    EXPECT_NEAR(c.eye[0], 5 + 500, 1e-9);
    EXPECT_NEAR(c.eye[1], 6, 1e-9);
    EXPECT_NEAR(c.eye[2], 7, 1e-9);
    EXPECT_NEAR(c.up[1], 1, 1e-12) << "up by the rotation only";
    // The target's z of 100 lands at scene x 5 - 100 = -95 and the eye at 505, so the view runs
    // along -x.
    EXPECT_NEAR(c.direction[0], -1, 1e-6) << "camera_update_direction uses the fast square root";
}

} // namespace

namespace {

struct Solve {
    double elevation, azimuth;
};

// The axis points of the model, pictured.
void picture_axes(InsertionCamera &c, double out[4][2]) {
    const double points[4][3] = {
        {0, 0, 0}, {c.axis_lengths[0], 0, 0}, {0, c.axis_lengths[1], 0}, {0, 0, c.axis_lengths[2]}};
    for (int i = 0; i < 4; ++i)
        insertion_camera_project(c, points[i], out[i]);
}

// The largest pixel distance over the four points, not their mean, so one badly placed axis end is
// enough to keep the adjustment going.
double worst_error(InsertionCamera &c) {
    double p[4][2], worst = 0;
    picture_axes(c, p);
    for (int i = 0; i < 4; ++i)
        worst = std::max(worst, std::hypot(p[i][0] - c.axis_marks[i][0], p[i][1] - c.axis_marks[i][1]));
    return worst;
}

// A known camera over axes of the room's proportions, its pictured axes as the marks, and the
// adjustment started as the dialog starts it; the worst distance after each step goes to steps.
int solve(const Solve &s, double sign, double *residual) {
    // Only its pictured marks and the axis lengths reach the camera being fitted. The step count
    // is returned, or -1 when 5000 steps do not bring the worst distance under 5 pixels.
    InsertionCamera truth;
    insertion_camera_set_size(truth, 640, 480);
    const double lengths[3] = {500, 250, 400};
    std::memcpy(truth.axis_lengths, lengths, sizeof lengths);
    truth.angles[0] = sign * s.elevation, truth.angles[1] = s.azimuth;
    truth.translation[0] = -100, truth.translation[1] = -50, truth.translation[2] = 1600;
    double marks[4][2];
    picture_axes(truth, marks);
    for (const auto &m : marks)
        EXPECT_TRUE(m[0] >= 0 && m[0] < 640 && m[1] >= 0 && m[1] < 480) << "the marks lie on the picture";
    InsertionCamera c;
    insertion_camera_set_size(c, 640, 480);
    std::memcpy(c.axis_lengths, lengths, sizeof lengths);
    // Starts at distance 1000 while the true camera stands at 1600, so the adjustment has to find
    // the distance as well as the angles.
    c.translation[2] = 1000;
    // The gain grows with the diagonal of the axes: the square root of 472500 is about 687, giving
    // about 0.0397. Larger scenes thus move in larger steps.
    c.move_gain = std::sqrt(500.0 * 500 + 250 * 250 + 400 * 400) / 17320;
    for (int i = 0; i < 4; ++i)
        insertion_camera_set_axis_mark(c, i, marks[i][0], marks[i][1]);
    for (int step = 1; step <= 5000; ++step) {
        insertion_camera_step(c);
        *residual = worst_error(c);
        // The first step places the camera from the marked length, so a match is accepted from the
        // second step on.
        if (step > 1 && *residual < 5)
            return step;
    }
    return -1;
}

// The eye of the fitted pose, in the reference frame.
void pose_eye(const InsertionCamera &c, double eye[3]) {
    InsertionRecord r = *insertion_record();
    ASSERT_TRUE(insertion_store_pose(c, r));
    std::memcpy(eye, r.eye, sizeof r.eye);
}

TEST(InsertionSolve, TheAdjustmentReachesKnownCamerasWithinFivePixels) {
    for (Solve s : {Solve{20, 25}, Solve{35, 45}, Solve{50, 65}}) {
        double residual = 0;
        int steps = solve(s, 1, &residual);
        std::printf("elevation %g, azimuth %g: within 5 px after %d steps (%.2f px)\n", s.elevation,
                    s.azimuth, steps, residual);
        EXPECT_GT(steps, 0) << s.elevation << " " << s.azimuth << ": " << residual << " px left";
    }
}

// The camera written from the pose, drawn by the quick view's own projection, shows the axis
// points where the model pictures them: the pose passes through the reference frame once and the
// model's turns agree with the program's.
TEST(InsertionSolve, TheWrittenCameraShowsTheAxesWhereTheModelDoes) {
    InsertionCamera c;
    insertion_camera_set_size(c, 640, 480);
    const double lengths[3] = {500, 250, 400};
    std::memcpy(c.axis_lengths, lengths, sizeof lengths);
    c.angles[0] = 35, c.angles[1] = 45, c.angles[2] = 3;
    c.translation[0] = -100, c.translation[1] = -50, c.translation[2] = 1600;
    insertion_camera_set_fov(c, 40);
    double eye[3];
    pose_eye(c, eye);
    EXPECT_GT(eye[1], 0) << "an elevation of 35 degrees looks down from above the axes";
    InsertionRecord r = *insertion_record();
    // The x axis runs along (0.6, 0.8) in x and z and the z axis along (-0.8, 0.6), so they are
    // perpendicular and off the scene's axes. Their lengths 500, 250 and 400 must equal the
    // model's axis_lengths, or the two pictures could not agree.
    const double origin[3] = {100, 10, -40}, x_end[3] = {100 + 500 * 0.6, 10, -40 + 500 * 0.8},
                 y_end[3] = {100, 260, -40}, z_end[3] = {100 - 400 * 0.8, 10, -40 + 400 * 0.6};
    std::memcpy(r.origin, origin, sizeof origin);
    std::memcpy(r.x_end, x_end, sizeof x_end);
    std::memcpy(r.y_end, y_end, sizeof y_end);
    std::memcpy(r.z_end, z_end, sizeof z_end);
    ASSERT_TRUE(insertion_store_pose(c, r));
    double frame[16];
    insertion_reference_frame(r, frame);
    cameras_reset();
    // quickview_projection_build is given the size and the tangent but no camera, so record 0 is
    // made the table's current one by hand and filled before the build.
    camera_table.count = 1;
    camera_table.current_index = 0;
    camera_table.current = &camera_table.records[0];
    camera_set_view_type(view_perspective);
    insertion_write_camera(r, frame, camera_table.current);
    QuickViewProjection p;
    // Half of the 40 degrees given to the model above; both projections need the same angle to be
    // comparable.
    quickview_projection_build(640, 480, std::tan(40 * pi / 360), &p);
    const double *scene[4] = {origin, x_end, y_end, z_end};
    double model[4][2];
    picture_axes(c, model);
    for (int i = 0; i < 4; ++i) {
        double x, y, z, px, py;
        quickview_apply(p, scene[i], &x, &y, &z);
        // A point must lie in front of the camera before it is mapped, since a perspective picture
        // divides by the depth.
        ASSERT_GT(z, 0) << i;
        quickview_map_point(p, x, y, z, &px, &py);
        EXPECT_NEAR(px, model[i][0], 1.5) << "axis point " << i;
        EXPECT_NEAR(479 - py, model[i][1], 1.5)
            << "axis point " << i << " (the quick view counts lines from the top)";
    }
    // Empties the global table again, so the hand-made current record does not reach another test.
    cameras_reset();
}
} // namespace
