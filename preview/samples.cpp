// The preview's sample cache (see samples.h). State: the lock of the records, which are the
// scene root's: shading workers add secondary samples one at a time (a new page comes from the
// page provider), while look-ups take no lock: the array's page table is made whole when the
// pool is created, so it never moves, and a look-up reads only its page's slot.
#include "preview/samples.h"

#include <mutex>

#include "materials/material.h"
#include "preview/preview_loop.h"
#include "preview/preview_refresh.h"
#include "render/camera.h"
#include "render/shade_context.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"

static std::mutex samples_lock;

PreviewSample *preview_sample_new(PagedRef *handle) {
    std::lock_guard<std::mutex> hold(samples_lock);
    *handle = paged_ref_none_value;
    if (!scene_root || !scene_root->hits)
        return nullptr;
    PagedArray *hits = scene_root->hits;
    PagedCursor cursor = paged_array_append(hits, preview_sample_bytes);
    if (cursor.empty())
        return nullptr;
    *handle = hits->last;
    auto *sample = reinterpret_cast<PreviewSample *>(cursor.address);
    *sample = PreviewSample{};
    sample->face = paged_ref_none_value;
    sample->transmission = paged_ref_none_value;
    sample->reflection = paged_ref_none_value;
    return sample;
}

PreviewSample *preview_sample_at(PagedRef handle) {
    if (handle == paged_ref_none_value || !scene_root || !scene_root->hits)
        return nullptr;
    return reinterpret_cast<PreviewSample *>(paged_array_resolve_shared(scene_root->hits, handle));
}

PreviewSample *preview_sample_of_pixel(int x, int line) {
    if (!scene_root || !scene_root->pixel_heads)
        return nullptr;
    long i = (long)line * preview_width + x;
    if (x < 0 || x >= preview_width || i < 0 || i >= scene_root->pixel_head_count)
        return nullptr;
    return preview_sample_at(scene_root->pixel_heads[i]);
}

// The ray meets the face's back when it runs along the face's normal. This is read from the face
// rather than from the hit flags, whose value 2 also marks a normal interpolated from vertex
// normals.
static bool sample_seen_from_back(const SceneFace *face, const double *direction) {
    if (!face)
        return false;
    return face->normal[0] * direction[0] + face->normal[1] * direction[1] + face->normal[2] * direction[2] > 0;
}

void preview_sample_store(const ShadeContext *context, PreviewSample *sample) {
    const SceneFace *face = nullptr;
    if (scene_root) {
        PagedCursor cursor;
        face = reinterpret_cast<const SceneFace *>(
            paged_cursor_set_ref(&cursor, &scene_root->faces, context->face).address);
    }
    sample->material = face ? face->material : material_none;
    if (sample_seen_from_back(face, context->direction))
        sample->flags |= sample_flag_back_face;
    else
        sample->flags &= (std::uint8_t)~sample_flag_back_face;
    for (int k = 0; k < 3; ++k) {
        sample->point[k] = (float)context->point[k];
        sample->normal[k] = (float)context->normal[k];
        sample->direction[k] = (float)context->direction[k];
    }
    sample->face = context->face;
}

void preview_fill_context(const PreviewSample *sample, ShadeContext *context) {
    *context = ShadeContext{};
    for (int k = 0; k < 3; ++k)
        context->direction[k] = sample->direction[k];
    context->pixel_x = preview_current_column;
    context->pixel_y = preview_current_line;
    camera_pixel_origin(context, preview_width, preview_height);
    context->face = sample->face;
    if (scene_root)
        paged_cursor_set_ref(&context->face_cursor, &scene_root->faces, sample->face);
    for (int k = 0; k < 3; ++k) {
        context->point[k] = sample->point[k];
        context->normal[k] = sample->normal[k];
    }
    context->material_tree = material_tree(sample->material);
    context->hit_flags = (sample->flags & sample_flag_back_face) ? sample_hit_flags_back_face : 0;
}

PagedRef hitrec_handle_from_index(int n) {
    if (n < 0)
        return paged_ref_none_value;
    constexpr int per_page = paged_records_per_page(preview_sample_bytes);
    return paged_ref_make(n / per_page, (n % per_page) * preview_sample_bytes);
}
