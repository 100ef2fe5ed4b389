// Face picking's region growth and the materials palette's build: growth in mode 1 (similar
// orientation) and mode 3 (connected) from one face of the 1,000,000-triangle height field and
// of a faceted cylinder of 200,000 faces (target: the whole mesh under 1 s), and the palette's
// lists built for 10,000 materials (target under 200 ms).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/app.h"
#include "app/controls.h"
#include "app/draw.h"
#include "app/itf_reader.h"
#include "app/itf_window.h"
#include "app/shell_services.h"
#include "app/subimage.h"
#include "app/window_table.h"
#include "core/dirs.h"
#include "core/fastmath.h"
#include "core/msg.h"
#include "materials/facepick.h"
#include "materials/material_table.h"
#include "materials/matlist.h"
#include "mesh_gen.h"
#include "platform/display.h"
#include "platform/files.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"

namespace {

// These are the second argument of facepick_grow_from: mode 1 passes 0.99 and mode 3 passes 0.0.
constexpr double similar_orientation = 0.99, connected = 0.0;

// The swapper is created once and kept, while materials and scene start anew at each call, so no
// face of the former mesh stays in the store.
void fresh_scene(int materials) {
    if (!app_swapper)
        swapper_create(app_memory_alert);
    rsqrt_table_init();
    materials_clear();
    materials_add(materials);
    scene_recreate();
}

void add_faces(const BenchMesh &mesh) {
    // Vertices go in before the triangles, which name them by index. Those indices count from 0,
    // so the scene must be empty when this starts.
    for (int v = 0; v < mesh.vertex_count(); ++v)
        scene_vertex_append(&mesh.positions[3 * (std::size_t)v]);
    for (int t = 0; t < mesh.triangle_count(); ++t) {
        const int *tri = &mesh.triangles[3 * (std::size_t)t];
        scene_add_triangle(0, tri[0], tri[1], tri[2], false);
    }
}

// 1000 facets around, 100 rings up: 200,000 triangles, 0.36 degrees between facets.
BenchMesh cylinder_mesh() {
    constexpr int around = 1000, rings = 100;
    BenchMesh mesh{around, rings, {}, {}, {}};
    for (int j = 0; j <= rings; ++j)
        for (int i = 0; i < around; ++i) {
            // The angle stops one facet short of the full turn, so no ring holds its first vertex
            // twice; the mesh has 101 rings of 1000 vertices.
            double a = 2 * M_PI * i / around;
            mesh.positions.push_back(500 * std::cos(a));
            mesh.positions.push_back(j * 10.0);
            mesh.positions.push_back(500 * std::sin(a));
        }
    for (int j = 0; j < rings; ++j)
        for (int i = 0; i < around; ++i) {
            // The modulo joins the last facet to the first. With j = 0 and i = 999: a = 999, b =
            // 0, c = 1999, d = 1000, so the seam shares its vertices like any other edge.
            int a = j * around + i, b = j * around + (i + 1) % around, c = a + around, d = b + around;
            // Both triangles of the quad cross the shared edge a-d in opposite directions, which
            // gives them the same winding.
            for (int v : {a, c, d, a, d, b})
                mesh.triangles.push_back(v);
            mesh.materials.push_back(0);
            mesh.materials.push_back(0);
        }
    return mesh;
}

void scene_of(int which) {
    // The library may call a benchmark function several times while it settles the iteration
    // count, so the mesh is kept until the other one is asked for. The start value -1 matches
    // neither mesh.
    static int built = -1;
    if (built == which)
        return;
    fresh_scene(1);
    add_faces(which == 0 ? bench_mesh_height_field(1) : cylinder_mesh());
    built = which;
}

// range(0): 0 the height field, 1 the cylinder; range(1): the mode (1 or 3).
void BM_GrowFromOneFace(benchmark::State &state) {
    scene_of((int)state.range(0));
    double t = state.range(1) == 1 ? similar_orientation : connected;
    int grown = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(grown = facepick_grow_from(0, t));
    // Read against "of", this shows how much of the mesh the last growth reached.
    state.counters["faces"] = grown;
    state.counters["of"] = scene_root->faces.count;
}
BENCHMARK(BM_GrowFromOneFace)->Args({0, 1})->Args({0, 3})->Args({1, 1})->Args({1, 3})->Unit(benchmark::kMillisecond);

bool interface_ready() {
    // The setup runs once and its result is kept, a failure included.
    static bool ready = [] {
        std::filesystem::path scratch = std::filesystem::temp_directory_path() / "tessarine-facepick-bench";
        std::filesystem::create_directories(scratch);
        // Set before dirs_init, so that the data folder is the scratch one and not the user's own.
        setenv("XDG_DATA_HOME", scratch.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        if (!plat_display_init())
            return false;
        win_table_clear();
        graphics_init();
        ctl_library_init();
        plat_set_program_folder(TESSARINE_SOURCE_DIR);
        dirs_init();
        if (!msg_load_catalogue(TESSARINE_SOURCE_DIR "/data/1.mes", nullptr))
            return false;
        if (!itf_load_file(0, TESSARINE_SOURCE_DIR "/data/0.itf"))
            return false;
        simage_preload_kept();
        return true;
    }();
    return ready;
}

void BM_PaletteBuild10000Materials(benchmark::State &state) {
    if (!interface_ready())
        return state.SkipWithError("no display, catalogue or description");
    // An earlier call of this function leaves its 10,000 materials behind; clearing first keeps
    // the count the same each time.
    materials_clear();
    materials_add(10000);
    for (int i = 0; i < 10000; ++i)
        material_set_name(i, ("Material " + std::to_string(i)).c_str());
    material_select(5000);
    // The window is opened ahead of the loop, so the timing covers the list building alone.
    if (!matlist_open())
        return state.SkipWithError("window 7 did not open");
    for (auto _ : state)
        matlist_build(7, 0);
    state.counters["rows"] = matlist_view().rows;
    matlist_close(1);
}
BENCHMARK(BM_PaletteBuild10000Materials)->Unit(benchmark::kMillisecond);

} // namespace
