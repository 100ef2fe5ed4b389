// Preparing shade contexts (see shade_context.h). No state: a context lives on its caller's
// stack.
#include "render/shade_context.h"

#include "materials/material.h"
#include "render/antialias.h"
#include "render/backdrop.h"
#include "render/camera.h"
#include "render/raycast.h"
#include "render/render_stats.h"
#include "render/shade.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"

// Fills contexts for the two kinds of ray that get shaded. render_shade_sample sets up a camera
// sample and either shades its face or takes the backdrop, while shade_context_child derives a
// secondary ray from a shaded point. One context serves many samples in a row and remembers its
// last face, so shade_context_line_reset must run before the first.
constexpr std::int32_t shade_full_weight = 255;

void shade_context_line_reset(ShadeContext *context) {
    context->face = paged_ref_none_value;
    context->face_cursor = paged_cursor_empty;
}

// The face fields from a face reference; false when the reference names no face record.
static bool shade_context_take_face(ShadeContext *context, PagedRef face) {
    if (!scene_root)
        return false;
    PagedCursor cursor;
    // The lookup goes through a local cursor, so a failed one leaves the remembered face and its
    // material intact.
    if (paged_cursor_set_ref(&cursor, &scene_root->faces, face).empty())
        return false;
    context->face = face;
    context->face_cursor = cursor;
    context->material_tree = material_tree(reinterpret_cast<const SceneFace *>(cursor.address)->material);
    return true;
}

static void shade_sample_background(ShadeContext *context, int column, int line) {
    // Parallel views give the backdrop a ray of its own in place of the primary ray.
    if (camera.view_type == view_parallel)
        camera_backdrop_ray(column, line, context->direction);
    backdrop_pixel_colour(context);
}

void render_shade_sample(ShadeContext *context, int column, int line, PagedRef face) {
    render_stats.primary_samples++;
    context->reflect_depth = 0;
    context->refract_depth = 0;
    context->pixel_x = column;
    context->pixel_y = line;
    context->background_share = 0.0f;
    camera_primary_ray(column, line, context->direction);
    if (face == paged_ref_none_value) {
        shade_sample_background(context, column, line);
        return;
    }
    camera_pixel_origin(context, aa_state.internal_width, aa_state.internal_height);
    for (std::int32_t &w : context->weight)
        w = shade_full_weight;
    // Consecutive samples on one face skip the lookup; a reference without a record falls back to
    // the backdrop.
    if (face != context->face && !shade_context_take_face(context, face)) {
        shade_sample_background(context, column, line);
        return;
    }
    hit_setup_from_face(context);
    shade_pixel(context);
}

void shade_context_child(const ShadeContext *parent, ShadeContext *child, const double *direction, int kind) {
    // The weight is the one field the caller sets beforehand, so it is carried across the reset.
    std::int32_t weight[3] = {child->weight[0], child->weight[1], child->weight[2]};
    *child = ShadeContext{};
    child->face = paged_ref_none_value;
    // The depths count separately: a refraction seen in a mirror has 1 and 1, and each is held to
    // its own limit.
    child->reflect_depth = parent->reflect_depth + (kind == shade_child_reflection ? 1 : 0);
    child->refract_depth = parent->refract_depth + (kind == shade_child_transmission ? 1 : 0);
    child->pixel_x = parent->pixel_x;
    child->pixel_y = parent->pixel_y;
    for (int k = 0; k < 3; ++k) {
        child->origin[k] = parent->point[k];
        child->direction[k] = direction[k];
        child->weight[k] = weight[k];
    }
    child->background_share = 0.0f;
}
