// The quick view's vertex records and the small operations of its span fillers (see
// quickview_raster.h; the fillers themselves are templates there): the projection of the scene's
// vertices into their records, the index wrap of repeating maps, the lit colour of textured
// faces, the texel products, the shadow map's texel colour and the lightening of overlay
// polygons. No state of its own: everything is read from or written to the context given, or
// the quick view's frame. Called by the face pass, the clipped path, the overlays and the
// shadow-map build.
#include "preview/quickview_raster.h"

#include <cassert>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "editors/light_table.h"
#include "materials/proptree.h"
#include "preview/quickview.h"
#include "preview/quickview_redraw.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"

namespace {

// A pixel already lightened carries this bit in its top byte, and lighten_span skips pixels whose
// top byte is not zero. Without it, pixels on an edge shared by two triangles of one polygon would
// be lightened twice.
constexpr std::uint32_t lightened_mark = 0x80000000u;
constexpr std::uint32_t none_page = 0xFFFFu;

bool has_faces(const SceneVertex *v) { return (v->first_faces.faces[0] >> 16) != none_page; }

// Both factors must lie in 0..255, since they index the 256-column table directly. Without a table
// the quotient truncates: 200 x 128 / 255 gives 100.
int byte_product(const QuickViewRasterState &s, int a, int b) {
    return s.byte_product ? s.byte_product[a * 256 + b] : a * b / 255;
}

} // namespace

// The result lies in 0 .. b - 1 for negative a too: with b = 10, a = -3 gives 7. A zero b would
// divide by zero or loop forever, hence the assertion.
int wrap_index(std::int64_t a, int b) {
    assert(b > 0);
    std::int64_t n = b;
    // Up to eight periods away, repeated addition or subtraction replaces the division; farther
    // out the remainder bounds the work. With b = 10, a = 83 takes this branch and gives 3.
    if (8 * n < (a < 0 ? -a : a)) {
        a %= n;
        // The C++ remainder takes the sign of a, so a negative one needs one more period to become
        // a valid index.
        if (a < 0)
            a += n;
        return (int)a;
    }
    while (a < 0)
        a += n;
    while (a >= n)
        a -= n;
    return (int)a;
}

// Each channel arrives and leaves in fixed point. The material factor scales its distance from the
// ambient colour, not the colour itself: ambient 40, value 200 and factor 0.5 give 40 + 80 = 120.
// A factor of 1 leaves the value as it was, apart from the clamp.
void quickview_lit_colour(const QuickViewRasterState &s, int material, std::int64_t r, std::int64_t g,
                          std::int64_t b, std::int64_t *out) {
    const std::int64_t in[3] = {r, g, b};
    for (int c = 0; c < 3; ++c) {
        // A channel of exactly zero is taken as 1 before the factor is applied.
        std::int64_t v = in[c] == 0 ? 1 : in[c] >> quickview_colour_shift;
        double f = s.material_factors && material >= 0 && material < s.factor_count ? s.material_factors[3 * material + c]
                                                                                     : 1.0;
        double lit = ambient_colour[c] + std::trunc(f * (double)(v - ambient_colour[c]));
        out[c] = (std::int64_t)std::clamp(lit, 0.0, 255.0) << quickview_colour_shift;
    }
}

// Multiplies the texel by the light and the tint, then doubles the product, so a tint near 128 is
// neutral: texel 200, light 255 and tint 128 give 200, then 100, then 200 again. The new word has
// a zero top byte, so the texel's alpha is dropped.
void quickview_texel_modulate(QuickViewRasterState &s) {
    const std::int64_t lit[3] = {s.span_lit_r, s.span_lit_g, s.span_lit_b};
    const int tint[3] = {s.cur_tint_r, s.cur_tint_g, s.cur_tint_b};
    std::uint32_t out = 0;
    for (int c = 0; c < 3; ++c) {
        int shift = 16 - 8 * c;
        int texel = (int)(s.pixel_colour >> shift & 0xFF);
        int l = (int)std::clamp<std::int64_t>(lit[c] >> quickview_colour_shift, 0, 255);
        int p = byte_product(s, byte_product(s, texel, l), std::clamp(tint[c], 0, 255));
        out |= (std::uint32_t)std::min(255, 2 * p) << shift;
    }
    s.pixel_colour = out;
}

// Returns the colour of the light that passes a texel. A layer without a node, or whose surface
// has no transmission channel, gives white.
std::uint32_t quickview_texel_shadow_colour(const QuickViewLayer &layer, std::uint32_t word) {
    const Surface *surface = layer.node ? &layer.node->surface : nullptr;
    if (!surface || !(surface->channels & surface_channel_transmission))
        return 0xFFFFFFu;
    int alpha = (int)(word >> 24);
    std::uint32_t out = 0;
    for (int c = 0; c < 3; ++c) {
        int shift = 16 - 8 * c;
        int t = (int)(word >> shift & 0xFF);
        int n = std::clamp(surface->transmission[c], 0, 255);
        // The transmission lifts the texel toward 256 and the alpha then lifts the result further.
        // Texel 100 with transmission 128 becomes 100 + 78 = 178; an alpha of 128 adds 39, giving
        // 217.
        int v = t + (n * (256 - t) >> 8);
        if (alpha != 0)
            v = v + ((256 - v) * alpha >> 8);
        out |= (std::uint32_t)std::clamp(v, 0, 255) << shift;
    }
    return out;
}

void quickview_project_vertices_to_records(QuickViewRasterState &s) {
    if (!scene_root || !s.vertices)
        return;
    PagedIter it;
    scene_vertex_iter_init(&it, scene_vertex_at(0));
    // The counter n is both the walk position and the record index, so it must advance for skipped
    // vertices too. Vertices without faces keep whatever their record held.
    for (int n = 0; n < s.vertex_count && !it.empty(); ++n, scene_vertex_iter_next(&it)) {
        const SceneVertex *v = reinterpret_cast<const SceneVertex *>(it.address);
        if (!has_faces(v))
            continue;
        const double *w = v->position;
        double d = s.row_z[0] * w[0] + s.row_z[1] * w[1] + s.row_z[2] * w[2] + s.row_z[3];
        QuickViewVertex &record = s.vertices[n];
        // Written as a negation so that NaN is rejected along with zero and negative depths,
        // before the division below. Only the code is stored; the record's coordinates and depth
        // are not updated.
        if (!(d > 0)) {
            record.bytes[8] = quickview_code_behind;
            continue;
        }
        double x = s.row_x[0] * w[0] + s.row_x[1] * w[1] + s.row_x[2] * w[2] + s.row_x[3];
        double y = s.row_y[0] * w[0] + s.row_y[1] * w[1] + s.row_y[2] * w[2] + s.row_y[3];
        double inv = s.parallel ? 1.0 : 1.0 / d;
        // The codes are decided on the doubles; x and y are read only for faces inside.
        double px = std::trunc((x * inv + 1) * s.half_width - 0.5), py = std::trunc((y * inv + 1) * s.half_height - 0.5);
        std::uint8_t code = quickview_vertex_code(px, py, s.last_column, s.last_line);
        // Perspective stores the reciprocal depth, which grows toward the viewer; the parallel
        // view stores the distance itself, which grows away from it.
        record.set_projection(quickview_to_int(px), quickview_to_int(py), quickview_to_depth(s.parallel ? d : 1.0 / d),
                              code);
    }
}

// ---- Lightening ------------------------------------------------------------------------------------

namespace {

// The fixed-point change of x per line. Short edges use the reciprocal table, and a height of zero
// also goes there, so the division below never sees it.
std::int64_t edge_step(std::int64_t dx, std::int64_t dy) {
    if (dy >= 0 && dy < quickview_r2_size)
        return quickview_to_fixed((double)dx * quickview_reciprocals.r2[dy]);
    return dx * (std::int64_t)quickview_x_one / dy;
}

// The two edges may come in either order. Both end columns are included, after clipping to the
// picture.
void lighten_span(QuickViewData &q, int line, std::int64_t xa, std::int64_t xb, std::uint32_t increment) {
    std::int64_t a = std::max<std::int64_t>(std::min(xa, xb) >> quickview_x_shift, 0);
    std::int64_t b = std::min<std::int64_t>(std::max(xa, xb) >> quickview_x_shift, q.last_column);
    std::uint32_t *row = q.frame + (std::size_t)line * q.width;
    for (std::int64_t x = a; x <= b; ++x) {
        std::uint32_t p = row[x];
        if (p >> 24)
            continue;
        std::uint32_t out = lightened_mark;
        // Each channel saturates on its own, so a sum of 240 + 32 stops at 255 instead of carrying
        // into its neighbour.
        for (int shift = 0; shift <= 16; shift += 8)
            out |= (std::uint32_t)std::min<std::uint32_t>((p >> shift & 0xFF) + (increment >> shift & 0xFF), 255) << shift;
        row[x] = out;
    }
}

// Lines y0 .. y1 - 1 between an edge from (x0, y0) with step s0 and one from (x1s, y0) with s1.
void lighten_half(QuickViewData &q, std::int64_t y0, std::int64_t y1, std::int64_t xl, std::int64_t sl,
                  std::int64_t xs, std::int64_t ss, std::uint32_t increment) {
    std::int64_t from = std::max<std::int64_t>(y0, 0), to = std::min<std::int64_t>(y1, q.height);
    for (std::int64_t y = from; y < to; ++y) {
        // Steps are counted from the unclipped y0. Counting from the first visible line would
        // shift the edges of a triangle that starts above the picture.
        std::int64_t k = y - y0;
        lighten_span(q, (int)y, xl + sl * k, xs + ss * k, increment);
    }
}

void lighten_triangle(QuickViewData &q, const std::int64_t *x, const std::int64_t *y, std::uint32_t increment) {
    int o[3] = {0, 1, 2};
    auto order = [&](int i, int j) {
        if (y[o[j]] < y[o[i]])
            std::swap(o[i], o[j]);
    };
    // Three compare-and-swap steps sort the corners by y through the index array, leaving the
    // caller's coordinates in place.
    order(0, 1), order(1, 2), order(0, 1);
    std::int64_t ax = x[o[0]], ay = y[o[0]], bx = x[o[1]], by = y[o[1]], cx = x[o[2]], cy = y[o[2]];
    std::int64_t long_step = edge_step(cx - ax, cy - ay);
    std::int64_t start = ax << quickview_x_shift;
    lighten_half(q, ay, by, start, long_step, start, edge_step(bx - ax, by - ay), increment);
    // The middle line belongs to this half only, and cy + 1 includes the bottom line. The long
    // edge is advanced to the middle line first, so it continues where the upper half stopped.
    lighten_half(q, by, cy + 1, start + long_step * (by - ay), long_step, bx << quickview_x_shift,
                 edge_step(cx - bx, cy - by), increment);
}

} // namespace

void quickview_lighten_polygon(int n, const double *polygon, std::uint32_t increment) {
    QuickViewData &q = quickview_data();
    if (!q.frame || !polygon || n < 3)
        return;
    // Splits the polygon into a fan around corner 0: five corners give (0,1,2), (0,2,3) and
    // (0,3,4). This covers convex polygons. Each corner takes three doubles, of which only the
    // first two are read.
    for (int k = 1; k + 1 < n; ++k) {
        const int corners[3] = {0, k, k + 1};
        std::int64_t x[3], y[3];
        for (int c = 0; c < 3; ++c) {
            x[c] = quickview_to_int(polygon[3 * corners[c]]);
            y[c] = quickview_to_int(polygon[3 * corners[c] + 1]);
        }
        lighten_triangle(q, x, y, increment);
    }
}
