// Timing of the frames and the camera along the path.
#include <cmath>
#include <functional>
#include <string>

#include "animation/anim_create.h"
#include "animation/anim_time.h"
#include "editors/camera_table.h"
#include "tests/animation/anim_fixture.h"

namespace {

// Plays short animations through the timing code and checks where the eye, target, roll and field
// of view land. The frame tests go through run_frames, which builds a time table, steps a cursor
// over it and gathers the frames; CamerasAlongThePath leaves time out and asks for the orientation
// at a chosen path parameter. anim_param_to_length is given only a parameter, so the path it
// measures is held in shared state (anim_arc_tables), and lengths must be read while that state
// still describes the path under test.
constexpr int frames_4s = 100;
constexpr double span_4s = 4.0;

struct Frame {
    double eye[3], target[3], roll, fov, u, s;
};

// The cursor is given the addresses of the animation and of the table, so both have to outlive the
// loop; the table is freed only after the last frame. A span and frame count of zero are allowed
// and give an empty vector.
std::vector<Frame> run_frames(const Animation &a, int frames, double span) {
    AnimTimeTable table{};
    anim_time_table_build(&a, &span, &table, 0);
    AnimFrameCursor cursor;
    anim_frame_cursor_begin(&cursor, &a, &table, frames, span);
    std::vector<Frame> out;
    Frame f;
    while (anim_frame_cursor_next(&cursor, f.eye, f.target, &f.roll, &f.fov, &f.u)) {
        // The cursor reports only the parameter u. Its length is looked up here, before another
        // animation can replace the shared arc tables.
        f.s = anim_param_to_length(f.u);
        out.push_back(f);
    }
    anim_time_table_free(&table);
    return out;
}

class AnimTimeTest : public AnimTest {};

TEST_F(AnimTimeTest, ArcLengthOverTime) {
    const std::vector<KeySpec> camera_only = {{4, 0, 0}};
    // Open: three straight segments, L = 90. Closed: the loop of two segments round the origin.
    const std::vector<std::vector<double>> loop = {{10, 0, 0}, {10, -40.0 / 3, 0}, {-10, -40.0 / 3, 0}, {-10, 0, 0}};
    struct Case {
        std::string name;
        bool closed;
        unsigned ease;
        std::vector<KeySpec> keys;
        std::function<double(double tau)> expected; // fraction of L at tau = t / span; null: checked apart
    };
    auto linear = [](double tau) { return tau; };
    // With ease the way covered is 3 tau^2 - 2 tau^3: 0.15625 of L at a quarter of the time,
    // exactly half at half the time, and no speed at either end. The key at u = 0.75 stands at
    // three quarters of the first 30-unit segment, so at 22.5 of 90, a quarter of the way, and its
    // value 0.5 puts it at half the time.
    const std::vector<Case> cases = {
        {"open, no time keys", false, 0, camera_only, linear},
        {"closed, no time keys", true, 0, camera_only, linear},
        {"open, ease", false, 1, camera_only, [](double tau) { return 3 * tau * tau - 2 * tau * tau * tau; }},
        {"time keys at both ends", false, 0,
         {{4, 0, 0}, {0, 0, 0, 0, 0, {0, 0, 0}}, {0, 2, 1.0f, 0, 0, {1, 0, 0}}}, linear},
        {"time key at half the time, a quarter of the way", false, 0,
         {{4, 0, 0}, {0, 0, 0.75f, 0, 0, {0.5, 0, 0}}}, nullptr},
        {"two time keys at one time", false, 0,
         {{4, 0, 0}, {0, 0, 0.75f, 0, 0, {0.5, 0, 0}}, {0, 1, 0.5f, 0, 0, {0.5, 0, 0}}}, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestAnim t(c.closed ? loop : straight_points(3), c.closed, c.keys);
        t.a.ease = c.ease;
        std::vector<Frame> frames = run_frames(t.a, frames_4s, span_4s);
        ASSERT_EQ((int)frames.size(), frames_4s);
        // Read after run_frames, so that the length is the one of this case's path.
        double L = anim_arc_tables.length;
        // A closed path has as many steps as frames, because the frame after the last would be the
        // first again: 4 s over 100 frames is 0.04 s. An open path has one step fewer, 4 / 99 s,
        // so that its last frame reaches the end. Taking 1e-9 off keeps that last time just inside
        // the span.
        double step = c.closed ? (span_4s - 1e-9) / frames_4s : (span_4s - 1e-9) / (frames_4s - 1);
        for (int k = 0; k < frames_4s; ++k) {
            const Frame &f = frames[k];
            for (double v : {f.eye[0], f.eye[1], f.eye[2], f.target[0], f.u, f.s})
                ASSERT_TRUE(std::isfinite(v)) << k;
            double tau = k * step / span_4s;
            // The two cases without a formula are held here only to finite values and to never
            // moving backwards.
            if (c.expected) {
                // The expected length goes through the same table round trip as the frame's.
                double s = anim_param_to_length(anim_length_to_param(L * c.expected(tau)));
                EXPECT_NEAR(f.s, s, 1e-6 * L) << k;
            }
            // The small allowance, 1e-9 of L, is for rounding in the table lookups, not for real
            // backward motion.
            if (k > 0) {
                EXPECT_GE(f.s, frames[k - 1].s - 1e-9 * L) << k;
            }
        }
        if (c.name == "time key at half the time, a quarter of the way") {
            // Frame 49.5 would stand at t = span / 2: evaluate there directly.
            AnimTimeTable table{};
            double span = span_4s;
            anim_time_table_build(&t.a, &span, &table, 0);
            double half = span / 2;
            int i = 0;
            // Finds the table segment that holds the half time. A point exactly at that time
            // starts the segment used, and the bound count - 2 keeps points[i + 1] inside the
            // table.
            while (i < table.count - 2 && table.points[i + 1][1] <= half)
                ++i;
            AnimTimeCubic cubic;
            anim_time_segment_coeffs(i, &table, &cubic);
            EXPECT_NEAR(anim_param_to_length(anim_time_to_param(&half, &cubic)), L / 4, 1e-6 * L);
            anim_time_table_free(&table);
            // The check for no backward motion would also pass a camera that stands still, so real
            // progress is asked for on both sides of the key.
            EXPECT_GT(frames[49].s, frames[10].s);
            EXPECT_GT(frames[90].s, frames[51].s);
        }
    }
}

// Covers the ends of the frame range: the last of many frames, a single frame, no frames at all
// and an animation without a path.
TEST_F(AnimTimeTest, FrameSteps) {
    TestAnim t(straight_points(2), false, {{4, 0, 0, 0, 0, {5, 5, 5}}});
    std::vector<Frame> frames = run_frames(t.a, frames_4s, span_4s);
    ASSERT_EQ((int)frames.size(), frames_4s);
    // The whole part of u is the segment, so two segments are numbered 0 and 1. The last frame has
    // to stay just below 2 to fall in segment 1.
    EXPECT_LT(frames.back().u, 2);
    EXPECT_GE(frames.back().u, 1);
    // A single camera key holds its view: the target (scene axes) is the key's for every frame.
    for (const Frame &f : frames) {
        EXPECT_EQ(f.target[0], 5);
        EXPECT_EQ(f.target[1], 5);
        EXPECT_EQ(f.target[2], 5);
        // The key spec names no field of view; 50 is what such a key ends up with.
        EXPECT_EQ(f.fov, 50);
    }
    // With one frame the open-path step would divide by frames - 1 = 0; the frame has to stand at
    // the start of the path instead.
    std::vector<Frame> one = run_frames(t.a, 1, 0.04);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].u, 0);
    EXPECT_EQ(one[0].eye[0], 0);
    EXPECT_TRUE(run_frames(t.a, 0, 0).empty());
    // A record without a path gives no frame, even when a caller skips the usability check.
    Animation bare{};
    AnimTimeTable table{};
    AnimFrameCursor cursor;
    anim_frame_cursor_begin(&cursor, &bare, &table, 10, 1.0);
    double eye[3], target[3], roll, fov, u;
    EXPECT_FALSE(anim_frame_cursor_next(&cursor, eye, target, &roll, &fov, &u));
}

TEST_F(AnimTimeTest, CamerasAlongThePath) {
    // A straight open path of two segments along +x (L = 60); key 1 at u = 1 turns in from u = 0.5,
    // so u = 0.75 is half the transition and the eye stands at (22.5, 0, 0).
    constexpr double deg = 0.017453292519943295;
    const double eye[3] = {22.5, 0, 0};
    struct Case {
        std::string name;
        KeySpec k0, k1;
        double u;
        std::function<void(double out[3])> target;
        double roll, fov;
    };
    // Each case gives two keys, a parameter and the view expected there. Where the keys blend
    // halfway the expected value is a plain mean: targets (0, 10, 0) and (60, 10, 0) give (30, 10,
    // 0).
    const std::vector<Case> cases = {
        {"(4, 4) halfway", {4, 0, 0, 0, 0, {0, 10, 0}}, {4, 1, 0, 0, 0.5f, {60, 10, 0}}, 0.75,
         [](double o[3]) { o[0] = 30, o[1] = 10, o[2] = 0; }, 0, 50},
        {"(1, 1) blended look-ahead", {1, 0, 0, 0, 0, {10, 0, 0}, 0, 0, 1.0f},
         {1, 1, 0, 0, 0.5f, {40, 0, 0}, 0, 0, 3.0f}, 0.75, [](double o[3]) { o[0] = 34.5, o[1] = 0, o[2] = 0; }, 0,
         50},
        {"(2, 2) relative angles", {2, 0, 0, 0, 0, {10, 0, 0}, 20, 0}, {2, 1, 0, 0, 0.5f, {50, 0, 0}, 60, 0},
         0.75,
         [&](double o[3]) {
             // The angles 20 and 60 meet at 40 degrees. The distances are 10 for the first key
             // (eye 0, target 10) and 20 for the second (eye 30, target 50), so 15 halfway, laid
             // off from the eye.
             o[0] = eye[0] + 15 * std::cos(40 * deg), o[1] = 15 * std::sin(40 * deg), o[2] = 0;
         },
         0, 50},
        {"(4, 3) through absolute angles", {4, 0, 0, 0, 0, {0, 10, 0}}, {3, 1, 0, 0, 0.5f, {30, 20, 0}, 0, 0},
         0.75,
         [&](double o[3]) {
             // prev: seen from the start point (15, 0, 0); next: 20 along the reference axis.
             double a_prev = std::atan2(10.0, -15.0) / deg - 90;
             // The second key's angle is 0, so halving a_prev is already the blend: about 56.3
             // becomes 28.2 degrees. The distance is the mean of 18.03 and 20, about 19.01.
             double a = a_prev / 2, d = (std::hypot(15.0, 10.0) + 20) / 2;
             o[0] = eye[0] + d * std::cos((90 + a) * deg), o[1] = d * std::sin((90 + a) * deg), o[2] = 0;
         },
         0, 50},
        {"roll 350 to 10, fov 40 to 60", {4, 0, 0, 0, 0, {0, 10, 0}, 0, 0, 0, 350, 40},
         {4, 1, 0, 0, 0.5f, {60, 10, 0}, 0, 0, 0, 10, 60}, 0.75,
         [](double o[3]) { o[0] = 30, o[1] = 10, o[2] = 0; }, 0, 50},
        {"before the transition", {4, 0, 0, 0, 0, {0, 10, 0}, 0, 0, 0, 20, 40},
         {4, 1, 0, 0, 0.5f, {60, 10, 0}, 0, 0, 0, 80, 60}, 0.25,
         [](double o[3]) { o[0] = 0, o[1] = 10, o[2] = 0; }, 20, 40},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestAnim t(straight_points(2), false, {c.k0, c.k1});
        // The arc tables are shared between animations, so they are built for this path before
        // anything is evaluated on it.
        anim_arc_length_build(&t.a);
        AnimKeySpan span;
        anim_key_span_init(&t.a, &span);
        anim_advance_keys(c.u, &t.a, 2, &span);
        double f, ctrl[4][3], p[3], target[3], roll, fov, expected[3];
        // The split gives the segment number as its result and writes the fraction within the
        // segment to f; u = 0.75 is segment 0 with f = 0.75. The point and the orientation below
        // both need that f.
        anim_path_controls(t.a.path, anim_path_split(t.a.path, c.u, &f), false, ctrl);
        anim_curve_point(ctrl, f, p);
        anim_orientation_at(c.u, f, t.a.path, ctrl, &span, p, target, &roll, &fov);
        c.target(expected);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(target[i], expected[i], 2e-2) << i;
        if (c.name.rfind("roll", 0) == 0) {
            // From 350 to 10 the short way passes through 360, so halfway may be reported as 0 or
            // as 360. The fmod folds both to 0, while the plain mean of 180 would come out as -180
            // and fail.
            EXPECT_NEAR(std::fmod(roll + 180, 360) - 180, 0, 1e-4);
            EXPECT_NEAR(fov, 50, 1e-4);
        } else {
            EXPECT_NEAR(roll, c.roll, 1e-4);
            EXPECT_NEAR(fov, c.fov, 1e-4);
        }
    }
}

TEST_F(AnimTimeTest, FrameCountRule) {
    TestAnim t(straight_points(1), false, {{4, 0, 0}});
    struct Case {
        float duration;
        int extra;
        double fps;
        int expected;
    };
    // The product of duration and rate is cut to a whole number (0.03 * 25 = 0.75 gives 0) and
    // then the extra frames are added. A rate below 1, or not a number, counts as 1: 2.5 s at 0.5
    // gives 2, not 1. A product too large for the result stops at INT32_MAX.
    const Case cases[] = {
        {4, 0, 25, 100},  {4, 3, 25, 103},      {4, 0, 0, 4},  {4, 0, NAN, 4},     {0, 0, 25, 0},
        {0, 1, 25, 1},    {1e30f, 0, 25, INT32_MAX},           {0.03f, 0, 25, 0},  {2.5f, 0, 0.5, 2},
    };
    for (const Case &c : cases) {
        t.a.duration = c.duration;
        t.a.extra_frames = (std::uint8_t)c.extra;
        EXPECT_EQ(anim_frame_count(&t.a, c.fps), c.expected) << c.duration << " " << c.extra << " " << c.fps;
    }
    EXPECT_DOUBLE_EQ(anim_time_span(100, 25), 4.0);
    // The same rule for the rate holds on the way back: 4 frames at rate 0 last 4 s.
    EXPECT_DOUBLE_EQ(anim_time_span(4, 0), 4.0);
}

TEST_F(AnimTimeTest, SampleCameraLoop) {
    // The loop made from one camera: every eye at the eye's height on the circle round the target's
    // vertical axis, every target the camera's.
    CameraRecord cam = camera_record_default();
    const double eye[3] = {300, 160, -250}, target[3] = {20, 90, 40};
    for (int i = 0; i < 3; ++i)
        cam.eye[i] = eye[i], cam.target[i] = target[i];
    anim_new_from_one_camera(&cam);
    ASSERT_EQ(anim_count, 1);
    int frames = anim_frame_count(&anim_table[0], 25);
    ASSERT_EQ(frames, 100);
    std::vector<Frame> out = run_frames(anim_table[0], frames, anim_time_span(frames, 25));
    ASSERT_EQ((int)out.size(), 100);
    // Index 1 is the height, so the circle lies in the plane of indexes 0 and 2. Here the radius
    // is hypot(280, 290), about 403.
    double radius = std::hypot(eye[0] - target[0], eye[2] - target[2]);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(out[0].eye[i], eye[i], 1e-9);
    for (const Frame &f : out) {
        EXPECT_NEAR(f.eye[1], eye[1], 1e-9);
        // The path is a curve that only comes near a circle, hence 2.5 percent, about 10 units;
        // the height and the target have to match almost exactly.
        EXPECT_NEAR(std::hypot(f.eye[0] - target[0], f.eye[2] - target[2]), radius, 0.025 * radius);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(f.target[i], target[i], 1e-9);
    }
}

} // namespace
