// Ray casting (see raycast.h). State, per thread (each shading worker has its own): the shadow
// filter, the opaque-hit flag and the saved ray of the running shadow test, the
// secondary-background counter and the 512 direct-mapped slots of the smoothed-normal cache;
// shared: the cache generation that a clear raises, and the grid parameters that nothing reads.
#include "render/raycast.h"

#include <atomic>
#include <cmath>
#include <numbers>

#include "core/fastmath.h"
#include "materials/material.h"
#include "materials/proptree.h"
#include "materials/tex_eval.h"
#include "platform/qulb/qulb.h"
#include "render/backdrop.h"
#include "render/rayscene.h"
#include "render/render_output.h"
#include "render/shade.h"
#include "scene/scene_document.h"

struct SmoothNormalSlot {
    PagedRef key; // none when empty
    SmoothNormals value;
};

struct SmoothNormalCache {
    SmoothNormalSlot slots[smooth_normal_slot_count];
};

static constexpr SmoothNormalCache smooth_normal_cache_empty() {
    SmoothNormalCache cache{};
    for (SmoothNormalSlot &slot : cache.slots) slot.key = paged_ref_none_value;
    return cache;
}

// Per thread: every shading worker traces its own rays. The smoothed-normal cache of a thread
// is emptied when its generation falls behind the clears.
constinit thread_local ShadowFilter shadow_filter = {0, 0, 0, 0};
constinit thread_local int raycast_secondary_background = 0;
static thread_local unsigned char raycast_opaque_hit = 0;
static thread_local double raycast_shadow_origin[3];
static thread_local double raycast_shadow_direction[3];
static thread_local SmoothNormalCache smooth_normal_cache = smooth_normal_cache_empty();
static thread_local unsigned smooth_normal_generation_seen = 0;
static std::atomic<unsigned> smooth_normal_generation{0};
static RaycastGridParams raycast_grid_params = {8, 2};

// The query limits of an open ray.
constexpr double raycast_tmin = 1e-10;
constexpr double raycast_tmax = 1e20;
// Transmission limits of a see-through face on a shadow ray.
constexpr int shadow_opaque_below = 3;
constexpr int shadow_clear_from = 254;
constexpr int shadow_hit_room = 16;

// ---- small vector helpers ----

static double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

static double dot3f(const float *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

static void copy3(double *out, const double *in) {
    for (int k = 0; k < 3; ++k) out[k] = in[k];
}

// ---- queries ----

static void raycast_query_init(RayQuery *query, const double origin[3], const double direction[3], double tmax,
                               int skip_face) {
    *query = RayQuery{};
    copy3(query->origin, origin);
    copy3(query->direction, direction);
    query->tmin = raycast_tmin;
    query->tmax = tmax;
    query->skip_face = skip_face;
    query->word_124 = 0;
    query->octree = rayscene_octree();
    query->word_156 = -1;
    query->word_160 = 0;
}

static const SceneFace *context_face(const ShadeContext *context) {
    return reinterpret_cast<const SceneFace *>(context->face_cursor.address);
}

// What one secondary ray found.
enum class RaycastFound { nothing, face, not_a_face };

// Traces the context's ray. For a hit other than the skip face the hit fields are written, and
// for a face also the face fields and the hit set-up; nothing else touches the context.
static RaycastFound raycast_trace(ShadeContext *context, PagedRef skip) {
    RayQuery query;
    raycast_query_init(&query, context->origin, context->direction, raycast_tmax, scene_face_index_of(skip));
    RayHit hit;
    hit.face = -1;
    rayscene_set_shadow_rays(0); // every face but the hidden ones
    if (!Qulb_ray_trace(&query, &hit)) return RaycastFound::nothing;
    PagedRef ref = face_ref_from_index(hit.face);
    if (ref == skip) return RaycastFound::nothing;
    copy3(context->point, hit.point);
    copy3(context->normal, hit.normal);
    context->distance = hit.t;
    context->inv_distance = 1.0 / hit.t;
    PagedCursor cursor = scene_root ? paged_array_face_cursor(&scene_root->faces, hit.face) : paged_cursor_empty;
    if (cursor.empty()) return RaycastFound::not_a_face;
    context->face = ref;
    context->face_cursor = cursor;
    context->material_tree = material_tree(context_face(context)->material);
    hit_setup_from_face(context);
    return RaycastFound::face;
}

void raycast_shade(ShadeContext *context, PagedRef skip) {
    if (rayscene_ready()) raycast_shade_engine(context, skip);
}

void raycast_shade2(ShadeContext *context, PagedRef skip) { raycast_shade(context, skip); }

void raycast_shade_engine(ShadeContext *context, PagedRef skip) {
    if (raycast_trace(context, skip) == RaycastFound::face) {
        shade_pixel(context);
        return;
    }
    raycast_secondary_background++;
    backdrop_pixel_colour(context);
    raycast_secondary_background--;
}

int raycast_hit(ShadeContext *context, PagedRef skip) { return rayscene_ready() ? raycast_hit_engine(context, skip) : 0; }

int raycast_hit2(ShadeContext *context, PagedRef skip) { return raycast_hit(context, skip); }

int raycast_hit_engine(ShadeContext *context, PagedRef skip) {
    return raycast_trace(context, skip) == RaycastFound::face ? 1 : 0;
}

// ---- shadows through transparent faces ----

int raycast_shadow_test(int skip_face, const double origin[3], const double direction[3], double distance) {
    RayQuery query;
    raycast_query_init(&query, origin, direction, distance, skip_face);
    raycast_opaque_hit = 0;
    if (final_render_active) {
        copy3(raycast_shadow_origin, origin);
        copy3(raycast_shadow_direction, direction);
    }
    rayscene_set_shadow_rays(1); // materials that cast no shadow take no part
    RayHit hits[shadow_hit_room];
    int accepted = Qulb_multiray_trace(&query, hits, shadow_hit_room, shadow_hit_filter);
    if (raycast_opaque_hit) {
        shadow_filter.active = 0;
        raycast_opaque_hit = 0;
    }
    return accepted > 0 && !shadow_filter.active ? 1 : 0;
}

static int shadow_opaque() {
    raycast_opaque_hit = 1;
    return 0;
}

// The see-through surface of the face hit, evaluated as the shading would see it there.
static const Surface *shadow_surface_at(const RayHit *hit, PagedCursor cursor, int material) {
    ShadeContext context{};
    context.face = face_ref_from_index(hit->face);
    context.face_cursor = cursor;
    context.material_tree = material_tree(material);
    copy3(context.point, hit->point);
    copy3(context.normal, hit->normal);
    if (final_render_active) {
        copy3(context.origin, raycast_shadow_origin);
        copy3(context.direction, raycast_shadow_direction);
        double d[3] = {context.origin[0] - context.point[0], context.origin[1] - context.point[1],
                       context.origin[2] - context.point[2]};
        context.distance = std::sqrt(dot3(d, d));
        context.inv_distance = 1.0 / context.distance;
    }
    return tex_eval_seethrough(&context);
}

static int shadow_filter_take(const std::int32_t transmission[3]) {
    if (!shadow_filter.active) {
        shadow_filter.active = 1;
        shadow_filter.red = transmission[0];
        shadow_filter.green = transmission[1];
        shadow_filter.blue = transmission[2];
    } else {
        shadow_filter.red = (transmission[0] * shadow_filter.red) >> 8;
        shadow_filter.green = (transmission[1] * shadow_filter.green) >> 8;
        shadow_filter.blue = (transmission[2] * shadow_filter.blue) >> 8;
    }
    return 1;
}

int shadow_hit_filter(RayHit *hit) {
    try {
        PagedCursor cursor = scene_root ? paged_array_face_cursor(&scene_root->faces, hit->face) : paged_cursor_empty;
        int material = cursor.empty() ? -1 : reinterpret_cast<const SceneFace *>(cursor.address)->material;
        std::uint32_t flags = material_flags(material);
        if (flags & (material_flag_no_shadow | material_flag_hidden)) return 2;
        if (!(flags & material_flag_transparent)) return shadow_opaque();
        const Surface *surface = shadow_surface_at(hit, cursor, material);
        if (!surface || !(surface->channels & surface_channel_transmission)) return shadow_opaque();
        const std::int32_t *t = surface->transmission;
        if (t[0] < shadow_opaque_below && t[1] < shadow_opaque_below && t[2] < shadow_opaque_below)
            return shadow_opaque();
        if (t[0] >= shadow_clear_from && t[1] >= shadow_clear_from && t[2] >= shadow_clear_from) return 2;
        return shadow_filter_take(t);
    } catch (...) {
        return 0; // the light stops here; the opaque-hit flag is left as it was
    }
}

// ---- hit set-up ----

// The coordinate pair (a, b) of a projection plane from flag bits 0-1.
static void projection_axes(std::uint8_t flags, int *a, int *b) {
    switch (flags & face_flag_axis_mask) {
    case 0: *a = 1, *b = 2; break;
    case 1: *a = 2, *b = 0; break;
    default: *a = 0, *b = 1; break;
    }
}

static const double *vertex_position(PagedRef ref) {
    PagedCursor cursor = paged_array_resolve(&scene_root->vertices, ref);
    return cursor.empty() ? nullptr : reinterpret_cast<const SceneVertex *>(cursor.address)->position;
}

// The vertex normals weighted by the barycentric areas of the point on the projection plane,
// made unit length. False when a vertex cannot be found.
static bool interpolated_normal(const SceneFace *face, const SmoothNormals *cached, const double *p, double n[3]) {
    const double *v[3];
    for (int k = 0; k < 3; ++k)
        if (!(v[k] = vertex_position(face->vertices[k]))) return false;
    int a, b;
    projection_axes(face->flags, &a, &b);
    double area = face->major_area;
    double w0 = (v[1][a] - v[2][a]) * (p[b] - v[1][b]) - (v[1][b] - v[2][b]) * (p[a] - v[1][a]);
    double w1 = (v[2][a] - v[0][a]) * (p[b] - v[2][b]) - (v[2][b] - v[0][b]) * (p[a] - v[2][a]);
    double w2 = area - w0 - w1;
    if (area < 0.0) w0 = -w0, w1 = -w1, w2 = -w2;
    for (int k = 0; k < 3; ++k)
        n[k] = w0 * cached->normals[0][k] + w1 * cached->normals[1][k] + w2 * cached->normals[2][k];
    double scale = fast_rsqrt((float)dot3(n, n));
    for (int k = 0; k < 3; ++k) n[k] *= scale;
    return true;
}

// This thread's cache, emptied first when a clear came since it was last used.
static SmoothNormalCache &smooth_cache() {
    unsigned generation = smooth_normal_generation.load(std::memory_order_acquire);
    if (smooth_normal_generation_seen != generation) {
        for (SmoothNormalSlot &slot : smooth_normal_cache.slots) slot.key = paged_ref_none_value;
        smooth_normal_generation_seen = generation;
    }
    return smooth_normal_cache;
}

static const SmoothNormals *smooth_normals_cached(const SceneFace *face, PagedRef ref) {
    const SmoothNormalSlot &slot = smooth_cache().slots[smooth_normal_slot_of(ref)];
    if (slot.key == ref) return &slot.value;
    return smooth_normals_of_face(face, ref);
}

void hit_setup_from_face(ShadeContext *context) {
    const SceneFace *face = context_face(context);
    const double *d = context->direction;
    const double *o = context->origin;
    double t = (face->plane - dot3f(face->normal, o)) / dot3f(face->normal, d);
    for (int k = 0; k < 3; ++k) context->point[k] = o[k] + t * d[k];
    context->distance = t;
    context->inv_distance = 1.0 / t;
    double flat[3] = {face->normal[0], face->normal[1], face->normal[2]};
    double n[3];
    copy3(n, flat);
    context->hit_flags = 0;
    if ((face->flags & face_flag_smoothed) && scene_root) {
        const SmoothNormals *cached = smooth_normals_cached(face, context->face);
        if (cached->status == '0' && interpolated_normal(face, cached, context->point, n))
            context->hit_flags = hit_flag_interpolated;
        else
            copy3(n, flat);
    }
    double nd = dot3(n, d);
    if ((nd > 0.0) != (dot3(flat, d) > 0.0)) {
        for (int k = 0; k < 3; ++k) n[k] -= nd * d[k];
        double scale = fast_rsqrt((float)dot3(n, n));
        for (int k = 0; k < 3; ++k) n[k] *= scale;
        context->hit_flags |= hit_flag_bent;
    } else {
        context->hit_flags &= ~hit_flag_bent;
    }
    copy3(context->normal, n);
}

// ---- smoothed-normal cache ----

int smooth_normal_slot_of(PagedRef face) {
    unsigned page = (unsigned)paged_ref_page(face), offset = (unsigned)paged_ref_offset(face);
    return (int)((page + offset + offset / 64) % smooth_normal_slot_count);
}

// The corner angle of a face at corner i: the third is pi minus the other two.
static double corner_angle(const SceneFace *face, int i) {
    if (i == 0) return face->angle0;
    if (i == 1) return face->angle1;
    return std::numbers::pi - face->angle0 - face->angle1;
}

static double corner_angle_at(const SceneFace *face, PagedRef vertex) {
    for (int i = 0; i < 2; ++i)
        if (face->vertices[i] == vertex) return corner_angle(face, i);
    return corner_angle(face, 2);
}

struct SmoothWalk {
    const SceneFace *face;
    PagedRef ref;
    double flat[3];
    double cosine; // the material's smoothing cosine
    bool smoothed; // some neighbour taken is not coplanar
};

// Adds a neighbour of the same material within the smoothing angle, or subtracts one facing the
// other way within it, weighted by its corner angle at the shared vertex.
static void smooth_take_neighbour(SmoothWalk *walk, PagedRef neighbour, PagedRef vertex, double sum[3]) {
    if (neighbour == paged_ref_none_value || neighbour == walk->ref) return;
    PagedCursor cursor = paged_array_resolve(&scene_root->faces, neighbour);
    if (cursor.empty()) return;
    const auto *other = reinterpret_cast<const SceneFace *>(cursor.address);
    if (other->material != walk->face->material) return;
    double e = dot3f(other->normal, walk->flat);
    double sign;
    if (e >= walk->cosine) {
        sign = 1.0;
        if (e < 1.0) walk->smoothed = true;
    } else if (e <= -walk->cosine) {
        sign = -1.0;
        if (e > -1.0) walk->smoothed = true;
    } else {
        return;
    }
    double weight = sign * corner_angle_at(other, vertex);
    for (int k = 0; k < 3; ++k) sum[k] += weight * other->normal[k];
}

// Every face of the vertex's face list: the block inside the vertex, then the chain of blocks.
static void smooth_walk_vertex(SmoothWalk *walk, PagedRef vertex, double sum[3]) {
    PagedCursor cursor = paged_array_resolve(&scene_root->vertices, vertex);
    if (cursor.empty()) return;
    const FaceListBlock *block = &reinterpret_cast<const SceneVertex *>(cursor.address)->first_faces;
    while (block) {
        for (PagedRef neighbour : block->faces) {
            if (neighbour == paged_ref_none_value) break;
            smooth_take_neighbour(walk, neighbour, vertex, sum);
        }
        if (block->next_block == paged_ref_none_value) break;
        PagedCursor next = paged_array_resolve(&scene_root->face_list_blocks, block->next_block);
        block = next.empty() ? nullptr : reinterpret_cast<const FaceListBlock *>(next.address);
    }
}

const SmoothNormals *smooth_normals_of_face(const SceneFace *face, PagedRef ref) {
    SmoothNormalSlot &slot = smooth_cache().slots[smooth_normal_slot_of(ref)];
    slot.key = ref;
    SmoothWalk walk{face, ref, {face->normal[0], face->normal[1], face->normal[2]},
                    material_smooth_cos(face->material), false};
    for (int i = 0; i < 3; ++i) {
        double *sum = slot.value.normals[i];
        double angle = corner_angle(face, i);
        for (int k = 0; k < 3; ++k) sum[k] = angle * walk.flat[k];
        if (scene_root) smooth_walk_vertex(&walk, face->vertices[i], sum);
    }
    slot.value.status = walk.smoothed ? '0' : '1';
    return &slot.value;
}

// Every thread's cache: this one at once, the others at their next use.
void smooth_normal_cache_clear() {
    smooth_normal_generation.fetch_add(1, std::memory_order_acq_rel);
    smooth_cache();
}

PagedRef smooth_normal_cache_key(int slot) {
    if (slot < 0 || slot >= smooth_normal_slot_count) return paged_ref_none_value;
    return smooth_cache().slots[slot].key;
}

// ---- the grid that is not there ----

RaycastGridParams *raycast_grid_params_get() { return &raycast_grid_params; }

void raycast_grid_free() {}

void raycast_grid_free_on_reset() {}

int raycast_shadow_test_grid(int, const double *, const double *, double) { return 0; }
