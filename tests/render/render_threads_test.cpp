// A whole still render on several shading workers, labelled "threads" so that scripts/test runs
// it under ThreadSanitizer: the built-in room (shadow rays from two lights, a mirror, a glass
// sphere, a see-through pane) with fog on and the floor's checker under an image map of a
// generated picture, at antialiasing level 2, rendered with 1 and with 4 workers; the two files
// are equal byte for byte; the same with the picture background. The projection of the faces
// and the refinement's decisions and filter run in ranges on the workers too: a wider render of
// the arches (thousands of faces, several ranges of columns per line)
// with 1, 2 and 7 workers, as both Targa output types (the extended pixels' refinement is
// the render tool's workers test's). The ray engine's build asks the
// scene's faces on the workers: its octree gives the same hits, normals included, whatever the
// worker count. Then a render with 4 workers whose shading throws: the exception reaches the
// driver on this thread, which ends the render as a failed one.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/commands.h"
#include "core/dirs.h"
#include "core/msg.h"
#include "core/threads.h"
#include "editors/cameras.h"
#include "imagefiles/mif.h"
#include "jobs/batch_queue.h"
#include "materials/material_table.h"
#include "materials/texture.h"
#include "platform/qulb/qulb.h"
#include "render/rayscene.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"
#include "render/render_output.h"
#include "render/render_stats.h"
#include "render/render_still.h"
#include "render_fixture.h"
#include "tools/render/render_scenes.h"

namespace {

namespace fs = std::filesystem;

class RenderThreadsTest : public RenderTest {
  protected:
    void SetUp() override {
        RenderTest::SetUp();
        ASSERT_TRUE(msg_load_catalogue(TESSARINE_SOURCE_DIR "/data/1.mes", nullptr));
        dirs_init();
        folder = fs::path(std::getenv("HOME")) / ("threads-" + std::string(::testing::UnitTest::GetInstance()
                                                                              ->current_test_info()
                                                                              ->name()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        render_settings_reset();
        render_out.unique_valid = 0;
        render_out.resume = 0;
        trig_tables_init();
        for (int &o : preview_options)
            o = 0;
    }
    void TearDown() override {
        unsetenv("TESSARINE_WORKERS");
        Quenor::outils::shading_pool_release();
        batch_clear_queue();
        render_state.job = nullptr;
        RenderTest::TearDown();
    }

    // A 32 x 32 picture of stripes, loaded as a texture.
    int stripes() {
        std::string path = (folder / "stripes.tga").string();
        MifImage *image = mif_create("utga24", path.c_str(), -1, 32, 32, 0, nullptr);
        if (!image)
            return -1;
        std::uint32_t line[32];
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x)
                line[x] = 0xFF000000u | (std::uint32_t)(x * 8) << 16 | (std::uint32_t)((x + y) & 1 ? 200 : 40) << 8 |
                          (std::uint32_t)(y * 8);
            mif_write_line(image, line, 32);
        }
        mif_close(image);
        int index = texture_acquire("stripes.tga", 0, folder.string().c_str());
        texture_ensure_loaded(index);
        return index;
    }

    // The room (with the gradient or the picture background) with fog and a picture over the
    // floor's checker.
    void build_scene(const char *scene = "room") {
        ASSERT_TRUE(render_scene_build(scene, folder.string()));
        int texture = stripes();
        ASSERT_GE(texture, 0);
        // The floor's checker (the scene's first checker material) goes under a map.
        int checker = -1;
        for (int i = 0; i < material_table.count && checker < 0; ++i)
            if (material_table.records[i].tree && material_table.records[i].tree->kind == 'c')
                checker = i;
        ASSERT_GE(checker, 0);
        Material &floor = material_table.records[checker];
        auto *m = static_cast<PropMapping *>(proptree_new_node('m'));
        m->child = floor.tree;
        m->texture = texture;
        m->projection = 0x20;
        m->normal[1] = 1;
        m->axis_u[0] = 1;
        m->axis_v[2] = 1;
        m->size_u = m->size_v = 120;
        m->map_flags = map_flag_u_as_stored;
        floor.tree = m;
        fog_set(100, 900, 0, 0, 0, 0, 0, 0);
        fog_params()->enabled = 1;
        rayscene_octree_build();
    }

    std::string render(const char *name, int workers, int width = 48, int height = 36, int type = 3,
                       const char *extension = ".tga") {
        setenv("TESSARINE_WORKERS", std::to_string(workers).c_str(), 1);
        StillRenderSettings &s = still_settings;
        s.width = width, s.height = height;
        s.antialiasing = 2;
        s.output_type = type;
        s.ray_tracing = s.transparency = s.shadows = 1;
        s.reflection_depth = 2, s.refraction_depth = 3;
        std::snprintf(s.output_folder, sizeof s.output_folder, "%s", folder.string().c_str());
        std::snprintf(s.output_name, sizeof s.output_name, "%s", name);
        render_out.unique_valid = 0;
        render_still(1, nullptr, 0, -1);
        std::ifstream in((folder / (std::string(name) + extension)).string(), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    fs::path folder;
};

TEST_F(RenderThreadsTest, FourWorkersRenderTheSameBytesAsOne) {
    build_scene();
    std::string one = render("one", 1);
    ASSERT_EQ(render_state.image_failed, 0);
    RenderStats counted_one = render_stats;
    std::string four = render("four", 4);
    ASSERT_EQ(render_state.image_failed, 0);
    ASSERT_EQ(one.size(), (std::size_t)(18 + 48 * 36 * 3));
    EXPECT_TRUE(one == four) << "the output does not depend on the worker count";
    EXPECT_EQ(render_stats.primary_samples, counted_one.primary_samples) << "the workers' counters are summed";
    EXPECT_EQ(render_stats.secondary_rays, counted_one.secondary_rays);
    EXPECT_EQ(render_stats.shadow_queries, counted_one.shadow_queries);
    EXPECT_GT(render_stats.secondary_rays, 0);
}

TEST_F(RenderThreadsTest, ThePictureBackgroundOnFourWorkers) {
    build_scene("room-picture");
    std::string one = render("one", 1);
    ASSERT_EQ(render_state.image_failed, 0);
    std::string four = render("four", 4);
    ASSERT_EQ(render_state.image_failed, 0);
    ASSERT_EQ(one.size(), (std::size_t)(18 + 48 * 36 * 3));
    EXPECT_TRUE(one == four);
}

// The passes that run in ranges: the refinement and the filter (a 640-pixel line is ten ranges
// of 64 pairs), the projection (ranges of 256 faces, steps of 8192).
struct RangedCase {
    const char *name;
    int type;
    const char *extension;
};
constexpr RangedCase ranged_cases[] = {{"targa-3", 3, ".tga"}, {"targa-2", 2, ".tga"}};

TEST_F(RenderThreadsTest, TheRangedPassesRenderTheSameBytesOnAnyWorkerCount) {
    ASSERT_TRUE(render_scene_build("arch-small", folder.string()));
    rayscene_octree_build();
    ASSERT_GT(scene_root->faces.count, 1024) << "the projection spreads over several ranges";
    // and over more than two steps of 8192 faces, each filed while the next one is projected.
    ASSERT_GT(scene_root->faces.count, 2 * 8192) << "the projection spreads over several steps";
    for (const RangedCase &c : ranged_cases) {
        std::string one = render((std::string(c.name) + "-1").c_str(), 1, 640, 40, c.type, c.extension);
        ASSERT_EQ(render_state.image_failed, 0) << c.name;
        ASSERT_GT(one.size(), (std::size_t)(640 * 40)) << c.name;
        for (int workers : {2, 7}) {
            std::string many =
                render((std::string(c.name) + "-" + std::to_string(workers)).c_str(), workers, 640, 40, c.type,
                       c.extension);
            ASSERT_EQ(render_state.image_failed, 0) << c.name << " " << workers;
            EXPECT_TRUE(one == many) << c.name << ": " << workers << " workers";
        }
    }
}

// A grid of 2 x 60 x 60 triangles, higher in the middle, each ray straight down onto it.
class RaySceneBuildTest : public RenderThreadsTest {
  protected:
    static constexpr int side = 60;

    void grid() {
        scene_recreate();
        materials_clear();
        materials_add(2);
        for (int z = 0; z <= side; ++z)
            for (int x = 0; x <= side; ++x) {
                double p[3] = {x * 10.0, 50.0 - std::abs(x - side / 2) - std::abs(z - side / 2), z * 10.0};
                scene_vertex_append(p);
            }
        for (int z = 0; z < side; ++z)
            for (int x = 0; x < side; ++x) {
                int a = z * (side + 1) + x, b = a + 1, c = a + side + 1, d = c + 1;
                const int tris[2][3] = {{a, c, b}, {b, c, d}};
                for (const auto &t : tris) {
                    PagedRef refs[3] = {scene_vertex_ref_of(t[0]), scene_vertex_ref_of(t[1]),
                                        scene_vertex_ref_of(t[2])};
                    scene_face_register(scene_face_create(refs, (std::uint16_t)(x & 1), false));
                }
            }
    }

    struct Hit {
        int face;
        double t, normal[3];
        bool operator==(const Hit &o) const {
            return face == o.face && t == o.t && normal[0] == o.normal[0] && normal[1] == o.normal[1] &&
                   normal[2] == o.normal[2];
        }
    };

    std::vector<Hit> hits(int workers) {
        setenv("TESSARINE_WORKERS", std::to_string(workers).c_str(), 1);
        rayscene_octree_build();
        std::vector<Hit> out;
        for (int i = 0; i < 400; ++i) {
            RayQuery q{};
            q.origin[0] = 3.0 + (i % 20) * 29.7;
            q.origin[1] = 500.0;
            q.origin[2] = 5.0 + (i / 20) * 29.3;
            q.direction[1] = -1.0;
            q.tmin = 1e-10;
            q.tmax = 1e20;
            q.skip_face = -1;
            q.octree = rayscene_octree();
            q.word_156 = -1;
            RayHit h;
            h.face = -1;
            Qulb_ray_trace(&q, &h);
            out.push_back({h.face, h.t, {h.normal[0], h.normal[1], h.normal[2]}});
        }
        return out;
    }
};

TEST_F(RaySceneBuildTest, TheBuildOnSevenWorkersGivesTheHitsOfOne) {
    grid();
    ASSERT_EQ(scene_root->faces.count, 2 * side * side);
    std::vector<Hit> one = hits(1);
    int found = 0;
    for (const Hit &h : one)
        found += h.face >= 0;
    EXPECT_EQ(found, (int)one.size()) << "every ray lands on the grid";
    EXPECT_TRUE(one == hits(7)) << "the same faces, distances and normals";
}

TEST_F(RenderThreadsTest, AnExceptionOnAWorkerFailsTheRenderOnTheCaller) {
    build_scene();
    tex_eval_fail_for_tests(1);
    bool thrown = false;
    try {
        render("failing", 4);
    } catch (const std::exception &) {
        thrown = true;
    }
    tex_eval_fail_for_tests(0);
    EXPECT_FALSE(thrown) << "the driver reports it";
    EXPECT_EQ(render_state.image_failed, 1) << "never lost: the image failed";
    EXPECT_EQ(render_still_running, 0) << "the driver ended as after an abort";
}

} // namespace
