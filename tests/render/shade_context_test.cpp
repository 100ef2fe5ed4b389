// Preparing shade contexts: the primary ray of a final-render sample, with and without a face
// and in both views, and the secondary ray of a hit, which inherits neither the transmission
// nor the surface of its parent.
#include "itembuf_fixture.h"

#include <cmath>

#include "render/backdrop.h"
#include "render/shade_context.h"

namespace {

using ShadeContextTest = ItembufTest;

TEST_F(ShadeContextTest, ADeclaredContextHasItsCursorCleared) {
    alignas(ShadeContext) unsigned char storage[sizeof(ShadeContext)];
    // The fill makes every byte non-zero, so a null cursor below can only come from construction.
    // The `new` has no parentheses after the type on purpose: with them the language could zero
    // the whole object first and hide a missing initialiser.
    std::memset(storage, 0x5A, sizeof storage);
    ShadeContext *c = new (storage) ShadeContext;
    EXPECT_EQ(c->face_cursor.page, nullptr);
    EXPECT_EQ(c->face_cursor.address, nullptr);
    // The object lives in a local array, so it is destroyed by hand and must not be passed to
    // delete.
    c->~ShadeContext();
}

TEST_F(ShadeContextTest, PrimarySamplesOfBackgroundAndFace) {
    int m = material(0, {40, 50, 60});
    PagedRef f = quad(m, 0.0); // the square [-1, 1]^2 at height 0, facing up
    backdrop_settings.colour_a[0] = 7, backdrop_settings.colour_a[1] = 8, backdrop_settings.colour_a[2] = 9;
    for (int type : {view_perspective, view_parallel}) {
        view(type, {0, 10, 0.001}, {0, 0, 0}, 40, 64, 48);
        ShadeContext c;
        shade_context_line_reset(&c);
        // Values a fresh primary sample must not keep: the checks below expect both depths back at
        // 0 and the share at 1.
        c.reflect_depth = 3, c.refract_depth = 4, c.background_share = 0.5f;
        render_shade_sample(&c, 5, 7, paged_ref_none_value);
        EXPECT_EQ(c.face, paged_ref_none_value) << type;
        EXPECT_EQ(c.reflect_depth, 0);
        EXPECT_EQ(c.refract_depth, 0);
        EXPECT_EQ(c.pixel_x, 5);
        EXPECT_EQ(c.pixel_y, 7);
        EXPECT_EQ(c.background_share, 1.0f);
        EXPECT_EQ(c.colour[0], 7);
        // A background sample takes its direction from a different camera function in each view.
        // The comparison is exact, so both sides have to come from the same arithmetic.
        double expected[3];
        if (type == view_parallel)
            camera_backdrop_ray(5, 7, expected);
        else
            camera_primary_ray(5, 7, expected);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(c.direction[k], expected[k]) << type;

        // The context is reused without another line reset, so whatever the miss left behind has
        // to be overwritten. Pixel (32, 24) is the middle of the 64 x 48 view, which puts the hit
        // near the origin, well inside the quad.
        render_shade_sample(&c, 32, 24, f);
        EXPECT_EQ(c.face, f);
        EXPECT_EQ(c.face_cursor.address, (unsigned char *)face_record(f));
        EXPECT_EQ(c.material_tree, material_tree(m));
        EXPECT_EQ(c.weight[0], 255);
        EXPECT_EQ(c.weight[2], 255);
        EXPECT_EQ(c.background_share, 0.0f);
        // The material's green is 50; a colour left over from the background would be 8.
        EXPECT_EQ(c.colour[1], 50);
        EXPECT_NEAR(c.point[1], 0.0, 1e-9) << "on the face";
        EXPECT_LT(std::fabs(c.point[0]), 1.0);
        if (type == view_perspective) {
            EXPECT_EQ(c.origin[1], 10.0); // the eye
        } else {
            EXPECT_NEAR(c.origin[1], 10.0, 1e-3); // on the plane through the eye, tilted by 1e-4
        }
        render_buffers_free(0);
    }
}

TEST_F(ShadeContextTest, ASecondaryRayInheritsOnlyWhatItShould) {
    ShadeContext parent{};
    parent.face = 77;
    parent.reflect_depth = 1, parent.refract_depth = 2;
    parent.pixel_x = 9, parent.pixel_y = 4;
    parent.point[0] = 1, parent.point[1] = 2, parent.point[2] = 3;
    // Only a non-null marker to compare against; it points at no real Surface and must not be read
    // through.
    parent.surface = reinterpret_cast<Surface *>(&parent);
    parent.transmission[0] = parent.transmission[1] = parent.transmission[2] = 200;
    parent.background_share = -0.5f;
    const double direction[3] = {0, 0, -1};
    for (int kind : {shade_child_reflection, shade_child_transmission}) {
        ShadeContext child;
        // This also overwrites the cursor that construction cleared, so the null cursor checked at
        // the end is the work of shade_context_child.
        std::memset((void *)&child, 0x33, sizeof child);
        // The caller sets the weights before the call, and they have to survive it.
        child.weight[0] = 100, child.weight[1] = 110, child.weight[2] = 120;
        shade_context_child(&parent, &child, direction, kind);
        EXPECT_EQ(child.face, paged_ref_none_value);
        // Only the depth of the ray's own kind grows: from 1 and 2, a reflection gives 2 and 2, a
        // transmission 1 and 3.
        EXPECT_EQ(child.reflect_depth, kind == shade_child_reflection ? 2 : 1);
        EXPECT_EQ(child.refract_depth, kind == shade_child_transmission ? 3 : 2);
        EXPECT_EQ(child.pixel_x, 9);
        EXPECT_EQ(child.pixel_y, 4);
        // The child starts at the parent's hit point, whose z is 3.
        EXPECT_EQ(child.origin[2], 3.0);
        EXPECT_EQ(child.direction[2], -1.0);
        EXPECT_EQ(child.weight[1], 110);
        EXPECT_EQ(child.background_share, 0.0f);
        EXPECT_EQ(child.surface, nullptr);
        EXPECT_EQ(child.transmission[0], 0);
        EXPECT_EQ(child.face_cursor.address, nullptr);
    }
}

} // namespace
