// The preview refined on several shading workers, labelled "threads" so that scripts/test runs it
// under ThreadSanitizer: the fixture scene with a glass pane, a mirror and two shadow-ray lights,
// ray tracing, transparency and shadows on, refined to idle from scratch and again after the
// floor's colour is edited. The Shade store's picture is the same, pixel for pixel, for every
// worker count, and so are the counters that say how much was shaded.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/commands.h"
#include "core/threads.h"
#include "editors/light_table.h"
#include "materials/material.h"
#include "materials/proptree.h"
#include "preview/preview_loop.h"
#include "preview/preview_refresh.h"
#include "tests/preview/preview_fixture.h"

namespace {

class PreviewThreadsTest : public PreviewTest {
  protected:
    void TearDown() override {
        unsetenv("TESSARINE_WORKERS");
        Quenor::outils::shading_pool_release();
        PreviewTest::TearDown();
    }

    static void light(int i, double x, double y, double z) {
        LightRecord &l = LightTable[i];
        l.kind = light_kind_omni;
        l.position[0] = x, l.position[1] = y, l.position[2] = z;
        l.red = l.green = l.blue = 255;
        l.flags = LIGHT_ON | LIGHT_GREY;
        l.power = 1;
        l.shadow_mode = 1;
        l.shadow_density = 1;
        if (light_count <= i)
            light_count = i + 1;
    }

    static Surface *surface(int m) { return proptree_leaf_surface(material_tree(m)); }

    struct Result {
        std::vector<std::uint32_t> first, edited;
        long shaded, shadow_rays, secondary_rays;
    };

    // The scene refined to idle on the given number of workers, then the floor edited and
    // refined again; the pool made afresh for the count.
    Result refine_on(int workers) {
        setenv("TESSARINE_WORKERS", std::to_string(workers).c_str(), 1);
        Quenor::outils::shading_pool_release();
        EXPECT_EQ(Quenor::outils::shading_pool().workers(), workers);
        build_scene();
        Surface *pane = surface(fixture_pane);
        pane->channels |= surface_channel_transmission;
        for (int k = 0; k < 3; ++k)
            pane->transmission[k] = 160;
        Surface *mirror = surface(fixture_mirror);
        mirror->channels |= surface_channel_reflection;
        for (int k = 0; k < 3; ++k)
            mirror->reflection[k] = 200;
        light(0, -150, 300, -200);
        light(1, 200, 250, 100);
        ray_tracing_enabled = transparency_enabled = shadow_maps_enabled = 1;
        preview_at(320, 240);
        fixture_cast_samples(320, 240);
        preview_stats_reset();
        preview_refine_until_idle();
        Result r;
        r.first = store_picture();
        surface(fixture_floor)->diffuse[0] = 90;
        preview_invalidate_mask(material_preview_mask(fixture_floor));
        preview_refine_until_idle();
        r.edited = store_picture();
        r.shaded = preview_stats.pixels_shaded;
        r.shadow_rays = preview_stats.shadow_rays;
        r.secondary_rays = preview_stats.secondary_rays;
        return r;
    }
};

TEST_F(PreviewThreadsTest, ThePictureIsTheSameForEveryWorkerCount) {
    const Result one = refine_on(1);
    ASSERT_GT(one.shadow_rays, 0);
    ASSERT_GT(one.secondary_rays, 0);
    ASSERT_NE(one.first, one.edited); // the edit reached the picture
    for (int workers : {2, 4, 7}) {
        TearDown();
        SetUp();
        const Result many = refine_on(workers);
        EXPECT_TRUE(many.first == one.first) << workers << " workers, first pass";
        EXPECT_TRUE(many.edited == one.edited) << workers << " workers, after the edit";
        EXPECT_EQ(many.shaded, one.shaded) << workers;
        EXPECT_EQ(many.shadow_rays, one.shadow_rays) << workers;
        EXPECT_EQ(many.secondary_rays, one.secondary_rays) << workers;
    }
}

} // namespace
