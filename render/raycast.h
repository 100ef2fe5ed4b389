// Ray casting: joins shading contexts to the ray engine. It traces secondary rays (reflections,
// refractions and the hit queries of the preview and the light editor) and shadow rays, also
// through transparent faces, and fills a context's hit fields from the face hit: the exact plane
// intersection and, for smoothed faces, a normal interpolated from vertex normals that a small
// cache keeps. State, per thread: the shadow filter, the opaque-hit flag and saved ray of one
// shadow test, the secondary-background counter and the smoothed-normal cache. Callers: the
// pixel shading (on every shading worker), the preview, the light editors, the shadow-map
// rasteriser and the quick view.
#pragma once

#include <cstdint>

#include "core/paged_array.h"
#include "render/shade_context.h"
#include "scene/geometry.h"

struct RayHit;

// The colour that transparent faces left on a shadow ray; the pixel shading clears active
// before each light's test and tints the light by it while it is set.
struct ShadowFilter {
    int active;
    int red, green, blue;
};
extern constinit thread_local ShadowFilter shadow_filter;

// Above 0 while the background of a secondary ray that hit nothing is looked up: the lookup then
// maps by the ray direction.
extern constinit thread_local int raycast_secondary_background;

// Secondary ray with shading: nothing without a ready octree.
void raycast_shade(ShadeContext *context, PagedRef skip);
void raycast_shade2(ShadeContext *context, PagedRef skip);
void raycast_shade_engine(ShadeContext *context, PagedRef skip);
// 1 on a face hit with the hit fields filled; 0 for no hit or the skip face (context untouched).
int raycast_hit(ShadeContext *context, PagedRef skip);
int raycast_hit2(ShadeContext *context, PagedRef skip);
int raycast_hit_engine(ShadeContext *context, PagedRef skip);

// Shadow ray through transparent faces: 1 blocked, 0 lit (shadow_filter may then be active).
int raycast_shadow_test(int skip_face, const double origin[3], const double direction[3], double distance);
// The multi-ray callback of that test: 0 opaque (stop), 1 transparent (go on), 2 ignored.
int shadow_hit_filter(RayHit *hit);

// Fills point, distance, inv_distance, normal and hit_flags from face, face_cursor, direction
// and origin.
void hit_setup_from_face(ShadeContext *context);

// The cached vertex normals of a smoothed face, in the order of its corners, unnormalised.
struct SmoothNormals {
    double normals[3][3];
    char status; // '1': every neighbour taken was coplanar with the face; '0' otherwise
};
constexpr int smooth_normal_slot_count = 512;
int smooth_normal_slot_of(PagedRef face);
// Computes the face's value, stores it in its slot (replacing what was there) and returns it.
const SmoothNormals *smooth_normals_of_face(const SceneFace *face, PagedRef ref);
void smooth_normal_cache_clear();
PagedRef smooth_normal_cache_key(int slot); // none when the slot is empty

// The renderer keeps no ray grid of its own beside the engine's octree: these have nothing to
// do, and the grid's shadow test reports lit.
struct RaycastGridParams {
    int depth; // subdivision depth
    int split; // split count
};
RaycastGridParams *raycast_grid_params_get();
void raycast_grid_free();
void raycast_grid_free_on_reset();
int raycast_shadow_test_grid(int skip_face, const double origin[3], const double direction[3], double distance);
