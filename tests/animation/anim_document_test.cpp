// Damaged animation records that went through the document writer and reader: each one is either
// refused by the usability check or evaluated to finite cameras, and an unusable one has no frames.
#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "animation/anim_path.h"
#include "animation/anim_time.h"
#include "tests/scene/document_fixture.h"

namespace {

// Fixture for evaluating records directly: the evaluation reads sine tables that must exist first.
// The base set-up runs before them, and the tables are filled only while SinTable is null, so
// later tests in the same process reuse them.
class AnimDocumentTest : public DocumentFixture {
  protected:
    void SetUp() override {
        DocumentFixture::SetUp();
        if (!SinTable)
            trig_tables_init(); // the application's module set-up fills them
    }
};

// A straight open path of two segments with a target key, a relative key and an absolute key.
Animation intact_record() {
    // Seven points make two segments (3 x 2 + 1). Each case starts from a fresh record, so one
    // kind of damage does not carry over into the next.
    Animation a{};
    a.duration = 4.0f;
    a.flags = 2;
    a.path = anim_path_new(7);
    for (int i = 0; i < 7; ++i)
        a.path->points[i][0] = 10.0 * i;
    a.key_count = 3;
    a.keys = new AnimationKey[3]{};
    const int kinds[3] = {4, 2, 3};
    for (int i = 0; i < 3; ++i) {
        AnimationKey &k = a.keys[i];
        k.kind = kinds[i];
        k.fov = 50;
        // The keys land at path positions 0, 0.5 and 1 and their starts at 0, 0.25 and 0.5, so
        // positions rise and no start lies past its own key or before the previous one.
        k.segment = i / 2, k.fraction = i == 1 ? 0.5f : 0.0f;
        k.start_segment = 0, k.start_fraction = 0.25f * i;
        k.target[0] = 20.0 * i, k.target[1] = 10, k.target[2] = 5;
        k.angle1 = 30.0f * i, k.angle2 = 5;
    }
    return a;
}

TEST_F(AnimDocumentTest, DamagedRecordsAreRefusedOrGiveFiniteCameras) {
    struct Case {
        const char *name;
        std::function<void(Animation &)> damage;
    };
    // Each entry changes one aspect of the intact record. "keys out of order" moves key 1 from 0.5
    // to 2.5, beyond key 2 at 1; "no keys" also clears the count, so count and pointer agree.
    const std::vector<Case> cases = {
        {"intact", [](Animation &) {}},
        {"no path", [](Animation &a) { anim_path_free(&a.path); }},
        {"NaN point", [](Animation &a) { a.path->points[2][1] = NAN; }},
        {"point at 1e300", [](Animation &a) { a.path->points[3][0] = 1e300; }},
        {"no keys", [](Animation &a) { delete[] a.keys, a.keys = nullptr, a.key_count = 0; }},
        {"key 0 a time key", [](Animation &a) { a.keys[0].kind = 0; }},
        {"kind 9", [](Animation &a) { a.keys[1].kind = 9; }},
        {"segment -1", [](Animation &a) { a.keys[1].segment = -1; }},
        {"segment 1000", [](Animation &a) { a.keys[2].segment = 1000; }},
        {"NaN fraction", [](Animation &a) { a.keys[1].fraction = NAN; }},
        {"fraction 2", [](Animation &a) { a.keys[1].fraction = 2; }},
        {"keys out of order", [](Animation &a) { a.keys[1].segment = 2; }},
        {"fov 0", [](Animation &a) { a.keys[1].fov = 0; }},
        {"fov 500", [](Animation &a) { a.keys[1].fov = 500; }},
        {"fov NaN", [](Animation &a) { a.keys[0].fov = NAN; }},
        {"duration NaN", [](Animation &a) { a.duration = NAN; }},
        {"duration -1", [](Animation &a) { a.duration = -1; }},
        {"duration 1e30", [](Animation &a) { a.duration = 1e30f; }},
        {"extra frames 255", [](Animation &a) { a.extra_frames = 255; }},
        {"all points equal",
         [](Animation &a) {
             // The bound is count + 2 because two spare slots follow the points, and they have to
             // collapse with the rest.
             for (int i = 0; i < a.path->count + 2; ++i)
                 a.path->points[i][0] = a.path->points[i][1] = a.path->points[i][2] = 3;
         }},
    };
    for (const Case &c : cases) {
        Animation a = intact_record();
        c.damage(a);
        std::snprintf(a.name, sizeof a.name, "%s", c.name);
        // The append returns the table index, so a negative value means that the record was not
        // taken.
        ASSERT_GE(anim_table_append(a), 0);
    }
    // Two more of 2 and 5 points: the writer stores the point slots as they are.
    for (int n : {2, 5}) {
        // The seven-point path is released before the replacement is assigned. Neither 2 nor 5 has
        // the form 3n + 1 that whole segments need.
        Animation a = intact_record();
        anim_path_free(&a.path);
        a.path = anim_path_new(n);
        std::snprintf(a.name, sizeof a.name, "%d points", n);
        anim_table_append(a);
    }
    // Taken before the table is emptied: 20 cases and the two odd point counts make 22 records.
    // The comparison after loading shows that the reader drops none, unusable ones included.
    int written = anim_count;
    std::string path = test_root() + "/damaged-animations.qdl";
    ASSERT_NO_THROW(write(path));
    // Document and table are both cleared first, so that what is examined below can only come from
    // the file.
    reset();
    anim_free_all();
    ASSERT_TRUE(open_file(path));
    ASSERT_EQ(anim_count, written);
    for (double fps : {25.0, 0.0, (double)NAN}) {
        for (int i = 0; i < anim_count; ++i) {
            const Animation &a = anim_table[i];
            SCOPED_TRACE(a.name);
            bool usable = anim_record_usable(&a);
            int frames = anim_frame_count(&a, fps);
            EXPECT_GE(frames, 0);
            EXPECT_LE(frames, INT_MAX);
            // The frame count has to agree with the usability check: a refused record reports zero
            // frames, and is then not evaluated at all.
            if (!usable) {
                EXPECT_EQ(frames, 0);
                continue;
            }
            // A duration of 1e30 gives an enormous frame count, so at most 200 frames are
            // evaluated for each record and rate.
            frames = std::min(frames, 200);
            double span = anim_time_span(frames, fps);
            // The order matters: the span comes from the capped frame count, the time table is
            // built with it, and the cursor reads that table until it returns false. The table is
            // freed only after the last step.
            AnimTimeTable table{};
            anim_time_table_build(&a, &span, &table, 0);
            AnimFrameCursor cursor;
            anim_frame_cursor_begin(&cursor, &a, &table, frames, span);
            double eye[3], target[3], roll, fov, u;
            while (anim_frame_cursor_next(&cursor, eye, target, &roll, &fov, &u))
                for (double v : {eye[0], eye[1], eye[2], target[0], target[1], target[2], roll, fov, u})
                    ASSERT_TRUE(std::isfinite(v));
            anim_time_table_free(&table);
        }
    }
    // The intact one and the ones the evaluation takes as they are.
    for (const char *name : {"intact", "segment 1000", "duration 1e30", "extra frames 255", "all points equal"})
        for (int i = 0; i < anim_count; ++i) {
            // Records are found by name, which also went through the file. Being finite is not
            // enough for these five: they must be accepted, even with a key on segment 1000 of a
            // two-segment path.
            if (std::string(anim_table[i].name) == name) {
                EXPECT_TRUE(anim_record_usable(&anim_table[i])) << name;
            }
        }
    anim_free_all();
}

} // namespace
