// The import host's geometry: every geometry command of a plug (a box, five surfaces of
// revolution and their transformed forms, a bicubic patch, a NURBS surface, three polygon forms
// and a plain triangle list) first becomes a mesh in scratch memory; plug_add_mesh then welds its
// points into the scene's vertices, skips collapsed triangles, gives materials and smoothing and
// creates the faces. Each command is checked whole before anything is welded, so a bad record
// adds nothing and counts one refusal. State (import_geometry.cpp): the mesh, the scratch
// buffers, the face smoothing flags and the weld table, which live from plug_import_begin to
// plug_import_end. Called by the import host's command entry. Interface thread only.
#pragma once

#include <cstdint>

// The mesh of one command, in plug axes.
struct ImportMesh {
    int vertex_count;
    const double (*vertices)[3];
    int index_count; // a multiple of 3
    const int *indices;
    const int *materials;              // plug material numbers, one a triangle, -1 the current one; or none
    const unsigned char *smooth_bytes; // one a triangle, read when use_smooth_bytes is set
    unsigned char use_smooth_bytes;
};

// What a builder answers besides a mesh: nothing to add, or an invalid command.
#define IMPORT_MESH_NONE ((ImportMesh *)nullptr)
#define IMPORT_MESH_INVALID ((ImportMesh *)(std::intptr_t)-1)

constexpr int import_count_max = 1 << 26; // counts and indices of a record
constexpr int import_nurbs_order_max = 32;
constexpr int import_nurbs_points_max = 1 << 22;
constexpr int import_weld_heads_min = 16384;

void import_geometry_begin();
void import_geometry_end();
// Runs a geometry command; any other code is ignored.
void import_geometry_command(void *record, std::uint32_t code);

void plug_add_mesh(int smooth, const ImportMesh *mesh);
// The scene vertex number of a plug point (converted by the import's axis mode), shared by every
// equal point of this import; -1 when the vertex array is full.
int plug_weld_vertex(const double point[3]);
// [t^3 t^2 t 1] x basis applied to four points: point i weighs basis[3][i] + basis[2][i] t +
// basis[1][i] t^2 + basis[0][i] t^3.
void cubic_curve_point(double out[3], double t, const double points[4][3], const double basis[4][4]);
// The camera path's argument order.
inline void cubic_curve_point(double out[3], const double points[4][3], double t, const double basis[4][4]) {
    cubic_curve_point(out, t, points, basis);
}
