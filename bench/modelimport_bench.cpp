// The model import plugs on a large model: tools/importinfo imports an OBJ of the 1,000,000-
// triangle height field of mesh_gen.h, written once by the benchmark. Reported per run: the read
// by assimp (seconds_read, up to the plug's first record) and the host's share (seconds_host, from
// the first record to the end of the import, the octree included). Target: the host's share under
// 3 s and below assimp's read time.
// The reader process on the 200,000-triangle height field: assimp's own read of the file in this
// process (seconds_assimp, the reader's post-processing included), the same read through the
// model reader process (seconds_child: spawn, read, stream, and the plug's check of the stream),
// and the host's share of a whole import (seconds_host, by importinfo), each the fastest of the
// runs. Target: the child's
// overhead (spawn, stream, check: seconds_spawn, the reader started on a one-triangle model, plus
// seconds_stream, the stream's write and check) at most 15 % of seconds_assimp. The whole
// difference, seconds_child - seconds_assimp, also holds assimp's read running in a fresh
// process, whose heap starts empty.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include "bench/mesh_gen.h"
#include "plugins/modelimport/model_child.h"
#include "plugins/modelimport/model_stream.h"

namespace {

std::string write_height_field(int columns = 1000, int rows = 500) {
    std::string name =
        "tessarine-bench-heightfield" + (columns == 1000 && rows == 500
                                             ? std::string()
                                             : "-" + std::to_string(columns) + "x" + std::to_string(rows));
    std::string path = (std::filesystem::temp_directory_path() / (name + ".obj")).string();
    if (std::filesystem::exists(path))
        return path;
    BenchMesh mesh = bench_mesh_height_field(1, columns, rows);
    std::ofstream out(path);
    char line[128];
    // The file's unit is the metre; the mesh is in centimetres.
    for (int v = 0; v < mesh.vertex_count(); ++v) {
        std::snprintf(line, sizeof line, "v %.4f %.4f %.4f\n", mesh.positions[3 * v] / 100,
                      mesh.positions[3 * v + 1] / 100, mesh.positions[3 * v + 2] / 100);
        out << line;
    }
    for (int t = 0; t < mesh.triangle_count(); ++t) {
        std::snprintf(line, sizeof line, "f %d %d %d\n", mesh.triangles[3 * t] + 1,
                      mesh.triangles[3 * t + 1] + 1, mesh.triangles[3 * t + 2] + 1);
        out << line;
    }
    return path;
}

void BM_ImportHeightFieldObj(benchmark::State &state) {
    std::string model = write_height_field();
    std::string command = std::string(TESSARINE_BUILD_DIR) + "/tools/importinfo " + model + " 2>/dev/null";
    double read_s = 0, host_s = 0;
    int faces = 0;
    for (auto _ : state) {
        FILE *p = popen(command.c_str(), "r");
        if (!p) {
            state.SkipWithError("importinfo cannot be started");
            return;
        }
        char line[512] = "";
        if (std::fgets(line, sizeof line, p)) {
            const char *f = std::strstr(line, "faces=");
            const char *r = std::strstr(line, "seconds_read=");
            const char *h = std::strstr(line, "seconds_host=");
            faces = f ? std::atoi(f + 6) : 0;
            read_s = r ? std::atof(r + 13) : 0;
            host_s = h ? std::atof(h + 13) : 0;
        }
        while (std::fgets(line, sizeof line, p)) {
        }
        pclose(p);
    }
    state.counters["faces"] = faces;
    state.counters["seconds_read"] = read_s;
    state.counters["seconds_host"] = host_s;
    if (faces != 1000000)
        state.SkipWithError("the import did not give 1,000,000 faces");
}
BENCHMARK(BM_ImportHeightFieldObj)->Unit(benchmark::kSecond)->Iterations(1);

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The host's share of a whole import by importinfo, in seconds; 0 when it fails.
double host_seconds(const std::string &model) {
    std::string command = std::string(TESSARINE_BUILD_DIR) + "/tools/importinfo " + model + " 2>/dev/null";
    FILE *p = popen(command.c_str(), "r");
    if (!p)
        return 0;
    char line[512] = "";
    double host_s = 0;
    if (std::fgets(line, sizeof line, p)) {
        const char *h = std::strstr(line, "seconds_host=");
        host_s = h ? std::atof(h + 13) : 0;
    }
    while (std::fgets(line, sizeof line, p)) {
    }
    pclose(p);
    return host_s;
}

void BM_ReaderProcess200k(benchmark::State &state) {
    std::string model = write_height_field(400, 250); // 2 x 400 x 250 triangles
    std::string reader = std::string(TESSARINE_BUILD_DIR) + "/Plug/modelread";
    // The fastest of the runs of each: the machine's other work only ever adds time.
    double assimp_s = HUGE_VAL, child_s = HUGE_VAL;
    std::size_t faces = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        {
            // The reader's own read: the same settings and steps.
            Assimp::Importer importer;
            importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE,
                                        aiPrimitiveType_POINT | aiPrimitiveType_LINE);
            const aiScene *scene = importer.ReadFile(
                model, aiProcess_SortByPType | aiProcess_JoinIdenticalVertices | aiProcess_FindDegenerates |
                           aiProcess_FindInvalidData | aiProcess_ValidateDataStructure);
            if (!scene) {
                state.SkipWithError("assimp does not read the model");
                return;
            }
        }
        assimp_s = std::min(assimp_s, seconds_since(start));
        start = std::chrono::steady_clock::now();
        ChildOutcome child = model_child_run(reader, "obj", model,
                                             model_child_limits(std::filesystem::file_size(model)), nullptr);
        if (!child.ok) {
            state.SkipWithError(("the reader failed: " + child.cause).c_str());
            return;
        }
        StreamModel m = model_stream_read(child.bytes.data(), child.bytes.size());
        child_s = std::min(child_s, seconds_since(start));
        faces = 0;
        for (const StreamMesh &mesh : m.meshes)
            faces += mesh.face_count();
    }
    // The overhead's parts: a start of the reader on a one-triangle model (spawn, loading assimp,
    // the pipe), and the stream's write and check for this model, in this process.
    std::string tiny = (std::filesystem::temp_directory_path() / "tessarine-bench-triangle.obj").string();
    std::ofstream(tiny) << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    double spawn_s = HUGE_VAL, stream_s = HUGE_VAL;
    ChildOutcome big = model_child_run(reader, "obj", model, model_child_limits(0), nullptr);
    StreamModel parsed = model_stream_read(big.bytes.data(), big.bytes.size());
    for (int run = 0; run < 7; ++run) {
        auto start = std::chrono::steady_clock::now();
        model_child_run(reader, "obj", tiny, model_child_limits(0), nullptr);
        spawn_s = std::min(spawn_s, seconds_since(start));
        start = std::chrono::steady_clock::now();
        std::string bytes = model_stream_write(parsed);
        StreamModel again =
            model_stream_read(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
        benchmark::DoNotOptimize(again.meshes.size());
        stream_s = std::min(stream_s, seconds_since(start));
    }
    state.counters["faces"] = (double)faces;
    state.counters["seconds_assimp"] = assimp_s;
    state.counters["seconds_child"] = child_s;
    state.counters["seconds_spawn"] = spawn_s;
    state.counters["seconds_stream"] = stream_s;
    state.counters["overhead_percent"] = assimp_s > 0 ? 100 * (spawn_s + stream_s) / assimp_s : 0;
    state.counters["child_minus_assimp_percent"] = assimp_s > 0 ? 100 * (child_s - assimp_s) / assimp_s : 0;
    state.counters["seconds_host"] = host_seconds(model);
    if (faces != 200000)
        state.SkipWithError("the reader did not give 200,000 faces");
}
BENCHMARK(BM_ReaderProcess200k)->Unit(benchmark::kSecond)->Iterations(7);

} // namespace
