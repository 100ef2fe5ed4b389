// Texture-tree evaluation on the shipped samples at 10^6 precomputed points of a 400 cm square
// (the plane z = 0, normal +z): the checker, the marble (turbulence over bands) and the bricks
// (a map over a leaf, its picture replaced by a generated 2048 x 2048 one) on the preview's and
// the final render's lookups. Items per second are evaluations per second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/shell_services.h"
#include "core/dirs.h"
#include "core/fastmath.h"
#include "core/pages.h"
#include "core/rand15.h"
#include "imagefiles/mif.h"
#include "materials/mipmap.h"
#include "materials/proptree.h"
#include "materials/shader_file.h"
#include "materials/tex_eval.h"
#include "materials/texture.h"
#include "materials/texture_search.h"
#include "render/camera.h"
#include "render/render_output.h"
#include "render/render_still.h"
#include "render/shade_context.h"
#include "scene/scene_document.h"

#ifndef TESSARINE_SOURCE_DIR
// Each benchmark takes its tree from one shared fixture and hands it to a common loop that times
// tex_eval over the precomputed points, one point per iteration. The fixture is built the first
// time it is asked for, which is before any timing starts. It sets up tables and services, reads
// the trees, writes the large picture to a per-process temporary folder and points the bricks map
// at it. The loop sets the render flag, and for the render case the picture size, before
// texture_filter_setup runs.
#define TESSARINE_SOURCE_DIR "."
#endif

namespace {

constexpr int point_count = 1000000;

// The process id in the name keeps two runs at the same time apart. The static string makes later
// calls return the folder without running the command again.
std::string bench_folder() {
    static std::string folder;
    if (folder.empty()) {
        const char *tmp = std::getenv("TMPDIR");
        folder = std::string(tmp ? tmp : "/tmp") + "/tessarine-texevalbench-" + std::to_string(getpid());
        std::string command = "mkdir -p '" + folder + "'";
        if (std::system(command.c_str()) != 0)
            std::abort();
    }
    return folder;
}

void write_picture(const char *name, int size) {
    std::string path = bench_folder() + "/" + name;
    MifImage *slot = mif_create("utga24", path.c_str(), -1, size, size, 0, nullptr);
    if (!slot)
        std::abort();
    std::vector<uint32_t> line((std::size_t)size);
    rand15_seed(5);
    for (int y = 0; y < size; ++y) {
        // Red rises with x and green with y, while blue is noise. For size 2048, x = 1024 gives
        // 1024 * 255 / 2048 = 127 and the last column gives 254.
        for (int x = 0; x < size; ++x)
            line[x] = (uint32_t)(x * 255 / size) << 16 | (uint32_t)(y * 255 / size) << 8 |
                      (uint32_t)(rand15() & 0xFF);
        mif_write_line(slot, line.data(), size);
    }
    mif_close(slot);
}

PropNode *sample_tree(const char *name) {
    std::string path = std::string(TESSARINE_SOURCE_DIR) + "/data/shaders/" + name;
    PropNode *tree = nullptr;
    // The tree comes back through its own pointer and outlives the description, which is freed at
    // once. A null tree is what counts as a failed read.
    ShaderDesc *desc = shader_file_read(path.c_str(), &tree, -1);
    shader_desc_free(desc);
    if (!tree)
        std::abort();
    return tree;
}

struct Fixture {
    PropNode *checker = nullptr, *marble = nullptr, *bricks = nullptr;
    std::vector<ShadeContext> points;

    Fixture() {
        trig_tables_init();
        rsqrt_table_init();
        noise_init();
        swapper_create(app_memory_alert);
        scene_recreate();
        mif_init();
        dirs_init();
        texture_search_skip_questions(1);
        checker = sample_tree("checker.SDR");
        marble = sample_tree("marble.SDR");
        bricks = sample_tree("bricks.SDR");
        // The cast to PropMapping below holds only for a node of kind 'm', so the kind is tested
        // first.
        if (bricks->kind != 'm')
            std::abort();
        write_picture("bricks2048.tga", 2048);
        auto *map = static_cast<PropMapping *>(bricks);
        int index = texture_acquire("bricks2048.tga", 0, bench_folder().c_str());
        if (!texture_ensure_loaded(index))
            std::abort();
        map->texture = index;
        rand15_seed(11);
        points.resize(point_count);
        for (ShadeContext &c : points) {
            c = ShadeContext{};
            // Two 15-bit draws form one 30-bit fraction in [0, 1), finer than the 32768 steps of a
            // single draw. A high draw of 16384 and a low draw of 0 give 0.5, which lands on
            // coordinate 0.
            c.point[0] = (rand15() * 32768.0 + rand15()) / (32768.0 * 32768.0) * 400 - 200;
            c.point[1] = (rand15() * 32768.0 + rand15()) / (32768.0 * 32768.0) * 400 - 200;
            c.normal[2] = 1;
            c.direction[2] = -1;
            c.distance = 400;
            // This must stay the reciprocal of the distance above; change both together.
            c.inv_distance = 1.0 / 400;
        }
    }
};

Fixture &fixture() {
    static Fixture f;
    return f;
}

void run(benchmark::State &state, PropNode *tree, int render) {
    Fixture &f = fixture();
    final_render_active = render;
    if (render) {
        still_settings.width = still_settings.height = 512;
        camera.region.width = 512;
    }
    // This comes after the flag and the sizes are set, so that the setup sees the values of this
    // run.
    texture_filter_setup();
    std::size_t i = 0;
    for (auto _ : state) {
        ShadeContext &c = f.points[i];
        benchmark::DoNotOptimize(tex_eval(&c, tree));
        // The benchmark library picks the iteration count, so the index wraps and the points are
        // used again after the last one.
        if (++i == f.points.size())
            i = 0;
    }
    final_render_active = 0;
    state.SetItemsProcessed(state.iterations());
}

void BM_TexEvalChecker(benchmark::State &state) { run(state, fixture().checker, 0); }
void BM_TexEvalMarble(benchmark::State &state) { run(state, fixture().marble, 0); }
void BM_TexEvalBricksPreview(benchmark::State &state) { run(state, fixture().bricks, 0); }
void BM_TexEvalBricksRender(benchmark::State &state) { run(state, fixture().bricks, 1); }

} // namespace

BENCHMARK(BM_TexEvalChecker);
BENCHMARK(BM_TexEvalMarble);
BENCHMARK(BM_TexEvalBricksPreview);
BENCHMARK(BM_TexEvalBricksRender);
