// Plan view speed on a generated scene of about 1,000,000 edges in a 640 × 480 view of the light
// plan window: the background redraw (wireframe into the background buffer, then the copy and the
// blit; target under 100 ms), one drag step of a grabbed handle among 200 (its move and the blit
// with the overlay; target under 2 ms) and one snapping scan over every edge, measured.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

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
#include "editors/planview.h"
#include "editors/planview_input.h"
#include "materials/material.h"
#include "mesh_gen.h"
#include "platform/display.h"
#include "platform/files.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"

namespace {

// 1000 × 333 quads: their sides and diagonals are about 1,000,000 edges.
void build_scene() {
    // With shared sides the edges come to 1000 × 334 + 1001 × 333 + 333,000 diagonals = 1,000,333.
    BenchMesh mesh = bench_mesh_height_field(4, 1000, 333);
    // A swapper that already exists is kept.
    if (!app_swapper)
        swapper_create(app_memory_alert);
    rsqrt_table_init();
    trig_tables_init();
    materials_clear();
    materials_add(4);
    scene_recreate();
    // Vertices go in first and in mesh order, into the emptied scene, because the triangles name
    // them by their index in the mesh. Vertex v starts at element 3 * v of the packed positions.
    for (int v = 0; v < mesh.vertex_count(); ++v)
        scene_vertex_append(&mesh.positions[3 * (std::size_t)v]);
    for (int t = 0; t < mesh.triangle_count(); ++t) {
        const int *tri = &mesh.triangles[3 * (std::size_t)t];
        scene_add_triangle(mesh.materials[t], tri[0], tri[1], tri[2], false);
    }
    // Comes after the last triangle, since the edges and the bounds have to cover the whole mesh.
    smoothing_build_edges();
    scene_bounds_update();
}

// Runs the setup at the first call and hands the same view to the three benchmarks, so what one
// changes in it the next one finds. A failure is kept too: later calls return the null pointer
// without trying again, and the benchmark skips itself.
PlanView *bench_view() {
    static PlanView *view = [] () -> PlanView * {
        std::filesystem::path scratch = std::filesystem::temp_directory_path() / "tessarine-planview-bench";
        std::filesystem::create_directories(scratch);
        // Set before the display and the folders are initialised, so that both can find it; SDL's
        // dummy driver needs no screen.
        setenv("XDG_DATA_HOME", scratch.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        if (!plat_display_init())
            return nullptr;
        win_table_clear();
        graphics_init();
        ctl_library_init();
        plat_set_program_folder(TESSARINE_SOURCE_DIR);
        dirs_init();
        if (!msg_load_catalogue(TESSARINE_SOURCE_DIR "/data/1.mes", nullptr))
            return nullptr;
        if (!itf_load_file(0, TESSARINE_SOURCE_DIR "/data/0.itf"))
            return nullptr;
        simage_preload_kept();
        build_scene();
        PlanView *v = planview_create(4, nullptr);
        // The strip's height comes on top of 480, which leaves 640 × 480 for the drawing.
        if (!v || !planview_apply_size(v, 640, 480 + PLAN_STRIP_HEIGHT))
            return nullptr;
        planview_init_projections(v);
        return v;
    }();
    return view;
}

void BM_BackgroundRedraw(benchmark::State &state) {
    PlanView *view = bench_view();
    if (!view)
        return state.SkipWithError("no display, catalogue or description");
    for (auto _ : state)
        planview_redraw_background(view, PLAN_TOP, 1);
    state.counters["edges"] = edge_total;
    state.counters["width"] = view->width;
    state.counters["height"] = view->height;
}
BENCHMARK(BM_BackgroundRedraw)->Unit(benchmark::kMillisecond);

void BM_DragStepWith200Handles(benchmark::State &state) {
    PlanView *view = bench_view();
    if (!view)
        return state.SkipWithError("no display, catalogue or description");
    // Done once before the timing, so that the loop holds only the move and the blit.
    planview_redraw_background(view, PLAN_TOP, 0);
    const PlanBox &box = view->extents[PLAN_TOP];
    double cx = (box.lo[0] + box.hi[0]) / 2, cz = (box.lo[2] + box.hi[2]) / 2;
    double span = (box.hi[0] - box.lo[0]) / 3;
    planview_set_drawing(view, 0);
    int id = -1;
    for (int i = 0; i < 200; ++i) {
        // Twenty columns by ten rows around the centre, from -1 to 0.9 span in x and from -1 to
        // 0.8 span in z; i / 20 is an integer division. Handle 25 is in column 5, row 1: cx - 0.5
        // span, cz - 0.8 span.
        double p[3] = {cx + span * ((i % 20) / 10.0 - 1), 0, cz + span * ((i / 20) / 5.0 - 1)};
        // A tenth of the span is also the column spacing, so a target lies where the next column's
        // handle stands.
        double t[3] = {p[0] + span / 10, 0, p[2]};
        std::uint32_t type = i % 2 ? PLAN_EYE : PLAN_SPOT;
        id = planview_add_handle(view, type, p, t, PlanHandleFlags::visible | PlanHandleFlags::movable, 40, nullptr,
                                 nullptr, nullptr, nullptr);
        planview_set_handle_angle(view, id, 30, 0);
    }
    planview_set_drawing(view, 1);
    // id is now that of the last handle added, i = 199, an eye.
    planview_select_handle(view, id, 0);
    planview_grab_handle(view, id);
    double p[3];
    std::copy(planview_find_handle(view, id)->position, planview_find_handle(view, id)->position + 3, p);
    int step = 0;
    for (auto _ : state) {
        // Odd steps add a hundredth of the span and even ones take it back, so the handle stays
        // near its start however many iterations run.
        p[0] += (++step % 2 ? 1 : -1) * span / 100;
        planview_move_handle(view, id, p, nullptr, 0);
        planview_blit(view, 1);
    }
    // The view outlives this call, and the library may call the function several times; without
    // the clean-up the handles would pile up by 200 a call.
    planview_release_handle(view);
    planview_free_handles(view);
}
BENCHMARK(BM_DragStepWith200Handles)->Unit(benchmark::kMicrosecond);

void BM_SnappingScan(benchmark::State &state) {
    PlanView *view = bench_view();
    if (!view)
        return state.SkipWithError("no display, catalogue or description");
    // Prepares the side projection outside the timing, so that the loop holds nothing but the
    // scan.
    planview_redraw_background(view, PLAN_SIDE, 0);
    double point[3] = {0, 0, 0};
    // Far outside the view: no vertex is near, so every edge is scanned.
    for (auto _ : state)
        benchmark::DoNotOptimize(planview_snap(view, -100000, -100000, point));
    state.counters["edges"] = edge_total;
}
BENCHMARK(BM_SnappingScan)->Unit(benchmark::kMillisecond);

} // namespace
