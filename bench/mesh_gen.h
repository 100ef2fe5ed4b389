// Benchmark meshes shared by the scene-store and ray-engine benchmarks: a deterministic bumpy
// height field in centimetres, 10 km from the origin, with materials assigned in stripes. The
// default is 1000 × 500 quads: 1,000,000 triangles on 501,501 vertices. Header only; the mesh is
// plain arrays so that each benchmark feeds it to the store or engine it measures.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

struct BenchMesh {
    int columns; // quads along x
    int rows;    // quads along z
    std::vector<double> positions;       // x, y, z per vertex; +Y is up
    std::vector<int> triangles;          // three vertex numbers per triangle; normals toward +Y
    std::vector<std::uint16_t> materials; // one per triangle
    int vertex_count() const { return (int)(positions.size() / 3); }
    int triangle_count() const { return (int)materials.size(); }
};

constexpr double bench_mesh_offset_cm = 1e6; // 10 km
constexpr double bench_mesh_cell_cm = 50.0;

// Heights of a few centimetres to a metre from three sine waves: every face gets its own normal
// and no value depends on the C library's random numbers.
inline double bench_mesh_height(int i, int j) {
    return 60.0 * std::sin(i * 0.037) * std::cos(j * 0.051) + 25.0 * std::sin((i + 2 * j) * 0.21) +
           4.0 * std::cos(i * 1.3 + j * 0.7);
}

// Materials in stripes along x: quad column i belongs to material i × materials / columns.
// Faces are laid out row by row, so the materials interleave in face order.
inline BenchMesh bench_mesh_height_field(int materials, int columns = 1000, int rows = 500) {
    BenchMesh mesh{columns, rows, {}, {}, {}};
    mesh.positions.reserve((std::size_t)(columns + 1) * (rows + 1) * 3);
    for (int j = 0; j <= rows; ++j)
        for (int i = 0; i <= columns; ++i) {
            mesh.positions.push_back(bench_mesh_offset_cm + i * bench_mesh_cell_cm);
            mesh.positions.push_back(bench_mesh_height(i, j));
            mesh.positions.push_back(bench_mesh_offset_cm + j * bench_mesh_cell_cm);
        }
    mesh.triangles.reserve((std::size_t)columns * rows * 6);
    mesh.materials.reserve((std::size_t)columns * rows * 2);
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < columns; ++i) {
            int a = j * (columns + 1) + i, b = a + 1, c = a + columns + 1, d = c + 1;
            auto material = (std::uint16_t)((long long)i * materials / columns);
            for (int v : {a, b, c, b, d, c}) mesh.triangles.push_back(v);
            mesh.materials.push_back(material);
            mesh.materials.push_back(material);
        }
    return mesh;
}
