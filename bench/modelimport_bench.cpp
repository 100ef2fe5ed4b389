// The model import plugs on a large model: tools/importinfo imports an OBJ of the 1,000,000-
// triangle height field of mesh_gen.h, written once by the benchmark. Reported per run: the read
// by assimp (seconds_read, up to the plug's first record) and the host's share (seconds_host, from
// the first record to the end of the import, the octree included). Target: the host's share under
// 3 s and below assimp's read time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/mesh_gen.h"

namespace {

std::string write_height_field() {
    std::string path = (std::filesystem::temp_directory_path() / "tessarine-bench-heightfield.obj").string();
    if (std::filesystem::exists(path))
        return path;
    BenchMesh mesh = bench_mesh_height_field(1);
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

} // namespace
