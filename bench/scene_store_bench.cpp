// The scene's geometry store on the 1,000,000-triangle height field: vertex appends with face
// creation, registration, the smoothing edges and the scene bounds, each in faces per second,
// in 1, 16 and 1000 materials; and the whole build of the store in one go.
#include <benchmark/benchmark.h>

#include <map>

#include "app/app.h"
#include "app/shell_services.h"
#include "core/fastmath.h"
#include "materials/material.h"
#include "mesh_gen.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"

namespace {

// Builds the mesh for a material count on first request and keeps it until the process ends. Nodes
// of a std::map do not move, so a reference returned earlier stays valid when another count is
// added.
const BenchMesh &mesh_for(int materials) {
    static std::map<int, BenchMesh> meshes;
    auto found = meshes.find(materials);
    if (found == meshes.end()) found = meshes.emplace(materials, bench_mesh_height_field(materials)).first;
    return found->second;
}

// Empties the scene and the material table, so vertex and face numbering starts afresh. The
// swapper is created only when none exists and is reused by later calls.
void fresh_scene(int materials) {
    if (!app_swapper) swapper_create(app_memory_alert);
    rsqrt_table_init();
    materials_clear();
    materials_add(materials);
    scene_recreate();
}

void create_all(const BenchMesh &mesh) {
    // Vertices are appended in mesh order to an empty scene, because the triangles' mesh indices
    // are then used directly as scene vertex indices. They must all exist before the first face
    // refers to them.
    for (int v = 0; v < mesh.vertex_count(); ++v) scene_vertex_append(&mesh.positions[3 * (std::size_t)v]);
    for (int t = 0; t < mesh.triangle_count(); ++t) {
        const int *tri = &mesh.triangles[3 * (std::size_t)t];
        PagedRef refs[3] = {scene_vertex_ref_of(tri[0]), scene_vertex_ref_of(tri[1]), scene_vertex_ref_of(tri[2])};
        scene_face_create(refs, mesh.materials[t], true);
    }
}

// Finds the faces by index from 0, so it relies on create_all having filled a fresh scene with at
// least this many.
void register_all(int faces) {
    for (int f = 0; f < faces; ++f) scene_face_register(face_ref_from_index(f));
}

void report_faces(benchmark::State &state, const BenchMesh &mesh) {
    // kIsRate divides the total by the measured time: 1,000,000 triangles over 3 iterations in 1.5
    // s give 2,000,000 faces per second. Paused setup does not count.
    state.counters["faces/s"] =
        benchmark::Counter((double)mesh.triangle_count() * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_VertexAppendAndFaceCreate(benchmark::State &state) {
    const BenchMesh &mesh = mesh_for((int)state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        fresh_scene((int)state.range(0));
        state.ResumeTiming();
        create_all(mesh);
    }
    // Each iteration starts from an empty scene, so the count covers the last iteration alone and
    // must equal one mesh, not a multiple.
    if (scene_root->faces.count != mesh.triangle_count()) state.SkipWithError("faces refused");
    report_faces(state, mesh);
}

void BM_FaceRegister(benchmark::State &state) {
    const BenchMesh &mesh = mesh_for((int)state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        fresh_scene((int)state.range(0));
        create_all(mesh);
        state.ResumeTiming();
        register_all(mesh.triangle_count());
    }
    report_faces(state, mesh);
}

void BM_SmoothingBuildEdges(benchmark::State &state) {
    const BenchMesh &mesh = mesh_for((int)state.range(0));
    fresh_scene((int)state.range(0));
    create_all(mesh);
    register_all(mesh.triangle_count());
    // The store is prepared once and the same edges are built again in each iteration.
    for (auto _ : state) smoothing_build_edges();
    state.counters["edges"] = edge_total;
    report_faces(state, mesh);
}

void BM_SceneBoundsUpdate(benchmark::State &state) {
    const BenchMesh &mesh = mesh_for((int)state.range(0));
    fresh_scene((int)state.range(0));
    create_all(mesh);
    register_all(mesh.triangle_count());
    for (auto _ : state) scene_bounds_update();
    report_faces(state, mesh);
}

// Create, register, edges and bounds of the whole store.
void BM_WholeStoreBuild(benchmark::State &state) {
    const BenchMesh &mesh = mesh_for((int)state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        fresh_scene((int)state.range(0));
        state.ResumeTiming();
        create_all(mesh);
        register_all(mesh.triangle_count());
        smoothing_build_edges();
        scene_bounds_update();
    }
    report_faces(state, mesh);
}

#define MATERIAL_COUNTS Arg(1)->Arg(16)->Arg(1000)->Unit(benchmark::kMillisecond)
// The fixed count bounds the untimed rebuilding of the scene, which the library does not see when
// it chooses iterations by measured time.
BENCHMARK(BM_VertexAppendAndFaceCreate)->MATERIAL_COUNTS->Iterations(3);
BENCHMARK(BM_FaceRegister)->MATERIAL_COUNTS->Iterations(3);
BENCHMARK(BM_SmoothingBuildEdges)->MATERIAL_COUNTS;
BENCHMARK(BM_SceneBoundsUpdate)->MATERIAL_COUNTS;
BENCHMARK(BM_WholeStoreBuild)->MATERIAL_COUNTS->Iterations(2);

} // namespace
