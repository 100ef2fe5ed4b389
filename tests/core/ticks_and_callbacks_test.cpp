// The ray engine's face callbacks on a small scene, and the progress ticks of long passes.
#include <gtest/gtest.h>

#include <cstring>

#include "app/app.h"
#include "app/progress.h"
#include "core/paged_array.h"
#include "materials/material.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"

namespace {

class FaceCallbacksTest : public ::testing::Test {
  protected:
    void SetUp() override {
        swapper_create(app_memory_alert);
        doc = new CSceneDocument;
        // Three vertices and two faces: face 0 of material 1, face 1 of material 2.
        PagedRef refs[3];
        for (int v = 0; v < 3; ++v) {
            double pos[3] = {v + 0.5, v * 2.0, -v - 1.0};
            std::memcpy(paged_array_append(&doc->vertices, 64).address, pos, sizeof pos);
            refs[v] = doc->vertices.last;
        }
        for (std::uint16_t material : {std::uint16_t(1), std::uint16_t(2)}) {
            unsigned char *face = paged_array_append(&doc->faces, 44).address;
            std::memcpy(face + 2, &material, sizeof material);
            std::memcpy(face + 4, refs, sizeof refs);
        }
        materials_add(3);
        material_set_flags(1, material_flag_hidden);
        material_set_flags(2, material_flag_no_shadow);
    }
    void TearDown() override {
        delete doc;
        materials_clear();
        swapper_destroy();
    }
    CSceneDocument *doc = nullptr;
};

TEST_F(FaceCallbacksTest, TriangleCallbackCopiesPositions) {
    double p[3][3];
    scene_face_triangle_cb(1, doc, p[0], p[1], p[2]);
    for (int v = 0; v < 3; ++v) {
        EXPECT_DOUBLE_EQ(p[v][0], v + 0.5);
        EXPECT_DOUBLE_EQ(p[v][1], v * 2.0);
        EXPECT_DOUBLE_EQ(p[v][2], -v - 1.0);
    }
    face_corners_callback(0, doc, p[0], p[1], p[2]);
    EXPECT_DOUBLE_EQ(p[2][0], 2.5);
}

TEST_F(FaceCallbacksTest, VisibilityFollowsMaterialFlags) {
    EXPECT_EQ(scene_face_visible_cb(0, doc), 0); // hidden material
    EXPECT_EQ(scene_face_visible_cb(1, doc), 1); // casts no shadow, switch off
    doc->multi_ray_switch = 1;
    EXPECT_EQ(scene_face_visible_cb(1, doc), 0);
    EXPECT_EQ(face_active_callback(1, doc), 0);

    // A material number beyond the table counts as flags 0.
    std::uint16_t beyond = 7;
    std::memcpy(paged_array_face_cursor(&doc->faces, 0).address + 2, &beyond, sizeof beyond);
    EXPECT_EQ(scene_face_visible_cb(0, doc), 1);
    std::uint16_t at_count = 3;
    std::memcpy(paged_array_face_cursor(&doc->faces, 0).address + 2, &at_count, sizeof at_count);
    EXPECT_EQ(scene_face_visible_cb(0, doc), 1);
}

TEST(ProgressTicks, CancelVariantCopiesTheAbortFlag) {
    ProgressTicker ticker{};
    ticker.step = 300;
    ticker.accumulator = &ticker.own_accumulator;
    int resets = 0;
    for (ticker.items = 128; ticker.items <= 1024; ticker.items += 128) {
        swap_progress_tick(&ticker);
        if (ticker.own_accumulator == 0) ++resets;
    }
    // 127 per tick against a step of 300: every third tick advances the bar and resets.
    EXPECT_EQ(resets, 2);
    EXPECT_EQ(ticker.own_accumulator, 254);

    progress_abort = 1;
    ticker.items = 1000;
    swap_progress_tick_cancel(&ticker);
    EXPECT_EQ(ticker.cancel, 0); // only at multiples of 512
    ticker.items = 1024;
    swap_progress_tick_cancel(&ticker);
    EXPECT_EQ(ticker.cancel, 1);
    progress_abort = 0;
}

} // namespace
