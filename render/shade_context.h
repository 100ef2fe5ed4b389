// The shading record of one ray: the primary ray of a pixel or sample, or a secondary ray that
// the shading spawns. It carries the ray, what the ray hit, the recursion state and the
// resulting colour, and is what the camera, ray casting, texture evaluation, the background,
// fog and the pixel shading exchange. A context lives on the stack of the routine that prepares
// it and owns nothing; its face cursor is valid while the geometry store is unchanged. The two
// preparations here are those of a primary ray of the final render (the shading passes) and of
// a secondary ray (the pixel shading). No state.
#pragma once

#include <cstddef>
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
    std::int32_t pixel_x; // in the internal (sample) grid
    std::int32_t pixel_y;
    std::int32_t hit_flags;
    PropNode *material_tree;
    Surface *surface;
    PagedCursor face_cursor{nullptr, nullptr}; // the resolved face; cleared wherever a context is declared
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
    float background_share; // 1 when the ray hit nothing, 0 for an opaque hit, -s see-through
};

static_assert(offsetof(ShadeContext, normal) == offsetof(ShadeContext, point) + 3 * sizeof(double));
static_assert(offsetof(ShadeContext, direction) == offsetof(ShadeContext, point) + 6 * sizeof(double));
static_assert(sizeof(PagedCursor) == 2 * sizeof(void *));

// The kinds of secondary ray: the one depth counter that shade_context_child raises.
constexpr int shade_child_reflection = 0;
constexpr int shade_child_transmission = 1;

// The start of a line of primary rays: no face known yet, the face cursor cleared. The context
// then lives across the line, so that a face's fields are looked up only when the face changes.
void shade_context_line_reset(ShadeContext *context);

// Prepares and shades the primary ray of sample (column, line) of the final render, whose item
// buffer found face (none for the background): the colour, background share and hit fields end
// in the context.
void render_shade_sample(ShadeContext *context, int column, int line, PagedRef face);

// Prepares the secondary ray of a parent's hit: origin at the parent's point, the unit
// direction, the parent's pixel, the depth counter of the kind one higher (the other copied),
// background share 0, no face. Everything else is cleared, transmission and surface included,
// except the weight, which the caller has computed into the child beforehand.
void shade_context_child(const ShadeContext *parent, ShadeContext *child, const double *direction, int kind);
