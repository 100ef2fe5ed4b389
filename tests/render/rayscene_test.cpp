// The scene hand-over over the real store and material table: the ready flag and command 165
// through build and free, rebuilding, and the material flags that the visibility callback reads
// at every query.
#include "render_fixture.h"

#include "app/menu.h"
#include "platform/qulb/qulb.h"

namespace {

using RaysceneTest = RenderTest;

TEST_F(RaysceneTest, BuildAndFreeDriveReadyAndCommand165) {
    menu_enable(rayscene_memory_command, 1);
    menu_check(rayscene_memory_command, 1);
    rayscene_memory_mode_set(1);
    rayscene_octree_build(); // an empty scene, in memory mode
    EXPECT_EQ(rayscene_ready(), 1);
    EXPECT_NE(rayscene_octree(), nullptr);
    EXPECT_EQ(cmd_is_enabled(rayscene_memory_command), 0);
    ShadeContext c = ray({0, 5, 0}, {0, -1, 0});
    EXPECT_EQ(raycast_hit(&c, paged_ref_none_value), 0);

    rayscene_octree_free();
    EXPECT_EQ(rayscene_ready(), 0);
    EXPECT_EQ(rayscene_octree(), nullptr);
    EXPECT_EQ(rayscene_memory_mode(), 0);
    EXPECT_EQ(cmd_is_enabled(rayscene_memory_command), 1);
    EXPECT_EQ(cmd_is_checked(rayscene_memory_command), 0);
}

TEST_F(RaysceneTest, RebuildReplacesTheOctreeAndSeesNewFaces) {
    rayscene_octree_build();
    ShadeContext c = ray({0.5, 5, -0.5}, {0, -1, 0});
    EXPECT_EQ(raycast_hit(&c, paged_ref_none_value), 0);
    PagedRef f = quad(material(0), 1.0);
    EXPECT_EQ(raycast_hit(&c, paged_ref_none_value), 0); // the octree knows the old faces only
    rayscene_octree_build(); // frees the first: ASan reports it otherwise
    ASSERT_EQ(raycast_hit(&c, paged_ref_none_value), 1);
    EXPECT_EQ(c.face, f);
    rayscene_memory_mode_set(1);
    rayscene_octree_build();
    ShadeContext again = ray({0.5, 5, -0.5}, {0, -1, 0});
    ASSERT_EQ(raycast_hit(&again, paged_ref_none_value), 1);
    EXPECT_EQ(again.face, f);
}

TEST_F(RaysceneTest, HiddenAndNoShadowMaterialsAtEveryQuery) {
    int hidden = material(material_flag_hidden);
    int no_shadow = material(material_flag_no_shadow);
    int plain = material(0);
    PagedRef top = quad(hidden, 3.0);
    PagedRef middle = quad(no_shadow, 2.0);
    PagedRef bottom = quad(plain, 1.0);
    rayscene_octree_build();
    const double up[3] = {0, 1, 0}, below[3] = {0.5, 1.5, -0.5}; // between bottom and middle

    ShadeContext c = ray({0.5, 5, -0.5}, {0, -1, 0});
    ASSERT_EQ(raycast_hit(&c, paged_ref_none_value), 1);
    EXPECT_EQ(c.face, middle); // the hidden face is never hit; casting no shadow is no matter here
    // Shadow rays pass both.
    EXPECT_EQ(raycast_shadow_test(-1, below, up, 1e20), 0);
    RayQuery q{};
    q.origin[0] = 0.5, q.origin[1] = 1.5, q.origin[2] = -0.5, q.direction[1] = 1.0;
    q.tmin = 1e-10, q.tmax = 1e20, q.skip_face = -1, q.octree = rayscene_octree(), q.word_156 = -1;
    scene_root->multi_ray_switch = 1;
    EXPECT_EQ(Qulb_shadow_trace(&q, 1e25), 0);
    scene_root->multi_ray_switch = 0;
    EXPECT_EQ(Qulb_shadow_trace(&q, 1e25), 1);

    // Flags changed after the build count at the next query.
    material_clear_flags(hidden, material_flag_hidden);
    material_set_flags(no_shadow, material_flag_hidden);
    ShadeContext d = ray({0.5, 5, -0.5}, {0, -1, 0});
    ASSERT_EQ(raycast_hit(&d, paged_ref_none_value), 1);
    EXPECT_EQ(d.face, top);
    EXPECT_EQ(raycast_shadow_test(-1, below, up, 1e20), 1);
    material_set_flags(hidden, material_flag_hidden);
    ShadeContext e = ray({0.5, 5, -0.5}, {0, -1, 0});
    ASSERT_EQ(raycast_hit(&e, paged_ref_none_value), 1);
    EXPECT_EQ(e.face, bottom);
}

// Around a render's line loop the engine is told which queries the visibility callback matters
// to: none without hidden or shadowless materials, the shadow queries with a shadowless one,
// both with a hidden one; a face count changed since the build keeps both. The end asks again.
TEST_F(RaysceneTest, TheRenderTellsTheEngineWhichQueriesNeedTheCallback) {
    const int both = QULB_VISIBILITY_NEAREST | QULB_VISIBILITY_OCCLUSION;
    struct Case {
        std::uint32_t flags; // of the second material
        bool face_after_build;
        int during;
    };
    const Case cases[] = {
        {0, false, 0},
        {material_flag_no_shadow, false, QULB_VISIBILITY_OCCLUSION},
        {material_flag_hidden, false, both},
        {material_flag_hidden | material_flag_no_shadow, false, both},
        {0, true, both},
    };
    for (const Case &c : cases) {
        quad(material(0), 1.0);
        int second = material(c.flags);
        quad(second, 2.0);
        rayscene_octree_build();
        if (c.face_after_build)
            quad(second, 3.0);
        EXPECT_EQ(QulbX_visibility_queries(rayscene_octree()), both);
        rayscene_render_begin();
        EXPECT_EQ(QulbX_visibility_queries(rayscene_octree()), c.during) << c.flags;
        rayscene_render_end();
        EXPECT_EQ(QulbX_visibility_queries(rayscene_octree()), both);
    }
}

} // namespace
