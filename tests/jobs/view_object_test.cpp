// Object views: the orbit geometry (new views framing the scene box, the defaults' grid and frame
// count, the step and sweep limits, snapping, stepping, rings, columns and the outline), naming
// and the table, and setters fed damaged document values.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "core/fastmath.h"
#include "core/msg.h"
#include "core/pages.h"
#include "editors/camera_table.h"
#include "jobs/view_object.h"
#include "scene/geometry.h"

namespace {

using Points = std::vector<std::array<double, 3>>;

// The scene box and the view table are globals: SetUp gives the box known sides and empties the
// table, so that positions, counts and automatic names start afresh in each test.
class ViewObjectTest : public ::testing::Test {
  protected:
    void SetUp() override {
        trig_tables_init();
        ASSERT_TRUE(msg_load_catalogue(TESSARINE_SOURCE_DIR "/data/1.mes", nullptr));
        // Lowest and highest value for each axis in turn: 20 wide, 4 high and 10 deep, with its
        // middle at (0, 2, 0), where a new view aims.
        scene_bounds = Box3d{-10, 10, 0, 4, -5, 5};
        view_objects_clear();
    }
    void TearDown() override { view_objects_clear(); }
};

double dist(const double *a, const double *b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// The azimuth of p seen from the target, in 0..360.
double azimuth_of(const ViewObject &v, const double *p) {
    // Azimuth 0 lies along +x and 90 along +z. The factor is 180 / pi cut to nine decimals, which
    // the tolerances of the callers allow for.
    double a = std::atan2(p[2] - v.target()[2], p[0] - v.target()[0]) * 57.295779515;
    return a < 0 ? a + 360 : a;
}

// orbit_ring is called twice: with null it only returns the number of points, then it fills a
// buffer of that size. The cast works because the vector's arrays lie one after another as triples
// of doubles.
Points ring(const ViewObject &v, double e) {
    Points p((std::size_t)v.orbit_ring(e, nullptr));
    v.orbit_ring(e, reinterpret_cast<double(*)[3]>(p.data()));
    return p;
}

Points column(const ViewObject &v, double a) {
    Points p((std::size_t)v.orbit_column(a, nullptr));
    v.orbit_column(a, reinterpret_cast<double(*)[3]>(p.data()));
    return p;
}

// Returns a copy, so what a test does to it leaves the view in the table as it was.
ViewObject new_view() {
    view_objects_insert_new(view_objects_count());
    return *view_object_at(view_objects_count() - 1);
}

TEST_F(ViewObjectTest, NewViewFramesTheBoxAndTheDefaultsGrid) {
    ViewObject v = new_view();
    EXPECT_DOUBLE_EQ(v.target()[0], 0);
    EXPECT_DOUBLE_EQ(v.target()[1], 2);
    EXPECT_DOUBLE_EQ(v.target()[2], 0);
    EXPECT_DOUBLE_EQ(v.distance(), 21) << "|xmin - 1.1 x max(4, 10)|";
    EXPECT_EQ(v.start_angle(), -90);
    double end, start;
    v.azimuth_range(&end, &start);
    EXPECT_EQ(start, 90);
    // Start and end are the same azimuth here because the sweep is a full turn, not because it is
    // empty.
    EXPECT_EQ(end, 90);
    EXPECT_EQ(v.frame_count(), 36 * 19);
    // The grid runs 90, 100, ..., 450: every whole ten snaps to itself.
    for (int a = 90; a < 450; a += 10) {
        double eye[3], az, el;
        v.eye_at(a, 0, eye);
        v.snap_angles(eye, &az, &el);
        // Azimuths past 360 come back reduced, so 370 is expected as 10, while 360 itself is
        // expected as 360.
        EXPECT_NEAR(az, a > 360 ? a - 360 : a, 1e-9) << a;
    }
}

TEST_F(ViewObjectTest, StepAndSweepLimits) {
    ViewObject v;
    v.set_step_h(7);
    // The sweep is cut to whole steps: 51 x 7 = 357 is the most that fits in 360.
    EXPECT_EQ(v.sweep_h(), 357);
    v.set_step_v(0);
    EXPECT_EQ(v.step_v(), 1);
    ViewObject w;
    w.set_sweep_v(100);
    // At a sweep of 100 the offset may reach (180 - 100) / 2 = 40, so this value is just allowed
    // until the sweep widens.
    w.set_offsets(0, 40);
    w.set_sweep_v(120);
    EXPECT_EQ(w.offset_v(), 30) << "(180 - 120) / 2";
    // The offset already stands at its limit, so a step up leaves 30, while a step down gives 29.
    // The horizontal offset stops at 180 in the same way.
    EXPECT_EQ(w.offset_v_up(), 30);
    EXPECT_EQ(w.offset_v_down(), 29);
    w.set_offsets(180, 0);
    EXPECT_EQ(w.offset_h_up(), 180);
    EXPECT_EQ(w.offset_h_down(), 179);
}

TEST_F(ViewObjectTest, SnapsToTheGrid) {
    ViewObject v = new_view();
    struct Case {
        double azimuth, elevation, snapped_azimuth, snapped_elevation;
    };
    // With steps of 10 each angle goes to the nearest grid value: 37 to 40, -44 to -40. 359 goes
    // over the end of the turn to 0, and 89 goes to the pole.
    for (const Case &c : {Case{123, 37, 120, 40}, Case{0, 24, 0, 20}, Case{271, -44, 270, -40},
                          Case{359, 89, 0, 90}}) {
        double eye[3], a, e;
        v.eye_at(c.azimuth, c.elevation, eye);
        v.snap_angles(eye, &a, &e);
        // A snapped azimuth of 360 means the same direction as 0, so values at the very top are
        // folded down before comparing.
        EXPECT_NEAR(a > 359.999 ? a - 360 : a, c.snapped_azimuth, 1e-9) << c.azimuth << " " << c.elevation;
        EXPECT_NEAR(e, c.snapped_elevation, 1e-9) << c.azimuth << " " << c.elevation;
    }
    double a, e;
    ViewObject tie = v;
    tie.set_step_v(20); // grid ..., -10, 10, ...: elevation 0 lies half-way
    double level[3];
    tie.eye_at(90, 0, level);
    tie.snap_angles(level, &a, &e);
    EXPECT_EQ(e, 10) << "a tie goes to the upper value";
    // set_angles snaps as well, so 123 and 37 are stored as 120 and 40. The next check needs these
    // stored values.
    v.set_angles(123, 37);
    v.angles(&a, &e);
    EXPECT_NEAR(a, 120, 1e-9);
    EXPECT_NEAR(e, 40, 1e-9);
    // A point at the target has no direction from it, so there is nothing to snap.
    double at_target[3] = {v.target()[0], v.target()[1], v.target()[2]};
    v.snap_angles(at_target, &a, &e);
    EXPECT_NEAR(a, 120, 1e-9) << "a point at the target keeps the angles";
    EXPECT_NEAR(e, 40, 1e-9);
    // Straight above, d.y / r may come out a rounding step above 1: never NaN.
    double above[3] = {v.target()[0], v.target()[1] + 0.1 + 0.2, v.target()[2]};
    v.snap_angles(above, &a, &e);
    EXPECT_FALSE(std::isnan(a) || std::isnan(e));
    EXPECT_EQ(e, 90);
}

TEST_F(ViewObjectTest, StepsStopOrWrap) {
    ViewObject v = new_view();
    // 350 + 2 x 10 = 370, which comes back as 10.
    EXPECT_EQ(v.next_azimuth(350, 2), 10) << "a full turn wraps";
    EXPECT_EQ(v.next_azimuth(100, -2), 80);
    // Elevation never wraps: 85 + 10 would be 95 and stops at the pole.
    EXPECT_EQ(v.next_elevation(85, 1), 90);
    EXPECT_EQ(v.next_elevation(-85, -1), -90);
    // The range lies evenly about the start angle: -90 is 270, and 270 - 45 and 270 + 45 give 225
    // and 315.
    v.set_sweep_h(90); // range 225..315
    double end, start;
    v.azimuth_range(&end, &start);
    ASSERT_EQ(start, 225);
    ASSERT_EQ(end, 315);
    // A partial sweep stops at its ends: 320 is held at 315, and 220 below at 225.
    EXPECT_EQ(v.next_azimuth(310, 1), 315);
    EXPECT_EQ(v.next_azimuth(230, -1), 225);
    // Steps are added without snapping: the grid from 225 holds 275 and 285, but not 280.
    EXPECT_EQ(v.next_azimuth(250, 3), 280);
}

TEST_F(ViewObjectTest, RingsColumnsAndOutline) {
    ViewObject v = new_view();
    double a, e;
    v.angles(&a, &e);
    Points r = ring(v, 30);
    // One more than the 36 columns, since the ring repeats its first point to close the line.
    ASSERT_EQ(r.size(), 37u);
    for (std::size_t k = 0; k < r.size(); ++k) {
        EXPECT_NEAR(dist(r[k].data(), v.target()), 21, 1e-9);
        double expect = std::fmod(90 + 10.0 * (double)k, 360);
        double got = azimuth_of(v, r[k].data());
        // Brings the difference into -180 to 180 before comparing, so that 359.9999999 against 0
        // counts as a tiny error and not as a whole turn.
        EXPECT_NEAR(std::fmod(got - expect + 720 + 180, 360) - 180, 0, 1e-6) << k;
    }
    Points c = column(v, 120);
    ASSERT_EQ(c.size(), 19u);
    for (std::size_t k = 0; k < c.size(); ++k) {
        EXPECT_NEAR(dist(c[k].data(), v.target()), 21, 1e-6);
        // This product is the horizontal distance from the plane, so it must be zero at each
        // point, also at the poles, where dx and dz vanish.
        double dx = c[k][0] - v.target()[0], dz = c[k][2] - v.target()[2];
        // In the vertical plane of azimuth 120: the horizontal part lies along (cos 120, sin 120).
        EXPECT_NEAR(dx * std::sin(120 * M_PI / 180) - dz * std::cos(120 * M_PI / 180), 0, 1e-6) << k;
        // Near the poles asin turns a tiny error in height into a much larger one in angle, hence
        // the looser tolerance below.
        double elevation = std::asin((c[k][1] - v.target()[1]) / 21) * 180 / M_PI;
        EXPECT_NEAR(elevation, -90 + 10.0 * (double)k, 1e-4) << k;
    }

    int counts[9];
    int total = v.orbit_outline(counts, nullptr);
    // A full orbit draws one closed ring of 37 points and four columns of 19; the other polylines
    // stay empty.
    const int defaults[9] = {0, 37, 0, 0, 19, 19, 19, 19, 0};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(counts[i], defaults[i]) << "polyline " << i;
    EXPECT_EQ(total, 37 + 4 * 19);
    Points all((std::size_t)total);
    EXPECT_EQ(v.orbit_outline(nullptr, reinterpret_cast<double(*)[3]>(all.data())), total);
    Points at90 = column(v, 90);
    // The points of all polylines follow one another: 37 of the ring and 19 of polyline 4 come
    // before polyline 5.
    for (std::size_t k = 0; k < at90.size(); ++k)
        EXPECT_NEAR(dist(all[37 + 19 + k].data(), at90[k].data()), 0, 1e-9) << "polyline 5 is the column at 90";

    v.set_sweep_h(0);
    EXPECT_EQ(v.orbit_ring(0, nullptr), 1);
    v.orbit_outline(counts, nullptr);
    EXPECT_EQ(counts[8], 19) << "the column at the end azimuth";
    // One column of 19 rows is left.
    EXPECT_EQ(v.frame_count(), 19);
}

TEST_F(ViewObjectTest, NamingAndTheTable) {
    for (int i = 0; i < 3; ++i)
        view_objects_insert_new(view_objects_count());
    EXPECT_STREQ(view_object_at(0)->name(), "1");
    EXPECT_STREQ(view_object_at(2)->name(), "3");
    view_objects_remove(1);
    view_objects_insert_new(view_objects_count());
    // Removing the middle view freed the name "2", and the new view takes it although it stands
    // last.
    EXPECT_STREQ(view_object_at(2)->name(), "2");
    EXPECT_EQ(view_objects_current_index(), 0);
    EXPECT_TRUE(view_object_at(0)->flags() & view_object_current_flag);

    CameraRecord c = camera_record_default();
    std::snprintf(c.name, sizeof c.name, "Entrance");
    c.fov = 35;
    // The eye stands 5 away from the target (3, 1, -2) at azimuth 123 and elevation 37, so the
    // view should take distance 5 and snap to 120 and 40.
    double eye[3] = {3 + 5 * std::cos(123 * M_PI / 180) * std::cos(37 * M_PI / 180), 1 + 5 * std::sin(37 * M_PI / 180),
                     -2 + 5 * std::sin(123 * M_PI / 180) * std::cos(37 * M_PI / 180)};
    for (int k = 0; k < 3; ++k)
        c.eye[k] = eye[k];
    c.target[0] = 3, c.target[1] = 1, c.target[2] = -2;
    // The result counts from 1: 4 means index 3. A full table gives 0, as checked below.
    EXPECT_EQ(view_objects_add_from(c), 4);
    const ViewObject &v = *view_object_at(3);
    EXPECT_STREQ(v.name(), "Entrance");
    EXPECT_EQ(v.lens(), 35);
    EXPECT_EQ(v.target()[2], -2);
    EXPECT_NEAR(v.distance(), 5, 1e-9);
    double a, e;
    v.angles(&a, &e);
    EXPECT_NEAR(a, 120, 1e-9);
    EXPECT_NEAR(e, 40, 1e-9);

    while (view_objects_count() < 100)
        view_objects_insert_new(view_objects_count());
    EXPECT_EQ(view_objects_add_from(c), 0);
    // At the limit of 100 an insert adds nothing and returns the unchanged count.
    EXPECT_EQ(view_objects_insert_new(0), 100);
    EXPECT_EQ(view_objects_count(), 100);
}

// Values as a damaged document hands them to the setters, in the reader's order.
TEST_F(ViewObjectTest, DamagedDocumentValuesKeepTheOrbitBounded) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char *what;
        double distance, lens, target;
        int sweep_h, sweep_v, step_h, step_v;
    };
    for (const Case &c : {Case{"sweeps 1e9", 5, 50, 0, 1000000000, 1000000000, 1, 1},
                          Case{"negative sweeps", 5, 50, 0, -5, -5, 10, 10},
                          Case{"steps 0", 5, 50, 0, 360, 180, 0, 0},
                          Case{"distance 0", 0, 50, 0, 360, 180, 10, 10},
                          Case{"distance NaN", nan, 50, 0, 360, 180, 10, 10},
                          Case{"lens 0", 5, 0, 0, 360, 180, 10, 10},
                          Case{"lens 500", 5, 500, 0, 360, 180, 10, 10},
                          Case{"target NaN", 5, 50, nan, 360, 180, 10, 10}}) {
        ViewObject v;
        double target[3] = {c.target, 1, 2};
        v.set_target(target);
        v.set_distance(c.distance);
        v.set_lens(c.lens);
        v.set_sweep_h(c.sweep_h);
        v.set_sweep_v(c.sweep_v);
        v.set_step_h(c.step_h);
        v.set_step_v(c.step_v);
        v.set_offsets(0, 0);
        // The azimuth is not a number in any of the cases, so the setter has to cope with it even
        // where the other values are sound.
        v.set_angles(nan, 37);
        // The largest possible grid has steps of 1: 360 columns for the full turn and 180 + 1 =
        // 181 rows.
        EXPECT_LE(v.frame_count(), 360 * 181) << c.what;
        EXPECT_GE(v.frame_count(), 1) << c.what;
        EXPECT_GT(v.distance(), 0) << c.what;
        EXPECT_GT(v.lens(), 0) << c.what;
        EXPECT_LE(v.lens(), 180) << c.what;
        double a, e, eye[3];
        v.angles(&a, &e);
        v.eye_at(a, e, eye);
        // A bad target, distance or angle that got through a setter would show up here, since the
        // eye is worked out from all three.
        EXPECT_TRUE(std::isfinite(eye[0]) && std::isfinite(eye[1]) && std::isfinite(eye[2])) << c.what;
    }
}

} // namespace
