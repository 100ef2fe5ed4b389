// The Shade store and the samples: a new store is grey, freeing it drops the locked line and
// asks for a restart, the handles of records, and a sample written from a context and read back
// into one.
#include "app/shell_services.h"
#include "materials/material.h"
#include "preview/preview_loop.h"
#include "preview/preview_refresh.h"
#include "preview/preview_store.h"
#include "preview/samples.h"
#include "render/camera.h"
#include "render/raycast.h"
#include "render/shade_context.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"
#include "tests/preview/preview_fixture.h"

namespace {

using StoreTest = PreviewTest;

// The store is checked in three states in order: new, freed, and remade at another width. Each
// check of a null or a flag first sets up the opposite state, so that the change can only come
// from the call under test.
TEST_F(StoreTest, ANewStoreIsGreyAndFreeingItRestarts) {
    preview_at(96, 8);
    std::vector<std::uint32_t> picture = store_picture();
    ASSERT_EQ(picture.size(), 96u * 8u);
    for (std::uint32_t p : picture)
        ASSERT_EQ(p, 0xCCCCCCu);
    // Eight lines are numbered 0 to 7, so 8 is the first number past the end and gives a null
    // address.
    EXPECT_EQ(preview_store_line(8).address, nullptr);
    preview_store_lock_line(3);
    EXPECT_EQ(preview_store_locked_pixels(), preview_store_pixels(3));
    // Cleared by hand so that the 1 read below must come from preview_store_free and not from the
    // earlier set-up.
    preview_restart_pending = 0;
    preview_store_free();
    EXPECT_EQ(preview_store_locked_pixels(), nullptr);
    EXPECT_EQ(preview_store.lines, nullptr);
    EXPECT_EQ(preview_store.pool, nullptr);
    EXPECT_EQ(preview_restart_pending, 1);
    EXPECT_EQ(preview_store_pixels(0), nullptr);
    // A geometry of another size frees the planes and masks made for the old one.
    preview_at(96, 8);
    // The planes must exist here, or the null check after the resize would prove nothing.
    ASSERT_NE(preview_planes.recompute, nullptr);
    preview_width = 128;
    screen_buffer_geometry_update();
    EXPECT_EQ(preview_planes.recompute, nullptr);
    EXPECT_EQ(preview_background_mask, nullptr);
    preview_invalidate_all(); // absent planes: nothing
    EXPECT_EQ(store_picture().size(), 128u * 8u);
}

TEST_F(StoreTest, HandlesOfRecords) {
    struct Case {
        int n;
        PagedRef ref;
    };
    // A handle is the page n / 1170 and the byte offset n % 1170 * 56. 1170 records take 65520
    // bytes, and one more would pass 65536, so no record straddles two pages. For 2345 that is
    // page 2 and record 5, offset 280. The index -1 maps to the none handle.
    const Case cases[] = {{0, paged_ref_make(0, 0)},
                          {1, paged_ref_make(0, 56)},
                          {1169, paged_ref_make(0, 1169 * 56)},
                          {1170, paged_ref_make(1, 0)},
                          {2345, paged_ref_make(2, 5 * 56)},
                          {-1, paged_ref_none_value}};
    for (const Case &c : cases)
        EXPECT_EQ(hitrec_handle_from_index(c.n), c.ref) << c.n;
    // Appended samples carry exactly those handles.
    preview_at(32, 8);
    // 1172 samples are enough to cross a page: the last two, 1170 and 1171, land on page 1. The
    // count starts from index 0, so the pool must hold no samples yet.
    for (int n = 0; n < 1172; ++n) {
        PagedRef handle;
        PreviewSample *sample = preview_sample_new(&handle);
        ASSERT_NE(sample, nullptr);
        ASSERT_EQ(handle, hitrec_handle_from_index(n));
        ASSERT_EQ(preview_sample_at(handle), sample);
        EXPECT_EQ(sample->face, paged_ref_none_value);
        EXPECT_EQ(sample->transmission, paged_ref_none_value);
        EXPECT_EQ(sample->reflection, paged_ref_none_value);
        EXPECT_EQ(sample->flags | sample->shadow_memo, 0);
    }
}

TEST_F(StoreTest, ASampleKeepsItsHitInFloatsAndFillsAContext) {
    build_scene();
    preview_at(64, 48);
    camera_update_aspect();
    camera_setup(view_perspective);
    ShadeContext context{};
    context.face = paged_ref_none_value;
    context.pixel_x = 30, context.pixel_y = 20;
    // The size matches preview_at above, since this origin is compared further down with the one
    // that preview_fill_context produces.
    camera_pixel_origin(&context, 64, 48);
    camera_primary_ray(30, 20, context.direction);
    // A miss ends the test here, because the next line reads face_cursor as a pointer to the face.
    ASSERT_EQ(raycast_hit(&context, paged_ref_none_value), 1);
    const auto *hit_face = reinterpret_cast<const SceneFace *>(context.face_cursor.address);
    // A positive dot product means the ray runs along the normal and so meets the back. It is
    // computed because the test does not assume which way the face is wound.
    bool first_back = hit_face->normal[0] * context.direction[0] + hit_face->normal[1] * context.direction[1] +
                          hit_face->normal[2] * context.direction[2] >
                      0;
    // The order matters: pass 1 negates the direction in place, so the dot product changes sign
    // and the side seen is the opposite of pass 0.
    for (int back : {0, 1}) {
        PagedRef handle;
        PreviewSample *sample = preview_sample_new(&handle);
        // Both fields are filled beforehand to show that storing a hit changes bit 0 of flags
        // alone: 0x30 becomes 0x31 for a back and stays 0x30 for a front.
        sample->flags = 0x30;
        sample->shadow_memo = 0x0101;
        // The same hit seen along the other way: the face's back. The hit flags' value 2 (a
        // normal from vertex normals) does not make a back.
        if (back) {
            for (double &d : context.direction)
                d = -d;
        }
        context.hit_flags = back ? 0 : 2;
        preview_sample_store(&context, sample);
        const SceneFace *face = reinterpret_cast<const SceneFace *>(context.face_cursor.address);
        double along = 0;
        for (int k = 0; k < 3; ++k)
            along += face->normal[k] * context.direction[k];
        int seen_back = along > 0;
        EXPECT_EQ(seen_back, back == 1 ? 1 - (int)first_back : (int)first_back);
        EXPECT_EQ(sample->flags, 0x30 | seen_back) << "the memos stay";
        EXPECT_EQ(sample->shadow_memo, 0x0101);
        EXPECT_EQ(sample->face, context.face);
        for (int k = 0; k < 3; ++k) {
            // The sample holds floats, so the context's double is rounded the same way before an
            // exact comparison.
            EXPECT_EQ(sample->point[k], (float)context.point[k]);
            EXPECT_EQ(sample->normal[k], (float)context.normal[k]);
            EXPECT_EQ(sample->direction[k], (float)context.direction[k]);
        }
        ShadeContext filled;
        filled.colour[0] = 99;
        // The pixel comes from these two globals and not from the sample, so they must be set
        // before the fill.
        preview_current_column = 30, preview_current_line = 20;
        preview_fill_context(sample, &filled);
        EXPECT_EQ(filled.colour[0], 0) << "cleared first";
        EXPECT_EQ(filled.pixel_x, 30);
        EXPECT_EQ(filled.pixel_y, 20);
        EXPECT_EQ(filled.face, context.face);
        // Rebuilt from the side kept in the sample: the 2 given in pass 0 does not come back.
        EXPECT_EQ(filled.hit_flags, seen_back ? sample_hit_flags_back_face : 0);
        EXPECT_EQ(filled.material_tree, material_tree(sample->material));
        EXPECT_NE(filled.face_cursor.address, nullptr);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(filled.origin[k], context.origin[k], 1e-9);
            EXPECT_EQ(filled.point[k], (double)sample->point[k]);
        }
    }
}

} // namespace
