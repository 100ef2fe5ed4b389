// The scene hand-over to the ray engine (see rayscene.h). State: the octree handle, the ready
// flag and the engine memory mode, zero at start; per thread the shadow-ray switch of a shading
// worker. The engine learns the faces through the paged-array module's triangle callback and the
// visibility callback here, with the scene root as their user word.
#include "render/rayscene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "animation/animation.h"
#include "app/menu.h"
#include "app/progress.h"
#include "core/fastmath.h"
#include "core/paged_array.h"
#include "core/rand15.h"
#include "core/threads.h"
#include "editors/light_table.h"
#include "materials/material_table.h"
#include "materials/mipmap.h"
#include "materials/proptree.h"
#include "materials/texture.h"
#include "platform/qulb/qulb.h"
#include "preview/preview_light.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"

// Gives the scene's faces to the ray engine as a locked octree and computes the quick view's face,
// vertex and material colours straight from the light table. A build frees the earlier handle,
// registers the triangle and visibility callbacks, locks the octree and raises the ready flag
// last. Around a render, the begin call narrows which queries ask the visibility callback and the
// end call widens them again. The colour half walks the faces, picks a base colour per point, adds
// the lights that are on and can sum the results per vertex.
static QulbOctree *rayscene_handle = nullptr;
static int rayscene_is_ready = 0;
static int rayscene_memory = 0;
static int rayscene_built_faces = 0; // the face count the octree was built over
static thread_local int rayscene_worker_shadow_rays = 0;

static bool rayscene_on_worker() { return Quenor::outils::batch_pool::current_worker() != 0; }

// The value stays until the next call, so it has to be set before a trace: raycast_trace sets 0
// and raycast_shadow_test sets 1. Workers write their own copy, so one can run a shadow ray while
// another traces a secondary ray.
void rayscene_set_shadow_rays(int on) {
    if (rayscene_on_worker())
        rayscene_worker_shadow_rays = on ? 1 : 0;
    else if (scene_root)
        scene_root->multi_ray_switch = on ? 1 : 0;
}

// The paged-array module's visibility rule, with the shadow-ray switch of the tracing thread:
// hidden faces never take part, and faces that cast no shadow not in shadow rays.
static int rayscene_face_visible(int face_index, void *scene) {
    auto *doc = static_cast<CSceneDocument *>(scene);
    // Mirrors the split in rayscene_set_shadow_rays: off a worker the switch was written to the
    // document, so this thread's copy says nothing about the current ray.
    if (!rayscene_on_worker())
        return scene_face_visible_cb(face_index, scene);
    PagedCursor face = paged_array_face_cursor(&doc->faces, face_index);
    if (face.empty())
        return 0;
    std::uint16_t material;
    // The material is the 16-bit value at byte 2 of the face record; memcpy reads it without
    // relying on alignment.
    std::memcpy(&material, face.address + 2, sizeof material);
    std::uint32_t flags = material_flags(material);
    // Tested before the shadow switch because a hidden material drops out of both kinds of ray.
    if (flags & material_flag_hidden)
        return 0;
    if (rayscene_worker_shadow_rays && (flags & material_flag_no_shadow))
        return 0;
    return 1;
}

// The paged-array module's triangle callback keeps its cursors in the document; the engine's
// build asks from the shading workers and this thread at once, so every lookup here keeps
// nothing (a write into the arrays all of them read would also pass their cache lines from core
// to core). The build then asks the module once itself, so that the document's cursors end
// where a build one face at a time leaves them.
static void rayscene_face_triangle(int face_index, void *scene, double *p0, double *p1, double *p2) {
    auto *doc = static_cast<CSceneDocument *>(scene);
    PagedCursor face = paged_array_face_peek(&doc->faces, face_index);
    double *out[3] = {p0, p1, p2};
    if (face.empty()) {
        // An unresolved face becomes a triangle of no area at the origin, so the outputs are
        // written on this path too.
        for (double *p : out)
            p[0] = p[1] = p[2] = 0.0;
        return;
    }
    PagedCursor corners[3];
    face_vertex_cursors_init(corners, &doc->vertices, face.address);
    // Corners are judged one by one: a missing one goes to the origin while the others keep their
    // positions.
    for (int k = 0; k < 3; ++k) {
        if (corners[k].empty())
            out[k][0] = out[k][1] = out[k][2] = 0.0;
        else
            std::memcpy(out[k], corners[k].address, 3 * sizeof(double));
    }
}

// The values the memory mode gives the engine.
constexpr int rayscene_memory_parameter = 32000000;
constexpr int rayscene_memory_parameter2 = 0;

void rayscene_octree_build() {
    if (rayscene_handle) {
        Qulb_free(rayscene_handle);
        rayscene_handle = nullptr;
        // Dropped together with the handle, so that ready does not stand at 1 while the new octree
        // is still being built.
        rayscene_is_ready = 0;
    }
    rayscene_handle = Qulb_initialize_octree();
    int face_count = scene_root ? scene_root->faces.count : 0;
    // Remembered for rayscene_render_begin, which narrows the queries only while the scene still
    // has this number of faces.
    rayscene_built_faces = face_count;
    QulbX_define_external_data(rayscene_face_triangle, rayscene_face_visible, scene_root, face_count,
                               rayscene_handle);
    Qulb_ERROR = 0;
    Qulb_WARNING = 0;
    Qulb_VERBOSE = 0;
    // Read here, between initialising and locking, so a change of the mode takes effect at the
    // next build.
    if (rayscene_memory) {
        Qulb_set_parameters(rayscene_memory_parameter, rayscene_memory_parameter2, rayscene_handle);
        QulbMEMORY_set(rayscene_handle);
    }
    // The menu command stays off while an octree exists; rayscene_octree_free turns it on again.
    menu_enable(rayscene_memory_command, 0);
    Qulb_lock_octree(rayscene_handle);
    // The last index is the one a build in rising order would ask for last. The corners are thrown
    // away, and an empty scene skips the call because its index would be -1.
    if (face_count > 0) {
        double corners[9];
        scene_face_triangle_cb(face_count - 1, scene_root, corners, corners + 3, corners + 6);
    }
    // Set after the lock. A scene without faces becomes ready too.
    rayscene_is_ready = 1;
}

// A handle is freed whether or not it became ready, so that none is ever left behind.
void rayscene_octree_free() {
    if (rayscene_handle) {
        Qulb_free(rayscene_handle);
        rayscene_handle = nullptr;
    }
    rayscene_is_ready = 0;
    // Freeing also ends the memory mode. The build frees its old handle directly instead of
    // calling this, so the chosen mode survives a rebuild.
    rayscene_memory = 0;
    menu_check(rayscene_memory_command, 0);
    menu_enable(rayscene_memory_command, 1);
}

// Spare slots past the count are looked at too: material_flags answers 0 where none is.
constexpr int rayscene_spare_materials = 3;

// Samples the material flags once, so a material that becomes hidden or stops casting shadows
// later in the render is not reflected in the query choice until the next call.
void rayscene_render_begin() {
    if (!rayscene_handle || !scene_root || scene_root->faces.count != rayscene_built_faces)
        return; // faces changed since the build: the callback still drops the ones gone
    bool hidden = false, no_shadow = false;
    for (int i = 0; i < material_table.count + rayscene_spare_materials; ++i) {
        MaterialFlags flags = material_flags(i);
        hidden = hidden || (flags & material_flag_hidden);
        no_shadow = no_shadow || (flags & material_flag_no_shadow);
    }
    int which = 0;
    // Hidden faces concern both query kinds, faces without shadow just occlusion. With one
    // no-shadow material and no hidden one, nearest queries go without the callback; with neither,
    // both do.
    if (hidden)
        which |= QULB_VISIBILITY_NEAREST | QULB_VISIBILITY_OCCLUSION;
    if (no_shadow)
        which |= QULB_VISIBILITY_OCCLUSION;
    QulbX_set_visibility_queries(which, rayscene_handle);
}

// Turns the callback on again for both query kinds, so flags changed between renders count for
// traces made outside one.
void rayscene_render_end() {
    if (rayscene_handle)
        QulbX_set_visibility_queries(QULB_VISIBILITY_NEAREST | QULB_VISIBILITY_OCCLUSION, rayscene_handle);
}

int rayscene_ready() { return rayscene_is_ready; }

QulbOctree *rayscene_octree() { return rayscene_handle; }

int rayscene_memory_mode() { return rayscene_memory; }

void rayscene_memory_mode_set(int on) { rayscene_memory = on ? 1 : 0; }

// ---- The quick view's colour tables -------------------------------------------------------------

namespace {

constexpr int light_on = 0x08, light_falloff = 0x20;
constexpr int kind_parallel = 0, kind_spot = 2, kind_sun = 3;
constexpr std::uint32_t no_light_face_limit = 25000;
constexpr int tick_every = 128;
constexpr int colour_title = 68, colour_bar_text = 75;
constexpr double third = 0.333333333334;
constexpr double by_255 = 0.0039215686274501;
constexpr int dark_sum = 60, still_dark_sum = 70;

int lights_on() {
    int n = 0;
    for (int i = 0; i < light_count; ++i)
        n += (LightTable[i].flags & light_on) != 0;
    return n;
}

void vertex_of(PagedRef ref, double *out) {
    PagedCursor c = paged_array_resolve(&scene_root->vertices, ref);
    const SceneVertex *v = reinterpret_cast<const SceneVertex *>(c.address);
    for (int k = 0; k < 3; ++k)
        out[k] = v ? v->position[k] : 0;
}

// Takes bytes in blue, green, red order and returns 0x00RRGGBB: {10, 20, 30} gives 0x1E140A.
std::uint32_t pack_bgr(const std::uint8_t *bgr) {
    return (std::uint32_t)bgr[2] << 16 | (std::uint32_t)bgr[1] << 8 | bgr[0];
}

// Step 3: the base colour the lights shine on.
void base_colour(int m, const Surface *s, int mode, int *base) {
    // Relies on rayscene_point_colour having just set or cleared this flag from the surface's
    // transmission.
    if (material_flags(m) & material_flag_transparent) {
        for (int c = 0; c < 3; ++c)
            base[c] = s->transmission[c];
        return;
    }
    for (int c = 0; c < 3; ++c)
        base[c] = s->diffuse[c];
    // Modes above 2 keep the plain diffuse colour; the lower ones let the first mapping's texture
    // replace it.
    if (mode > 2)
        return;
    int node_count = 0, map_count = 0;
    PropLeaf **nodes = nullptr;
    PropMapping **maps = nullptr;
    proptree_rows_get(m, &node_count, &nodes, &map_count, &maps, 1);
    PropMapping *map = map_count > 0 ? maps[0] : nullptr;
    if (map && map->texture >= 0 && map->texture < texture_table.slots) {
        MipLevel *level = texture_table.records[map->texture].mip_chain;
        // Goes down to the last level or the first with a side under 2, where one texel stands for
        // a large part of the image. From 8x8 it passes 4x4 and 2x2 and stops at 1x1 if the chain
        // has it.
        while (level && level->width >= 2 && level->height >= 2 && level->next)
            level = level->next;
        if (level) {
            int rgb[4] = {0, 0, 0, 0};
            texture_sample_point(level, 1, 1, rgb);
            // The blend is a weight out of 256. At 0.25, w is 64, so a map colour of 200 over a
            // texel of 100 gives (64 * 200 + 192 * 100) >> 8 = 125.
            int w = map->grey_blend > 0 ? (int)(map->grey_blend * 256) : 0;
            for (int c = 0; c < 3; ++c)
                base[c] = w > 0 ? (w * map->map_colour[c] + (256 - w) * rgb[c]) >> 8 : rgb[c];
        }
    }
}

// Step 5: a dark material gets a lighter colour of its own, the same for it every time.
void lift_dark(int m, int *base) {
    if (base[0] + base[1] + base[2] >= dark_sum)
        return;
    // Seeding with the material number is what makes the draw below repeat for a material.
    rand15_seed((unsigned)m);
    int t = rand15() * 20 / 32767 + 15;
    for (int c = 0; c < 3; ++c)
        base[c] = t + 2 * base[c];
    // A second lift for colours still too dark. Base 1, 1, 1 with t = 15 becomes 17 each, sum 51,
    // and then 59 each.
    if (base[0] + base[1] + base[2] < still_dark_sum)
        for (int c = 0; c < 3; ++c)
            base[c] = 2 * base[c] + 25;
}

// Step 7: one light's share added into the accumulators.
void light_share(const LightRecord &light, const Surface *s, const int *base, const float *n, const double *p,
                 double *acc) {
    double l[3], d2 = 0;
    for (int k = 0; k < 3; ++k)
        l[k] = light.position[k] - p[k], d2 += l[k] * l[k];
    bool infinite = light.kind == kind_parallel || light.kind == kind_sun;
    // Lights at infinity use their direction as the vector towards the light and keep e at 1, so
    // distance plays no part for them.
    if (infinite)
        for (int k = 0; k < 3; ++k)
            l[k] = light.direction[k];
    double c = l[0] * n[0] + l[1] * n[1] + l[2] * n[2];
    // shade_add_ambient works on ints, so the accumulators lose their fractions here. The sun's
    // direct share is still added further down.
    if (light.kind == kind_sun && c < 0) {
        int a[3] = {(int)acc[0], (int)acc[1], (int)acc[2]};
        shade_add_ambient(&light, &a[0], &a[1], &a[2]);
        for (int k = 0; k < 3; ++k)
            acc[k] = a[k];
    }
    // The sign is dropped, so a face is lit alike whichever way its normal points.
    c = std::fabs(c);
    double e = 1, r = fast_rsqrt((float)d2), distance = 1 / r;
    bool lit = true;
    if (!infinite) {
        for (int k = 0; k < 3; ++k)
            l[k] *= r;
        if (light.flags & light_falloff) {
            if (distance >= light.fade_end) {
                lit = false;
            } else if (distance >= light.fade_start) {
                // Fades to nothing at fade_end and meets the constant 100 / fade_start at the near
                // end. With start 100, end 300 and distance 200, f is 0.5 and e is 0.75 * 100 /
                // 200 = 0.375.
                double f = (distance - light.fade_start) / (light.fade_end - light.fade_start);
                e = (1 - f * f) * 100 * r;
            } else {
                e = 100 / light.fade_start;
            }
        } else {
            // Without falloff limits the strength is 1 at distance 100 and halves when the
            // distance doubles.
            e = 100 * r;
        }
    }
    if (light.kind == kind_spot) {
        if (!lit)
            return;
        // Here l is a unit vector from the point to the light, so the spot's direction is compared
        // as pointing back towards the light.
        double k = l[0] * light.direction[0] + l[1] * light.direction[1] + l[2] * light.direction[2];
        if (k < light.cos_half_angle)
            return;
        // pp runs from 0 on the axis to q at the cone's edge. With cosine 0.8 and softness 0.5, q
        // is 0.2 and inner 0.1; k = 0.85 gives f = 0.5 and a factor of 0.75. Softness 1 makes
        // inner equal q, which pp cannot exceed, so the division by zero is not reached.
        double pp = 1 - k, q = 1 - light.cos_half_angle, inner = q * light.edge_softness;
        if (pp > inner) {
            double f = (pp - inner) / (q - inner);
            e *= 1 - f * f;
        }
    }
    if (!lit)
        return;
    // c was taken before l was made unit length and still carries the distance; this turns it into
    // the cosine that the diffuse and specular terms need.
    if (!infinite)
        c *= r;
    light_scale_by_intensity(&light, &e);
    const int lc[3] = {light.red, light.green, light.blue};
    // Light and base are both on a 0 to 255 scale, hence one division by 255: light 255, base 100,
    // c 0.5 and e 1 add 50.
    for (int k = 0; k < 3; ++k)
        acc[k] += lc[k] * base[k] * c * e * by_255;
    if (s->channels & surface_channel_specular) {
        // The highlight uses the cosine between normal and light, so no view direction is needed.
        // With colours up to 255, a term at the 0.003 limit is worth less than one level.
        double h = pow_frac(c, 2 * s->spec_exponent);
        if (h > 0.003)
            for (int k = 0; k < 3; ++k)
                acc[k] += s->specular[k] * lc[k] * h * by_255;
    }
}

} // namespace

// Also changes the material table: the transparent flag is rewritten from the surface. A material
// past the table or without a surface returns black before that happens.
void rayscene_point_colour(const RaySceneColourTables &t, Surface *const *surfaces, const SceneFace *face,
                           std::uint8_t *bgr, const double *point) {
    int m = face->material;
    const Surface *s = m < t.material_count ? surfaces[m] : nullptr;
    bgr[0] = bgr[1] = bgr[2] = 0;
    if (!s)
        return;
    bool transmits = s->transmission[0] || s->transmission[1] || s->transmission[2];
    if (transmits)
        material_set_flags(m, material_flag_transparent);
    else
        material_clear_flags(m, material_flag_transparent);
    int base[3];
    base_colour(m, s, t.mode, base);
    for (int c = 0; c < 3; ++c) {
        // Raising 0 to 1 keeps the factor below finite. Factors come from the colour before
        // lift_dark: base 51 gives 5, base 1 gives 255.
        if (base[c] == 0)
            base[c] = 1;
        if (t.material_factors)
            t.material_factors[3 * m + c] = 255.0f / (float)base[c];
    }
    lift_dark(m, base);
    double acc[3] = {(double)ambient_colour[0], (double)ambient_colour[1], (double)ambient_colour[2]};
    for (int i = 0; i < light_count; ++i)
        if (LightTable[i].flags & light_on)
            light_share(LightTable[i], s, base, face->normal, point, acc);
    // The accumulators run red, green, blue and the output the other way. Clamping comes first
    // because several lights can add up past 255.
    for (int c = 0; c < 3; ++c)
        bgr[2 - c] = (std::uint8_t)std::clamp(acc[c], 0.0, 255.0);
}

void rayscene_vertex_colour_add(const RaySceneColourTables &t, PagedRef vertex, const std::uint8_t *bgr) {
    int n = scene_vertex_index_of(vertex);
    if (n < 0 || n >= t.vertex_count)
        return;
    // A vertex takes 12 bytes: red, green and blue sums and a sample count, each 24 bits with the
    // high byte first. Samples add to what is there, so the caller must start from zeroes.
    std::uint8_t *v = t.vertex_sums + 12 * (std::size_t)n;
    auto get = [v](int at) { return (std::uint32_t)v[at] << 16 | (std::uint32_t)v[at + 1] << 8 | v[at + 2]; };
    auto set = [v](int at, std::uint32_t x) {
        v[at] = (std::uint8_t)(x >> 16), v[at + 1] = (std::uint8_t)(x >> 8), v[at + 2] = (std::uint8_t)x;
    };
    std::uint32_t sums[3] = {get(0) + bgr[2], get(3) + bgr[1], get(6) + bgr[0]};
    std::uint32_t count = get(9) + 1;
    // Keeps the sums inside 24 bits: 65536 samples of 255 make 16711680, below 16777216. The sums
    // then collapse to about their average, which goes on as a single sample.
    if (count > 65535) {
        for (std::uint32_t &s : sums)
            s /= 65535;
        count = 1;
    }
    for (int c = 0; c < 3; ++c)
        set(3 * c, sums[c]);
    set(9, count);
}

void rayscene_face_colours(const RaySceneColourTables &t) {
    if (!scene_root || !t.face_colours)
        return;
    // Bounded by the caller's table as well as the scene, since face_colours is written by face
    // number.
    int faces = std::min(t.face_count, scene_root->faces.count);
    std::uint32_t lights = (std::uint32_t)std::max(lights_on(), 1);
    // More lights mean more work per face, so the bar appears sooner: with 4 lights on, from 6252
    // faces. The inner max keeps an empty scene's -1 from wrapping to a huge unsigned number.
    bool progress = (std::uint32_t)std::max(faces - 1, 0) > no_light_face_limit / lights && !anim_frame_loop_running;
    ProgressTicker ticker{};
    // Points into the ticker itself, so a copy of the ticker would still count in this one.
    ticker.accumulator = &ticker.own_accumulator;
    ticker.step = std::max((faces - 1) / 100, 1);
    if (progress) {
        progress_abort = 0;
        progress_open(colour_title, nullptr);
        progress_bar_init(0, faces, colour_bar_text, 1);
    }
    // Surfaces are looked up once per material instead of once per face. The vector holds borrowed
    // pointers and frees none of them.
    std::vector<Surface *> surfaces((std::size_t)std::max(t.material_count, 1));
    for (int m = 0; m < t.material_count; ++m)
        surfaces[(std::size_t)m] = proptree_leaf_surface(material_tree(m));
    PagedIter it;
    scene_face_iter_init(&it, paged_array_face_cursor(&scene_root->faces, 0));
    for (int n = 0; n < faces; ++n, scene_face_iter_next(&it)) {
        const SceneFace *face = scene_face_iter_get(&it);
        if (!face)
            break;
        double p[3][3];
        for (int k = 0; k < 3; ++k)
            vertex_of(face->vertices[k], p[k]);
        std::uint8_t colour[3][3];
        // Lower modes light the face once, at its first corner, and share that colour among the
        // three.
        if (t.mode < 3) {
            rayscene_point_colour(t, surfaces.data(), face, colour[0], p[0]);
            std::memcpy(colour[1], colour[0], 3);
            std::memcpy(colour[2], colour[0], 3);
        } else {
            double centre[3];
            for (int k = 0; k < 3; ++k)
                centre[k] = (p[0][k] + p[1][k] + p[2][k]) * third;
            // The centre's colour goes first because colour[0] becomes the face's colour; it also
            // enters the first corner's vertex sum.
            rayscene_point_colour(t, surfaces.data(), face, colour[0], centre);
            rayscene_point_colour(t, surfaces.data(), face, colour[1], p[1]);
            rayscene_point_colour(t, surfaces.data(), face, colour[2], p[2]);
        }
        if (t.vertex_sums)
            for (int k = 0; k < 3; ++k)
                rayscene_vertex_colour_add(t, face->vertices[k], colour[k]);
        t.face_colours[n] = pack_bgr(colour[0]);
        if (progress && n % tick_every == 0) {
            ticker.items = n;
            swap_progress_tick_cancel(&ticker);
            // Cancelling leaves the later entries of face_colours as they were; the material
            // colours below are still filled.
            if (ticker.cancel)
                break;
        }
    }
    if (progress)
        progress_close();
    for (int m = 0; t.material_colours && m < t.material_count; ++m) {
        std::int32_t rgb[3] = {0, 0, 0};
        proptree_max_diffuse(material_tree(m), rgb);
        // Same 0x00RRGGBB layout as pack_bgr. Clamping before the cast keeps a negative or large
        // channel from spilling into its neighbours.
        t.material_colours[m] = (std::uint32_t)std::clamp(rgb[0], 0, 255) << 16 |
                                (std::uint32_t)std::clamp(rgb[1], 0, 255) << 8 | (std::uint32_t)std::clamp(rgb[2], 0, 255);
    }
}
