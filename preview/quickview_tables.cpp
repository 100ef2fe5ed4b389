// The quick view's tables (see quickview_tables.h). State: the one QuickViewTables below.
#include "preview/quickview_tables.h"

#include <algorithm>

#include "app/app.h"
#include "app/progress.h"
#include "core/fastmath.h"
#include "core/memory.h"
#include "materials/material_table.h"
#include "materials/mipmap.h"
#include "materials/proptree.h"
#include "materials/tex_eval.h"
#include "materials/texture.h"
#include "preview/quickview.h"
#include "render/raycast.h"
#include "render/rayscene.h"
#include "render/shade_context.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"

static QuickViewTables qt = {nullptr, 0, nullptr, 0, nullptr, nullptr, 0, nullptr, 0, -1, {}, 0,
                             nullptr, nullptr, nullptr, 0};

QuickViewTables &quickview_tables() { return qt; }

namespace {

constexpr int title_message = 68, bar_message = 76;
// Compared with the number of textured faces, not with all faces of the scene.
constexpr int progress_face_limit = 10000;
constexpr int progress_every = 128;
// The channel sum of a fully transmitting surface, 3 x 255.
constexpr int white_sum = 765;
constexpr int spherical_projection = 0x20;
// A map with one of these flags uses its own mip chain if it has one; otherwise the chain comes
// from its texture record.
constexpr MapFlags filtering_flags = 0x200 | 0x400 | 0x1000;
constexpr int pick_limit = 10000;

template <typename T> void release(T *&block) { block = static_cast<T *>(mem_free(block)); }

// Returns null when the allocation fails. The memory is cleared bytewise without running
// constructors, so T must be valid with all bytes zero.
template <typename T> T *alloc_zeroed(std::size_t count) {
    T *p = static_cast<T *>(mem_alloc(sizeof(T) * count));
    if (p)
        std::memset(static_cast<void *>(p), 0, sizeof(T) * count);
    return p;
}

int scene_faces() { return scene_root ? scene_root->faces.count : 0; }
int scene_vertices() { return scene_root ? scene_root->vertices.count : 0; }

int sum3(const std::int32_t *c) { return c[0] + c[1] + c[2]; }

// The face walk of the texture-coordinate rule: a face counts when its material, as the info
// saw it at build time, is not hidden and has layers.
const QuickViewMaterialInfo *textured_info(int material) {
    if (!qt.info || material < 0 || material >= qt.info_count)
        return nullptr;
    const QuickViewMaterialInfo &m = qt.info[material];
    return !m.hidden && m.layer_count > 0 ? &m : nullptr;
}

// Visits the faces in index order, passing each one's running number. The callback returns false
// to end the walk early.
template <typename F> void each_face(F f) {
    if (!scene_root)
        return;
    PagedIter it;
    scene_face_iter_init(&it, paged_array_face_cursor(&scene_root->faces, 0));
    for (int n = 0; SceneFace *face = scene_face_iter_get(&it); scene_face_iter_next(&it), ++n) {
        if (!f(face, n))
            return;
    }
}

// Needs a scene; a reference that resolves to no vertex gives the origin.
void vertex_position(PagedRef ref, double *out) {
    PagedCursor c = paged_array_resolve(&scene_root->vertices, ref);
    const SceneVertex *v = reinterpret_cast<const SceneVertex *>(c.address);
    for (int k = 0; k < 3; ++k)
        out[k] = v ? v->position[k] : 0;
}

} // namespace

// Turns the accumulated channel sums into the final colour in bytes 9 to 11. Adding 0.5 rounds to
// nearest: a sum of 500 over 3 contributions gives 167. With one contribution or none the sum is
// taken as it is.
void quickview_vertex_average(QuickViewVertex &v) {
    std::uint32_t n = v.count();
    std::uint8_t avg[3];
    for (int c = 0; c < 3; ++c)
        avg[c] = n > 1 ? (std::uint8_t)(int)((double)v.sum(c) / n + 0.5) : (std::uint8_t)(v.sum(c) & 0xFF);
    v.bytes[9] = avg[0], v.bytes[10] = avg[1], v.bytes[11] = avg[2];
}

namespace {

// False while no tables are allocated, so a colour request alone never creates them.
bool counts_changed() {
    return qt.vertices && (qt.vertex_count != scene_vertices() || qt.face_count != scene_faces() ||
                           qt.material_count != materials_count());
}

} // namespace

// The counts stored here are what counts_changed later compares with the scene. At least one
// element is allocated, so an empty scene still gets non-null tables. The free at the start also
// drops the factor table, which the caller must allocate again if needed.
void quickview_colour_tables_alloc() {
    quickview_colour_tables_free();
    qt.vertex_count = scene_vertices();
    qt.face_count = scene_faces();
    qt.material_count = materials_count();
    qt.vertices = alloc_zeroed<QuickViewVertex>((std::size_t)std::max(qt.vertex_count, 1));
    qt.face_colours = alloc_zeroed<std::uint32_t>((std::size_t)std::max(qt.face_count, 1));
    qt.material_colours = alloc_zeroed<std::uint32_t>((std::size_t)std::max(qt.material_count, 1));
}

// Three factors per material, sized by the count that quickview_colour_tables_alloc stored, so it
// must run after that function.
void quickview_factor_table_alloc() {
    release(qt.material_factors);
    qt.material_factors = alloc_zeroed<float>(3 * (std::size_t)std::max(qt.material_count, 1));
}

void quickview_colour_tables_free() {
    release(qt.vertices);
    release(qt.face_colours);
    release(qt.material_colours);
    release(qt.material_factors);
    qt.vertex_count = qt.face_count = qt.material_count = 0;
    // Forgets the mode, so that the next colour request fills the new, zeroed tables instead of
    // taking them as current.
    qt.remembered_mode = -1;
}

// Walks from the largest level down to the first that fits w x h: for a halving chain from 2048 x
// 1024, a limit of 600 x 600 picks 512 x 256. If no smaller level has pixels, the returned one may
// exceed the limit. On null the output sizes are left unset.
MipLevel *quickview_mip_pick(int w, int h, MipLevel *chain, int *out_w, int *out_h) {
    MipLevel *level = chain;
    while (level && !level->rows && !level->pixels)
        level = level->next;
    if (!level || level->width < 1 || level->height < 1)
        return nullptr;
    while ((level->width > w || level->height > h) && level->next && (level->next->rows || level->next->pixels))
        level = level->next;
    *out_w = level->width;
    *out_h = level->height;
    return level;
}

void quickview_layer_from_map(PropMapping *node, QuickViewLayer *layer) {
    *layer = QuickViewLayer{};
    // The assignment above discards the layer's old contents without freeing a row table, so the
    // layer must not own one on entry.
    layer->node = node;
    MipLevel *chain = nullptr;
    if (node->mip_chain && (node->map_flags & filtering_flags))
        chain = node->mip_chain;
    else if (node->texture >= 0 && node->texture < texture_table.slots)
        chain = texture_table.records[node->texture].mip_chain;
    layer->image = chain;
    layer->level = quickview_mip_pick(pick_limit, pick_limit, chain, &layer->width, &layer->height);
    if (layer->level) {
        // The row table belongs to the layer and is freed with the material info. If it cannot be
        // allocated, the level stays set while the rows are missing.
        layer->rows = static_cast<const unsigned char **>(mem_alloc(sizeof(char *) * (std::size_t)layer->height));
        if (layer->rows)
            for (int y = 0; y < layer->height; ++y)
                layer->rows[y] = mip_row(layer->level, y);
    }
    const Surface &s = node->surface;
    layer->r = (std::uint8_t)s.diffuse[0], layer->g = (std::uint8_t)s.diffuse[1], layer->b = (std::uint8_t)s.diffuse[2];
    layer->repeat_u = node->map_flags & map_flag_repeat_u;
    layer->repeat_v = node->map_flags & map_flag_repeat_v;
    // The period is the image plus its gap, in texels. A width of 256, a gap of 1 and an inverse
    // size of 0.5 give 256 + 128 = 384. Without repetition or a gap the period keeps its default.
    if (layer->repeat_u && node->gap_u > 0)
        layer->period_u = layer->width + (int)(node->gap_u * layer->width * node->inv_size_u);
    if (layer->repeat_v && node->gap_v > 0)
        layer->period_v = layer->height + (int)(node->gap_v * layer->height * node->inv_size_v);
}

// A layer is a map node whose surface is not fully transmitting and whose chain has pixels.
static bool is_layer(PropMapping *node) {
    if (node->kind != 'm' || sum3(node->surface.transmission) == white_sum)
        return false;
    // This choice of chain must match the one in quickview_layer_from_map, or a map accepted here
    // could end up as a layer without pixels.
    MipLevel *chain = node->mip_chain && (node->map_flags & filtering_flags) ? node->mip_chain : nullptr;
    if (!chain && node->texture >= 0 && node->texture < texture_table.slots)
        chain = texture_table.records[node->texture].mip_chain;
    int w, h;
    return quickview_mip_pick(pick_limit, pick_limit, chain, &w, &h) != nullptr;
}

static void material_layers_build(int i, QuickViewMaterialInfo &m) {
    int node_count = 0, map_count = 0;
    PropLeaf **nodes = nullptr;
    PropMapping **maps = nullptr;
    proptree_rows_get(i, &node_count, &nodes, &map_count, &maps, 2); // every map with a texture
    int n = 0;
    // The first pass counts the accepted maps to size the array, and the second fills it with the
    // same test. layer_count grows only as layers are filled, so a failed allocation leaves the
    // material with none.
    for (int k = 0; k < map_count; ++k)
        n += is_layer(maps[k]);
    if (n > 0 && (m.layers = static_cast<QuickViewLayer *>(mem_alloc(sizeof(QuickViewLayer) * (std::size_t)n)))) {
        for (int k = 0; k < map_count; ++k)
            if (is_layer(maps[k]))
                quickview_layer_from_map(maps[k], &m.layers[m.layer_count++]);
    }
}

void quickview_material_info_build() {
    // An existing table is kept even if materials have changed; it must be freed first to be
    // rebuilt.
    if (qt.info)
        return;
    int n = materials_count();
    qt.info = alloc_zeroed<QuickViewMaterialInfo>((std::size_t)std::max(n, 1));
    if (!qt.info)
        return;
    qt.info_count = n;
    for (int i = 0; i < n; ++i) {
        QuickViewMaterialInfo &m = qt.info[i];
        m.hidden = (material_flags(i) & material_flag_hidden) != 0;
        // Hidden materials keep zeroed entries without layers, so textured_info rejects their
        // faces.
        if (m.hidden)
            continue;
        if (const Surface *s = proptree_leaf_surface(material_tree(i))) {
            int c = sum3(s->transmission);
            // A channel sum of 0 is opaque and 765 is clear; anything between is translucent, such
            // as (255, 255, 0) with 510.
            m.translucent = c != 0 && c != white_sum;
            m.clear = c == white_sum;
        }
        material_layers_build(i, m);
    }
}

void quickview_material_info_free() {
    for (int i = 0; qt.info && i < qt.info_count; ++i) {
        // The row tables go first, because the layer array that holds their pointers is freed
        // next.
        for (int k = 0; k < qt.info[i].layer_count; ++k)
            mem_free(qt.info[i].layers[k].rows);
        mem_free(qt.info[i].layers);
    }
    release(qt.info);
    qt.info_count = 0;
}

int quickview_material_visible(int material) {
    return qt.info && material >= 0 && material < qt.info_count ? qt.info[material].visible : 0;
}

void quickview_vertex_colours(int force) {
    if (counts_changed()) {
        // Remembered before the reallocation, which frees the factor table and would hide that it
        // had been in use.
        bool had_factors = qt.material_factors != nullptr;
        quickview_colour_tables_alloc();
        if (had_factors)
            quickview_factor_table_alloc();
        force = 1;
    }
    // The colours depend on the mode, so they are kept until the mode changes, the scene's counts
    // change or the caller forces a refill.
    if (!qt.vertices || (!force && QuickViewMode == qt.remembered_mode))
        return;
    qt.remembered_mode = QuickViewMode;
    // Counts and sums start from zero here; leftovers from the last fill would distort the
    // averages taken below.
    std::memset(static_cast<void *>(qt.vertices), 0, sizeof(QuickViewVertex) * (std::size_t)qt.vertex_count);
    RaySceneColourTables t{qt.face_colours, qt.face_count, qt.vertices[0].bytes, qt.vertex_count,
                           qt.material_colours, qt.material_factors, qt.material_count, QuickViewMode};
    rayscene_face_colours(t);
    for (int v = 0; v < qt.vertex_count; ++v)
        quickview_vertex_average(qt.vertices[v]);
}

// Fills the caller's records with transmission colours and, on the way, sets or clears the
// transparent flag of each face's material. Vertices that belong to no transmitting face stay
// zero.
void quickview_vertex_colours_from_surfaces(QuickViewVertex *vertices, int vertex_count) {
    if (!vertices || !scene_root)
        return;
    std::memset(static_cast<void *>(vertices), 0, sizeof(QuickViewVertex) * (std::size_t)vertex_count);
    each_face([&](SceneFace *face, int) {
        const Surface *s = proptree_leaf_surface(material_tree(face->material));
        if (!s || sum3(s->transmission) == 0) {
            material_clear_flags(face->material, material_flag_transparent);
            return true;
        }
        material_set_flags(face->material, material_flag_transparent);
        for (PagedRef ref : face->vertices) {
            int n = scene_vertex_index_of(ref);
            if (n < 0 || n >= vertex_count)
                continue;
            // Nothing is averaged: where faces share a vertex, the last transmitting face in the
            // walk decides its colour.
            for (int c = 0; c < 3; ++c)
                vertices[n].bytes[9 + c] = (std::uint8_t)s->transmission[c];
        }
        return true;
    });
}

// Returns the number of textured faces, not of layers; out_max receives the largest layer count
// among them. The material info must have been built, otherwise both are 0.
int quickview_count_layers(int *out_max) {
    int n = 0, most = 0;
    each_face([&](SceneFace *face, int) {
        if (const QuickViewMaterialInfo *m = textured_info(face->material)) {
            n++;
            most = std::max(most, m->layer_count);
        }
        return true;
    });
    if (out_max)
        *out_max = most;
    return n;
}

void quickview_layer_buffers_alloc() {
    quickview_layer_buffers_free();
    int most = 0;
    quickview_count_layers(&most);
    if (most == 0)
        return;
    qt.layer_max = most;
    // Six floats per layer hold u and v for three corners. The buffers are sized for the face with
    // the most layers, so one set serves every face. A failure returns at once and leaves the
    // later buffers null.
    if (!(qt.face_scratch = alloc_zeroed<float>((std::size_t)most * 6)))
        return;
    if (!(qt.gradients = alloc_zeroed<QuickViewGradient>((std::size_t)most)))
        return;
    qt.clip_pairs = alloc_zeroed<float>((std::size_t)quickview_clip_records * most * 2);
}

void quickview_layer_buffers_free() {
    release(qt.face_scratch);
    release(qt.gradients);
    release(qt.clip_pairs);
    qt.layer_max = 0;
}

// Each block holds the pairs of its own faces only, and records how many.
void quickview_face_uv_alloc(int textured_faces) {
    quickview_face_uv_free();
    QuickViewFaceUV &f = qt.face_uv;
    // Rounds up, so a single face beyond a full block opens another one.
    int blocks = (textured_faces + quickview_uv_faces_per_block - 1) / quickview_uv_faces_per_block;
    f.blocks = alloc_zeroed<float *>((std::size_t)blocks);
    f.pairs = alloc_zeroed<std::int32_t>((std::size_t)blocks);
    if (!f.blocks || !f.pairs) {
        quickview_face_uv_free();
        return;
    }
    // Set only once both arrays exist, so the free on the failure path above does not walk a
    // missing block list.
    f.block_count = blocks;
    int k = 0, in_block = 0;
    each_face([&](SceneFace *face, int) {
        if (const QuickViewMaterialInfo *m = textured_info(face->material)) {
            f.pairs[k] += 3 * m->layer_count;
            if (++in_block == quickview_uv_faces_per_block)
                k++, in_block = 0;
        }
        return k < blocks;
    });
    // Makes failed allocations non-fatal for the rest of this function. A block that cannot be had
    // stays null, and the build skips its faces.
    ScopedValue fatal(&mem_fail_fatal, 0);
    for (int b = 0; b < blocks; ++b)
        f.blocks[b] = static_cast<float *>(mem_alloc(sizeof(float) * 2 * (std::size_t)f.pairs[b]));
}

void quickview_face_uv_free() {
    QuickViewFaceUV &f = qt.face_uv;
    for (int b = 0; f.blocks && b < f.block_count; ++b)
        mem_free(f.blocks[b]);
    release(f.blocks);
    release(f.pairs);
    f.block_count = 0;
}

// The (u, v) pairs of one face: three per layer, the first u marked when all three are (0, 0).
void quickview_face_uv_compute(const SceneFace *face, PagedRef ref, const QuickViewMaterialInfo &m, float *out) {
    const SmoothNormals *smooth = nullptr;
    for (int j = 0; j < m.layer_count; ++j) {
        PropMapping *node = m.layers[j].node;
        bool spherical = (node->projection & spherical_projection) != 0;
        // The smooth normals are fetched once per face, and only when a layer with the spherical
        // projection needs them.
        if (spherical && !smooth)
            smooth = smooth_normals_of_face(face, ref);
        // Each layer takes six floats, so layer 2 starts at float 12, in the order u, v for
        // corners 0, 1 and 2.
        float *pairs = out + 6 * j;
        bool all_zero = true;
        for (int c = 0; c < 3; ++c) {
            ShadeContext ctx{};
            ctx.face = ref;
            vertex_position(face->vertices[c], ctx.point);
            for (int k = 0; k < 3; ++k)
                ctx.normal[k] = spherical && smooth ? smooth->normals[c][k] : face->normal[k];
            if (spherical)
                vec3_normalize_fast(ctx.normal);
            float u = 0, v = 0;
            tex_map_uv_normalised(&ctx, node, &u, &v);
            pairs[2 * c] = u, pairs[2 * c + 1] = v;
            all_zero = all_zero && u == 0 && v == 0;
        }
        if (all_zero)
            pairs[0] = quickview_uv_unmapped;
    }
}

void quickview_face_uv_build() {
    int n = quickview_count_layers(nullptr);
    if (n == 0)
        return;
    qt.uv_builds++;
    int faces = scene_faces();
    int opened = 0;
    if (n > progress_face_limit) {
        opened = progress_open(title_message, nullptr);
        progress_bar_init(0, faces, bar_message, 0);
    }
    // About a fiftieth of the faces, but at least 1 in small scenes: 20000 faces give 400.
    int step = std::max(faces / 50, 1);
    quickview_face_uv_alloc(n);
    QuickViewFaceUV &f = qt.face_uv;
    // This walk must count faces, blocks and pairs exactly as quickview_face_uv_alloc does,
    // because a face's place in its block follows only from the faces before it.
    int k = 0, in_block = 0, used = 0;
    each_face([&](SceneFace *face, int index) {
        if (opened && index % progress_every == 0)
            progress_set(0, step);
        const QuickViewMaterialInfo *m = textured_info(face->material);
        if (!m)
            return true;
        int pairs = 3 * m->layer_count;
        // A missing block or one too small for the face is skipped. The offset is doubled because
        // each pair is two floats.
        if (k < f.block_count && f.blocks[k] && used + pairs <= f.pairs[k])
            quickview_face_uv_compute(face, face_ref_from_index(index), *m, f.blocks[k] + 2 * used);
        // Advances even when nothing was written, so the following faces keep their places.
        used += pairs;
        if (++in_block == quickview_uv_faces_per_block)
            k++, in_block = 0, used = 0;
        return k < f.block_count;
    });
    if (opened)
        progress_close();
}
