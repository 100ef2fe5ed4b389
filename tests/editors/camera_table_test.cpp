// The camera viewpoint table: the reset's default records, adding (the current camera's slot
// kept when a document flags two), the full table, applying a viewpoint and the direction.
#include <gtest/gtest.h>

#include <cmath>

#include "app/status.h"
#include "core/fastmath.h"
#include "editors/cameras.h"
#include "render/camera.h"

namespace {

class CameraTableTest : public ::testing::Test {
  protected:
    void SetUp() override {
        rsqrt_table_init();
        saved = camera;
        cameras_reset();
    }
    void TearDown() override {
        cameras_reset();
        current_camera = nullptr;
        camera = saved;
    }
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
    EXPECT_EQ(camera_table.current_index, -1);
    EXPECT_EQ(camera_add_record(&b), 2);
    EXPECT_EQ(camera_table.current_index, 1);
    EXPECT_EQ(camera_table.marked_index, 1);
    // A second record flagged current takes the first one's slot.
    EXPECT_EQ(camera_add_record(&c), 2);
    EXPECT_EQ(camera_table.records[1].eye[0], 3);
    EXPECT_NEAR(camera_table.records[1].direction[2], 1, 1e-6) << "the direction is recomputed";
    // A full table adds nothing and says so.
    camera_table.count = camera_table_size;
    long shown = status_shown.count;
    EXPECT_EQ(camera_add_record(&a), camera_table_size);
    EXPECT_GT(status_shown.count, shown);
}

TEST_F(CameraTableTest, ApplyingAViewpointAndTheDirection) {
    CameraRecord r = at(10);
    r.roll = 0.25;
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
    same.direction[0] = 5;
    same.target[0] = same.target[1] = same.target[2] = 200;
    camera_update_direction(&same);
    EXPECT_EQ(same.direction[0], 0);
    EXPECT_EQ(same.direction[1], 0);
    camera_update_direction(nullptr);
}

} // namespace
