// Pixel shading: the light loop on one horizontal face, shadow rays through the ray engine,
// secondary rays, fog and clamping.
#include <algorithm>
#include <cmath>
#include <vector>

#include "editors/lights.h"
#include "render/backdrop.h"
#include "render/camera.h"
#include "render/render_stats.h"
#include "tests/render/render_fixture.h"

namespace {

class ShadeTest : public RenderTest {
  protected:
    void SetUp() override {
        RenderTest::SetUp();
        for (int &c : ambient_colour) c = 0;
        saved_camera = camera;
        camera.eye[0] = 0, camera.eye[1] = 100, camera.eye[2] = 0;
    }
    void TearDown() override {
        camera = saved_camera;
        RenderTest::TearDown();
    }
    CameraState saved_camera;
    // A leaf with diffuse 255 and no specular, as a material tree of its own.
    Surface *leaf_material(int *material_out = nullptr) {
        int m = material(0, {255, 255, 255});
        if (material_out) *material_out = m;
        return proptree_leaf_surface(material_table.records[m].tree);
    }
    // The hit at the origin of a horizontal face, seen from straight above.
    static ShadeContext hit(PropNode *tree) {
        ShadeContext c{};
        c.face = paged_ref_none_value;
        c.normal[1] = 1;
        c.direction[1] = -1;
        c.material_tree = tree;
        for (int &w : c.weight) w = 255;
        return c;
    }
    static LightRecord &add_light(int kind, double x, double y, double z, int red = 200) {
        LightRecord &l = LightTable[light_count++];
        l.kind = kind;
        l.position[0] = x, l.position[1] = y, l.position[2] = z;
        l.red = l.green = l.blue = red;
        l.flags = LIGHT_ON | LIGHT_GREY;
        l.power = 1;
        return l;
    }
    int shade_red(int m) {
        ShadeContext c = hit(material_table.records[m].tree);
        shade_pixel(&c);
        return c.colour[0];
    }
};

struct LightCase {
    const char *name;
    int kind;
    double r;          // distance on the normal
    double fade_start; // with LIGHT_FADE when above 0
    double fade_end;
    double spot_k; // cosine between the spot axis and the point, 0 for no spot
    int expected_red;
};

// The light palette's lowest ambient level is -63 in each component: with no light, or a dim one,
// the shaded channels stay in 0..255.
TEST_F(ShadeTest, TheLowestAmbientLevelShadesThePixelInRange) {
    int m = 0;
    leaf_material(&m);
    for (int &c : ambient_colour) c = -63;
    for (int red : {0, 10, 255}) {
        light_count = 0;
        if (red) add_light(light_kind_omni, 0, 100, 0, red);
        ShadeContext c = hit(material_table.records[m].tree);
        shade_pixel(&c);
        for (int k = 0; k < 3; ++k) {
            EXPECT_GE(c.colour[k], 0) << red;
            EXPECT_LE(c.colour[k], 255) << red;
        }
    }
    for (int &c : ambient_colour) c = 0;
}

TEST_F(ShadeTest, LightLoopTable) {
    const LightCase cases[] = {
        {"omni at 100", light_kind_omni, 100, 0, 0, 0, 199},
        {"omni at 200", light_kind_omni, 200, 0, 0, 0, 99},
        {"inside near: 100 / near", light_kind_omni, 50, 100, 300, 0, 199},
        {"between near and far: 0.375", light_kind_omni, 200, 100, 300, 0, 74},
        {"at far: no light", light_kind_omni, 300, 100, 300, 0, 0},
        {"spot well inside the cone", light_kind_spot, 100, 0, 0, 0.9, 199},
        {"spot in the falloff: x 0.64", light_kind_spot, 100, 0, 0, 0.6, 126},
        {"spot outside the cone", light_kind_spot, 100, 0, 0, 0.4, 0},
        {"parallel: x 0.04", light_kind_parallel, 100, 0, 0, 0, 7},
    };
    int m = 0;
    leaf_material(&m);
    for (const LightCase &lc : cases) {
        light_table_reset();
        for (int &c : ambient_colour) c = 0;
        LightRecord &l = add_light(lc.kind, 0, lc.r, 0);
        l.direction[1] = 1;
        if (lc.fade_start > 0) {
            l.flags |= LIGHT_FADE;
            l.fade_start = lc.fade_start, l.fade_end = lc.fade_end;
        }
        if (lc.spot_k > 0) {
            l.cos_half_angle = 0.5;
            l.edge_softness = 0.5;
            l.direction[0] = std::sqrt(1 - lc.spot_k * lc.spot_k);
            l.direction[1] = lc.spot_k;
        }
        EXPECT_EQ(shade_red(m), lc.expected_red) << lc.name;
    }
}

TEST_F(ShadeTest, OffLightsBounceFacingAwayAndTheSun) {
    int m = 0;
    leaf_material(&m);
    // Off: nothing, bounce points included.
    LightRecord &l = add_light(light_kind_omni, 0, 100, 0);
    light_bounce_alloc(&l, 1);
    l.bounce_points[0][0] = 0, l.bounce_points[0][1] = 100, l.bounce_points[0][2] = 0;
    l.bounce_normals[0][0] = 0, l.bounce_normals[0][1] = -1, l.bounce_normals[0][2] = 0;
    l.bounce_colours[0][0] = l.bounce_colours[0][1] = l.bounce_colours[0][2] = 255;
    l.bounce_distances[0] = 0;
    l.bounce_intensity = 1000;
    l.flags = LIGHT_GREY | LIGHT_BOUNCE;
    EXPECT_EQ(shade_red(m), 0);
    // Below the face: no direct light, but the bounce point above still adds.
    l.flags = LIGHT_ON | LIGHT_GREY | LIGHT_BOUNCE;
    l.position[1] = -100;
    // b = 1 x 1.65 x 0.06 / 100 x 1000 = 0.99 per unit colour: 252, then x 255 >> 8
    EXPECT_EQ(shade_red(m), (252 * 255) >> 8);
    l.flags = LIGHT_ON | LIGHT_GREY;
    EXPECT_EQ(shade_red(m), 0);
    // The sun below the surface adds the sky term: a sun light of power 4 is a sun of power 1,
    // (1 x 0.5 + 0.05) x 140 = 77; a sun switched off adds none.
    light_table_reset();
    for (int &c : ambient_colour) c = 0;
    LightRecord &sun = add_light(light_kind_sun, 0, 0, 0);
    sun.direction[1] = -1;
    sun.power = 4;
    EXPECT_EQ(shade_red(m), (((77 * 200) >> 8) * 255) >> 8);
    sun.power = 1; // a quarter of the sun: trunc((0.125 + 0.05) x 140) = 24
    EXPECT_EQ(shade_red(m), (((24 * 200) >> 8) * 255) >> 8);
    sun.flags = LIGHT_GREY;
    EXPECT_EQ(shade_red(m), 0);
}

TEST_F(ShadeTest, BackFacingHitsAndHighlights) {
    int m = 0;
    Surface *s = leaf_material(&m);
    add_light(light_kind_omni, 0, 100, 0).direction[1] = 1;
    ShadeContext back = hit(material_table.records[m].tree);
    back.normal[1] = -1;
    shade_pixel(&back);
    EXPECT_EQ(back.colour[0], 199);
    EXPECT_DOUBLE_EQ(back.normal[1], 1);
    // A highlight straight on: h = 1, added through the specular colour.
    s->channels = surface_channel_specular;
    s->specular[0] = s->specular[1] = s->specular[2] = 100;
    s->spec_exponent = 6;
    EXPECT_EQ(shade_red(m), (200 * 100) >> 8);
}

TEST_F(ShadeTest, NoSurfaceIsBlackWithoutFogAndChannelsClampAt255) {
    PropNode *empty = proptree_new_node('c');
    fog_params()->enabled = 1;
    fog_params()->far_distance = 1;
    ShadeContext c = hit(empty);
    c.colour[0] = 77;
    shade_pixel(&c);
    EXPECT_EQ(c.colour[0], 0);
    EXPECT_EQ(c.colour[1], 0);
    EXPECT_EQ(c.surface, nullptr);
    proptree_free(empty);
    fog_params()->enabled = 0;
    int m = 0;
    leaf_material(&m);
    add_light(light_kind_omni, 0, 100, 0, 255).power = 10;
    EXPECT_EQ(shade_red(m), 255);
}

TEST_F(ShadeTest, ShadowRaysBlockOrPartlyBlock) {
    int m = 0;
    leaf_material(&m);
    PagedRef floor = quad(m, 0.0);
    quad(material(0), 50.0); // the blocker between the floor and the light
    rayscene_octree_build();
    render_switch_shadows = 1;
    LightRecord &l = add_light(light_kind_omni, 0.2, 100, -0.5);
    l.shadow_mode = 1;
    ShadeContext c = hit(material_table.records[m].tree);
    c.face = floor;
    c.point[0] = 0.2, c.point[2] = -0.5;
    ShadeContext blocked = c;
    int before = render_stats.shadow_queries;
    shade_pixel(&blocked);
    EXPECT_EQ(blocked.colour[0], 0);
    EXPECT_EQ(render_stats.shadow_queries, before + 1);
    l.flags |= LIGHT_PARTIAL_SHADOW;
    l.shadow_density = 0.6;
    ShadeContext partial = c;
    shade_pixel(&partial);
    // a = 1 x 0.4: colour 80 (r is 100 from the point, c = 1).
    EXPECT_EQ(partial.colour[0], (80 * 255) >> 8);
    render_switch_shadows = 0;
}

TEST_F(ShadeTest, TransmissionOfAPrimaryRayWithRayTracingOff) {
    int m = material(0, {0, 0, 0}, {128, 64, 32});
    render_switch_transparency = 1;
    ShadeContext c = hit(material_table.records[m].tree);
    shade_pixel(&c);
    EXPECT_EQ(c.transmission[0], 128);
    EXPECT_EQ(c.transmission[2], 32);
    EXPECT_FLOAT_EQ(c.background_share, -0.5f);
}

TEST_F(ShadeTest, MirrorsReflectOnceAndWithoutOctreeSeeTheBackground) {
    backdrop_settings.colour_a[0] = 40, backdrop_settings.colour_a[1] = 50, backdrop_settings.colour_a[2] = 60;
    int m = material(0, {0, 0, 0});
    Surface *s = proptree_leaf_surface(material_table.records[m].tree);
    s->channels = surface_channel_reflection;
    s->reflection[0] = s->reflection[1] = s->reflection[2] = 256;
    render_switch_ray_tracing = 1;
    // No octree: the reflection is the background (mend of a child left untouched).
    ShadeContext c = hit(material_table.records[m].tree);
    shade_pixel(&c);
    EXPECT_EQ(c.colour[0], 40);
    EXPECT_EQ(c.colour[2], 60);
    // A dim mirror (weight x 3 <= 1023) traces nothing.
    s->reflection[0] = s->reflection[1] = s->reflection[2] = 3;
    int before = render_stats.secondary_rays;
    ShadeContext dim = hit(material_table.records[m].tree);
    shade_pixel(&dim);
    EXPECT_EQ(render_stats.secondary_rays, before);
    EXPECT_EQ(dim.colour[0], 0);
    // Two facing mirrors at limit 1: one traced reflection; its own reflection is the background.
    s->reflection[0] = s->reflection[1] = s->reflection[2] = 256;
    PagedRef lower = quad(m, 0.0);
    PagedRef upper_a = vertex(-1, 10, -1), upper_b = vertex(1, 10, -1), upper_c = vertex(1, 10, 1);
    face(m, upper_a, upper_c, upper_b); // facing down
    rayscene_octree_build();
    ShadeContext two = hit(material_table.records[m].tree);
    two.face = lower;
    two.point[0] = 0.5, two.point[2] = -0.5;
    before = render_stats.secondary_rays;
    shade_pixel(&two);
    EXPECT_EQ(render_stats.secondary_rays, before + 1);
    EXPECT_EQ(two.colour[0], 40);
    render_switch_ray_tracing = 0;
}

TEST_F(ShadeTest, FogIsLighterOnSeeThroughSurfaces) {
    int opaque = material(0, {255, 255, 255});
    int glass = material(0, {255, 255, 255}, {128, 128, 128});
    for (int &c : ambient_colour) c = 256;
    FogRecord *fog = fog_params();
    fog->enabled = 1;
    fog->near_distance = 0;
    fog->far_distance = 1;
    fog->density_up = fog->density_level = fog->density_down = 255;
    for (int &c : fog->colour) c = 0;
    render_switch_transparency = 1;
    EXPECT_EQ(shade_red(opaque), 0);
    ShadeContext g = hit(material_table.records[glass].tree);
    shade_pixel(&g);
    EXPECT_EQ(g.colour[0], (128 * 255) >> 8);
    render_switch_transparency = 0;
}

} // namespace

namespace {

TEST_F(ShadeTest, GrazingRayInsideGlassReflectsTotally) {
    backdrop_settings.colour_a[0] = 200, backdrop_settings.colour_a[1] = 100, backdrop_settings.colour_a[2] = 40;
    int m = material(0, {0, 0, 0}, {128, 128, 128});
    Surface *s = proptree_leaf_surface(material_table.records[m].tree);
    s->channels = surface_channel_transmission;
    s->refraction_index = 1.5;
    s->inv_refraction_index = 1 / 1.5;
    render_switch_ray_tracing = render_switch_transparency = 1;
    ShadeContext c = hit(material_table.records[m].tree);
    c.normal[1] = -1; // the ray leaves the glass: the hit is from inside
    c.direction[0] = std::sqrt(1 - 0.04), c.direction[1] = -0.2;
    c.background_share = 0.7f;
    int before = render_stats.secondary_rays;
    shade_pixel(&c);
    // No octree: the mirrored ray takes the background, tinted by T; no refracted ray is traced.
    EXPECT_EQ(render_stats.secondary_rays, before);
    EXPECT_EQ(c.colour[0], (200 * 128) >> 8);
    EXPECT_EQ(c.colour[2], (40 * 128) >> 8);
    EXPECT_EQ(c.background_share, 0.0f);
    render_switch_ray_tracing = render_switch_transparency = 0;
}

} // namespace

namespace {

TEST_F(ShadeTest, ResultsDoNotDependOnTheOrderOfCalls) {
    int m = material(0, {255, 200, 100}, {60, 60, 60});
    Surface *s = proptree_leaf_surface(material_table.records[m].tree);
    s->channels |= surface_channel_specular | surface_channel_reflection;
    s->specular[0] = s->specular[1] = s->specular[2] = 200;
    s->reflection[0] = s->reflection[1] = s->reflection[2] = 100;
    s->spec_exponent = 6;
    PagedRef floor = quad(m, 0.0);
    quad(material(0), 0.5);
    rayscene_octree_build();
    LightRecord &l = add_light(light_kind_omni, 0.3, 80, 0.1);
    l.shadow_mode = 1;
    l.flags |= LIGHT_PARTIAL_SHADOW;
    l.shadow_density = 0.5;
    // A spot with a shadow map over the same scene.
    LightRecord &spot = add_light(light_kind_spot, -0.2, 5, 0.1, 150);
    spot.direction[1] = 1;
    std::memcpy(spot.target, spot.position, sizeof spot.target);
    spot.target[1] = 0;
    spot.half_angle = 60;
    spot.cos_half_angle = 0.5;
    spot.shadow_mode = 2;
    spot.shadow_buffer.size_mode = 9;
    light_build_all_shadow_maps();
    ASSERT_TRUE(spot.shadow_buffer.owned);
    fog_params()->enabled = 1;
    fog_params()->far_distance = 500;
    render_switch_ray_tracing = render_switch_shadows = render_switch_transparency = 1;
    std::vector<ShadeContext> contexts;
    for (int i = 0; i < 500; ++i) {
        ShadeContext c = hit(material_table.records[m].tree);
        c.face = floor;
        c.point[0] = -0.9 + 0.072 * (i % 25), c.point[2] = -0.95 + 0.095 * (i / 25);
        if (c.point[2] > c.point[0]) c.point[2] = c.point[0]; // on the first face of the floor
        c.direction[0] = 0.3, c.direction[1] = -std::sqrt(1 - 0.09);
        contexts.push_back(c);
    }
    auto shade_in = [&](const std::vector<int> &order) {
        std::vector<std::array<int, 3>> out(contexts.size());
        for (int i : order) {
            ShadeContext c = contexts[i];
            shade_pixel(&c);
            out[i] = {c.colour[0], c.colour[1], c.colour[2]};
        }
        return out;
    };
    std::vector<int> order(contexts.size());
    for (int i = 0; i < (int)order.size(); ++i) order[i] = i;
    auto forward = shade_in(order);
    std::reverse(order.begin(), order.end());
    EXPECT_EQ(shade_in(order), forward);
    for (int i = 0; i < (int)order.size(); ++i) order[i] = (i * 37) % (int)order.size();
    EXPECT_EQ(shade_in(order), forward);
    render_switch_ray_tracing = render_switch_shadows = render_switch_transparency = 0;
}

} // namespace

namespace {

// A pane of glass at y = 0 over a floor at y = -10 in three strips: red for x < 5.2, blue up to
// 5.5 and green beyond. A ray at 45 degrees that goes on straight lands at x = 10 (green); bent
// by an index of 1.5 it lands at x = 10 tan(asin(sin 45 / 1.5)) = 5.345 (blue).
TEST_F(ShadeTest, SecondaryRaysThroughGlassGoStraightOrObeySnellsLaw) {
    auto rectangle = [](int m, double x0, double x1, double y) {
        PagedRef a = vertex(x0, y, -5), b = vertex(x1, y, -5), c = vertex(x1, y, 5), d = vertex(x0, y, 5);
        PagedRef first = face(m, a, c, b);
        face(m, a, d, c);
        return first;
    };
    for (int &c : ambient_colour)
        c = 256;
    int glass = material(0, {0, 0, 0}, {255, 255, 255});
    Surface *s = proptree_leaf_surface(material_table.records[glass].tree);
    PagedRef pane = rectangle(glass, -20, 30, 0);
    rectangle(material(0, {200, 0, 0}), -20, 5.2, -10);
    rectangle(material(0, {0, 0, 200}), 5.2, 5.5, -10);
    rectangle(material(0, {0, 200, 0}), 5.5, 30, -10);
    rayscene_octree_build();
    render_switch_ray_tracing = render_switch_transparency = 1;
    struct Case {
        double index;
        int channel; // the strip the ray lands on: 0 red, 1 green, 2 blue
    };
    const Case cases[] = {{1.0, 1}, {1.5, 2}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.index);
        s->refraction_index = k.index;
        s->inv_refraction_index = 1 / k.index;
        ShadeContext ctx = hit(material_table.records[glass].tree);
        ctx.face = pane;
        ctx.refract_depth = 1; // a secondary ray: its child is traced
        ctx.direction[0] = std::sqrt(0.5), ctx.direction[1] = -std::sqrt(0.5);
        int before = render_stats.secondary_rays;
        shade_pixel(&ctx);
        EXPECT_EQ(render_stats.secondary_rays, before + 1);
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(ctx.colour[j] > 100, j == k.channel) << j << ": " << ctx.colour[j];
    }
    render_switch_ray_tracing = render_switch_transparency = 0;
}

} // namespace
