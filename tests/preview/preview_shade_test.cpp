// The preview's pixel shading on one lit square seen straight on: the light kinds' arithmetic at
// a table of cases, the shadow memo of the first eight lights and its bypass in the lights
// window, a tinted shadow through glass that the memo must not forget, and a map light whose map
// is not built.
#include <functional>

#include "app/commands.h"
#include "app/tools_panels.h"
#include "editors/camera_table.h"
#include "editors/light_table.h"
#include "materials/material.h"
#include "materials/proptree.h"
#include "preview/preview_loop.h"
#include "preview/preview_refresh.h"
#include "preview/preview_store.h"
#include "preview/samples.h"
#include "render/rayscene.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"
#include "tests/preview/preview_fixture.h"

namespace {

int leaf_material(int grey, SurfaceChannels channels, MaterialFlags flags = 0, int transmission = 0) {
    int m = materials_count();
    materials_add(1);
    PropNode *leaf = proptree_new_node('e');
    Surface *s = proptree_leaf_surface(leaf);
    for (int k = 0; k < 3; ++k) {
        s->diffuse[k] = grey;
        s->transmission[k] = k == 0 ? transmission : transmission / 2;
    }
    s->channels = channels;
    material_set_tree(m, leaf);
    material_set_flags(m, flags);
    return m;
}

void square_at(int m, double half, double z) {
    auto v = [](double x, double y, double zz) {
        double p[3] = {x, y, zz};
        scene_vertex_append(p);
        return scene_root->vertices.count - 1;
    };
    int a = v(-half, -half, z), b = v(-half, half, z), c = v(half, half, z), d = v(half, -half, z);
    scene_add_triangle(m, a, b, c, false);
    scene_add_triangle(m, a, c, d, false);
}

LightRecord &light_at(int i, int kind, double x, double y, double z) {
    LightRecord &l = LightTable[i];
    l.kind = kind;
    l.position[0] = x, l.position[1] = y, l.position[2] = z;
    l.direction[0] = l.direction[1] = 0, l.direction[2] = -1; // towards the camera's side
    l.red = l.green = l.blue = 255;
    l.flags = LIGHT_ON | LIGHT_GREY;
    l.power = 1;
    l.shadow_mode = 0;
    l.shadow_density = 1;
    if (light_count <= i)
        light_count = i + 1;
    return l;
}

class ShadeTest : public PreviewTest {
  protected:
    void SetUp() override {
        PreviewTest::SetUp();
        for (int &c : ambient_colour)
            c = 0;
        preview_options[0] = preview_options[1] = preview_options[2] = 0;
    }
    void TearDown() override {
        preview_options[0] = preview_options[1] = preview_options[2] = 0;
        current_panel_id = 0;
        PreviewTest::TearDown();
    }
    // A grey square facing the camera; with glass, a pane between the square and the light side.
    void scene(SurfaceChannels channels = surface_channel_diffuse, bool glass = false) {
        square_at(leaf_material(200, channels), 100, 0);
        if (glass)
            square_at(leaf_material(255, surface_channel_transmission, material_flag_transparent, 200), 300, -50);
        rayscene_octree_build();
        CameraRecord record = camera_record_default();
        record.eye[0] = record.eye[1] = 0, record.eye[2] = -500;
        record.target[0] = record.target[1] = record.target[2] = 0;
        record.fov = 20;
        record.flags = 1 | 2;
        camera_add_record(&record);
        camera_select_current();
        preview_at(64, 48);
        preview_refine_until_idle();
    }
    // The centre pixel shaded once more: its red channel.
    static int shade_centre() {
        plane_set(preview_planes.recompute, 32, 24);
        preview_refresh_requested = 1;
        preview_refine_until_idle();
        return (int)(preview_store_pixels(24)[32] >> 16);
    }
};

TEST_F(ShadeTest, LightKindsAndTheirFalloff) {
    struct Case {
        const char *what;
        std::function<void()> set;
        int red, tolerance;
    };
    const Case cases[] = {
        {"no light", [] {}, 0, 0},
        {"ambient 100: 200 x 100 >> 8", [] { ambient_colour[0] = 100; }, 78, 0},
        {"a parallel light of power 1: att 0.04, level 10", [] { light_at(0, light_kind_parallel, 0, 0, -1000); }, 7, 0},
        {"an omni light inside its fade start: att 100 / fade_start",
         [] {
             LightRecord &l = light_at(0, light_kind_omni, 0, 0, -100);
             l.flags |= LIGHT_FADE;
             l.fade_start = 200, l.fade_end = 400;
         },
         (200 * ((256 * 127) >> 8)) >> 8, 1},
        {"an omni light beyond its fade end", [] {
             LightRecord &l = light_at(0, light_kind_omni, 0, 0, -100);
             l.flags |= LIGHT_FADE;
             l.fade_start = 20, l.fade_end = 50;
         }, 0, 0},
        {"a light switched off", [] { light_at(0, light_kind_parallel, 0, 0, -1000).flags = LIGHT_GREY; }, 0, 0},
        {"the sun behind the surface: only the sky term of a sun of power 1",
         [] {
             LightRecord &sun = light_at(0, light_kind_sun, 0, 0, 1000);
             sun.direction[2] = 1;
             sun.power = 4;
         },
         (200 * ((77 * 255) >> 8)) >> 8, 0},
        {"a spot whose cone misses the point", [] {
             LightRecord &l = light_at(0, light_kind_spot, 0, 0, -100);
             l.direction[0] = 1, l.direction[2] = 0;
             l.cos_half_angle = 0.9;
         }, 0, 0},
    };
    scene();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        light_table_reset();
        for (int &a : ambient_colour)
            a = 0;
        c.set();
        EXPECT_NEAR(shade_centre(), c.red, c.tolerance);
    }
}

// The light palette's lowest ambient level (-63 in each component): no light, a dim one and a
// bright one give every channel of the centre pixel in 0..255, with no wrap of a negative sum.
TEST_F(ShadeTest, TheLowestAmbientLevelShadesThePreviewInRange) {
    scene();
    for (double power : {0.0, 0.01, 50.0}) {
        light_table_reset();
        for (int &a : ambient_colour)
            a = -63;
        if (power > 0)
            light_at(0, light_kind_parallel, 0, 0, -1000).power = power;
        plane_set(preview_planes.recompute, 32, 24);
        preview_refresh_requested = 1;
        preview_refine_until_idle();
        std::uint32_t p = preview_store_pixels(24)[32];
        int red = (int)(p >> 16 & 0xFF), green = (int)(p >> 8 & 0xFF), blue = (int)(p & 0xFF);
        if (power == 0) {
            EXPECT_EQ(red + green + blue, 0) << "a negative ambient alone is black, not wrapped";
        }
        EXPECT_EQ(red, green) << power;
        EXPECT_EQ(green, blue) << power;
        EXPECT_EQ(p >> 24, 0u) << power;
    }
    for (int &a : ambient_colour)
        a = 0;
}

TEST_F(ShadeTest, ASurfaceWithoutChannelsIsBlack) {
    scene(0);
    ambient_colour[0] = 200;
    light_at(0, light_kind_parallel, 0, 0, -1000);
    EXPECT_EQ(shade_centre(), 0);
}

// Lights 0 to 7 keep their shadow test in the sample's memo; light 9 is traced every time, and
// the lights window (panel 6) reads no memo.
TEST_F(ShadeTest, TheShadowMemoOfTheFirstEightLights) {
    scene();
    shadow_maps_enabled = 1;
    for (int i : {3, 9})
        light_at(i, light_kind_omni, 0, 0, -200).shadow_mode = 1;
    for (int i = 0; i < light_count; ++i) {
        if (i != 3 && i != 9)
            LightTable[i].flags = 0;
    }
    struct Pass {
        int panel;
        long rays, memo_hits;
    };
    const Pass passes[] = {{0, 2, 0}, {0, 1, 1}, {0, 1, 1}, {6, 2, 0}, {0, 1, 1}};
    int lit = -1;
    for (const Pass &p : passes) {
        current_panel_id = p.panel;
        preview_stats_reset();
        int red = shade_centre();
        EXPECT_EQ(preview_stats.shadow_rays, p.rays) << p.panel;
        EXPECT_EQ(preview_stats.memo_hits, p.memo_hits) << p.panel;
        if (lit >= 0) {
            EXPECT_EQ(red, lit) << "the memo gives what the test gave";
        }
        lit = red;
    }
    EXPECT_GT(lit, 0);
}

// The glass pane tints the light; the tint is not kept as an untinted "lit" in the memo, so the
// pixel stays tinted at every re-shade.
TEST_F(ShadeTest, ATintedShadowIsTestedAgainEveryTime) {
    scene(surface_channel_diffuse, true);
    shadow_maps_enabled = 1;
    transparency_enabled = 1;
    LightRecord &l = light_at(0, light_kind_omni, 0, 0, -200);
    l.flags = LIGHT_ON; // coloured: the filter colours it
    l.shadow_mode = 1;
    std::uint32_t first = 0;
    for (int pass = 0; pass < 3; ++pass) {
        preview_stats_reset();
        shade_centre();
        std::uint32_t pixel = preview_store_pixels(24)[32];
        EXPECT_EQ(preview_stats.shadow_rays, 1) << pass;
        if (pass == 0)
            first = pixel;
        EXPECT_EQ(pixel, first) << pass;
    }
    EXPECT_NE(first >> 16 & 0xFF, first & 0xFF) << "tinted: red and blue differ";
    const PreviewSample *s = preview_sample_of_pixel(32, 24);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->shadow_memo & 0x0100, 0) << "not memoised";
}

// A spot light in map mode whose map was never built lights as if unshadowed.
TEST_F(ShadeTest, AMapLightWithoutItsMapIsUnshadowed) {
    scene();
    shadow_maps_enabled = 1;
    LightRecord &l = light_at(0, light_kind_spot, 0, 0, -200);
    l.cos_half_angle = 0.5;
    l.edge_softness = 0.1;
    l.shadow_mode = 0;
    int unshadowed = shade_centre();
    ASSERT_GT(unshadowed, 0);
    l.shadow_mode = 2;
    ASSERT_EQ(l.shadow_buffer.owned, 0);
    preview_stats_reset();
    EXPECT_EQ(shade_centre(), unshadowed);
    EXPECT_EQ(preview_stats.map_lookups, 0);
}

} // namespace
