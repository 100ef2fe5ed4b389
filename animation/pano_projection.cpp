// The cylindrical projection and the panorama's scan conversion (see pano_projection.h). State,
// in the one struct below: the internal grid's size, the angle tables and the depth line of the
// picture, the edge pool (a paged array in the pool "Render" with its free chain), the opaque and
// see-through active lists, and the active-face records with the blocks they come from, which
// are kept for the next picture so that a second picture allocates nothing in its line loop.
//
// Line and pixel numbers are clamped in double before any conversion to int, and a part whose
// projection is not finite is dropped, as in the item buffer: a face through the eye would
// otherwise give 0/0 or values far beyond int.
#include "animation/pano_projection.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "core/memory.h"
#include "materials/material_table.h"
#include "render/antialias.h"
#include "render/camera.h"
#include "render/itembuf.h"
#include "render/render_output.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"

constexpr double pi = std::numbers::pi;
constexpr double depth_far = 1e30;         // the depth line's reset: nothing hit yet
constexpr double inverse_z_of_zero = 1e30; // 1/z taken for z = 0 in the turn angle
constexpr double seam_dy_min = 0.00001;    // edges flatter than this never cross the seam
constexpr int active_refill = 50;

// The plane through the eye and an edge (the cross product of its ends) and the lines it covers,
// from first down to last. degenerate is the pixel position where the plane holds the viewer's
// vertical axis (an edge passing under or over the eye).
struct PanoEdge {
    double n[3];
    double degenerate;
    std::int32_t first, last;
};

struct EdgeRecord {
    PanoEdge edge;
    PagedRef next; // the face's next waiting edge, or the next free record
};

struct ActiveFace {
    ActiveFace *next;
    PagedRef face;
    PanoEdge left, right;
    double normal[3], constant; // the face's plane in camera space: normal . p = constant
    std::int32_t polygon;       // the material number
    PagedRef next_edge;         // none when no edge waits
};

static struct {
    int pixels, lines; // P' x L'
    double *line_sin, *line_cos, *pixel_sin, *pixel_cos;
    double *depth;
    bool edges_open;
    PagedArraySized edges;
    PagedRef edge_free;
    ActiveFace *opaque, *seethrough, *free_list;
    double *view_points; // every scene vertex in camera space, 3 a vertex; null when not made
    int view_count;
    void **blocks;
    int block_count, block_capacity;
} pp;

static double clamp_to(double v, double low, double high) {
    if (!(v >= low))
        return low; // also NaN
    return v > high ? high : v;
}

static int floor_clamped(double v, int high) { return (int)std::floor(clamp_to(v, -1.0, high)); }
static int ceil_clamped(double v, int high) { return (int)std::ceil(clamp_to(v, 0.0, high)); }

// ---- the mapping ----

PanoPoint pano_map(const double *p, int side, int pixels, int lines) {
    double x = p[0], y = p[1], z = p[2];
    PanoPoint m;
    m.theta = std::atan(y * (z == 0 ? inverse_z_of_zero : 1.0 / z));
    if (z < 0) {
        if (y > 0)
            m.theta += pi;
        else if (y < 0)
            m.theta -= pi;
        else
            m.theta = side == 1 ? -pi : pi;
    }
    m.h = x / std::sqrt(y * y + z * z);
    m.u = (m.theta / pi + 1) * lines / 2 - 0.5;
    m.w = (m.h + 1) * pixels / 2 - 0.5;
    return m;
}

// ---- clipping and the seam ----

static double band_value(const double *v) { return v[1] * v[1] + v[2] * v[2] - v[0] * v[0]; }

static void lerp3(const double *a, const double *b, double t, double *out) {
    for (int k = 0; k < 3; ++k)
        out[k] = a[k] + t * (b[k] - a[k]);
}

// The roots in (0, 1) of the band's quadratic along a to b, ascending; their count.
static int band_roots(const double *a, const double *b, double *roots) {
    double d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    double qa = d[1] * d[1] + d[2] * d[2] - d[0] * d[0];
    double qb = 2 * (a[1] * d[1] + a[2] * d[2] - a[0] * d[0]);
    double qc = band_value(a);
    double t[2];
    int n = 0;
    if (std::fabs(qa) < 1e-300) {
        if (qb != 0)
            t[n++] = -qc / qb;
    } else {
        double disc = qb * qb - 4 * qa * qc;
        if (disc >= 0) {
            double s = std::sqrt(disc);
            t[0] = (-qb - s) / (2 * qa), t[1] = (-qb + s) / (2 * qa);
            if (t[0] > t[1])
                std::swap(t[0], t[1]);
            n = 2;
        }
    }
    int kept = 0;
    for (int i = 0; i < n; ++i)
        if (t[i] > 0 && t[i] < 1)
            roots[kept++] = t[i];
    return kept;
}

int pano_clip_height(PanoPolygon *polygon) {
    PanoPolygon out;
    out.count = 0;
    bool above = false, below = false; // vertices or crossings of the upper or the lower cone
    int n = polygon->count;
    for (int i = 0; i < n; ++i) {
        const double *a = polygon->v[i], *b = polygon->v[(i + 1) % n];
        if (band_value(a) >= 0) {
            if (out.count < pano_polygon_max)
                std::memcpy(out.v[out.count++], a, sizeof out.v[0]);
        } else {
            (a[0] < 0 ? above : below) = true;
        }
        double roots[2];
        int r = band_roots(a, b, roots);
        for (int k = 0; k < r && out.count < pano_polygon_max; ++k) {
            lerp3(a, b, roots[k], out.v[out.count]);
            (out.v[out.count][0] < 0 ? above : below) = true;
            ++out.count;
        }
    }
    *polygon = out;
    if (out.count < 3)
        return pano_clip_nothing_left;
    if (!above && !below)
        return pano_clip_untouched;
    return above && below ? pano_clip_both_cones : pano_clip_one_cone;
}

static bool crosses_seam(const PanoPolygon &p) {
    for (int i = 0; i < p.count; ++i) {
        const double *a = p.v[i], *b = p.v[(i + 1) % p.count];
        double dy = b[1] - a[1];
        if (std::fabs(dy) <= seam_dy_min || (a[1] < 0) == (b[1] < 0))
            continue;
        double t = -a[1] / dy;
        if (a[2] + t * (b[2] - a[2]) < 0)
            return true;
    }
    return false;
}

// The part of p on one side of y = 0 (keep_positive: y >= 0, else y <= 0), the crossings kept
// as vertices with y exactly 0.
static void half_space(const PanoPolygon &p, bool keep_positive, PanoPolygon *out) {
    out->count = 0;
    auto inside = [&](const double *v) { return keep_positive ? v[1] >= 0 : v[1] <= 0; };
    for (int i = 0; i < p.count && out->count < pano_polygon_max; ++i) {
        const double *a = p.v[i], *b = p.v[(i + 1) % p.count];
        if (inside(a))
            std::memcpy(out->v[out->count++], a, sizeof out->v[0]);
        if ((a[1] > 0 && b[1] < 0) || (a[1] < 0 && b[1] > 0)) {
            if (out->count >= pano_polygon_max)
                break;
            double *v = out->v[out->count++];
            lerp3(a, b, a[1] / (a[1] - b[1]), v);
            v[1] = 0;
        }
    }
}

bool pano_seam_split(const PanoPolygon &polygon, PanoPolygon *side0, PanoPolygon *side1) {
    if (!crosses_seam(polygon))
        return false;
    half_space(polygon, true, side0);
    half_space(polygon, false, side1);
    return true;
}

// A face that does not cross the seam lies on one side of it: its points behind the viewer
// with y = 0 take the angle of that side.
static int side_of(const PanoPolygon &p) {
    for (int i = 0; i < p.count; ++i)
        if (p.v[i][1] < 0)
            return 1;
    return 0;
}

// ---- tables and buffers ----

int pano_angle_tables_build() {
    pano_angle_tables_free();
    pp.pixels = aa_state.internal_width;
    pp.lines = aa_state.internal_height;
    int L = pp.lines, P = pp.pixels;
    pp.line_sin = (double *)mem_alloc(sizeof(double) * (std::size_t)(L > 0 ? L : 1));
    pp.line_cos = (double *)mem_alloc(sizeof(double) * (std::size_t)(L > 0 ? L : 1));
    pp.pixel_sin = (double *)mem_alloc(sizeof(double) * (std::size_t)(P > 0 ? P : 1));
    pp.pixel_cos = (double *)mem_alloc(sizeof(double) * (std::size_t)(P > 0 ? P : 1));
    if (!pp.line_sin || !pp.line_cos || !pp.pixel_sin || !pp.pixel_cos) {
        pano_angle_tables_free();
        return 0;
    }
    for (int i = 0; i < L; ++i) {
        double theta = pi - (2 * pi / L) * (L - i - 0.5);
        pp.line_sin[i] = std::sin(theta);
        pp.line_cos[i] = std::cos(theta);
    }
    // The height angle of pixel j: tan a = -h at the pixel's centre h = (2j + 1) / P - 1, the
    // centre the camera's rays go through.
    int g = P / 2;
    for (int j = 0; j < g; ++j) {
        double a = std::atan((double)(P - 2 * j - 1) / P);
        pp.pixel_sin[j] = std::sin(a), pp.pixel_cos[j] = std::cos(a);
        pp.pixel_sin[P - 1 - j] = -pp.pixel_sin[j], pp.pixel_cos[P - 1 - j] = pp.pixel_cos[j];
    }
    if (P % 2)
        pp.pixel_sin[g] = 0, pp.pixel_cos[g] = 1;
    return 1;
}

void pano_angle_tables_free() {
    pp.line_sin = (double *)mem_free(pp.line_sin);
    pp.line_cos = (double *)mem_free(pp.line_cos);
    pp.pixel_sin = (double *)mem_free(pp.pixel_sin);
    pp.pixel_cos = (double *)mem_free(pp.pixel_cos);
}

const double *pano_line_sin() { return pp.line_sin; }
const double *pano_line_cos() { return pp.line_cos; }
const double *pano_pixel_sin() { return pp.pixel_sin; }
const double *pano_pixel_cos() { return pp.pixel_cos; }
const double *pano_depth_line() { return pp.depth; }

int pano_span_buffers_alloc(int level) {
    (void)level; // the sizes are those of render_aa_setup, like the item buffer's
    pano_span_buffers_free();
    pp.pixels = aa_state.internal_width;
    pp.lines = aa_state.internal_height;
    render_pool_open();
    paged_array_init_sized(&pp.edges, render_pool, sizeof(EdgeRecord));
    pp.edges_open = true;
    pp.edge_free = paged_ref_none_value;
    pp.depth = (double *)mem_alloc(sizeof(double) * (std::size_t)(pp.pixels > 0 ? pp.pixels : 1));
    if (!pp.depth) {
        pano_span_buffers_free();
        return 0;
    }
    for (int j = 0; j < pp.pixels; ++j)
        pp.depth[j] = depth_far;
    return 1;
}

void pano_span_buffers_free() {
    pano_active_release_all();
    if (pp.edges_open)
        paged_array_destroy(&pp.edges);
    pp.edges_open = false;
    pp.edge_free = paged_ref_none_value;
    pp.depth = (double *)mem_free(pp.depth);
    pano_vertices_free();
}

PanoPoolCounts pano_pool_counts() { return {pp.block_count, pp.edges_open ? pp.edges.count : 0}; }

// ---- records ----

static bool block_keep(void *block) {
    if (pp.block_count == pp.block_capacity) {
        int capacity = pp.block_capacity ? pp.block_capacity * 2 : 16;
        auto *grown = (void **)mem_realloc(pp.blocks, sizeof(void *) * (std::size_t)capacity);
        if (!grown)
            return false;
        pp.blocks = grown;
        pp.block_capacity = capacity;
    }
    pp.blocks[pp.block_count++] = block;
    return true;
}

static ActiveFace *active_alloc() {
    if (!pp.free_list) {
        auto *block = (ActiveFace *)mem_alloc(sizeof(ActiveFace) * active_refill);
        if (!block)
            return nullptr;
        if (!block_keep(block)) {
            mem_free(block);
            return nullptr;
        }
        for (int i = 0; i < active_refill; ++i) {
            block[i].next = pp.free_list;
            pp.free_list = &block[i];
        }
    }
    ActiveFace *record = pp.free_list;
    pp.free_list = record->next;
    return record;
}

static EdgeRecord *edge_at(PagedRef ref) {
    return reinterpret_cast<EdgeRecord *>(paged_array_resolve(&pp.edges, ref).address);
}

static PagedRef edge_take() {
    if (pp.edge_free != paged_ref_none_value) {
        PagedRef ref = pp.edge_free;
        pp.edge_free = edge_at(ref)->next;
        return ref;
    }
    if (!pp.edges_open || paged_array_append_sized(&pp.edges).empty())
        return paged_ref_none_value;
    return pp.edges.last;
}

static void edge_release(PagedRef ref) {
    edge_at(ref)->next = pp.edge_free;
    pp.edge_free = ref;
}

static void active_release(ActiveFace *record) {
    for (PagedRef ref = record->next_edge; ref != paged_ref_none_value;) {
        PagedRef next = edge_at(ref)->next;
        edge_release(ref);
        ref = next;
    }
    record->next_edge = paged_ref_none_value;
    record->next = pp.free_list;
    pp.free_list = record;
}

static void active_list_release(ActiveFace **list) {
    while (*list) {
        ActiveFace *record = *list;
        *list = record->next;
        active_release(record);
    }
}

void pano_active_release_all() {
    active_list_release(&pp.opaque);
    active_list_release(&pp.seethrough);
}

int pano_active_count(int seethrough) {
    int n = 0;
    for (ActiveFace *r = seethrough ? pp.seethrough : pp.opaque; r; r = r->next)
        ++n;
    return n;
}

static void active_push(ActiveFace *record) {
    ActiveFace **list = (material_flags(record->polygon) & material_flag_seethrough) ? &pp.seethrough : &pp.opaque;
    record->next = *list;
    *list = record;
}

void pano_active_lists_resort() {
    ActiveFace *all[2] = {pp.opaque, pp.seethrough};
    pp.opaque = pp.seethrough = nullptr;
    for (ActiveFace *record : all)
        while (record) {
            ActiveFace *next = record->next;
            active_push(record);
            record = next;
        }
}

// ---- bucketing ----

// The face's corners in camera space; false when a vertex reference names no vertex.
int pano_vertices_to_view() {
    pano_vertices_free();
    int count = scene_root ? scene_root->vertices.count : 0;
    if (count <= 0)
        return 1;
    pp.view_points = (double *)mem_alloc(sizeof(double) * 3 * (std::size_t)count);
    if (!pp.view_points)
        return 0;
    for (int n = 0; n < count; ++n) {
        PagedCursor cursor = scene_vertex_at(n);
        if (cursor.empty()) {
            pano_vertices_free();
            return 0;
        }
        camera_world_to_view(pp.view_points + 3 * (std::size_t)n,
                             reinterpret_cast<const SceneVertex *>(cursor.address)->position);
    }
    pp.view_count = count;
    return 1;
}

void pano_vertices_free() {
    pp.view_points = (double *)mem_free(pp.view_points);
    pp.view_count = 0;
}

// The face's triangle in camera space: from the vertices made once for the picture, or each
// vertex turned here when they were not made.
static bool face_camera_polygon(const SceneFace *face, PanoPolygon *polygon) {
    if (!scene_root)
        return false;
    if (pp.view_points) {
        int n[3];
        for (int k = 0; k < 3; ++k) {
            n[k] = scene_vertex_index_of(face->vertices[k]);
            if (n[k] < 0 || n[k] >= pp.view_count)
                return false;
        }
        for (int k = 0; k < 3; ++k)
            std::memcpy(polygon->v[k], pp.view_points + 3 * (std::size_t)n[k], sizeof polygon->v[k]);
        polygon->count = 3;
        return true;
    }
    for (int k = 0; k < 3; ++k) {
        PagedCursor cursor = paged_array_resolve(&scene_root->vertices, face->vertices[k]);
        if (cursor.empty())
            return false;
        camera_world_to_view(polygon->v[k], reinterpret_cast<const SceneVertex *>(cursor.address)->position);
    }
    polygon->count = 3;
    return true;
}

// The line of the largest turn angle not above 0 (side 1's first line).
static int side1_first_line(const PanoPolygon &p) {
    double best = -pi, best_u = 0;
    bool found = false;
    for (int i = 0; i < p.count; ++i) {
        PanoPoint m = pano_map(p.v[i], 1, pp.pixels, pp.lines);
        if (m.theta <= 0 && (!found || m.theta > best))
            best = m.theta, best_u = m.u, found = true;
    }
    if (!found)
        best_u = (best / pi + 1) * pp.lines / 2 - 0.5;
    return (int)std::trunc(clamp_to(best_u, 0, pp.lines - 1));
}

// Clips and projects one part (seam_part: a side of a face split at the seam); its first line
// goes to *line, -1 when the part is dropped. The clip's result.
static int part_project(PanoPolygon part, int side, bool seam_part, int *line) {
    *line = -1;
    int result = pano_clip_height(&part);
    if (result == pano_clip_nothing_left || part.count < 3)
        return pano_clip_nothing_left;
    double u_min = 0, u_max = 0, w_min = 0, w_max = 0;
    for (int i = 0; i < part.count; ++i) {
        PanoPoint m = pano_map(part.v[i], side, pp.pixels, pp.lines);
        if (!std::isfinite(m.u) || !std::isfinite(m.w))
            return result;
        if (i == 0 || m.u < u_min)
            u_min = m.u;
        if (i == 0 || m.u > u_max)
            u_max = m.u;
        if (i == 0 || m.w < w_min)
            w_min = m.w;
        if (i == 0 || m.w > w_max)
            w_max = m.w;
    }
    // Every range test on clamped values: no line centre crossed means no line to fill.
    if (u_max < 0 || std::ceil(clamp_to(u_min, -1, pp.lines)) >= pp.lines || w_max < 0 || w_min >= pp.pixels)
        return result;
    if (floor_clamped(u_max, pp.lines) == floor_clamped(u_min, pp.lines))
        return result;
    *line = seam_part && side == 1 ? side1_first_line(part) : floor_clamped(u_max, pp.lines - 1);
    return result;
}

void pano_face_bucket(SceneFace *face, PagedRef face_ref) {
    if (!face || (material_flags(face->material) & material_flag_hidden))
        return;
    PanoPolygon polygon, side0, side1;
    if (!face_camera_polygon(face, &polygon))
        return;
    if (pano_seam_split(polygon, &side0, &side1)) {
        int line0, line1;
        int r0 = part_project(side0, 0, true, &line0), r1 = part_project(side1, 1, true, &line1);
        if (line0 < 0 && line1 < 0)
            return;
        face->flags |= face_flag_seam;
        if (r0 == pano_clip_untouched && r1 == pano_clip_untouched)
            face->flags |= face_flag_no_clip;
        else
            face->flags &= (std::uint8_t)~face_flag_no_clip;
        if (line0 >= 0)
            render_line_file(line0, face_ref);
        if (line1 >= 0 && line1 != line0)
            render_line_file(line1, face_ref);
        return;
    }
    face->flags &= (std::uint8_t)~face_flag_seam;
    int line;
    int result = part_project(polygon, side_of(polygon), false, &line);
    if (result == pano_clip_untouched)
        face->flags |= face_flag_no_clip;
    else
        face->flags &= (std::uint8_t)~face_flag_no_clip;
    if (line >= 0)
        render_line_file(line, face_ref);
}

// ---- activation ----

static void cross3(const double *a, const double *b, double *out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

static PanoEdge edge_build(const double *a, double ua, const double *b, double ub) {
    PanoEdge e;
    cross3(a, b, e.n);
    e.degenerate = a[0] + b[0] > 0 ? pp.pixels : 0;
    double hi = ua > ub ? ua : ub, lo = ua > ub ? ub : ua;
    e.first = floor_clamped(hi, pp.lines - 1);
    e.last = ceil_clamped(lo, pp.lines - 1);
    return e;
}

// Edges whose ends lie on different lines, sorted by first line, highest first (stable).
static int edges_build(const PanoPolygon &p, const double *u, PanoEdge *edges) {
    int count = 0;
    for (int i = 0; i < p.count; ++i) {
        int k = (i + 1) % p.count;
        if (floor_clamped(u[i], pp.lines) == floor_clamped(u[k], pp.lines))
            continue;
        if (u[i] >= pp.lines - 1 && u[k] >= pp.lines - 1)
            continue;
        PanoEdge e = edge_build(p.v[i], u[i], p.v[k], u[k]);
        if (e.first < e.last)
            continue;
        int at = count++;
        while (at > 0 && edges[at - 1].first < e.first) {
            edges[at] = edges[at - 1];
            --at;
        }
        edges[at] = e;
    }
    return count;
}

static bool waiting_edges_chain(ActiveFace *record, const PanoEdge *edges, int count) {
    PagedRef *link = &record->next_edge;
    for (int i = 2; i < count; ++i) {
        PagedRef ref = edge_take();
        if (ref == paged_ref_none_value)
            return false;
        EdgeRecord *w = edge_at(ref);
        w->edge = edges[i];
        w->next = paged_ref_none_value;
        *link = ref;
        link = &w->next;
    }
    return true;
}

// The part of the face that line's side shows, clipped unless filing found nothing to clip;
// *polygon is the whole triangle in camera space.
static bool active_part(const SceneFace *face, int line, PanoPolygon *polygon, PanoPolygon *part, int *side) {
    PanoPolygon side0, side1;
    if (!face_camera_polygon(face, polygon))
        return false;
    if ((face->flags & face_flag_seam) && pano_seam_split(*polygon, &side0, &side1)) {
        *side = line > pp.lines / 2 ? 0 : 1;
        *part = *side == 0 ? side0 : side1;
    } else {
        *part = *polygon;
        *side = side_of(*polygon);
    }
    if (!(face->flags & face_flag_no_clip) && pano_clip_height(part) == pano_clip_nothing_left)
        return false;
    return part->count >= 3;
}

static void face_plane(const PanoPolygon &t, ActiveFace *record) {
    double e1[3], e2[3];
    for (int k = 0; k < 3; ++k)
        e1[k] = t.v[1][k] - t.v[0][k], e2[k] = t.v[2][k] - t.v[0][k];
    cross3(e1, e2, record->normal);
    record->constant = record->normal[0] * t.v[0][0] + record->normal[1] * t.v[0][1] + record->normal[2] * t.v[0][2];
}

void pano_face_activate(PagedRef face_ref, int line) {
    if (!scene_root)
        return;
    PagedCursor cursor = paged_array_resolve(&scene_root->faces, face_ref);
    if (cursor.empty())
        return;
    const SceneFace *face = reinterpret_cast<const SceneFace *>(cursor.address);
    if (material_flags(face->material) & material_flag_hidden)
        return;
    PanoPolygon triangle, part;
    int side;
    if (!active_part(face, line, &triangle, &part, &side))
        return;
    double u[pano_polygon_max];
    for (int i = 0; i < part.count; ++i) {
        u[i] = pano_map(part.v[i], side, pp.pixels, pp.lines).u;
        if (!std::isfinite(u[i]))
            return;
    }
    PanoEdge edges[pano_polygon_max];
    int count = edges_build(part, u, edges);
    if (count < 2)
        return;
    ActiveFace *record = active_alloc();
    if (!record)
        return;
    record->face = face_ref;
    record->polygon = face->material;
    record->left = edges[0];
    record->right = edges[1];
    record->next_edge = paged_ref_none_value;
    face_plane(triangle, record);
    if (!waiting_edges_chain(record, edges, count)) {
        record->next = nullptr;
        active_release(record);
        return;
    }
    active_push(record);
}

// ---- one line ----

void pano_activate_line(int y) { render_line_visit(y, pano_face_activate); }

void pano_line_reset(int) {
    for (int j = 0; j < pp.pixels; ++j)
        pp.depth[j] = depth_far;
    render_current_lines_clear();
}

// The edge's pixel position on the line of angle (s, c): where its plane meets the line's
// half-plane, at height h = -(n1 s + n2 c) / n0.
static double edge_position(const PanoEdge &e, double s, double c) {
    double numerator = -(e.n[1] * s + e.n[2] * c);
    if (std::fabs(e.n[0]) <= 1e-12 * (std::fabs(e.n[1]) + std::fabs(e.n[2])))
        return e.degenerate;
    double h = numerator / e.n[0];
    return clamp_to((h + 1) * pp.pixels / 2 - 0.5, -1, pp.pixels);
}

struct PanoSpan {
    int start, end;
    double a, b, c; // the ray's distance to the face's plane: c / (b cos - a sin)
};

static PanoSpan span_of(const ActiveFace *r, int line) {
    double s = pp.line_sin[line], c = pp.line_cos[line];
    double p0 = edge_position(r->left, s, c), p1 = edge_position(r->right, s, c);
    if (p1 < p0)
        std::swap(p0, p1);
    PanoSpan span{ceil_clamped(p0, pp.pixels), ceil_clamped(p1, pp.pixels), r->normal[0],
                  r->normal[1] * s + r->normal[2] * c, r->constant};
    return span;
}

// Along the ray of (theta, a) = (cos a sin theta, cos a cos theta) sideways and ahead, -sin a
// down: the distance to the plane, whose magnitude is compared.
static double span_distance(const PanoSpan &span, int j) {
    return span.c / (span.b * pp.pixel_cos[j] - span.a * pp.pixel_sin[j]);
}

// Whether the span's distance at pixel j may lie nearer than depth: |c| < depth |denominator|
// with a margin far above the rounding of either side, so that every pixel the exact test
// would take passes and only those pay for the division. A zero denominator (a ray along the
// plane) never passes, as its infinite distance never would.
static bool span_may_be_nearer(const PanoSpan &span, int j, double depth) {
    constexpr double margin = 1 + 1e-9;
    double denominator = std::fabs(span.b * pp.pixel_cos[j] - span.a * pp.pixel_sin[j]);
    return std::fabs(span.c) < depth * denominator * margin;
}

void pano_span_fill(int line) {
    LineSet lines = render_current_lines();
    for (const ActiveFace *r = pp.opaque; r; r = r->next) {
        PanoSpan span = span_of(r, line);
        for (int j = span.start; j < span.end; ++j) {
            if (!span_may_be_nearer(span, j, pp.depth[j]))
                continue;
            double d = std::fabs(span_distance(span, j));
            if (!(d < pp.depth[j]))
                continue;
            pp.depth[j] = d;
            lines.faces[j] = r->face;
            lines.materials[j] = r->polygon;
        }
    }
}

// After the fragments that lie farther or as far: the list stays far to near.
static void fragment_insert(Fragment **head, Fragment *fragment) {
    Fragment **at = head;
    while (*at && (*at)->depth >= fragment->depth)
        at = &(*at)->next;
    fragment->next = *at;
    *at = fragment;
}

void pano_span_fill_transparent(int line) {
    LineSet lines = render_current_lines();
    for (const ActiveFace *r = pp.seethrough; r; r = r->next) {
        PanoSpan span = span_of(r, line);
        for (int j = span.start; j < span.end; ++j) {
            if (!span_may_be_nearer(span, j, pp.depth[j]))
                continue;
            double d = std::fabs(span_distance(span, j));
            if (!(d < pp.depth[j]))
                continue;
            Fragment *fragment = fragment_node_alloc();
            if (!fragment)
                return;
            fragment->depth = d;
            fragment->face = r->face;
            fragment_insert(&lines.fragments[j], fragment);
            render_current_lines_mark_fragments();
        }
    }
}

static int seethrough_active() { return pp.seethrough != nullptr; }

// An edge that does not reach line y - 1 gives way to the face's next waiting edge; false when
// none waits.
static bool edge_step(ActiveFace *record, PanoEdge *edge, int y) {
    if (edge->last < y)
        return true;
    if (record->next_edge == paged_ref_none_value)
        return false;
    PagedRef ref = record->next_edge;
    EdgeRecord *w = edge_at(ref);
    *edge = w->edge;
    record->next_edge = w->next;
    edge_release(ref);
    return true;
}

static void active_list_step(ActiveFace **list, int y) {
    while (*list) {
        ActiveFace *record = *list;
        bool left = edge_step(record, &record->left, y);
        bool right = left && edge_step(record, &record->right, y);
        if (left && right) {
            list = &record->next;
            continue;
        }
        *list = record->next;
        active_release(record);
    }
}

void pano_active_step(int y) {
    active_list_step(&pp.opaque, y);
    active_list_step(&pp.seethrough, y);
}

static constexpr LineVisibility pano_visibility = {
    pano_activate_line, pano_line_reset,  pano_span_fill,           pano_span_fill_transparent,
    seethrough_active,  pano_active_step, pano_active_lists_resort, pano_active_release_all,
};

int pano_render_lines_plain(int extra) {
    if (!pp.depth || !pp.line_sin)
        return 0;
    return render_lines_with(&pano_visibility, extra);
}

int pano_render_lines_aa(int extra) {
    if (!pp.depth || !pp.line_sin)
        return 0;
    return render_lines_aa_with(&pano_visibility, extra);
}
