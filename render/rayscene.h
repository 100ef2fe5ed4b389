// The scene hand-over to the ray engine: the only owner of the engine's octree. It builds the
// octree over the scene root's faces, frees it, and says whether one is ready; every ray query
// of the final render, the preview and picking tests the ready flag first and uses the handle.
// State: the handle, the ready flag and the engine memory mode, and per thread the shadow-ray
// switch of the rays it traces. Callers: the document roads after a load or import, picking,
// the editors, billboards, ray casting and the pixel shading, and the document reset (free).
#pragma once

#include <cstdint>

#include "core/paged_array.h"

struct QulbOctree;

// The shell's command 165: the memory mode flips between a document reset and the next build.
constexpr int rayscene_memory_command = 165;

// Builds a new octree over the scene root's faces, replacing any old one.
void rayscene_octree_build();
// Frees the octree, clears the memory mode and enables command 165 again, unchecked.
void rayscene_octree_free();

int rayscene_ready();
QulbOctree *rayscene_octree();
int rayscene_memory_mode();
// Called by the dispatcher on command 165 before it sets the check mark.
void rayscene_memory_mode_set(int on);

// Around a render's line loop, during which no material changes: when no material hides its
// faces (nor, for shadow rays, keeps them from casting shadows), the engine is told that its
// visibility callback turns no face away, and its queries run without asking it. The end
// restores the asking.
void rayscene_render_begin();
void rayscene_render_end();

// The kind of the rays this thread traces next: 1 shadow rays (faces of materials that cast no
// shadow take no part), 0 other rays (only hidden faces are skipped). On the user-interface
// thread this is the document's multi-ray switch; a shading worker keeps its own, so that the
// rays of one worker never change what another's see.
void rayscene_set_shadow_rays(int on);

// ---- The quick view's colour tables -------------------------------------------------------------

struct SceneFace;
struct Surface;

// The four tables the quick view allocates and hands over, each with the count it was made for.
struct RaySceneColourTables {
    std::uint32_t *face_colours; // 0x00RRGGBB per face, in face order
    int face_count;
    std::uint8_t *vertex_sums; // 12 bytes per vertex: 24-bit big-endian red, green, blue sums, count
    int vertex_count;
    std::uint32_t *material_colours; // 0x00RRGGBB per material
    float *material_factors;         // three per material, or null
    int material_count;
    int mode; // the quick-view mode the colours are for
};

// Fills the tables: one lit colour per face (three samples in mode 3), added into the vertex
// sums, then the material colours. A progress window with a cancel shows above a face count
// that depends on the lights that are on; a cancel stops after the current face.
void rayscene_face_colours(const RaySceneColourTables &tables);
// The lit colour of face (material m) at the point, written blue, green, red. surfaces holds the
// leaf surface of every material of the tables.
void rayscene_point_colour(const RaySceneColourTables &tables, Surface *const *surfaces, const SceneFace *face,
                           std::uint8_t *bgr, const double *point);
// Adds a blue, green, red colour to the vertex's sums; above a count of 65535 the sums become
// their means and the count 1.
void rayscene_vertex_colour_add(const RaySceneColourTables &tables, PagedRef vertex, const std::uint8_t *bgr);
