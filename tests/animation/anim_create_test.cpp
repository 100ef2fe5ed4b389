// Creation from camera records, the camera roll helpers, the render settings and records that the
// evaluation must refuse or survive.
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "animation/anim_create.h"
#include "animation/anim_time.h"
#include "animation/animation.h"
#include "core/dirs.h"
#include "core/msg.h"
#include "core/utf8.h"
#include "editors/camera_table.h"
#include "platform/files.h"
#include "tests/animation/anim_fixture.h"

namespace {

constexpr double two_pi = 6.283185307179586;

// Gives each test an empty camera table and the messages of language 1, which FromCameras needs
// because it compares animation names with message 385.
class AnimCreateTest : public AnimTest {
  protected:
    void SetUp() override {
        AnimTest::SetUp();
        plat_set_program_folder(TESSARINE_BUILD_DIR);
        dirs_init();
        msg_load_language(1);
        cameras_reset();
    }
    void TearDown() override {
        cameras_reset();
        AnimTest::TearDown();
    }
    // Appends a camera record (scene axes); selected sets flags bit 1.
    void add_camera(std::initializer_list<double> eye, std::initializer_list<double> target, bool selected) {
        // Starting from the default record leaves only the eye, target and flags to the test. Each
        // list must hold exactly three values, because std::copy does not check the room in the
        // record.
        CameraRecord r = camera_record_default();
        std::copy(eye.begin(), eye.end(), r.eye);
        std::copy(target.begin(), target.end(), r.target);
        r.flags = selected ? 2u : 0u;
        camera_add_record(&r);
    }
    // The expected values are in path axes, which swap the scene's y and z: the scene eye (10, 2,
    // 6) is the path point (10, 6, 2).
    static void expect_path_point(const Animation &a, int i, double x, double y, double z) {
        EXPECT_NEAR(a.path->points[i][0], x, 1e-9) << i;
        EXPECT_NEAR(a.path->points[i][1], y, 1e-9) << i;
        EXPECT_NEAR(a.path->points[i][2], z, 1e-9) << i;
    }
};

TEST_F(AnimCreateTest, FromCameras) {
    // One selected, none selected (record 0): a closed loop of 4 points through the eye.
    for (bool selected : {true, false}) {
        SCOPED_TRACE(selected ? "one selected" : "none selected");
        anim_free_all();
        cameras_reset();
        add_camera({0, 0, 0}, {1, 1, 1}, false);
        add_camera({10, 5, 0}, {0, 5, 0}, selected);
        // With nothing selected the creation falls back to record 0. Copying the second camera
        // there lets both passes expect the same numbers.
        if (!selected)
            camera_table.records[0] = camera_table.records[1];
        anim_new_from_cameras(0);
        ASSERT_EQ(anim_count, 1);
        const Animation &a = anim_table[0];
        EXPECT_EQ(a.path->count, 4);
        EXPECT_EQ(a.path->closed, 1);
        // The eye (10, 5, 0) becomes (10, 0, 5) and the target (0, 5, 0) becomes (0, 0, 5). Point
        // 3 is the eye mirrored through the target, at x = 0 - 10, so the loop circles the target
        // at radius 10.
        expect_path_point(a, 0, 10, 0, 5);
        expect_path_point(a, 3, -10, 0, 5);
        ASSERT_EQ(a.key_count, 1);
        EXPECT_EQ(a.keys[0].kind, 4);
        EXPECT_EQ(a.keys[0].start_segment, 0);
        EXPECT_EQ(a.keys[0].start_fraction, 0);
        EXPECT_EQ(a.keys[0].target[0], 0);
        EXPECT_EQ(a.keys[0].target[2], 5);
        EXPECT_TRUE(anim_record_usable(&a));
    }

    // Straight down: the vertical circle, from d.z.
    anim_free_all();
    // Looking straight down leaves no horizontal distance between eye and target, so a horizontal
    // circle would have radius 0.
    CameraRecord down = camera_record_default();
    down.eye[0] = 0, down.eye[1] = 10, down.eye[2] = 0;
    down.target[0] = 0, down.target[1] = 0, down.target[2] = 0;
    anim_new_from_one_camera(&down); // path axes: eye (0, 0, 10), d = (0, 0, -10)
    ASSERT_EQ(anim_count, 1);
    const Animation &v = anim_table[0];
    // The handle lies 4/3 of the radius 10 to the side. A cubic from z = 10 to z = -10 with both
    // handles at x = 40/3 has its middle at x = 0.75 * 40/3 = 10, which is on the circle.
    expect_path_point(v, 1, 40.0 / 3, 0, 10);
    expect_path_point(v, 3, 0, 0, -10);

    // Two: an open path, the midpoint twice, the spare slots P4 = P3 and P5 = P0.
    anim_free_all();
    cameras_reset();
    add_camera({0, 2, 0}, {0, 0, 5}, true);
    // The unselected camera in between must be left out: counted in, it would make three cameras
    // and so a closed loop.
    add_camera({5, 5, 5}, {1, 0, 0}, false);
    add_camera({10, 2, 6}, {0, 0, 5}, true);
    anim_new_from_cameras(0);
    ASSERT_EQ(anim_count, 1);
    const Animation &two = anim_table[0];
    EXPECT_EQ(two.path->count, 4);
    EXPECT_EQ(two.path->closed, 0);
    // The eyes are (0, 0, 2) and (10, 6, 2) in path axes, so their midpoint is (5, 3, 2). With
    // both handles there, the single cubic is a straight line.
    expect_path_point(two, 1, 5, 3, 2);
    expect_path_point(two, 2, 5, 3, 2);
    expect_path_point(two, 4, 10, 6, 2);
    expect_path_point(two, 5, 0, 0, 2);
    ASSERT_EQ(two.key_count, 2);
    // Four points of an open path make one segment, so the last key sits at the end of segment 0,
    // fraction 1, and not at the start of a segment 1 that does not exist.
    EXPECT_EQ(two.keys[1].segment, 0);
    EXPECT_EQ(two.keys[1].fraction, 1.0f);
    EXPECT_EQ(two.keys[0].start_segment, 1);
    EXPECT_EQ(two.keys[0].start_fraction, 0.5f);
    EXPECT_TRUE(anim_record_usable(&two));

    // Three: a closed loop with handles 0.4 x the neighbours' chord.
    anim_free_all();
    cameras_reset();
    add_camera({0, 0, 0}, {0, 0, 1}, true);
    add_camera({10, 0, 0}, {0, 0, 1}, true);
    add_camera({10, 0, 10}, {0, 0, 1}, true);
    anim_new_from_cameras(0);
    ASSERT_EQ(anim_count, 1);
    const Animation &three = anim_table[0];
    // Count 7 covers indices 0 to 6, with the eyes at 0, 3 and 6. The handles of the closing
    // segment, from E2 back to E0, lie in the two slots after the count, 7 and 8.
    EXPECT_EQ(three.path->count, 7);
    EXPECT_EQ(three.path->closed, 1);
    // Path axes: E0 (0, 0, 0), E1 (10, 0, 0), E2 (10, 10, 0).
    expect_path_point(three, 2, 10 - 4, 0 - 4, 0);  // E1 - 0.4 (E2 - E0)
    expect_path_point(three, 4, 10 + 4, 0 + 4, 0);  // E1 + 0.4 (E2 - E0)
    expect_path_point(three, 5, 14, 10, 0);         // E2 - 0.4 (E0 - E1)
    expect_path_point(three, 7, 6, 10, 0);          // E2 + 0.4 (E0 - E1)
    expect_path_point(three, 8, 0 - 0, 0 + 4, 0);   // E0 - 0.4 (E1 - E2)
    expect_path_point(three, 1, 0 + 0, 0 - 4, 0);   // E0 + 0.4 (E1 - E2)
    // Each key's start lies on the segment that leads to its camera: for key 0 that is the closing
    // segment 2, for key 2 it is segment 1, from E1 to E2.
    EXPECT_EQ(three.keys[0].start_segment, 2);
    EXPECT_EQ(three.keys[0].start_fraction, 0);
    EXPECT_EQ(three.keys[2].start_segment, 1);

    // Every new animation: marked, 4 s, no ease, named from message 385 and its index.
    anim_new_from_cameras(1);
    ASSERT_EQ(anim_count, 2);
    for (int i = 0; i < anim_count; ++i) {
        const Animation &a = anim_table[i];
        EXPECT_TRUE(a.flags & 2u);
        EXPECT_EQ(a.duration, 4.0f);
        EXPECT_EQ(a.ease, 0u);
        EXPECT_EQ(a.extra_frames, 0);
        std::string expected = msg_format(385, i);
        // The expected name is cut at 31 bytes in the same way, on a character boundary, so the
        // comparison also holds for a language whose message is longer.
        EXPECT_EQ(std::string(a.name), expected.substr(0, utf8_cut(expected.c_str(), 31)));
        EXPECT_TRUE(utf8_valid(a.name));
    }

    // 254 animations: nothing added.
    while (anim_count < 254)
        anim_new_from_cameras(1);
    // Both ways of creating an animation are tried on the full table, as each of them has to
    // respect the limit.
    anim_new_from_cameras(0);
    anim_new_from_one_camera(&camera_table.records[0]);
    EXPECT_EQ(anim_count, 254);
}

// camera_compute_roll adds the tilt of the up vector around the view axis to the stored roll and
// brings the sum into [0, 2pi). The reset then makes up vertical again and stores that sum, so the
// picture keeps its tilt.
TEST_F(AnimCreateTest, CameraRoll) {
    constexpr double deg = 0.017453292519943295;
    struct Case {
        const char *name;
        double eye[3], target[3], up[3], roll, expected;
    };
    const double s30 = std::sin(30 * deg), c30 = std::cos(30 * deg);
    // The view runs along -z, so an up vector turned 30 degrees in the x-y plane counts in full.
    // 0.3 - 0.5236 is negative and gains 2pi, giving about 6.06; 350 + 30 degrees wraps to 20.
    // Looking straight down, up is parallel to the view and has no tilt to add, so the roll of 0.7
    // stays.
    const Case cases[] = {
        {"plain up", {0, 0, 0}, {0, 0, -5}, {0, 1, 0}, 0.3, 0.3},
        {"up turned 30 degrees", {0, 0, 0}, {0, 0, -5}, {s30, c30, 0}, 0.3, 0.3 + 30 * deg},
        {"up turned -30 degrees", {0, 0, 0}, {0, 0, -5}, {-s30, c30, 0}, 0.3, 0.3 - 30 * deg + two_pi},
        {"wraps into [0, 2pi)", {0, 0, 0}, {0, 0, -5}, {s30, c30, 0}, two_pi - 10 * deg, 20 * deg},
        {"straight down", {0, 10, 0}, {0, 0, 0}, {0, 1, 0}, 0.7, 0.7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CameraRecord r = camera_record_default();
        for (int i = 0; i < 3; ++i)
            r.eye[i] = c.eye[i], r.target[i] = c.target[i], r.up[i] = c.up[i];
        r.roll = c.roll;
        double roll = camera_compute_roll(r);
        EXPECT_NEAR(roll, c.expected, 2e-3);
        EXPECT_GE(roll, 0);
        EXPECT_LT(roll, two_pi);
        camera_reset_up_keep_roll(&r);
        // Exact equality is meant here: the reset must store the very value computed above. Only
        // the recomputation below needs a tolerance.
        EXPECT_EQ(r.roll, roll);
        EXPECT_EQ(r.up[0], 0);
        EXPECT_EQ(r.up[1], 1);
        EXPECT_EQ(r.up[2], 0);
        EXPECT_NEAR(camera_compute_roll(r), roll, 2e-3); // a reset record keeps its roll
    }
}

TEST_F(AnimCreateTest, RenderSettings) {
    struct Name {
        const char *in;
        int type;
        const char *out;
    };
    // A known extension is replaced whatever its case, and only the last one counts: "a.b.JpEg"
    // keeps "a.b". An unknown one such as ".txt" is taken as part of the name and the new one is
    // appended. Types 0 and 1 have no extension, so "film.avi" is cut to "film" and "x" stays.
    for (Name c : {Name{"film.MOV", 8, "film.avi"}, Name{"name", 5, "name.jpg"}, Name{"a.b.JpEg", 2, "a.b.tga"},
                   Name{"keep.txt", 4, "keep.txt.bmp"}, Name{"film.avi", 0, "film"}, Name{"x", 1, "x"},
                   Name{"clip", 6, "clip.mov"}}) {
        char name[256] = {};
        std::strcpy(name, c.in);
        anim_output_name_fix(name, c.type);
        EXPECT_STREQ(name, c.out) << c.in << " " << c.type;
    }
    // A full buffer: 127 two-byte characters and an "e" make 255 bytes. ".mov" leaves 251 bytes
    // for the name, and byte 251 falls inside a character, so the cut has to go back to 250 for
    // the result to stay valid UTF-8.
    char wide[256];
    for (int i = 0; i < 254; i += 2)
        wide[i] = (char)0xC3, wide[i + 1] = (char)0xA9; // U+00E9
    wide[254] = 'e';
    wide[255] = 0;
    anim_output_name_fix(wide, 6);
    std::size_t n = std::strlen(wide);
    EXPECT_LE(n, 255u);
    EXPECT_TRUE(utf8_valid(wide));
    EXPECT_STREQ(wide + n - 4, ".mov");

    // Popup entries 6 and 7 stand in the opposite order to the type codes, so both directions of
    // the mapping must swap them.
    EXPECT_EQ(anim_output_type_from_popup(6), 7);
    EXPECT_EQ(anim_output_type_from_popup(7), 6);
    EXPECT_EQ(anim_popup_from_output_type(6), 7);
    EXPECT_EQ(anim_popup_from_output_type(7), 6);
    // Indexed by type code. The list has to grow together with anim_output_type_count, since the
    // loop below reads one entry per code.
    const int still[] = {0, 1, 2, 3, 4, 5, 2, 2, 3};
    for (int code = 0; code < anim_output_type_count; ++code) {
        EXPECT_EQ(anim_output_types[code].still_type, still[code]) << code;
        EXPECT_EQ(anim_output_types[code].popup_disabled, code < 2) << code;
        EXPECT_EQ(anim_output_types[code].quicktime, code == 6 || code == 7) << code;
    }

    AnimRenderSettings s;
    // Filled with a nonzero pattern so that a field the init forgets shows up instead of passing
    // as zero.
    std::memset(&s, 0x5a, sizeof s);
    anim_render_settings_init(&s);
    EXPECT_EQ(s.lead, 2);
    EXPECT_EQ(s.output_type, 7);
    EXPECT_EQ(s.width, 320);
    EXPECT_EQ(s.height, 240);
    EXPECT_EQ(s.name[0], 0);
    EXPECT_EQ(s.fps, 25.0f);
    EXPECT_EQ(s.codec, 0x63766964u);
    EXPECT_EQ(s.render_all, 1);
    // The settings are global, so they are put back at the end. The EXPECT checks do not leave the
    // function, so a failed one still reaches the restore.
    AnimRenderSettings kept = anim_render_settings;
    anim_render_settings.first_frame = 7, anim_render_settings.last_frame = 19;
    int first = 0, last = 0;
    anim_frame_range(&first, &last);
    EXPECT_EQ(first, 7);
    EXPECT_EQ(last, 19);
    // Either output may be null when the caller wants only one end of the range.
    anim_frame_range(nullptr, &last);
    anim_frame_range(&first, nullptr);
    anim_frame_range(nullptr, nullptr);
    anim_render_settings = kept;
}

// Each case changes one record and says whether anim_record_usable must still accept it. A refused
// record has to count zero frames; an accepted one, however odd, has to evaluate to finite numbers
// through its last frame.
TEST_F(AnimCreateTest, DamagedRecords) {
    struct Case {
        const char *name;
        std::function<void(Animation &)> damage;
        bool usable;
    };
    // The explicit reference return type matters: with plain auto the lambda would return a copy,
    // and the damage would never reach the record.
    auto key = [](Animation &a, int i) -> AnimationKey & { return a.keys[i]; };
    // Segments share their end points, so n of them take 3n + 1 points: 4 or 7 pass, 2 and 5 do
    // not. A segment number past the end is accepted while a negative one is refused. A huge
    // duration is accepted too, but NaN or a negative one is not.
    const std::vector<Case> cases = {
        {"intact", [](Animation &) {}, true},
        {"no path", [](Animation &a) { anim_path_free(&a.path); }, false},
        {"2 points", [](Animation &a) { a.path->count = 2; }, false},
        {"5 points", [](Animation &a) { a.path->count = 5; }, false},
        {"NaN point", [](Animation &a) { a.path->points[2][1] = NAN; }, false},
        {"point at 1e300", [](Animation &a) { a.path->points[3][0] = 1e300; }, false},
        {"no keys", [](Animation &a) { a.key_count = 0; }, false},
        {"key 0 a time key", [&](Animation &a) { key(a, 0).kind = 0; }, false},
        {"kind 9", [&](Animation &a) { key(a, 1).kind = 9; }, false},
        {"segment -1", [&](Animation &a) { key(a, 1).segment = -1; }, false},
        {"segment 1000", [&](Animation &a) { key(a, 2).segment = 1000; }, true},
        {"start segment 1000", [&](Animation &a) { key(a, 2).start_segment = 1000; }, true},
        {"NaN fraction", [&](Animation &a) { key(a, 1).fraction = NAN; }, false},
        {"fraction 2", [&](Animation &a) { key(a, 1).fraction = 2; }, false},
        {"keys out of order", [&](Animation &a) { key(a, 1).segment = 2; }, false},
        {"fov 0", [&](Animation &a) { key(a, 1).fov = 0; }, false},
        {"fov 500", [&](Animation &a) { key(a, 1).fov = 500; }, false},
        {"fov NaN", [&](Animation &a) { key(a, 0).fov = NAN; }, false},
        {"duration NaN", [](Animation &a) { a.duration = NAN; }, false},
        {"duration -1", [](Animation &a) { a.duration = -1; }, false},
        {"duration 1e30", [](Animation &a) { a.duration = 1e30f; }, true},
        {"extra frames 255", [](Animation &a) { a.extra_frames = 255; }, true},
        {"all points equal",
         [](Animation &a) {
             // The two slots after the count are set as well. The path then has length zero, and a
             // division by that length must not let NaN through.
             for (int i = 0; i < a.path->count + 2; ++i)
                 a.path->points[i][0] = a.path->points[i][1] = a.path->points[i][2] = 3;
         },
         true},
        {"look-ahead 1e20 on a closed path",
         [&](Animation &a) {
             // The look-ahead is vastly longer than the loop, so finding the point ahead must
             // neither run on without end nor lose its finite result.
             anim_path_close(&a);
             key(a, 1).kind = 1, key(a, 1).look_ahead = 1e20f;
         },
         true},
        {"time keys at one time",
         [&](Animation &a) {
             // For a key of kind 0, target[0] holds the time. Two keys at 0.5 leave an interval of
             // zero length between them, which the time table must not divide by.
             key(a, 1).kind = 0, key(a, 1).target[0] = 0.5;
             key(a, 2).kind = 0, key(a, 2).target[0] = 0.5;
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, because the damage changes the record in place and would carry
        // over into the next one.
        TestAnim t(straight_points(2), false,
                   {{4, 0, 0, 0, 0, {0, 10, 0}}, {2, 0, 0.5f, 0, 0, {20, 10, 0}, 30, 10},
                    {3, 1, 0.5f, 0, 0.75f, {60, 5, 5}, 45, 5}});
        c.damage(t.a);
        EXPECT_EQ(anim_record_usable(&t.a), c.usable);
        // A duration of 1e30 at 25 frames a second is far beyond an int, and a rate of 0 or NaN
        // gives no meaningful product. The count must still come out as zero or more.
        for (double fps : {25.0, 0.0, (double)NAN}) {
            int frames = anim_frame_count(&t.a, fps);
            EXPECT_GE(frames, 0);
            EXPECT_LE(frames, INT_MAX);
            if (!c.usable) {
                EXPECT_EQ(frames, 0);
            }
        }
        if (!c.usable)
            continue;
        // The evaluation takes at most a few hundred frames of it, all finite.
        int frames = std::min(anim_frame_count(&t.a, 25), 300);
        // The span comes from the limited frame count, not from the record's duration, so the 1e30
        // case is evaluated over 300 frames at most. The table build takes the span by address, so
        // the cursor is begun only after it.
        double span = anim_time_span(frames, 25);
        AnimTimeTable table{};
        anim_time_table_build(&t.a, &span, &table, 0);
        AnimFrameCursor cursor;
        anim_frame_cursor_begin(&cursor, &t.a, &table, frames, span);
        double eye[3], target[3], roll, fov, u;
        int given = 0;
        while (anim_frame_cursor_next(&cursor, eye, target, &roll, &fov, &u)) {
            ++given;
            // An ASSERT stops at the first value that is not finite and names its frame, instead
            // of reporting the same failure for hundreds of frames.
            for (double v : {eye[0], eye[1], eye[2], target[0], target[1], target[2], roll, fov, u})
                ASSERT_TRUE(std::isfinite(v)) << given;
        }
        // The cursor must give exactly the frames it was begun with, neither ending early nor
        // running past them.
        EXPECT_EQ(given, frames);
        anim_time_table_free(&table);
    }
}

} // namespace
