// The camera viewpoint table: the reset's default records, adding (the current camera's slot
// kept when a document flags two), the full table, applying a viewpoint and the direction.
#include <gtest/gtest.h>

#include <cmath>

#include "app/status.h"
#include "core/msg.h"
#include "platform/message_box.h"
#include "core/fastmath.h"
#include "editors/cameras.h"
#include "render/camera.h"

namespace {

// Drives the global camera table through its own calls, then reads back the stored records, the
// current index, the status line's counters and the view camera. Every test starts from a reset
// table, since the fixture resets it before and after and also saves and returns the view camera.
// Records are built as locals and handed over by pointer, but the checks look in
// camera_table.records or through current_camera, because the table keeps its own copies.
class CameraTableTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // camera_update_direction uses the fast square root, so its table must be filled before a
        // record is added; for the same reason directions are compared to 1e-6.
        rsqrt_table_init();
        saved = camera;
        cameras_reset();
    }
    void TearDown() override {
        cameras_reset();
        // The reset leaves current_camera on the first slot, so it is nulled after the reset, not
        // before.
        current_camera = nullptr;
        camera = saved;
    }
    // The eye's x serves as a label that tells records apart once stored. The target has the same
    // x and a z of 100, so the recomputed direction is +z.
    static CameraRecord at(double x, std::uint32_t flags = 0) {
        CameraRecord r = camera_record_default();
        r.eye[0] = x, r.eye[1] = r.eye[2] = 0;
        r.target[0] = x, r.target[2] = 100;
        r.flags = flags;
        return r;
    }
    CameraState saved;
};

TEST_F(CameraTableTest, ResetAddAndTheCurrentCamerasSlot) {
    int count = -1;
    CameraRecord *first = camera_table(&count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(current_camera, first);
    EXPECT_EQ(first[254].fov, 50);
    EXPECT_EQ(first[254].eye[1], 200);
    EXPECT_EQ(first[254].up[1], 1);
    EXPECT_EQ(camera_add_record(nullptr), 0);
    CameraRecord a = at(1), b = at(2, 1), c = at(3, 1);
    EXPECT_EQ(camera_add_record(&a), 1);
    // Bit 0 of the flags asks for the current slot: a has it clear and the index stays -1, b has
    // it set and lands in slot 1.
    EXPECT_EQ(camera_table.current_index, -1);
    EXPECT_EQ(camera_add_record(&b), 2);
    EXPECT_EQ(camera_table.current_index, 1);
    EXPECT_EQ(camera_table.marked_index, 1);
    // A second record flagged current is kept beside the first, which stays current.
    EXPECT_EQ(camera_add_record(&c), 3);
    EXPECT_EQ(camera_table.records[1].eye[0], 2);
    EXPECT_EQ(camera_table.records[2].eye[0], 3);
    EXPECT_EQ(camera_table.records[2].flags & 1, 0u);
    EXPECT_EQ(camera_table.current_index, 1);
    EXPECT_NEAR(camera_table.records[2].direction[2], 1, 1e-6) << "the direction is recomputed";
    // A full table adds nothing and says so.
    camera_table.count = camera_table_size;
    long shown = status_shown.count;
    EXPECT_EQ(camera_add_record(&a), camera_table_size);
    EXPECT_GT(status_shown.count, shown);
}

TEST_F(CameraTableTest, ApplyingAViewpointAndTheDirection) {
    CameraRecord r = at(10);
    r.roll = 0.25;
    // 0 is below the minimum, and the call raises it in the caller's record as well as in the view
    // camera.
    r.fov = 0;
    camera_apply_to_view(&r);
    EXPECT_EQ(camera.eye[0], 10);
    EXPECT_EQ(camera.target[2], 100);
    EXPECT_EQ(camera.roll, 0.25);
    EXPECT_EQ(r.fov, camera_fov_min);
    EXPECT_EQ(camera.field_of_view, camera_fov_min);
    EXPECT_NEAR(camera.view_direction[2], 1, 1e-6);
    camera_apply_to_view(nullptr); // nothing
    CameraRecord same = camera_record_default();
    // The target lands on the default eye, which leaves no direction to normalise; the seeded 5
    // shows that zeros are written and the old value is not kept.
    same.direction[0] = 5;
    same.target[0] = same.target[1] = same.target[2] = 200;
    camera_update_direction(&same);
    EXPECT_EQ(same.direction[0], 0);
    EXPECT_EQ(same.direction[1], 0);
    camera_update_direction(nullptr);
}

TEST_F(CameraTableTest, TheFullTableBeepsAndKeepsItsCount) {
    CameraRecord a = at(1);
    for (int i = 0; i < camera_table_size; ++i)
        ASSERT_EQ(camera_add_record(&a), i + 1);
    long beeps = plat_beep_count(), shown = status_shown.count;
    EXPECT_EQ(camera_add_record(&a), camera_table_size);
    EXPECT_EQ(camera_table.count, camera_table_size);
    EXPECT_EQ(status_shown.count, shown + 1);
    EXPECT_EQ(status_shown.beep, 1);
    EXPECT_EQ(status_shown.error, 1);
    EXPECT_GE(plat_beep_count(), beeps) << "the beep goes through the status line";
}

TEST_F(CameraTableTest, SelectingTheCurrentCameraAfterALoad) {
    struct Case {
        // Flag 1 on the second record makes slot 1 current; with neither record flagged, slot 0 is
        // taken. The eyes' x are 1 and 2, hence current + 1 below.
        std::uint32_t second_flags;
        int current;
    } cases[] = {{1, 1}, {0, 0}};
    for (const Case &c : cases) {
        cameras_reset();
        CameraRecord a = at(1), b = at(2, c.second_flags);
        camera_add_record(&a);
        camera_add_record(&b);
        camera_select_current();
        EXPECT_EQ(camera_table.current_index, c.current);
        EXPECT_EQ(camera_table.records[c.current].flags & 3, 3u);
        EXPECT_EQ(current_camera, &camera_table.records[c.current]);
        EXPECT_EQ(camera.eye[0], c.current + 1) << "applied to the view camera";
    }
}

TEST_F(CameraTableTest, TheFocusRuleByMode) {
    CameraRecord r = at(0);
    r.flags = 0x80;
    r.eye[0] = r.eye[1] = r.eye[2] = 0;
    r.target[0] = 0, r.target[1] = 0, r.target[2] = 200;
    // (30, 40, 0) lies 50 from the eye at the origin, giving 1/50 in mode 0; the target at z 200
    // gives 1/200 in mode 1.
    r.focus_point[0] = 30, r.focus_point[1] = 40, r.focus_point[2] = 0;
    r.inv_focus_distance = 0.5;
    camera_add_record(&r);
    current_camera = &camera_table.records[0];
    struct Case {
        int mode;
        double expected;
    } cases[] = {{0, 1 / 50.0}, {1, 1 / 200.0}, {2, 0}, {3, 0}, {7, 0}};
    for (const Case &c : cases) {
        current_camera->focus_mode = c.mode;
        // Put back before each mode, so a kept 0.25 can be told from a value computed for the
        // previous mode.
        current_camera->inv_focus_distance = 0.25;
        camera_focus_update();
        // Without the palette there is no field: mode 3 keeps the stored value, as do unknown modes.
        double want = c.mode >= 3 ? 0.25 : c.expected;
        EXPECT_DOUBLE_EQ(current_camera->inv_focus_distance, want) << c.mode;
    }
    // A target on the eye would give an infinite inverse distance: it focuses at infinity.
    double kept_target[3] = {current_camera->target[0], current_camera->target[1], current_camera->target[2]};
    for (int k = 0; k < 3; ++k)
        current_camera->target[k] = current_camera->eye[k];
    current_camera->focus_mode = 1;
    camera_focus_update();
    EXPECT_EQ(current_camera->inv_focus_distance, 0);
    for (int k = 0; k < 3; ++k)
        current_camera->target[k] = kept_target[k];
    current_camera->flags = 0; // depth of field off: nothing
    current_camera->focus_mode = 1;
    current_camera->inv_focus_distance = 0.25;
    camera_focus_update();
    EXPECT_EQ(current_camera->inv_focus_distance, 0.25);
    // The focus point is taken only in mode 0.
    current_camera->flags = 0x80;
    const double p[3] = {0, 0, 10};
    camera_set_focus_point(p);
    EXPECT_EQ(current_camera->focus_point[2], 0);
    current_camera->focus_mode = 0;
    camera_set_focus_point(p);
    EXPECT_EQ(current_camera->focus_point[2], 10);
    // Setting the point also recomputes the distance, with no camera_focus_update call: the point
    // is 10 from the eye, so 1/10.
    EXPECT_DOUBLE_EQ(current_camera->inv_focus_distance, 0.1);
}

TEST_F(CameraTableTest, TheStrengthSliderAndBack) {
    struct Case {
        // The pairs follow blur = 1e-4 (1 - s) / s, so 0.2 gives 4e-4, with 1e30 in place of the
        // division by zero at s = 0. Back, s = 1e-4 / (blur + 1e-4): -5e-5 would give 2 and is cut
        // to 1.
        double s, blur, back;
    } cases[] = {{0, 1e30, 0}, {1, 0, 1}, {0.5, 1e-4, 0.5}, {0.2, 4e-4, 0.2}};
    for (const Case &c : cases) {
        double b = camera_blur_from_slider(c.s);
        EXPECT_DOUBLE_EQ(b, c.blur) << c.s;
        EXPECT_NEAR(camera_slider_from_blur(b), c.back, 1e-12) << c.s;
    }
    EXPECT_EQ(camera_slider_from_blur(std::nan("")), 0);
    EXPECT_EQ(camera_slider_from_blur(-5e-5), 1) << "above 1 shows 1";
}

TEST_F(CameraTableTest, DefaultNamesFillOnlyEmptySlots) {
    ASSERT_TRUE(msg_load_catalogue(TESSARINE_SOURCE_DIR "/data/1.mes", nullptr));
    std::snprintf(camera_table.records[3].name, sizeof camera_table.records[3].name, "Hall");
    camera_default_names();
    EXPECT_STREQ(camera_table.records[7].name, msg_format(300, 7));
    EXPECT_STREQ(camera_table.records[254].name, msg_format(300, 254));
    EXPECT_STREQ(camera_table.records[3].name, "Hall");
    EXPECT_EQ(camera_popup_text_count(), 4) << "the popup's texts of block 19";
}

} // namespace
