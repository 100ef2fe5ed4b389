// Polygon clipping (see clip.h). State: the work polygon of each layout (the plain one per
// thread: the item buffer projects faces on the shading workers); the extended one owns the
// pair arrays of its vertices, grown to the largest pair count seen and kept for reuse.
#include "render/clip.h"

#include <cstring>
#include <vector>

#include "render/camera.h"

// One plane of the view volume: which coordinate a moved vertex takes exactly, and how.
enum class ClipPlane { front, x_min_z, x_max_z, y_min_z, y_max_z, x_max_1, x_min_1, y_max_1, y_min_1 };

constexpr ClipPlane clip_planes_perspective[] = {ClipPlane::x_min_z, ClipPlane::x_max_z, ClipPlane::y_min_z,
                                                 ClipPlane::y_max_z};
constexpr ClipPlane clip_planes_parallel[] = {ClipPlane::front, ClipPlane::x_max_1, ClipPlane::x_min_1,
                                              ClipPlane::y_max_1, ClipPlane::y_min_1};

static thread_local ClipPolygon clip_work;
static ClipPolygonEx clip_work_ex;
static std::vector<float> clip_work_pairs;
static int clip_work_pair_capacity = 0;

// Signed distance to the plane, non-negative inside: a vertex exactly on the plane is inside.
static double clip_distance(ClipPlane plane, double x, double y, double z) {
    switch (plane) {
    case ClipPlane::front:
        return z;
    case ClipPlane::x_min_z:
        return x + z;
    case ClipPlane::x_max_z:
        return z - x;
    case ClipPlane::y_min_z:
        return y + z;
    case ClipPlane::y_max_z:
        return z - y;
    case ClipPlane::x_max_1:
        return 1.0 - x;
    case ClipPlane::x_min_1:
        return x + 1.0;
    case ClipPlane::y_max_1:
        return 1.0 - y;
    case ClipPlane::y_min_1:
        return y + 1.0;
    }
    return 0.0;
}

// A moved vertex lies exactly on the plane in the clipped coordinate.
static void clip_put_on_plane(ClipPlane plane, double *x, double *y, double *z) {
    switch (plane) {
    case ClipPlane::front:
        *z = 0.0;
        break;
    case ClipPlane::x_min_z:
        *x = -*z;
        break;
    case ClipPlane::x_max_z:
        *x = *z;
        break;
    case ClipPlane::y_min_z:
        *y = -*z;
        break;
    case ClipPlane::y_max_z:
        *y = *z;
        break;
    case ClipPlane::x_max_1:
        *x = 1.0;
        break;
    case ClipPlane::x_min_1:
        *x = -1.0;
        break;
    case ClipPlane::y_max_1:
        *y = 1.0;
        break;
    case ClipPlane::y_min_1:
        *y = -1.0;
        break;
    }
}

// ---- the two vertex layouts ----

struct PlainLayout {
    using Polygon = ClipPolygon;
    using Vertex = double[3];
    static double distance(ClipPlane p, const Vertex &v) { return clip_distance(p, v[0], v[1], v[2]); }
    static void copy(Vertex &to, const Vertex &from) { std::memcpy(to, from, sizeof(Vertex)); }
    static void cut(ClipPlane p, Vertex &to, const Vertex &in, const Vertex &out, double t) {
        for (int k = 0; k < 3; ++k)
            to[k] = in[k] + t * (out[k] - in[k]);
        clip_put_on_plane(p, &to[0], &to[1], &to[2]);
    }
};

static std::uint8_t clip_colour_byte(std::uint8_t in, std::uint8_t out, double t) {
    double v = in + t * ((double)out - in);
    if (!(v >= 0.0))
        return 0;
    if (v > 255.0)
        return 255;
    return (std::uint8_t)(int)v;
}

struct ExtendedLayout {
    using Polygon = ClipPolygonEx;
    using Vertex = ClipVertexEx;
    static double distance(ClipPlane p, const Vertex &v) { return clip_distance(p, v.x, v.y, v.z); }
    static int pairs_of(const Vertex &v) { return v.pair_count > 0 ? v.pair_count : 0; }
    // Everything but the spare byte and the destination's own pair array.
    static void copy(Vertex &to, const Vertex &from) {
        to.x = from.x, to.y = from.y, to.z = from.z;
        for (int k = 0; k < 3; ++k)
            to.colour[k] = from.colour[k];
        to.pair_count = from.pair_count;
        if (to.pairs && from.pairs && to.pairs != from.pairs)
            std::memcpy(to.pairs, from.pairs, sizeof(float) * 2 * (std::size_t)pairs_of(from));
    }
    static void cut(ClipPlane p, Vertex &to, const Vertex &in, const Vertex &out, double t) {
        to.x = in.x + t * (out.x - in.x);
        to.y = in.y + t * (out.y - in.y);
        to.z = in.z + t * (out.z - in.z);
        clip_put_on_plane(p, &to.x, &to.y, &to.z);
        for (int k = 0; k < 3; ++k)
            to.colour[k] = clip_colour_byte(in.colour[k], out.colour[k], t);
        to.pair_count = in.pair_count;
        if (!to.pairs || !in.pairs)
            return;
        int n = pairs_of(in), shared = out.pairs ? (pairs_of(out) < n ? pairs_of(out) : n) : 0;
        for (int k = 0; k < 2 * shared; ++k)
            to.pairs[k] = (float)(in.pairs[k] + t * ((double)out.pairs[k] - in.pairs[k]));
        for (int k = 2 * shared; k < 2 * n; ++k)
            to.pairs[k] = in.pairs[k];
    }
};

// ---- Sutherland-Hodgman ----

struct ClipPass {
    int count;
    bool cut; // some vertex lay outside
    int kind; // of the last intersection emitted, 0 when none
};

template <class L>
static ClipPass clip_against(ClipPlane plane, const typename L::Polygon &src, typename L::Polygon &dst) {
    ClipPass pass{0, false, 0};
    int n = src.count;
    const auto *prev = &src.vertices[n - 1];
    double d_prev = L::distance(plane, *prev);
    auto emit_copy = [&](const auto &v) {
        if (pass.count < clip_work_vertices)
            L::copy(dst.vertices[pass.count++], v);
    };
    auto emit_cut = [&](const auto &in, double d_in, const auto &out, double d_out, int kind) {
        if (pass.count < clip_work_vertices)
            L::cut(plane, dst.vertices[pass.count++], in, out, d_in / (d_in - d_out));
        pass.kind = kind;
    };
    for (int i = 0; i < n; ++i) {
        const auto *cur = &src.vertices[i];
        double d_cur = L::distance(plane, *cur);
        bool in_prev = d_prev >= 0.0, in_cur = d_cur >= 0.0;
        if (!in_cur)
            pass.cut = true;
        if (in_prev && in_cur) {
            emit_copy(*cur);
        } else if (in_cur) {
            emit_cut(*cur, d_cur, *prev, d_prev, clip_last_entry);
            emit_copy(*cur);
        } else if (in_prev) {
            emit_cut(*prev, d_prev, *cur, d_cur, clip_last_exit);
        }
        prev = cur;
        d_prev = d_cur;
    }
    return pass;
}

// The work polygons alternate between the work buffer and the caller's record; a plane that
// cuts nothing leaves the polygon where it is, and the result always ends in the caller's record.
template <class L> static int clip_polygon(typename L::Polygon *polygon, typename L::Polygon *work) {
    if (polygon->count < 1 || polygon->count > clip_input_max)
        return clip_nothing_left;
    bool parallel = camera.view_type == view_parallel;
    const ClipPlane *planes = parallel ? clip_planes_parallel : clip_planes_perspective;
    int plane_count = parallel ? 5 : 4;
    typename L::Polygon *src = polygon, *dst = work;
    int result = clip_untouched;
    for (int p = 0; p < plane_count; ++p) {
        ClipPass pass = clip_against<L>(planes[p], *src, *dst);
        if (pass.count == 0)
            return clip_nothing_left;
        if (!pass.cut)
            continue;
        dst->count = pass.count;
        if (pass.kind)
            result = pass.kind;
        typename L::Polygon *t = src;
        src = dst;
        dst = t;
    }
    if (src != polygon) {
        for (int i = 0; i < src->count; ++i)
            L::copy(polygon->vertices[i], src->vertices[i]);
        polygon->count = src->count;
    }
    return result;
}

int clip_polygon_view(ClipPolygon *polygon) { return clip_polygon<PlainLayout>(polygon, &clip_work); }

// Every work vertex gets room for the largest pair count of the polygon.
static void clip_work_pairs_reserve(const ClipPolygonEx *polygon) {
    int need = 0;
    for (int i = 0; i < polygon->count; ++i)
        if (polygon->vertices[i].pair_count > need)
            need = polygon->vertices[i].pair_count;
    if (need <= clip_work_pair_capacity)
        return;
    clip_work_pairs.assign((std::size_t)clip_work_vertices * 2 * need, 0.0f);
    clip_work_pair_capacity = need;
    for (int i = 0; i < clip_work_vertices; ++i)
        clip_work_ex.vertices[i].pairs = clip_work_pairs.data() + (std::size_t)i * 2 * need;
}

int clip_polygon_view_ex(ClipPolygonEx *polygon) {
    if (polygon->count < 1 || polygon->count > clip_input_max)
        return clip_nothing_left;
    clip_work_pairs_reserve(polygon);
    return clip_polygon<ExtendedLayout>(polygon, &clip_work_ex);
}
