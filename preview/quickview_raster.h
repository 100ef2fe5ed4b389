// The quick view's software rasteriser: one context (QuickViewRasterState) that the face set-up,
// the span fillers and the clipped-face path read and write, the reciprocal tables, and the
// fillers and the clipped path as templates over the pixel write and the view type. The quick
// view owns one context (bound from its buffers at every filled-mode redraw); the shadow-map
// build fills a context of its own with its grids and its light, so the two never disturb each
// other and copying the struct saves the whole state. The reciprocal tables and the byte-product
// table are read-only after start-up; no other mutable state lives outside a context.
// Modules: quickview_faces.cpp (set-up, face pass, tables), quickview_spans.cpp (vertex records,
// texel lookups, lit colours, lightening), quickview_clip.cpp (clipped faces).
#pragma once

#include <algorithm>
#include <cstdint>

#include "materials/mipmap.h"
#include "preview/quickview_tables.h"
#include "render/clip.h"

struct SceneFace;

// ---- Reciprocal tables ----------------------------------------------------------------------------

constexpr int quickview_r1_size = 3000; // 1 / n
constexpr int quickview_r2_size = 1024; // 32768 / n
struct QuickViewReciprocals {
    float r1[quickview_r1_size];
    float r2[quickview_r2_size];
};
extern QuickViewReciprocals quickview_reciprocals;
// Built once by the application start.
void quickview_recip_tables();

// ---- Fixed point ------------------------------------------------------------------------------------

constexpr int quickview_x_shift = 15;      // edge x and texture coordinates: 15 fraction bits
constexpr double quickview_x_one = 32768.0;
constexpr int quickview_colour_shift = 22; // colours: 22 fraction bits
constexpr double quickview_colour_one = 4194304.0;
// The saturating conversion of a set-up or filler value to 64-bit fixed point: truncated toward
// zero, clamped to ±2^48 so that sums of a few thousand steps never leave 64 bits; NaN gives 0.
constexpr double quickview_fixed_limit = 281474976710656.0; // 2^48
inline std::int64_t quickview_to_fixed(double v) {
    if (!(v == v))
        return 0;
    if (v > quickview_fixed_limit)
        return (std::int64_t)quickview_fixed_limit;
    if (v < -quickview_fixed_limit)
        return -(std::int64_t)quickview_fixed_limit;
    return (std::int64_t)v;
}
// A float depth from a double, kept finite.
inline float quickview_to_depth(double v) {
    constexpr double limit = 1e30;
    if (!(v == v))
        return 0.0f;
    return (float)std::clamp(v, -limit, limit);
}

// ---- The context ------------------------------------------------------------------------------------

// One triangle corner as the set-up reads it.
struct QuickViewCorner {
    int x, y;
    float depth;             // 1/z in perspective, z in the parallel view
    std::int64_t colour[3];  // vertex colour x 2^22
    std::int64_t lit[3];     // layered faces: the lit colour x 2^22
    const float *uv;         // the corner's (u, v) of layer 0; null without layers
    int uv_stride;           // floats from one layer's pair to the next
};


struct QuickViewRasterState {
    // The target. One pixel index (line x width + column) addresses the frame and the depth.
    std::uint32_t *frame;
    float *depth;
    std::uint32_t **lines;
    int width, height, last_column, last_line;
    // The projection: rows of the camera frame (the vertical row negated), the view type, the
    // tangent of half the field of view, the eye and the unit viewing direction.
    double row_x[4], row_y[4], row_z[4];
    double half_width, half_height;
    int parallel;
    double tan_half_fov;
    double eye[3], direction[3];
    // The tables.
    QuickViewVertex *vertices;
    int vertex_count;
    QuickViewMaterialInfo *info;
    int info_count;
    const float *material_factors; // three per material
    int factor_count;
    const QuickViewFaceUV *face_uv_blocks;
    float *face_scratch;           // layer_max x 3 pairs
    QuickViewGradient *steps;     // layer_max records
    float *clip_pairs;             // quickview_clip_records x layer_max pairs
    int layer_max;
    const std::uint8_t *byte_product; // a x b / 255 at [a x 256 + b]
    int mode;                         // 2 smooth, 3 textured
    int face;                         // the face being drawn (the shadow map's face grid)
    int face_material;                // its material
    // Per face.
    int depth_line, span_dir, half_lines, line_parity;
    std::int64_t long_x, long_step, short_x, short_step;
    float long_depth, depth_step_line, depth_step_x, depth_step_8;
    std::int64_t long_r, long_g, long_b, r_step_line, g_step_line, b_step_line, r_step_x, g_step_x, b_step_x;
    std::int64_t lit_r, lit_g, lit_b, lit_r_step_line, lit_g_step_line, lit_b_step_line, lit_r_step_x,
        lit_g_step_x, lit_b_step_x;
    int face_translucent, face_clear, layered, layer_count, layer0_unusable;
    const QuickViewLayer *cur_layer;
    int cur_repeat_u, cur_repeat_v, cur_width, cur_height;
    const unsigned char **cur_rows;
    int cur_tint_r, cur_tint_g, cur_tint_b, cur_period_u, cur_period_v;
    const float *face_uv;
    // Perspective: u/z and v/z are interpolated as u x (1/z) / uv_depth, with uv_depth the
    // largest 1/z of the three corners (the nearest), so that they keep the magnitude of u and v
    // and never exceed it: with 1/z itself (about 1/500 in centimetres) the 15 fraction bits of
    // the fixed point left a few hundred steps across a face, and the truncated per-pixel steps
    // moved the texels by one or more.
    double uv_depth;
    int degenerate;
    QuickViewCorner corner[3]; // A, B, C after the ordering
    // Per span.
    int subdivision_count;
    std::uint32_t pixel_colour;
    int no_texel;
    std::int64_t span_r, span_g, span_b, span_lit_r, span_lit_g, span_lit_b;
    float span_depth;
};

// The quick view's own context.
QuickViewRasterState &quickview_raster();
// Fills the quick view's context from its buffers, its tables and the current camera; false
// when something the face pass needs is missing.
bool quickview_raster_bind(QuickViewRasterState &s, int mode);
// Every face of the scene into a bound context: its vertex records projected, then each face
// set up or clipped and filled with the quick view's pixel write, by the materials' visible
// states of the last box test. The face pass is this after the box test.
void quickview_raster_draw_faces(QuickViewRasterState &s);
// The projection of a context from the current camera record, the context's size and tangent
// and the renderer's view type.
void quickview_raster_projection(QuickViewRasterState &s);

// ---- Set-up (quickview_faces.cpp), shared by whole and clipped faces ----------------------------------

// Orders P, Q, R into the context's corners A, B, C: a stable y-sort, or the x-order of a
// horizontal sliver with the degenerate flag.
void quickview_setup_order(QuickViewRasterState &s, const QuickViewCorner &p, const QuickViewCorner &q,
                           const QuickViewCorner &r);
// Twice the signed area D (truncated) and its reciprocal from the tables (0 when D is 0).
int quickview_setup_area(const QuickViewRasterState &s, double *reciprocal);
// Per-pixel and per-line steps of depth, colours, lit colours and every layer's u and v.
void quickview_setup_gradients(QuickViewRasterState &s, int area, double reciprocal);
// The long and the short edge with R2, the long edge's per-line steps with R1.
void quickview_setup_edges(QuickViewRasterState &s);
void quickview_setup_direction(QuickViewRasterState &s);
// Every layer's u and v into 64-bit fixed point with 15 fraction bits.
void quickview_setup_texture_fixed(QuickViewRasterState &s);
// The start values of the first half.
void quickview_setup_start(QuickViewRasterState &s);
// The short edge from B to C and the line count of the second half.
void quickview_setup_second_half(QuickViewRasterState &s);
// Layered faces: the lit colours and every layer's (u, v) of the ordered corners.
void quickview_setup_layers(QuickViewRasterState &s, int material);
// All set-up steps before the first half.
void quickview_setup_triangle(QuickViewRasterState &s, const QuickViewCorner &p, const QuickViewCorner &q,
                              const QuickViewCorner &r, int material);
// The face's material state of the pass: flags, layers and the first layer's copies.
void quickview_face_material(QuickViewRasterState &s, int material, int layer_count);

// ---- Faces: what the face pass and the shadow maps' build both do with a face ---------------------

// Whether the clip codes of a face's three corners (their sum, low byte) put all three beyond one
// edge of the picture, or behind the eye: such a face draws nothing.
inline bool quickview_face_outside(int code_sum) {
    constexpr int outside_sums[] = {3, 12, 15, 48, 51};
    for (int k : outside_sums)
        if (code_sum == k)
            return true;
    return false;
}

// A vertex record as the set-up's corner: position, depth, colours in fixed point and, on a
// layered face, the (u, v) pairs of its slot among the face's three.
inline QuickViewCorner quickview_corner_of(const QuickViewRasterState &s, int vertex, int slot) {
    const QuickViewVertex &v = s.vertices[vertex];
    QuickViewCorner c{};
    c.x = v.x(), c.y = v.y(), c.depth = v.depth();
    c.colour[0] = (std::int64_t)v.red() << quickview_colour_shift;
    c.colour[1] = (std::int64_t)v.green() << quickview_colour_shift;
    c.colour[2] = (std::int64_t)v.blue() << quickview_colour_shift;
    if (s.layered && s.face_uv)
        c.uv = s.face_uv + 2 * slot, c.uv_stride = 6;
    return c;
}

// The walk of the texture-coordinate blocks: the textured faces (not hidden, with layers) in face
// order, quickview_uv_faces_per_block a block. next() answers the face's place in the blocks and
// moves past it when it is one of them.
struct QuickViewUvWalk {
    int block = 0, in_block = 0, used = 0;
    QuickViewUvWalk next(const QuickViewMaterialInfo *m) {
        QuickViewUvWalk here = *this;
        if (m && !m->hidden && m->layer_count > 0) {
            used += 3 * m->layer_count;
            if (++in_block == quickview_uv_faces_per_block)
                block++, in_block = 0, used = 0;
        }
        return here;
    }
};

// The face's (u, v) pairs: its record in the blocks, or computed now into the scratch; null when
// neither is there.
const float *quickview_face_uv(QuickViewRasterState &s, const SceneFace *face, int index, const QuickViewUvWalk &at);

// Each layer whose pairs are missing or unmapped is marked unusable.
inline void quickview_layer_flags(QuickViewRasterState &s) {
    for (int j = 0; j < s.layer_count; ++j)
        s.steps[j].unusable = !s.face_uv || s.face_uv[6 * j] == quickview_uv_unmapped;
    s.layer0_unusable = s.layer_count > 0 ? s.steps[0].unusable : 0;
}

// ---- Small operations (quickview_spans.cpp) -----------------------------------------------------------

// a brought into 0 .. b - 1; b must be above 0.
int wrap_index(std::int64_t a, int b);
// The vertex colour (fixed point) adjusted for a textured material; results in fixed point.
void quickview_lit_colour(const QuickViewRasterState &s, int material, std::int64_t r, std::int64_t g,
                          std::int64_t b, std::int64_t *out);
// pixel_colour := texel x lit colour x tint, through the byte products.
void quickview_texel_modulate(QuickViewRasterState &s);
// Every vertex with faces into its record: x, y, depth and clip code, or code 17 alone.
void quickview_project_vertices_to_records(QuickViewRasterState &s);
// Adds the increment to every pixel of the convex polygon (n vertices of x, y, depth) once.
void quickview_lighten_polygon(int n, const double *polygon, std::uint32_t increment);
// The pixel colour packed from fixed-point components, each clamped to 0..255.
inline std::uint32_t quickview_pack(std::int64_t r, std::int64_t g, std::int64_t b) {
    auto c = [](std::int64_t v) { return (std::uint32_t)std::clamp<std::int64_t>(v >> quickview_colour_shift, 0, 255); };
    return c(r) << 16 | c(g) << 8 | c(b);
}

// ---- Texel lookup --------------------------------------------------------------------------------------

enum class QuickViewTexelKind { quickview, shadow_map };

// The texel of one layer at (u, v) in fixed point; false for none (outside, a gap or a hole).
template <QuickViewTexelKind Kind>
bool quickview_layer_texel(const QuickViewLayer &layer, std::int64_t u, std::int64_t v, std::uint32_t *word);

// The perspective division of every layer once per 8 pixels, then the layers in order until one
// yields a texel: pixel_colour and no_texel.
template <QuickViewTexelKind Kind> void quickview_texel(QuickViewRasterState &s, bool perspective);

// ---- Pixel writes ----------------------------------------------------------------------------------------

// The quick view's pixel: the depth test of the view type, then the colour into the frame and
// the depth into the depth buffer. A pixel write has: parallel (the view type), screen_door
// (translucent faces skip every other pixel), visible(s, index, depth) and put(s, index, depth,
// colour), and texel_kind (the texel variant of the textured filler).
template <bool Parallel> struct QuickViewPixelWrite {
    static constexpr bool parallel = Parallel;
    static constexpr bool screen_door = true;
    static constexpr QuickViewTexelKind texel_kind = QuickViewTexelKind::quickview;
    static bool visible(const QuickViewRasterState &s, int index, float depth) {
        return Parallel ? s.depth[index] > depth : s.depth[index] < depth;
    }
    static void put(QuickViewRasterState &s, int index, float depth, std::uint32_t colour) {
        s.frame[index] = colour;
        s.depth[index] = depth;
    }
};

// ---- Span fillers ----------------------------------------------------------------------------------------

namespace quickview_detail {

// The span of the current line from the long edge's column to the short edge's (both included),
// cut to the frame: its first column, its pixel count (0 draws nothing) and how many pixels of
// the span lie before the first column.
inline void span_columns(const QuickViewRasterState &s, int *first, int *count, int *skipped) {
    std::int64_t from = s.long_x >> quickview_x_shift, to = s.short_x >> quickview_x_shift;
    std::int64_t start, end, n;
    if (s.span_dir > 0) {
        start = std::max<std::int64_t>(from, 0), end = std::min<std::int64_t>(to, s.last_column);
        n = end - start + 1;
    } else {
        start = std::min<std::int64_t>(from, s.last_column), end = std::max<std::int64_t>(to, 0);
        n = start - end + 1;
    }
    if (n <= 0) {
        *first = 0, *count = 0, *skipped = 0;
        return;
    }
    *first = (int)start;
    *count = (int)n;
    *skipped = (int)std::min<std::int64_t>((start - from) * s.span_dir, 1 << 20);
}

inline std::int64_t advanced(std::int64_t v, std::int64_t step, std::int64_t k);

inline void span_start_colours(QuickViewRasterState &s, int skipped) {
    s.span_depth = s.long_depth;
    s.span_r = s.long_r, s.span_g = s.long_g, s.span_b = s.long_b;
    s.span_lit_r = s.lit_r, s.span_lit_g = s.lit_g, s.span_lit_b = s.lit_b;
    if (skipped == 0)
        return;
    s.span_depth = quickview_to_depth((double)s.long_depth + (double)s.depth_step_x * skipped);
    s.span_r = advanced(s.long_r, s.r_step_x, skipped), s.span_g = advanced(s.long_g, s.g_step_x, skipped);
    s.span_b = advanced(s.long_b, s.b_step_x, skipped);
    s.span_lit_r = advanced(s.lit_r, s.lit_r_step_x, skipped), s.span_lit_g = advanced(s.lit_g, s.lit_g_step_x, skipped);
    s.span_lit_b = advanced(s.lit_b, s.lit_b_step_x, skipped);
}

inline void line_advance(QuickViewRasterState &s) {
    s.depth_line++;
    s.long_x += s.long_step;
    s.short_x += s.short_step;
    s.long_depth += s.depth_step_line;
    s.long_r += s.r_step_line, s.long_g += s.g_step_line, s.long_b += s.b_step_line;
    s.line_parity++;
}

// v + step x k, saturated: skipped lines and pixels only happen for edges outside the frame.
inline std::int64_t advanced(std::int64_t v, std::int64_t step, std::int64_t k) {
    return quickview_to_fixed((double)v + (double)step * (double)k);
}

// The long and short edges, the long edge's depth and colours, the lit colours and every
// layer's long-edge coordinates k lines further.
inline void lines_skip(QuickViewRasterState &s, int k) {
    s.depth_line += k;
    s.line_parity += k;
    s.long_x = advanced(s.long_x, s.long_step, k), s.short_x = advanced(s.short_x, s.short_step, k);
    s.long_depth = quickview_to_depth((double)s.long_depth + (double)s.depth_step_line * k);
    s.long_r = advanced(s.long_r, s.r_step_line, k), s.long_g = advanced(s.long_g, s.g_step_line, k);
    s.long_b = advanced(s.long_b, s.b_step_line, k);
    s.lit_r = advanced(s.lit_r, s.lit_r_step_line, k), s.lit_g = advanced(s.lit_g, s.lit_g_step_line, k);
    s.lit_b = advanced(s.lit_b, s.lit_b_step_line, k);
    for (int j = 0; s.layered && s.steps && j < s.layer_count; ++j) {
        QuickViewGradient &l = s.steps[j];
        l.long_u = advanced(l.long_u, l.u_step_line, k), l.long_v = advanced(l.long_v, l.v_step_line, k);
    }
}

// Skips the lines of the half above the frame; the lines left to walk.
inline int lines_before_frame(QuickViewRasterState &s) {
    int lines = s.half_lines;
    if (s.depth_line < 0 && lines > 0) {
        int k = (int)std::min<std::int64_t>(-(std::int64_t)s.depth_line, lines);
        lines_skip(s, k);
        lines -= k;
    }
    return lines;
}

template <class Write> bool pixel_drawn(const QuickViewRasterState &s, int column) {
    return !(Write::screen_door && s.face_translucent) || ((column + s.line_parity) & 1) == 0;
}

} // namespace quickview_detail

// The smooth filler of the current half triangle.
template <bool Parallel, class Write> void quickview_span_smooth(QuickViewRasterState &s, Write &write) {
    using namespace quickview_detail;
    for (int lines = lines_before_frame(s); lines > 0; --lines) {
        if (s.depth_line > s.last_line) {
            lines_skip(s, lines);
            break;
        }
        if (!s.face_clear) {
            int first, count, skipped;
            span_columns(s, &first, &count, &skipped);
            span_start_colours(s, skipped);
            int index = s.depth_line * s.width + first;
            for (int k = 0, column = first; k < count; ++k, column += s.span_dir, index += s.span_dir) {
                if (pixel_drawn<Write>(s, column) && write.visible(s, index, s.span_depth))
                    write.put(s, index, s.span_depth, quickview_pack(s.span_r, s.span_g, s.span_b));
                s.span_depth += s.depth_step_x;
                s.span_r += s.r_step_x, s.span_g += s.g_step_x, s.span_b += s.b_step_x;
            }
        }
        line_advance(s);
    }
}

namespace quickview_detail {

// Start of a span: the texture coordinates of every layer at its first pixel.
template <bool Parallel> void texture_span_start(QuickViewRasterState &s, int skipped) {
    s.subdivision_count = -1;
    for (int j = 0; j < s.layer_count; ++j) {
        QuickViewGradient &l = s.steps[j];
        if (Parallel) {
            l.span_u = advanced(l.long_u, l.u_step_x, skipped), l.span_v = advanced(l.long_v, l.v_step_x, skipped);
            l.span_du = l.u_step_x, l.span_dv = l.v_step_x;
        } else {
            l.uz = advanced(l.long_u, l.u_step_x, skipped), l.vz = advanced(l.long_v, l.v_step_x, skipped);
        }
    }
}

template <bool Parallel> void texture_pixel_advance(QuickViewRasterState &s) {
    for (int j = 0; j < s.layer_count; ++j) {
        QuickViewGradient &l = s.steps[j];
        l.span_u += l.span_du, l.span_v += l.span_dv;
        if (!Parallel)
            l.uz += l.u_step_x, l.vz += l.v_step_x;
    }
    s.subdivision_count--;
}

inline void texture_line_advance(QuickViewRasterState &s) {
    for (int j = 0; j < s.layer_count; ++j) {
        QuickViewGradient &l = s.steps[j];
        l.long_u += l.u_step_line, l.long_v += l.v_step_line;
    }
    s.lit_r += s.lit_r_step_line, s.lit_g += s.lit_g_step_line, s.lit_b += s.lit_b_step_line;
}

// The perspective division of the 8-pixel run: the current u, v and their steps per pixel.
inline void texture_subdivide(QuickViewRasterState &s) {
    float h_depth = s.span_depth + s.depth_step_8;
    double h = h_depth != 0.0f ? s.uv_depth / h_depth : 0.0;
    double here = s.span_depth != 0.0f ? s.uv_depth / s.span_depth : 0.0;
    for (int j = 0; j < s.layer_count; ++j) {
        QuickViewGradient &l = s.steps[j];
        if (s.subdivision_count == -1) {
            l.span_u = quickview_to_fixed((double)l.uz * here);
            l.span_v = quickview_to_fixed((double)l.vz * here);
        } else {
            l.span_u = l.next_u, l.span_v = l.next_v;
        }
        l.next_u = quickview_to_fixed((double)(l.uz + l.u_step_8) * h);
        l.next_v = quickview_to_fixed((double)(l.vz + l.v_step_8) * h);
        l.span_du = (l.next_u - l.span_u) >> 3;
        l.span_dv = (l.next_v - l.span_v) >> 3;
    }
    s.subdivision_count = 8;
}

} // namespace quickview_detail

template <QuickViewTexelKind Kind>
bool quickview_layer_texel(const QuickViewLayer &layer, std::int64_t u, std::int64_t v, std::uint32_t *word) {
    if (!layer.rows || layer.width < 1 || layer.height < 1)
        return false;
    std::int64_t t = u >> quickview_x_shift, r = v >> quickview_x_shift;
    int column, row;
    if (layer.repeat_u) {
        column = layer.period_u > 0 ? wrap_index(t, layer.period_u) : wrap_index(t, layer.width);
        if (column >= layer.width)
            return false;
    } else {
        if (u < 0 || t >= layer.width)
            return false;
        column = (int)t;
    }
    if (layer.repeat_v) {
        row = layer.period_v > 0 ? wrap_index(r, layer.period_v) : wrap_index(r, layer.height);
        if (row >= layer.height)
            return false;
    } else {
        if (v < 0 || r >= layer.height)
            return false;
        row = (int)r;
    }
    int px[4];
    mip_pixel(layer.level, layer.rows[row], column, px);
    std::uint32_t w = (std::uint32_t)px[3] << 24 | (std::uint32_t)px[0] << 16 | (std::uint32_t)px[1] << 8 |
                      (std::uint32_t)px[2];
    if (Kind == QuickViewTexelKind::quickview ? (w & 0x80000000u) != 0 : (w >> 24) == 0xFF)
        return false;
    *word = w;
    return true;
}

// The shadow map's colour of a texel: the node's transmission combined with the texel and
// lightened by its transparency byte, or white without a transmission colour.
std::uint32_t quickview_texel_shadow_colour(const QuickViewLayer &layer, std::uint32_t word);

template <QuickViewTexelKind Kind> void quickview_texel(QuickViewRasterState &s, bool perspective) {
    if (perspective && s.subdivision_count <= 0)
        quickview_detail::texture_subdivide(s);
    s.no_texel = 1;
    for (int j = 0; j < s.layer_count; ++j) {
        const QuickViewGradient &l = s.steps[j];
        if (l.unusable)
            continue;
        const QuickViewLayer &layer = s.cur_layer[j];
        std::uint32_t w;
        if (!quickview_layer_texel<Kind>(layer, l.span_u, l.span_v, &w))
            continue;
        s.no_texel = 0;
        if (Kind == QuickViewTexelKind::quickview) {
            s.pixel_colour = w & 0xFFFFFFu;
            s.cur_tint_r = layer.r, s.cur_tint_g = layer.g, s.cur_tint_b = layer.b;
            quickview_texel_modulate(s);
        } else {
            s.pixel_colour = quickview_texel_shadow_colour(layer, w);
        }
        break;
    }
    // The first layer's copies stay those of the first layer.
    if (s.cur_layer && s.layer_count > 0)
        s.cur_tint_r = s.cur_layer[0].r, s.cur_tint_g = s.cur_layer[0].g, s.cur_tint_b = s.cur_layer[0].b;
}

// The textured filler of the current half triangle; faces without layers take the smooth one.
template <bool Parallel, class Write> void quickview_span_textured(QuickViewRasterState &s, Write &write) {
    using namespace quickview_detail;
    if (!s.layered || s.layer_count < 1 || !s.steps) {
        quickview_span_smooth<Parallel>(s, write);
        return;
    }
    for (int lines = lines_before_frame(s); lines > 0; --lines) {
        if (s.depth_line > s.last_line) {
            lines_skip(s, lines);
            break;
        }
        {
            int first, count, skipped;
            span_columns(s, &first, &count, &skipped);
            span_start_colours(s, skipped);
            texture_span_start<Parallel>(s, skipped);
            int index = s.depth_line * s.width + first;
            for (int k = 0, column = first; k < count; ++k, column += s.span_dir, index += s.span_dir) {
                if (!Parallel && s.subdivision_count <= 0)
                    texture_subdivide(s);
                if (pixel_drawn<Write>(s, column) && write.visible(s, index, s.span_depth)) {
                    quickview_texel<Write::texel_kind>(s, !Parallel);
                    if (!s.no_texel)
                        write.put(s, index, s.span_depth, s.pixel_colour);
                    else if (!s.face_clear)
                        write.put(s, index, s.span_depth, quickview_pack(s.span_r, s.span_g, s.span_b));
                }
                s.span_depth += s.depth_step_x;
                s.span_r += s.r_step_x, s.span_g += s.g_step_x, s.span_b += s.b_step_x;
                s.span_lit_r += s.lit_r_step_x, s.span_lit_g += s.lit_g_step_x, s.span_lit_b += s.lit_b_step_x;
                texture_pixel_advance<Parallel>(s);
            }
        }
        line_advance(s);
        texture_line_advance(s);
    }
}

// Both halves of a set-up triangle with the filler of the mode.
template <bool Parallel, bool Textured, class Write> void quickview_fill_halves(QuickViewRasterState &s, Write &write) {
    if (Textured)
        quickview_span_textured<Parallel>(s, write);
    else
        quickview_span_smooth<Parallel>(s, write);
    quickview_setup_second_half(s);
    if (Textured)
        quickview_span_textured<Parallel>(s, write);
    else
        quickview_span_smooth<Parallel>(s, write);
}

// ---- Clipped faces (quickview_clip.cpp) ---------------------------------------------------------------------

// Steps 2 (from camera space) to 4 of a clipped triangle: three points (horizontal, vertical,
// depth) with their colours (red, green, blue) and the face's (u, v) pairs of the context;
// false when nothing is left to draw, else the projected polygon.
bool quickview_clip_triangle_prepare(QuickViewRasterState &s, const double (*points)[3],
                                     const std::uint8_t (*colours)[3], ClipPolygonEx *polygon);
// Steps 1 to 4 of a clipped face: false when nothing is left to draw; else the projected polygon.
bool quickview_clip_face_prepare(QuickViewRasterState &s, const SceneFace &face, const int *vertex_numbers,
                                 ClipPolygonEx *polygon);
// A projected polygon vertex as a set-up corner.
void quickview_clip_corner(const QuickViewRasterState &s, const ClipPolygonEx &polygon, int k, QuickViewCorner *out);

// Draws an already projected polygon as the fan (0, k - 1, k); fewer than 3 vertices draw nothing.
template <bool Parallel, class Write>
void quickview_clip_polygon(QuickViewRasterState &s, const ClipPolygonEx &polygon, int count, int material,
                            Write &write) {
    for (int k = 2; k < count; ++k) {
        QuickViewCorner p, q, r;
        quickview_clip_corner(s, polygon, 0, &p);
        quickview_clip_corner(s, polygon, k - 1, &q);
        quickview_clip_corner(s, polygon, k, &r);
        if (!s.layered && p.x == q.x && q.x == r.x && p.y == q.y && q.y == r.y)
            continue;
        quickview_setup_triangle(s, p, q, r, material);
        quickview_fill_halves<Parallel, true>(s, write);
    }
}

// The whole clipped path of one face, with the face's material state already in the context.
template <bool Parallel, class Write>
void quickview_clip_face_with(QuickViewRasterState &s, const SceneFace &face, const int *vertex_numbers, Write &write) {
    ClipPolygonEx polygon;
    if (!quickview_clip_face_prepare(s, face, vertex_numbers, &polygon))
        return;
    quickview_clip_polygon<Parallel>(s, polygon, polygon.count, s.face_material, write);
}

// The quick view's clipped path of one face (the pass's material state in force).
void quickview_clip_face(QuickViewRasterState &s, const SceneFace &face, const int *vertex_numbers);
// The quick view's fan of one projected polygon.
void quickview_clip_polygon(QuickViewRasterState &s, const ClipPolygonEx &polygon, int count, int material);
