// Plug-in import of the 1,000,000-triangle height field, sent as 'ltri' chunks of 50,000
// triangles, each chunk with its own vertex table so that the vertices on chunk borders come
// again in the next chunk: welding, face creation and registration, in triangles per second.
// Once as generated and once with every coordinate rounded to whole centimetres, the case in
// which a plain sum of the point's words puts most points into a few weld chains. The end of the
// import (smoothing edges, octree) is left out of the timing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <unordered_map>
#include <vector>

#include "app/app.h"
#include "app/shell_services.h"
#include "core/fastmath.h"
#include "materials/material.h"
#include "mesh_gen.h"
#include "plugins/plug_abi.h"
#include "scene/geometry.h"
#include "scene/import_host.h"
#include "scene/scene_document.h"

namespace {

constexpr int chunk_triangles = 50000;

struct Chunk {
    std::vector<double> points; // plug axes: z up
    std::vector<int32_t> indices;
};

std::vector<Chunk> chunks_of(const BenchMesh &mesh, bool round) {
    std::vector<Chunk> out;
    for (int first = 0; first < mesh.triangle_count(); first += chunk_triangles) {
        Chunk c;
        std::unordered_map<int, int> local;
        int end = std::min(mesh.triangle_count(), first + chunk_triangles);
        for (int t = first; t < end; ++t)
            for (int k = 0; k < 3; ++k) {
                int v = mesh.triangles[3 * (std::size_t)t + (std::size_t)k];
                auto [it, added] = local.emplace(v, (int)local.size());
                if (added) {
                    const double *p = &mesh.positions[3 * (std::size_t)v];
                    double q[3] = {p[0], p[2], p[1]};
                    for (double d : q)
                        c.points.push_back(round ? std::round(d) : d);
                }
                c.indices.push_back(it->second);
            }
        out.push_back(std::move(c));
    }
    return out;
}

void fresh_scene() {
    if (!app_swapper)
        swapper_create(app_memory_alert);
    rsqrt_table_init();
    trig_tables_init();
    materials_free_trees();
    materials_clear();
    scene_recreate();
}

void BM_ImportTriangleChunks(benchmark::State &state) {
    static const BenchMesh mesh = bench_mesh_height_field(1);
    const std::vector<Chunk> chunks = chunks_of(mesh, state.range(0) != 0);
    for (auto _ : state) {
        state.PauseTiming();
        fresh_scene();
        plug_import_begin();
        state.ResumeTiming();
        for (const Chunk &c : chunks) {
            plug_triangles_record r = {(int32_t)(c.points.size() / 3),
                                       reinterpret_cast<const double(*)[3]>(c.points.data()),
                                       (int32_t)c.indices.size(), c.indices.data(), nullptr};
            plug_command(&r, PLUG_CMD_TRIANGLES);
        }
        state.PauseTiming();
        if (scene_root->vertices.count != 501501 || scene_root->faces.count != mesh.triangle_count())
            state.SkipWithError("the import did not give 501,501 vertices and every face");
        plug_import_end();
        state.ResumeTiming();
    }
    state.counters["triangles/s"] =
        benchmark::Counter((double)mesh.triangle_count() * state.iterations(), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_ImportTriangleChunks)->Arg(0)->Arg(1)->ArgNames({"rounded"})->Unit(benchmark::kMillisecond);
