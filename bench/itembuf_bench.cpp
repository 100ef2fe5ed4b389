// The item buffer on the 1,000,000-triangle height field of mesh_gen.h at 1920 x 1080, in the
// perspective and the parallel view: the projection and filing of every face, then every line
// through activation, reset, opaque fill and edge stepping, with no shading. Faces filed per
// second and lines per second go out as counters; "total" is one projection plus all lines,
// whose target is under one second.
#include <benchmark/benchmark.h>

#include "app/app.h"
#include "app/shell_services.h"
#include "core/fastmath.h"
#include "materials/material.h"
#include "mesh_gen.h"
#include "render/antialias.h"
#include "render/camera.h"
#include "render/itembuf.h"
#include "render/render_output.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"

namespace {

constexpr int bench_materials = 16;
constexpr int bench_width = 1920;
constexpr int bench_height = 1080;

bool bench_ready = false;

// The store with the height field, made once for every benchmark.
void bench_scene() {
    if (bench_ready)
        return;
    bench_ready = true;
    swapper_create(app_memory_alert);
    rsqrt_table_init();
    trig_tables_init();
    materials_clear();
    materials_add(bench_materials);
    scene_recreate();
    BenchMesh mesh = bench_mesh_height_field(bench_materials);
    for (int v = 0; v < mesh.vertex_count(); ++v)
        scene_vertex_append(&mesh.positions[3 * (std::size_t)v]);
    for (int t = 0; t < mesh.triangle_count(); ++t) {
        const int *tri = &mesh.triangles[3 * (std::size_t)t];
        PagedRef refs[3] = {scene_vertex_ref_of(tri[0]), scene_vertex_ref_of(tri[1]),
                            scene_vertex_ref_of(tri[2])};
        scene_face_register(scene_face_create(refs, mesh.materials[t], false));
    }
    scene_bounds_update();
}

// An oblique look over the whole field from 250 m up and 200 m before its near edge.
void bench_camera(int type) {
    double cx = bench_mesh_offset_cm + 500 * bench_mesh_cell_cm,
           cz = bench_mesh_offset_cm + 250 * bench_mesh_cell_cm;
    final_render_active = 1;
    camera.crop = 0;
    camera.eye[0] = cx, camera.eye[1] = 25000, camera.eye[2] = bench_mesh_offset_cm - 20000;
    camera.target[0] = cx, camera.target[1] = 0, camera.target[2] = cz;
    camera.up[0] = 0, camera.up[1] = 1, camera.up[2] = 0;
    camera.roll = 0;
    camera.field_of_view = 70;
    camera_set_aspect(bench_width, bench_height);
    camera_setup(type);
    render_aa_setup(0, bench_width, bench_height);
    render_buffers_alloc(0);
}

void bench_end() {
    render_buffers_free(0);
    render_free_buffers();
    final_render_active = 0;
}

void bench_project() {
    render_line_lists_alloc();
    PagedArray *faces = &scene_root->faces;
    for (int i = 0; i < faces->count; ++i) {
        PagedRef ref = face_ref_from_index(i);
        auto *face = reinterpret_cast<SceneFace *>(paged_array_resolve(faces, ref).address);
        render_project_polygon(face, ref);
    }
    render_line_lists_finish();
}

void bench_lines() {
    for (int y = bench_height - 1; y >= 0; --y) {
        render_activate_line(y);
        render_line_reset(y);
        render_fill_opaque(y);
        if (y > 0)
            render_active_step(y);
    }
    render_active_release_all();
}

void BM_Project(benchmark::State &state) {
    bench_scene();
    bench_camera((int)state.range(0));
    for (auto _ : state)
        bench_project();
    int filed = 0;
    for (int y = 0; y < bench_height; ++y)
        filed += render_line_chain(y, nullptr, 0, nullptr);
    state.counters["filed"] = filed;
    state.counters["faces_per_second"] =
        benchmark::Counter((double)scene_root->faces.count * state.iterations(), benchmark::Counter::kIsRate);
    bench_end();
}

void BM_Lines(benchmark::State &state) {
    bench_scene();
    bench_camera((int)state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        bench_project();
        state.ResumeTiming();
        bench_lines();
    }
    state.counters["lines_per_second"] =
        benchmark::Counter((double)bench_height * state.iterations(), benchmark::Counter::kIsRate);
    bench_end();
}

void BM_Total(benchmark::State &state) {
    bench_scene();
    bench_camera((int)state.range(0));
    for (auto _ : state) {
        bench_project();
        bench_lines();
    }
    bench_end();
}

BENCHMARK(BM_Project)->Arg(view_perspective)->Arg(view_parallel)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Lines)->Arg(view_perspective)->Arg(view_parallel)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Total)->Arg(view_perspective)->Arg(view_parallel)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
