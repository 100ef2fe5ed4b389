// The geometry store (see geometry.h). State: scene_bounds, material_edge_counts and edge_total.
// Everything works on the arrays of the global scene_root. References that reach the store from
// outside its own code (vertex numbers of plug-ins, references handed back by callers) are
// checked against the arrays before a record is touched.
#include "scene/geometry.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "app/draw.h"
#include "app/winproc.h"
#include "core/fastmath.h"
#include "core/memory.h"
#include "materials/material.h"
#include "scene/scene_document.h"

Box3d scene_bounds = {1e30, -1e30, 1e30, -1e30, 1e30, -1e30};
std::int32_t *material_edge_counts = nullptr;
std::int32_t edge_total = 0;

constexpr int ref_page_none = 0xFFFF;
constexpr double degenerate_normal_limit = 1e-12; // |N|² below this is no triangle

// ---- numbers and references ----

static bool ref_is_none(PagedRef ref) { return paged_ref_page(ref) == ref_page_none; }

// Record number n of records of `per_page` to a page of `bytes` each; none for -1 and for
// numbers beyond the last page a reference can name.
static PagedRef ref_of_number(int n, int per_page, int bytes) {
    if (n < 0 || n / per_page >= ref_page_none) return paged_ref_none_value;
    return paged_ref_make(n / per_page, (n % per_page) * bytes);
}

int scene_face_index_of(PagedRef ref) {
    if (ref_is_none(ref)) return -1;
    return paged_ref_page(ref) * faces_per_page + paged_ref_offset(ref) / scene_face_bytes;
}

int scene_vertex_index_of(PagedRef ref) {
    if (ref_is_none(ref)) return -1;
    return paged_ref_page(ref) << 10 | paged_ref_offset(ref) >> 6;
}

int scene_edge_index_of(PagedRef ref) {
    if (ref_is_none(ref)) return -1;
    return paged_ref_page(ref) * edges_per_page + paged_ref_offset(ref) / scene_edge_bytes;
}

PagedRef face_ref_from_index(int n) { return ref_of_number(n, faces_per_page, scene_face_bytes); }

PagedRef scene_vertex_ref_of(int n) {
    if (n < 0 || (n >> 10) >= ref_page_none) return paged_ref_none_value;
    return paged_ref_make(n >> 10, (n & 1023) << 6);
}

PagedRef scene_edge_ref_of(int n) { return ref_of_number(n, edges_per_page, scene_edge_bytes); }

int scene_ref_page(PagedRef ref) { return paged_ref_page(ref); }
int scene_ref_offset(PagedRef ref) { return paged_ref_offset(ref); }

PagedCursor scene_vertex_at(int n) {
    if (!scene_root) return paged_cursor_empty;
    return paged_array_resolve(&scene_root->vertices, scene_vertex_ref_of(n));
}

PagedCursor scene_edge_at(int n) {
    if (!scene_root) return paged_cursor_empty;
    return paged_array_resolve(&scene_root->edges, scene_edge_ref_of(n));
}

// The record a reference names in an array of S-byte records, or null when it names none of
// the array's records (none, a misaligned offset, or beyond the record count).
template <int S> static unsigned char *record_of(PagedArray *array, PagedRef ref) {
    constexpr int per_page = paged_records_per_page(S);
    if (ref_is_none(ref)) return nullptr;
    int offset = paged_ref_offset(ref);
    if (offset % S != 0 || offset / S >= per_page) return nullptr;
    long long n = (long long)paged_ref_page(ref) * per_page + offset / S;
    if (n >= array->count) return nullptr;
    return paged_array_resolve(array, ref).address;
}

static SceneVertex *vertex_of(PagedRef ref) {
    return (SceneVertex *)record_of<scene_vertex_bytes>(&scene_root->vertices, ref);
}

static SceneFace *face_of(PagedRef ref) {
    return (SceneFace *)record_of<scene_face_bytes>(&scene_root->faces, ref);
}

static FaceListBlock *face_list_block_of(PagedRef ref) {
    return (FaceListBlock *)record_of<face_list_block_bytes>(&scene_root->face_list_blocks, ref);
}

// ---- iterators ----

static void iter_next(PagedIter *iter, int s) {
    if (iter->empty()) return;
    iter->address += s;
    SwapPage *page = iter->page;
    if (iter->address >= page->buffer.memory + page->bytes_used) paged_cursor_seek(iter, page->index + 1, 0);
}

void scene_face_iter_init(PagedIter *iter, PagedCursor start) { paged_iter_init(iter, start); }
void scene_vertex_iter_init(PagedIter *iter, PagedCursor start) { paged_iter_init(iter, start); }
void scene_edge_iter_init(PagedIter *iter, PagedCursor start) { paged_iter_init(iter, start); }
SceneFace *scene_face_iter_get(const PagedIter *iter) { return (SceneFace *)iter->address; }
SceneEdge *scene_edge_iter_get(const PagedIter *iter) { return (SceneEdge *)iter->address; }
void scene_face_iter_next(PagedIter *iter) { iter_next(iter, scene_face_bytes); }
void scene_vertex_iter_next(PagedIter *iter) { iter_next(iter, scene_vertex_bytes); }
void scene_edge_iter_next(PagedIter *iter) { iter_next(iter, scene_edge_bytes); }

// ---- records ----

static void face_list_block_clear(FaceListBlock *block) {
    for (PagedRef &slot : block->faces) slot = paged_ref_none_value;
    block->next_block = paged_ref_none_value;
}

PagedRef scene_vertex_append(const double position[3]) {
    if (!scene_root) return paged_ref_none_value;
    PagedCursor cursor = paged_array_append(&scene_root->vertices, scene_vertex_bytes);
    if (cursor.empty()) return paged_ref_none_value; // the array holds as many pages as a reference names
    auto *vertex = (SceneVertex *)cursor.address;
    std::memcpy(vertex->position, position, sizeof vertex->position);
    face_list_block_clear(&vertex->first_faces);
    vertex->unused = 0;
    return scene_root->vertices.last;
}

static SceneFace *face_append() {
    PagedCursor cursor = paged_array_append(&scene_root->faces, scene_face_bytes);
    if (cursor.empty()) return nullptr;
    std::memset(cursor.address, 0, scene_face_bytes);
    return (SceneFace *)cursor.address;
}

// ---- face geometry ----

// NaN fails both comparisons, so a coordinate that is not finite is refused too.
static bool coordinate_valid(double c) { return c >= -scene_coordinate_limit && c <= scene_coordinate_limit; }

static bool positions_valid(const double *const p[3]) {
    for (int k = 0; k < 3; ++k)
        for (int axis = 0; axis < 3; ++axis)
            if (!coordinate_valid(p[k][axis])) return false;
    return true;
}

// The unnormalised normal as the sum over the edges A→B, B→C, C→A; it equals (C − A) × (B − A).
static double face_normal(const double *const p[3], double n[3]) {
    n[0] = n[1] = n[2] = 0.0;
    for (int i = 0; i < 3; ++i) {
        const double *a = p[i];
        const double *b = p[(i + 1) % 3];
        n[0] += (a[2] - b[2]) * (a[1] + b[1]);
        n[1] += (a[0] - b[0]) * (a[2] + b[2]);
        n[2] += (a[1] - b[1]) * (a[0] + b[0]);
    }
    return n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
}

// 1 / |N|. The table form takes a float; a squared length outside the float range (a triangle
// thousands of kilometres across, or a sliver) would overflow or vanish there, so it takes the
// library's square root instead.
static double normal_scale(double n2) {
    if (n2 >= FLT_MIN && n2 <= FLT_MAX) return fast_rsqrt((float)n2);
    return 1.0 / std::sqrt(n2);
}

// The unit normal and plane constant (normal · A) computed in doubles, stored as floats.
static void face_plane(const double n[3], double n2, const double a[3], float normal_out[3], float *plane_out) {
    double s = normal_scale(n2);
    double u[3] = {n[0] * s, n[1] * s, n[2] * s};
    for (int k = 0; k < 3; ++k) normal_out[k] = (float)u[k];
    *plane_out = (float)(u[0] * a[0] + u[1] * a[1] + u[2] * a[2]);
}

static void sub3(const double *a, const double *b, double out[3]) {
    for (int k = 0; k < 3; ++k) out[k] = a[k] - b[k];
}

static void cross3(const double u[3], const double v[3], double out[3]) {
    out[0] = u[1] * v[2] - u[2] * v[1];
    out[1] = u[2] * v[0] - u[0] * v[2];
    out[2] = u[0] * v[1] - u[1] * v[0];
}

static double length3(const double v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// The arcsine of the sine of the angle between u and v: an obtuse angle gives its supplement.
// Ray casting and the quick view read the stored values as they are.
static double angle_from_sine(const double u[3], const double v[3]) {
    double c[3];
    cross3(u, v, c);
    double lengths = length3(u) * length3(v);
    double ratio = lengths > 0.0 ? length3(c) / lengths : 0.0;
    return std::asin(std::clamp(ratio, -1.0, 1.0));
}

// x when |nx| is the largest (ties with y or z included), else y when |ny| is (ties with z
// included), else z.
static int dominant_axis(const float n[3]) {
    float ax = std::fabs(n[0]), ay = std::fabs(n[1]), az = std::fabs(n[2]);
    if (ax >= ay && ax >= az) return 0;
    if (ax <= ay && ay >= az) return 1;
    return 2;
}

// angle0, angle1, the dominant axis in flag bits 0-1 and major_area = that component of e2 × e1.
static void face_shape_data(SceneFace *face, const double *const p[3]) {
    double e1[3], e2[3], e3[3], n[3];
    sub3(p[1], p[0], e1);
    sub3(p[2], p[0], e2);
    sub3(p[2], p[1], e3);
    face->angle1 = (float)angle_from_sine(e1, e3);
    face->angle0 = (float)angle_from_sine(e2, e1);
    int axis = dominant_axis(face->normal);
    face->flags |= (std::uint8_t)axis;
    cross3(e2, e1, n);
    face->major_area = (float)n[axis];
}

// The face's material made valid: the last material for a number at or beyond the count, and
// 0xFFFF (no material) when the table is empty, so that every material accessor's fallback
// applies instead of a box or count of a material that does not exist.
static int face_material_settle(SceneFace *face) {
    int count = material_table.count;
    if (count <= 0)
        face->material = material_none;
    else if (face->material >= count)
        face->material = (std::uint16_t)(count - 1);
    return face->material;
}

static bool vertex_positions(const PagedRef refs[3], const double *p[3]) {
    for (int k = 0; k < 3; ++k) {
        SceneVertex *vertex = vertex_of(refs[k]);
        if (!vertex) return false;
        p[k] = vertex->position;
    }
    return true;
}

// ---- face roads ----

PagedRef scene_face_create(const PagedRef vertices[3], std::uint16_t material, bool smooth) {
    if (!scene_root) return paged_ref_none_value;
    const double *p[3];
    if (!vertex_positions(vertices, p) || !positions_valid(p)) return paged_ref_none_value;
    double n[3];
    double n2 = face_normal(p, n);
    if (!(n2 >= degenerate_normal_limit)) return paged_ref_none_value;
    SceneFace *face = face_append();
    if (!face) return paged_ref_none_value;
    face->flags = smooth ? face_flag_smoothed : 0;
    face->material = material;
    std::memcpy(face->vertices, vertices, sizeof face->vertices);
    face_plane(n, n2, p[0], face->normal, &face->plane);
    return scene_root->faces.last;
}

void material_box_extend(int material, const double position[3]) {
    Box3d *box = material_bbox(material);
    if (!box) return;
    double *ends[3][2] = {{&box->xmin, &box->xmax}, {&box->ymin, &box->ymax}, {&box->zmin, &box->zmax}};
    for (int axis = 0; axis < 3; ++axis) {
        double c = position[axis];
        if (!(c >= *ends[axis][0])) *ends[axis][0] = c;
        if (c > *ends[axis][1]) *ends[axis][1] = c;
    }
}

// A smoothed face of a material that never smooths (cosine 1 or more) loses its bit; the first
// smoothed face of a material without a cosine gives it 0.5.
static void face_settle_smoothing(SceneFace *face, int material) {
    if (!(face->flags & face_flag_smoothed)) return;
    double cosine = material_smooth_cos(material);
    if (cosine >= 1.0)
        face->flags &= (std::uint8_t)~face_flag_smoothed;
    else if (cosine == -1.0)
        material_set_smooth_cos(material, 0.5);
}

void scene_face_register(PagedRef ref) {
    if (!scene_root) return;
    SceneFace *face = face_of(ref);
    if (!face) return;
    const double *p[3];
    if (!vertex_positions(face->vertices, p)) return;
    int material = face_material_settle(face);
    material_use_count_add(material);
    for (const double *position : p) material_box_extend(material, position);
    face_settle_smoothing(face, material);
    face_shape_data(face, p);
    for (PagedRef vertex : face->vertices) vertex_add_face(ref, vertex);
}

// Only the last block of the list is searched: faces are never removed, so every block before
// it is full.
void vertex_add_face(PagedRef face, PagedRef vertex_ref) {
    if (!scene_root) return;
    SceneVertex *vertex = vertex_of(vertex_ref);
    if (!vertex) return;
    FaceListBlock *block = &vertex->first_faces;
    while (!ref_is_none(block->next_block)) {
        FaceListBlock *next = face_list_block_of(block->next_block);
        if (!next) return;
        block = next;
    }
    for (PagedRef &slot : block->faces) {
        if (slot == paged_ref_none_value) {
            slot = face;
            return;
        }
    }
    PagedCursor cursor = paged_array_append(&scene_root->face_list_blocks, face_list_block_bytes);
    if (cursor.empty()) return;
    auto *fresh = (FaceListBlock *)cursor.address;
    face_list_block_clear(fresh);
    fresh->faces[0] = face;
    block->next_block = scene_root->face_list_blocks.last;
}

bool point_valid_1e12(const double a[3], const double b[3], const double c[3], float normal_out[3],
                      float *plane_out) {
    const double *p[3] = {a, b, c};
    if (!positions_valid(p)) return false;
    double n[3];
    double n2 = face_normal(p, n);
    if (n2 == 0.0) return false;
    face_plane(n, n2, a, normal_out, plane_out);
    return true;
}

PagedRef scene_face_add(int material, const PagedRef vertices[3], const double *const positions[3], bool smooth) {
    if (!scene_root) return paged_ref_none_value;
    float normal[3], plane;
    if (!point_valid_1e12(positions[0], positions[1], positions[2], normal, &plane)) return paged_ref_none_value;
    // The face is linked into its vertices' lists and read by the renderer: it must name vertices.
    for (int k = 0; k < 3; ++k)
        if (!vertex_of(vertices[k])) return paged_ref_none_value;
    SceneFace *face = face_append();
    if (!face) return paged_ref_none_value;
    PagedRef ref = scene_root->faces.last;
    std::memcpy(face->vertices, vertices, sizeof face->vertices);
    std::memcpy(face->normal, normal, sizeof face->normal);
    face->plane = plane;
    face->material = (std::uint16_t)material;
    int settled = face_material_settle(face);
    material_use_count_add(settled);
    if (smooth && material_smooth_cos(settled) < 1.0) {
        if (material_smooth_cos(settled) == -1.0) material_set_smooth_cos(settled, 0.5);
        face->flags |= face_flag_smoothed;
    }
    face_shape_data(face, positions);
    for (PagedRef vertex : face->vertices) vertex_add_face(ref, vertex);
    return ref;
}

// The box grows after the face was added, and for the material the face was given: a refused
// triangle (a corner at 1e13) must not drag the box and then the scene bounds.
PagedRef scene_add_triangle(int material, int v0, int v1, int v2, bool smooth) {
    if (!scene_root) return paged_ref_none_value;
    PagedRef refs[3] = {scene_vertex_ref_of(v0), scene_vertex_ref_of(v1), scene_vertex_ref_of(v2)};
    const double *p[3];
    if (!vertex_positions(refs, p)) return paged_ref_none_value;
    PagedRef face = scene_face_add(material, refs, p, smooth);
    if (face == paged_ref_none_value) return face;
    int settled = face_of(face)->material;
    for (const double *position : p) material_box_extend(settled, position);
    return face;
}

// ---- billboard geometry: removal and a moved face ----

// Copies record i + 1 onto record i for every i from n on, then clears the last record and
// drops it. Each record is resolved on its own, so runs that cross a page boundary are copied
// like any other.
static bool record_remove(PagedArray *array, int s, int per_page, int n) {
    if (n < 0 || n >= array->count) return false;
    auto at = [&](int i) {
        PagedRef ref = paged_ref_make(i / per_page, (i % per_page) * s);
        return paged_array_resolve(array, ref).address;
    };
    for (int i = n; i + 1 < array->count; ++i) std::memcpy(at(i), at(i + 1), (std::size_t)s);
    std::memset(at(array->count - 1), 0, (std::size_t)s);
    paged_array_pop(array, s);
    return true;
}

bool scene_vertex_remove(int v) {
    if (!scene_root) return false;
    return record_remove(&scene_root->vertices, scene_vertex_bytes, vertices_per_page, v);
}

bool scene_face_remove(int f) {
    if (!scene_root || f < 0 || f >= scene_root->faces.count) return false;
    int material = face_of(face_ref_from_index(f))->material;
    if (!record_remove(&scene_root->faces, scene_face_bytes, faces_per_page, f)) return false;
    int count = material_use_count(material);
    if (count > 0) material_set_use_count(material, count - 1);
    return true;
}

bool face_compute_normal(int n) {
    if (!scene_root) return false;
    SceneFace *face = face_of(face_ref_from_index(n));
    if (!face) return false;
    const double *p[3];
    if (!vertex_positions(face->vertices, p)) return false;
    float normal[3], plane;
    if (!point_valid_1e12(p[0], p[1], p[2], normal, &plane)) return false;
    std::memcpy(face->normal, normal, sizeof face->normal);
    face->plane = plane;
    face->flags &= (std::uint8_t)~face_flag_axis_mask;
    face_shape_data(face, p);
    return true;
}

// ---- smoothing edges ----
//
// One pass over the faces counts them per material, a counting sort groups their positions by
// material in array order, and each material's edges are gathered from its own slice. Pairs are
// bucketed by their lower vertex number; only the buckets a material touched are emitted (in
// ascending lower number) and cleared, so the work follows the material's faces, not the
// vertex count or the number of materials.

// A recorded pair. `next` is an overflow node number, 0 for none (node 0 is never handed out),
// so a zero-filled bucket is an empty head.
struct EdgeNode {
    std::int32_t lower;
    std::int32_t higher;
    std::int32_t face;
    std::int32_t next;
};
static_assert(sizeof(EdgeNode) == 16);

constexpr int edge_chunk_shift = 12; // overflow nodes come from the arena 4096 at a time
constexpr int edge_chunk_nodes = 1 << edge_chunk_shift;

// A face offered by a material: its position and vertex numbers, copied into the material's slice
// so that the gathering reads the slice in order instead of face records spread over the array.
struct EdgeFace {
    std::int32_t position;
    std::int32_t v[3];
};

struct EdgeBuild {
    int materials;
    int faces;
    int *face_counts;     // per material
    int *max_vertex;      // per material, -1 when it has no face
    int *slice_start;     // per material + 1: where its faces start in `slices`
    EdgeFace *slices;     // faces grouped by material, each group in array order
    EdgeNode *buckets;    // indexed by lower vertex number
    int bucket_count;
    int *touched;         // lower numbers of the buckets filled for the current material
    int touched_count;
    int touched_capacity;
    EdgeNode **chunks;    // overflow nodes, reused from material to material
    int chunk_count;
    int chunk_capacity;
    int next_node;
    int recorded;
    bool failed;
};

static EdgeNode *edge_node(EdgeBuild *b, int k) {
    return &b->chunks[k >> edge_chunk_shift][k & (edge_chunk_nodes - 1)];
}

// A fresh overflow node number, 0 when memory ran out.
static int edge_node_new(EdgeBuild *b) {
    int chunk = b->next_node >> edge_chunk_shift;
    if (chunk >= b->chunk_count) {
        if (b->chunk_count == b->chunk_capacity) {
            int capacity = b->chunk_capacity ? b->chunk_capacity * 2 : 16;
            auto *table = (EdgeNode **)mem_realloc(b->chunks, sizeof(EdgeNode *) * capacity);
            if (!table) return 0;
            b->chunks = table;
            b->chunk_capacity = capacity;
        }
        auto *nodes = (EdgeNode *)arena_alloc(sizeof(EdgeNode) * edge_chunk_nodes);
        if (!nodes) return 0;
        b->chunks[b->chunk_count++] = nodes;
    }
    return b->next_node++;
}

static void *edge_array_grow(void *block, std::size_t old_bytes, std::size_t new_bytes) {
    auto *grown = (unsigned char *)mem_realloc(block, new_bytes);
    if (grown) std::memset(grown + old_bytes, 0, new_bytes - old_bytes);
    return grown;
}

static void face_vertex_numbers(const SceneFace *face, int v[3]) {
    for (int k = 0; k < 3; ++k) v[k] = scene_vertex_index_of(face->vertices[k]);
}

// Counts the faces of each material and notes the largest vertex number it uses (the size of
// its bucket range).
static void edge_count_faces(EdgeBuild *b) {
    PagedIter iter;
    scene_face_iter_init(&iter, paged_array_face_cursor(&scene_root->faces, 0));
    for (int position = 0; position < b->faces && !iter.empty(); ++position, scene_face_iter_next(&iter)) {
        const SceneFace *face = scene_face_iter_get(&iter);
        if (face->material >= b->materials) continue;
        int v[3];
        face_vertex_numbers(face, v);
        b->face_counts[face->material]++;
        int top = std::max({v[0], v[1], v[2]});
        if (top > b->max_vertex[face->material]) b->max_vertex[face->material] = top;
    }
}

static void edge_sort_faces(EdgeBuild *b) {
    b->slice_start[0] = 0;
    for (int m = 0; m < b->materials; ++m) b->slice_start[m + 1] = b->slice_start[m] + b->face_counts[m];
    // face_counts becomes each material's fill position, then is restored by the fill itself.
    for (int m = 0; m < b->materials; ++m) b->face_counts[m] = b->slice_start[m];
    PagedIter iter;
    scene_face_iter_init(&iter, paged_array_face_cursor(&scene_root->faces, 0));
    for (int position = 0; position < b->faces && !iter.empty(); ++position, scene_face_iter_next(&iter)) {
        const SceneFace *face = scene_face_iter_get(&iter);
        if (face->material >= b->materials) continue;
        EdgeFace *slot = &b->slices[b->face_counts[face->material]++];
        slot->position = position;
        face_vertex_numbers(face, slot->v);
    }
    for (int m = 0; m < b->materials; ++m) b->face_counts[m] -= b->slice_start[m];
}

// Offers one pair of a face: ignored when its ends are equal or it is already in its bucket; else the
// empty head takes it, or a new node is linked right after the head.
static void edge_offer(EdgeBuild *b, int u, int v, int face) {
    if (u == v || u < 0 || v < 0) return;
    int lower = std::min(u, v), higher = std::max(u, v);
    EdgeNode *head = &b->buckets[lower];
    if (head->higher == 0 && head->next == 0) {
        *head = {lower, higher, face, 0};
        b->touched[b->touched_count++] = lower;
        b->recorded++;
        return;
    }
    if (head->higher == higher) return;
    for (int k = head->next; k; k = edge_node(b, k)->next)
        if (edge_node(b, k)->higher == higher) return;
    int k = edge_node_new(b);
    if (!k) {
        b->failed = true;
        return;
    }
    *edge_node(b, k) = {lower, higher, face, head->next};
    head->next = k;
    b->recorded++;
}

static bool edge_emit(const EdgeNode *node) {
    PagedCursor cursor = paged_array_append(&scene_root->edges, scene_edge_bytes);
    if (cursor.empty()) return false;
    auto *edge = (SceneEdge *)cursor.address;
    edge->lower = scene_vertex_ref_of(node->lower);
    edge->higher = scene_vertex_ref_of(node->higher);
    edge->face = face_ref_from_index(node->face);
    return true;
}

// Emits the material's edges: each touched bucket in ascending lower number, head first, then newest to oldest;
// every touched bucket is cleared for the next material.
static void edge_emit_material(EdgeBuild *b) {
    std::sort(b->touched, b->touched + b->touched_count);
    for (int t = 0; t < b->touched_count; ++t) {
        EdgeNode *head = &b->buckets[b->touched[t]];
        bool room = edge_emit(head);
        for (int k = head->next; k && room; k = edge_node(b, k)->next) room = edge_emit(edge_node(b, k));
        *head = {0, 0, 0, 0};
        if (!room) b->failed = true;
    }
}

static bool edge_prepare_material(EdgeBuild *b, int m) {
    int buckets = b->max_vertex[m] + 1;
    if (buckets > b->bucket_count) {
        auto *grown = (EdgeNode *)edge_array_grow(b->buckets, sizeof(EdgeNode) * b->bucket_count,
                                                  sizeof(EdgeNode) * buckets);
        if (!grown) return false;
        b->buckets = grown;
        b->bucket_count = buckets;
    }
    int pairs = 3 * b->face_counts[m];
    if (pairs > b->touched_capacity) {
        auto *grown = (int *)mem_realloc(b->touched, sizeof(int) * pairs);
        if (!grown) return false;
        b->touched = grown;
        b->touched_capacity = pairs;
    }
    b->touched_count = 0;
    b->next_node = 1;
    b->recorded = 0;
    return true;
}

static void edge_gather_material(EdgeBuild *b, int m) {
    for (int s = b->slice_start[m]; s < b->slice_start[m + 1] && !b->failed; ++s) {
        const EdgeFace &face = b->slices[s];
        edge_offer(b, face.v[0], face.v[1], face.position);
        edge_offer(b, face.v[1], face.v[2], face.position);
        edge_offer(b, face.v[2], face.v[0], face.position);
    }
}

static bool edge_build_alloc(EdgeBuild *b) {
    std::size_t m = (std::size_t)b->materials;
    b->face_counts = (int *)mem_alloc(sizeof(int) * m);
    b->max_vertex = (int *)mem_alloc(sizeof(int) * m);
    b->slice_start = (int *)mem_alloc(sizeof(int) * (m + 1));
    b->slices = (EdgeFace *)mem_alloc(sizeof(EdgeFace) * (std::size_t)b->faces);
    if (!b->face_counts || !b->max_vertex || !b->slice_start || !b->slices) return false;
    std::memset(b->face_counts, 0, sizeof(int) * m);
    std::fill(b->max_vertex, b->max_vertex + m, -1);
    return true;
}

static void edge_build_free(EdgeBuild *b) {
    mem_free(b->face_counts);
    mem_free(b->max_vertex);
    mem_free(b->slice_start);
    mem_free(b->slices);
    mem_free(b->buckets);
    mem_free(b->touched);
    mem_free(b->chunks);
}

void smoothing_build_edges() {
    if (!scene_root || material_table.count <= 0 || scene_root->faces.count <= 0) return;
    MemArena *previous = arena_begin();
    bool arena_started = arena_current() != previous;
    pump_message();
    ui_set_wait_cursor(1);
    if (arena_started) {
        EdgeBuild build{};
        build.materials = material_table.count;
        build.faces = scene_root->faces.count;
        mem_free(material_edge_counts);
        material_edge_counts = (std::int32_t *)mem_alloc(sizeof(std::int32_t) * (std::size_t)build.materials);
        paged_array_clear(&scene_root->edges);
        edge_total = 0;
        if (material_edge_counts && edge_build_alloc(&build)) {
            std::memset(material_edge_counts, 0, sizeof(std::int32_t) * (std::size_t)build.materials);
            edge_count_faces(&build);
            edge_sort_faces(&build);
            for (int m = 0; m < build.materials && !build.failed; ++m) {
                if (build.face_counts[m] == 0) continue;
                if (!edge_prepare_material(&build, m)) break;
                edge_gather_material(&build, m);
                edge_emit_material(&build);
                material_edge_counts[m] = build.recorded;
                edge_total += build.recorded;
            }
        }
        edge_build_free(&build);
        arena_free_all();
    }
    arena_select(previous);
}

// ---- scene bounds ----

static void bounds_union(Box3d *into, const Box3d *box) {
    if (!(box->xmin >= into->xmin)) into->xmin = box->xmin;
    if (box->xmax > into->xmax) into->xmax = box->xmax;
    if (!(box->ymin >= into->ymin)) into->ymin = box->ymin;
    if (box->ymax > into->ymax) into->ymax = box->ymax;
    if (!(box->zmin >= into->zmin)) into->zmin = box->zmin;
    if (box->zmax > into->zmax) into->zmax = box->zmax;
}

void scene_bounds_update() {
    scene_bounds = {1e30, -1e30, 1e30, -1e30, 1e30, -1e30};
    for (int m = 0; m < material_table.count; ++m) {
        bounds_union(&scene_bounds, material_bbox(m));
        if (material_smooth_cos(m) == -1.0 && material_use_count(m) >= 1) material_set_smooth_cos(m, 1.0);
    }
    // A scene spread over more than 1e10 units (stray far points) gets a fixed working box.
    constexpr double extent_limit = 1e10, fallback_half = 10000.0;
    const Box3d &b = scene_bounds;
    if (b.xmax - b.xmin > extent_limit || b.ymax - b.ymin > extent_limit || b.zmax - b.zmin > extent_limit)
        scene_bounds = {-fallback_half, fallback_half, -fallback_half, fallback_half, -fallback_half, fallback_half};
}

// ---- ray engine callbacks ----

void scene_face_triangle_cb(int face_index, void *scene, double *p0, double *p1, double *p2) {
    auto *doc = static_cast<CSceneDocument *>(scene);
    PagedCursor face = paged_array_face_cursor(&doc->faces, face_index);
    double *out[3] = {p0, p1, p2};
    if (face.empty()) {
        for (double *p : out) p[0] = p[1] = p[2] = 0.0;
        return;
    }
    face_vertex_cursors_init(doc->vertex_cursors, &doc->vertices, face.address);
    for (int k = 0; k < 3; ++k) {
        if (doc->vertex_cursors[k].empty())
            out[k][0] = out[k][1] = out[k][2] = 0.0;
        else
            std::memcpy(out[k], doc->vertex_cursors[k].address, 3 * sizeof(double));
    }
}

int scene_face_visible_cb(int face_index, void *scene) {
    auto *doc = static_cast<CSceneDocument *>(scene);
    PagedCursor face = paged_array_face_cursor(&doc->faces, face_index);
    if (face.empty()) return 0;
    std::uint16_t material;
    std::memcpy(&material, face.address + 2, sizeof material);
    std::uint32_t flags = material_flags(material);
    if (flags & material_flag_hidden) return 0;
    if (doc->multi_ray_switch && (flags & material_flag_no_shadow)) return 0;
    return 1;
}
