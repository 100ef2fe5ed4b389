// The shading record of one ray: the primary ray of a pixel or sample, or a secondary ray that
// the shading spawns. It carries the ray, what the ray hit, the recursion state and the
// resulting colour, and is what the camera, ray casting, texture evaluation, the background,
// fog and the pixel shading exchange. A context lives on the stack of the routine that prepares
// it and owns nothing; its face cursor is valid while the geometry store is unchanged.
#pragma once

#include <cstdint>

#include "core/paged_array.h"

struct PropNode;
struct Surface;

// hit_flags
constexpr std::int32_t hit_flag_bent = 1;         // the interpolated normal was bent perpendicular to the ray
constexpr std::int32_t hit_flag_interpolated = 2; // the normal comes from vertex normals
constexpr std::int32_t hit_flag_pass_through = 4; // a billboard texel without surface

struct ShadeContext {
    PagedRef face; // none when nothing was hit
    std::int32_t reflect_depth;
    std::int32_t refract_depth;
    std::int32_t pixel_x;
    std::int32_t pixel_y;
    std::int32_t hit_flags;
    PropNode *material_tree;
    Surface *surface;
    PagedCursor face_cursor;
    double distance;
    double inv_distance;
    // point, normal and direction lie one after the other: the preview copies them as one run.
    double point[3];
    double normal[3];
    double direction[3];
    double origin[3];
    std::int32_t weight[3];
    std::int32_t colour[3];
    std::int32_t transmission[3];
    float background_share; // 1 when the ray hit nothing, 0 for an opaque hit
};
