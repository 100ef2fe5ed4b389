// The shadow buffer's size ladder, storage and filtered lookup, and the fog record's operations.
#include <cmath>

#include "render/shadow_buffer.h"
#include "tests/render/render_fixture.h"

namespace {

// Drives the shadow buffer on a 16 by 16 grid whose 256 cells begin without a face, marked -1. The
// tests paint the whole grid with one face and one depth, so that inside the grid a lookup's
// answer depends on the depth and material rules and not on which cells its filter touches. The
// buffer is initialised before its storage is allocated, and each test gets a fresh one.
class ShadowBufferTest : public RenderTest {
  protected:
    void SetUp() override {
        RenderTest::SetUp();
        shadow_buffer_init(&buffer);
        shadow_buffer_alloc(&buffer, 16, 16);
        // The count is the 16 x 16 of the allocation above; the two must change together, here and
        // in fill.
        for (int i = 0; i < 256; ++i) buffer.faces[i] = -1;
    }
    // The buffer's storage goes before the scene's own teardown, the reverse of the order in
    // SetUp.
    void TearDown() override {
        shadow_buffer_free_owned(&buffer);
        RenderTest::TearDown();
    }
    // Every cell holds face f at reciprocal depth s.
    void fill(int f, float s) {
        for (int i = 0; i < 256; ++i) buffer.faces[i] = f, buffer.depths[i] = s;
    }
    ShadowBuffer buffer;
};

TEST_F(ShadowBufferTest, SizeLadderAndWeights) {
    // Pairs of mode and side. Modes 1, 5 and 13 give 1024, 256 and 16, while 0, 14 and the
    // negative mode fall back to 128.
    const int modes[][2] = {{0, 128}, {14, 128}, {1, 1024}, {13, 16}, {5, 256}, {-3, 128}};
    for (auto [mode, side] : modes) {
        ShadowBuffer b;
        shadow_buffer_init(&b);
        b.size_mode = mode;
        int w = 0, h = 0;
        shadow_buffer_side_for_mode(&b, &w, &h);
        EXPECT_EQ(w, side) << mode;
        EXPECT_EQ(h, side) << mode;
    }
    const double fractions[] = {0, 0.25, 0.5, 0.99};
    for (double fx : fractions)
        for (double fy : fractions) {
            // The 36 weights add up to 35, not 1, wherever the point lies within its cell, so a
            // sum of weighted cells has to be divided by 35 to become a share.
            double w[36], sum = 0;
            shadow_buffer_weights(fx, fy, w);
            for (double v : w) sum += v;
            EXPECT_NEAR(sum, 35, 1e-12) << fx << " " << fy;
        }
    EXPECT_EQ(shadow_buffer_lookup(&buffer, 1, paged_ref_none_value, nullptr, 8, 8, 0), 0);
    EXPECT_EQ(shadow_buffer_lookup(&buffer, 1, paged_ref_none_value, nullptr, 8, 8, 3), 0);
}

TEST_F(ShadowBufferTest, EmptyNeighbourhoodsEdgesAndFacesBeyondTheScene) {
    // Starts at black so that the white expected below proves that the lookup wrote the colour
    // even though it found no face.
    std::int32_t colour = 0;
    EXPECT_EQ(shadow_buffer_lookup(&buffer, 1, paged_ref_none_value, &colour, 8.5, 8.5, 2), 0);
    EXPECT_EQ(colour, 0xFFFFFF);
    // No cell holds a face here, so a result above 0 comes from the part of the filter that hangs
    // over the border. Near the corner it hangs over two sides, which gives the larger value.
    double edge = shadow_buffer_lookup(&buffer, 1, paged_ref_none_value, nullptr, 0.5, 8.5, 1);
    EXPECT_GT(edge, 0.2);
    EXPECT_GT(shadow_buffer_lookup(&buffer, 1, paged_ref_none_value, nullptr, 0.1, 0.1, 1), edge);
    // Faces the scene does not have (none at all here) count as no face.
    fill(5000, 100.0f);
    EXPECT_EQ(shadow_buffer_lookup(&buffer, 1, paged_ref_none_value, nullptr, 8.5, 8.5, 2), 0);
}

TEST_F(ShadowBufferTest, DepthRulesOfOtherAndSameMaterials) {
    int lit = material(0), other = material(0);
    // The order of creation matters: the three faces get indices 0, 1 and 2, and the cases name
    // the last one by the literal 2.
    PagedRef shaded = face(lit, vertex(0, 0, 0), vertex(1, 0, 0), vertex(0, 0, 1));
    PagedRef same = face(lit, vertex(0, 1, 0), vertex(1, 1, 0), vertex(0, 1, 1));
    face(other, vertex(0, 2, 0), vertex(1, 2, 0), vertex(0, 2, 1));
    const int shaded_index = scene_face_index_of(shaded), same_index = scene_face_index_of(same);
    const float a = 0.01f;
    // Half the width of the ramp around a: 0.01 x 0.3 x 0.2 = 0.0006. Another material's depth
    // gives 0 below 0.0094, 0.5 at 0.01 and 1 at 0.0106. The receiver's own material switches
    // between 0.0129 and 0.0131 instead, and the shaded face does not shadow itself even at 0.05.
    const double n = a * 0.3 * 0.2;
    struct Case {
        int face;
        double depth;
        double expected;
    };
    const Case cases[] = {
        {2, a - n - 1e-6, 0},   {2, a, 0.5},          {2, a + n, 1},
        {same_index, a * 1.29, 0}, {same_index, a * 1.31, 1}, {shaded_index, a * 5, 0},
    };
    // The same answers from the faces' records and from the materials noted after a build.
    for (bool noted : {false, true})
        for (const Case &c : cases) {
            fill(c.face, (float)c.depth);
            // Each fill changes the faces, so the materials have to be noted again after it; older
            // notes would describe the previous case.
            if (noted) shadow_buffer_note_materials(&buffer);
            EXPECT_NEAR(shadow_buffer_lookup(&buffer, a, shaded, nullptr, 8.5, 8.5, 2), c.expected, 1e-3)
                << c.face << " " << c.depth << (noted ? " noted" : "");
        }
    ASSERT_NE(buffer.materials, nullptr);
    EXPECT_EQ(buffer.materials[0], lit) << "the last case: the shaded face itself";
    fill(-1, 0);
    shadow_buffer_note_materials(&buffer);
    EXPECT_EQ(buffer.materials[0], -1) << "a cell without a face has no material";
    ShadowBuffer copy = buffer;
    shadow_buffer_detach(&copy);
    EXPECT_EQ(copy.materials, nullptr) << "a detached copy gives the noted materials up too";
    // A transparent receiver gets white light even behind a tinted cell.
    fill(2, 0);
    // With one tint in every cell the filtered colour is that tint exactly, whatever the weights
    // are.
    for (int i = 0; i < 256; ++i) buffer.colours[i] = 0x102030;
    std::int32_t colour = 0;
    shadow_buffer_lookup(&buffer, a, shaded, &colour, 8.5, 8.5, 2);
    EXPECT_EQ(colour, 0x102030);
    // Only the receiver's flag changes between the two lookups, so the change of colour is due to
    // it alone.
    material_set_flags(lit, material_flag_transparent);
    shadow_buffer_lookup(&buffer, a, shaded, &colour, 8.5, 8.5, 2);
    EXPECT_EQ(colour, 0xFFFFFF);
}

TEST(FogTest, RecordOperations) {
    // The fog record is shared by the whole process, so both fog tests reset it on entry and again
    // on exit.
    fog_reset(nullptr);
    const FogRecord *f = fog_params();
    EXPECT_EQ(f->enabled, 0);
    EXPECT_EQ(f->near_distance, 0);
    EXPECT_EQ(f->far_distance, 0);
    EXPECT_EQ(f->density_up + f->density_level + f->density_down, 3 * 153);
    EXPECT_EQ(f->colour[1], 221);
    EXPECT_EQ(f->vertical_spread, 2.0);
    // The distances go in negative and are kept as positive numbers.
    fog_set(-50, -400, 10, 20, 30, 0.5, 3, 0);
    EXPECT_EQ(f->near_distance, 50);
    EXPECT_EQ(f->far_distance, 400);
    EXPECT_EQ(f->turbulence_on, 1);
    // Compare toggles: the saved state, then the edit again.
    fog_save_copy();
    // This second edit must follow the save: the toggle swaps the saved state with the current
    // one, giving 400 first and then 2 again.
    fog_set(1, 2, 3, 4, 5, 0, 2, 0);
    fog_compare_toggle();
    EXPECT_EQ(fog_params()->far_distance, 400);
    fog_compare_toggle();
    EXPECT_EQ(fog_params()->far_distance, 2);
    fog_reset(nullptr);
}

TEST(FogTest, ApplyRampTiltAndBackground) {
    fog_reset(nullptr);
    FogRecord *f = fog_params();
    f->enabled = 1;
    f->near_distance = 100;
    f->far_distance = 200;
    ShadeContext c{};
    // A level direction, with no y part, so that the first checks depend on the distance and the
    // level density alone.
    c.direction[0] = 1;
    auto apply = [&](double distance, int start) {
        c.distance = distance;
        for (int &v : c.colour) v = start;
        fog_apply(&c);
        return c.colour[0];
    };
    // At the near distance the ramp is still 0 and the colour stays as it was.
    EXPECT_EQ(apply(100, 0), 0);
    f->density_up = f->density_level = f->density_down = 255;
    // 1000 lies beyond the far distance of 200, so the ramp is full, and density 255 / 255
    // replaces the black with the fog colour 221.
    EXPECT_EQ(apply(1000, 0), 221);
    // Spread 2, d.y = 0.25: k = level x 0.5 / 255 + up x 0.5 / 255.
    f->density_level = 100, f->density_up = 200;
    // 1 - 0.0625 keeps the direction at unit length when y is 0.25.
    c.direction[0] = std::sqrt(1 - 0.0625), c.direction[1] = 0.25;
    // The exact product is 150 / 255 x 221 = 130, a whole number, so the truncation to int can
    // land on either side of it. The expected value therefore has to keep this same order of
    // arithmetic.
    double k = 100 * 0.5 / 255 + 200 * 0.5 / 255;
    EXPECT_EQ(apply(1000, 0), (int)(k * 221));
    for (int &v : c.colour) v = 0;
    // The background is fogged like a surface beyond the far distance.
    fog_apply_background(&c);
    EXPECT_EQ(c.colour[0], (int)(k * 221));
    fog_reset(nullptr);
}

} // namespace
