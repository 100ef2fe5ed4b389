// The quick view's face pass of modes 2 and 3 (see quickview_raster.h): the reciprocal tables,
// the quick view's rasteriser context and its binding to the quick view's buffers, the steps of
// the triangle set-up that the clipped path shares, and the pass that walks every face, rejects
// what cannot be seen, sends faces across the picture border to the clipped path and sets up and
// fills the rest. State: the reciprocal tables (read-only once built) and the quick view's
// context, both below. Called by the quick view's redraw; the application start builds the tables.
#include "preview/quickview_raster.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "editors/camera_table.h"
#include "materials/material_table.h"
#include "preview/quickview.h"
#include "preview/quickview_redraw.h"
#include "render/camera.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"

// Turns the scene's faces into filled, depth-tested pixels of the quick view's frame.
// quickview_face_pass binds the shared context to the current buffers, projects the vertices into
// records and walks the faces; a face is then dropped, sent to the clipper, written as a single
// pixel, or set up and filled. The set-up steps pass their results on through the context: the
// corners are sorted first, and the layer values, gradients, edges, direction, texture steps and
// start values are derived from them. The context only borrows its buffers, so it must be bound
// again after they are reallocated.
QuickViewReciprocals quickview_reciprocals = {};

static struct {
    QuickViewRasterState state;
    int tables_built;
} qf = {};

namespace {

// Finite, so a zero difference multiplied by it is still 0, where infinity would give NaN.
constexpr float r1_zero = 1e30f;         // 1 / 0 stands for "no step"
// A flat-topped triangle has a first half of height 0. This value gives its short edge a steep
// step with the sign of b.x - a.x, which quickview_setup_direction then compares.
constexpr float r2_zero = 1342177.25f;   // 32768 / 0, likewise
constexpr int hidden_flag = 0x80;
constexpr int lines_limit = 1024;        // taller pictures draw no faces

// A negative n uses the same table with the sign put outside: r1(-4) is -r1[4] = -0.25. Values
// beyond the table are divided directly.
double r1(int n) {
    if (n >= 0 && n < quickview_r1_size)
        return quickview_reciprocals.r1[n];
    if (n < 0 && n > -quickview_r1_size)
        return -quickview_reciprocals.r1[-n];
    return 1.0 / n;
}

// 32768 / n of an edge height; heights beyond the table divide.
double r2(int n) {
    if (n >= 0 && n < quickview_r2_size)
        return quickview_reciprocals.r2[n];
    return quickview_x_one / n;
}

// The change of a value per pixel in x, from the plane through the three corners; rd is the
// reciprocal of quickview_setup_area's result. A (0, 0) with value 0, B (8, 4) with 16 and C (0,
// 8) with 0 give (16 x 8 - 0 x 4) / 64 = 2.
double gradient(double rd, double a, double b, double c, int dy_ac, int dy_ab) {
    return rd * ((b - a) * dy_ac - (c - a) * dy_ab);
}

} // namespace

void quickview_recip_tables() {
    QuickViewReciprocals &t = quickview_reciprocals;
    t.r1[0] = r1_zero;
    for (int n = 1; n < quickview_r1_size; ++n)
        t.r1[n] = (float)(1.0 / n);
    t.r2[0] = r2_zero;
    for (int n = 1; n < quickview_r2_size; ++n)
        t.r2[n] = (float)(quickview_x_one / n);
    qf.tables_built = 1;
}

QuickViewRasterState &quickview_raster() { return qf.state; }

void quickview_raster_projection(QuickViewRasterState &s) {
    QuickViewProjection p;
    quickview_projection_build(s.width, s.height, s.tan_half_fov, &p);
    for (int k = 0; k < 4; ++k)
        s.row_x[k] = p.x[k], s.row_y[k] = p.y[k], s.row_z[k] = p.z[k];
    s.half_width = p.half_width, s.half_height = p.half_height;
    s.parallel = p.parallel;
    const CameraRecord *r = camera_current_record();
    double d[3] = {0, 0, 1}, len = 0;
    for (int k = 0; r && k < 3; ++k) {
        s.eye[k] = r->eye[k];
        d[k] = r->target[k] - r->eye[k];
        len += d[k] * d[k];
    }
    len = std::sqrt(len);
    // When eye and target coincide the length is 0, and the record's stored direction is used in
    // place of a division by zero; with no record the direction is zero. Eye (0, 0, 10) and target
    // (0, 0, 4) give (0, 0, -1).
    for (int k = 0; k < 3; ++k)
        s.direction[k] = len > 0 ? d[k] / len : (r ? r->direction[k] : 0);
}

bool quickview_raster_bind(QuickViewRasterState &s, int mode) {
    QuickViewData &q = quickview_data();
    QuickViewTables &t = quickview_tables();
    // Refuses before touching s, so a failed bind leaves the context as it was. The depth block is
    // null before a depth mode has been prepared and after a memory shortage.
    if (!q.frame || !q.depth || !q.lines || !t.vertices)
        return false;
    if (!qf.tables_built)
        quickview_recip_tables();
    s = QuickViewRasterState{};
    s.frame = q.frame, s.depth = q.depth, s.lines = q.lines;
    s.width = q.width, s.height = q.height, s.last_column = q.last_column, s.last_line = q.last_line;
    s.tan_half_fov = q.tan_half_fov;
    // Reads the size and the field-of-view tangent set just above, and has to follow the reset of
    // s, which would wipe the rows it fills.
    quickview_raster_projection(s);
    s.vertices = t.vertices, s.vertex_count = t.vertex_count;
    s.info = t.info, s.info_count = t.info_count;
    s.material_factors = t.material_factors, s.factor_count = t.material_count;
    s.face_uv_blocks = &t.face_uv;
    s.face_scratch = t.face_scratch;
    s.steps = t.gradients;
    s.clip_pairs = t.clip_pairs;
    // With one of the three buffers missing the limit becomes 0, and quickview_face_material then
    // leaves the faces untextured, so nothing is stepped through a null pointer.
    s.layer_max = t.face_scratch && t.gradients && t.clip_pairs ? t.layer_max : 0;
    s.byte_product = q.byte_product;
    s.mode = mode == 2 ? 2 : 3;
    return true;
}

// ---- Set-up steps ---------------------------------------------------------------------------------

void quickview_setup_order(QuickViewRasterState &s, const QuickViewCorner &p, const QuickViewCorner &q,
                           const QuickViewCorner &r) {
    const QuickViewCorner *c[3] = {&p, &q, &r};
    if (!(p.y == q.y && q.y == r.y)) {
        // A stable sort of three by y: exchanges only on a strict order keep equal ones in turn.
        auto order = [&](int i, int j) {
            if (c[j]->y < c[i]->y)
                std::swap(c[i], c[j]);
        };
        // Corners with y 7, 3, 5 become 3, 7, 5 after the first exchange and 3, 5, 7 after the
        // second.
        order(0, 1), order(1, 2), order(0, 1);
        s.degenerate = 0;
    } else {
        // A horizontal sliver: A the last with the largest x, B the first with the smallest.
        int a = 0, b = 0;
        for (int k = 0; k < 3; ++k) {
            // A tie goes to the later corner here and to the earlier one for B, so with three
            // equal x values A and B are still different corners, 2 and 0.
            if (c[k]->x >= c[a]->x)
                a = k;
            if (c[k]->x < c[b]->x)
                b = k;
        }
        if (a == b)
            b = a == 0 ? 1 : 0;
        // The indexes 0, 1 and 2 add up to 3, so this is the one left over. The x values 5, 9, 2
        // give a = 1, b = 2 and rest = 0, hence the order 9, 2, 5.
        int rest = 3 - a - b;
        const QuickViewCorner *o[3] = {c[a], c[b], c[rest]};
        std::copy(o, o + 3, c);
        s.degenerate = 1;
    }
    for (int k = 0; k < 3; ++k)
        s.corner[k] = *c[k];
}

// Returns twice the signed area, positive when B lies to the right of the edge from A to C. The
// products are formed in double and clamped before the cast, because converting a value outside
// the int range is undefined. A zero area gives the reciprocal 0, not the 1e30 of r1(0).
int quickview_setup_area(const QuickViewRasterState &s, double *reciprocal) {
    const QuickViewCorner &a = s.corner[0], &b = s.corner[1], &c = s.corner[2];
    double d = std::trunc((double)(b.x - a.x) * (c.y - a.y) - (double)(c.x - a.x) * (b.y - a.y));
    int area = (int)std::clamp(d, -2147483647.0, 2147483647.0);
    *reciprocal = area == 0 ? 0.0 : r1(area);
    return area;
}

void quickview_setup_gradients(QuickViewRasterState &s, int area, double rd) {
    const QuickViewCorner &a = s.corner[0], &b = s.corner[1], &c = s.corner[2];
    int dy_ac = c.y - a.y, dy_ab = b.y - a.y;
    // The line steps follow the edge from A to C, which spans the triangle's full height, so they
    // divide by that height and not by the area.
    double ry = r1(dy_ac);
    auto per_pixel = [&](double qa, double qb, double qc) {
        // Corners on one straight line define no slope in x, so the x steps become 0.
        return area == 0 ? 0.0 : gradient(rd, qa, qb, qc, dy_ac, dy_ab);
    };
    s.depth_step_x = quickview_to_depth(per_pixel(a.depth, b.depth, c.depth));
    s.depth_step_line = quickview_to_depth(((double)c.depth - a.depth) * ry);
    std::int64_t *x_steps[3] = {&s.r_step_x, &s.g_step_x, &s.b_step_x};
    std::int64_t *line_steps[3] = {&s.r_step_line, &s.g_step_line, &s.b_step_line};
    std::int64_t *lit_x[3] = {&s.lit_r_step_x, &s.lit_g_step_x, &s.lit_b_step_x};
    std::int64_t *lit_line[3] = {&s.lit_r_step_line, &s.lit_g_step_line, &s.lit_b_step_line};
    for (int k = 0; k < 3; ++k) {
        *x_steps[k] = quickview_to_fixed(per_pixel((double)a.colour[k], (double)b.colour[k], (double)c.colour[k]));
        *line_steps[k] = quickview_to_fixed((double)(c.colour[k] - a.colour[k]) * ry);
        *lit_x[k] = *lit_line[k] = 0;
        // The lit steps were zeroed just above, so a face without layers does not inherit those of
        // the face before it.
        if (!s.layered)
            continue;
        *lit_x[k] = quickview_to_fixed(per_pixel((double)a.lit[k], (double)b.lit[k], (double)c.lit[k]));
        *lit_line[k] = quickview_to_fixed((double)(c.lit[k] - a.lit[k]) * ry);
    }
    for (int j = 0; s.layered && j < s.layer_count; ++j) {
        QuickViewGradient &l = s.steps[j];
        l.du_x = per_pixel(l.u[0], l.u[1], l.u[2]);
        l.dv_x = per_pixel(l.v[0], l.v[1], l.v[2]);
        l.du_line = (l.u[2] - l.u[0]) * ry;
        l.dv_line = (l.v[2] - l.v[0]) * ry;
    }
}

void quickview_setup_edges(QuickViewRasterState &s) {
    const QuickViewCorner &a = s.corner[0], &b = s.corner[1], &c = s.corner[2];
    // Edge positions are fixed point with 32768 to the pixel: from (10, 0) to (30, 10) the step is
    // 20 x 3276.8 = 65536, two pixels a line.
    s.long_step = quickview_to_fixed((double)(c.x - a.x) * r2(c.y - a.y));
    s.short_step = quickview_to_fixed((double)(b.x - a.x) * r2(b.y - a.y));
    // The first half stops before B's line; quickview_setup_second_half takes that line through to
    // C's. Corners at y 2, 5 and 9 give 3 lines and then 5, 8 in all.
    s.half_lines = b.y - a.y;
}

void quickview_setup_direction(QuickViewRasterState &s) {
    // Spans run from the long edge A-C towards the short one. A long edge with the greater step
    // lies on the right, so the span goes leftwards and the x steps change sign to match. A sliver
    // also goes leftwards, since its A has the largest x.
    if (!(s.degenerate || s.long_step > s.short_step)) {
        s.span_dir = 1;
        return;
    }
    s.span_dir = -1;
    s.depth_step_x = -s.depth_step_x;
    s.r_step_x = -s.r_step_x, s.g_step_x = -s.g_step_x, s.b_step_x = -s.b_step_x;
    s.lit_r_step_x = -s.lit_r_step_x, s.lit_g_step_x = -s.lit_g_step_x, s.lit_b_step_x = -s.lit_b_step_x;
    for (int j = 0; s.layered && j < s.layer_count; ++j)
        s.steps[j].du_x = -s.steps[j].du_x, s.steps[j].dv_x = -s.steps[j].dv_x;
}

void quickview_setup_texture_fixed(QuickViewRasterState &s) {
    s.depth_step_8 = 8 * s.depth_step_x;
    for (int j = 0; s.layered && j < s.layer_count; ++j) {
        QuickViewGradient &l = s.steps[j];
        const QuickViewLayer &layer = s.cur_layer[j];
        // Coordinate 1 maps to the last texel, not one past it: with a width of 256, u = 0.5
        // becomes 127.5 x 32768 = 4177920.
        double su = (double)(layer.width - 1) * quickview_x_one, sv = (double)(layer.height - 1) * quickview_x_one;
        l.long_u = quickview_to_fixed(l.u[0] * su), l.long_v = quickview_to_fixed(l.v[0] * sv);
        l.u_step_line = quickview_to_fixed(l.du_line * su), l.v_step_line = quickview_to_fixed(l.dv_line * sv);
        l.u_step_x = quickview_to_fixed(l.du_x * su), l.v_step_x = quickview_to_fixed(l.dv_x * sv);
        // Taken from the converted single step, so eight single steps and one stride of eight
        // cover the same distance.
        l.u_step_8 = 8 * l.u_step_x, l.v_step_8 = 8 * l.v_step_x;
    }
}

void quickview_setup_start(QuickViewRasterState &s) {
    const QuickViewCorner &a = s.corner[0];
    s.depth_line = a.y;
    s.line_parity = a.y;
    // Both edges leave from A. In a flat-topped triangle the first half has no lines, and
    // quickview_setup_second_half puts the short edge at B.
    s.long_x = s.short_x = (std::int64_t)a.x << quickview_x_shift;
    s.long_r = a.colour[0], s.long_g = a.colour[1], s.long_b = a.colour[2];
    s.lit_r = a.lit[0], s.lit_g = a.lit[1], s.lit_b = a.lit[2];
    s.long_depth = a.depth;
}

void quickview_setup_second_half(QuickViewRasterState &s) {
    const QuickViewCorner &b = s.corner[1], &c = s.corner[2];
    s.short_step = quickview_to_fixed((double)(c.x - b.x) * r2(c.y - b.y));
    // Restarts exactly at B, which drops the rounding gathered by the first half's steps; the long
    // edge carries on unbroken.
    s.short_x = (std::int64_t)b.x << quickview_x_shift;
    s.half_lines = c.y - b.y + 1;
}

void quickview_setup_layers(QuickViewRasterState &s, int material) {
    // Needs the sorted corners, because u[k] and v[k] belong to corner k by position. The gradient
    // step later reads the lit colours and the scaled coordinates made here.
    for (QuickViewCorner &c : s.corner) {
        for (int k = 0; k < 3; ++k)
            c.lit[k] = 0;
        if (s.layered)
            quickview_lit_colour(s, material, c.colour[0], c.colour[1], c.colour[2], c.lit);
    }
    // In perspective the stored depth is the reciprocal of the distance, so the largest value is
    // the nearest corner.
    double nearest = std::max({(double)s.corner[0].depth, (double)s.corner[1].depth, (double)s.corner[2].depth});
    s.uv_depth = s.parallel || !(nearest > 0) ? 1.0 : nearest;
    for (int j = 0; s.layered && j < s.layer_count; ++j) {
        QuickViewGradient &l = s.steps[j];
        for (int k = 0; k < 3; ++k) {
            const QuickViewCorner &c = s.corner[k];
            // In perspective u times the reciprocal distance is linear across the picture, while u
            // itself is not. Dividing by the nearest corner's depth keeps the factor at 1 or
            // below: depths 0.5, 0.25 and 0.125 give 1, 0.5 and 0.25, so u = 0.8 at the second
            // corner is stored as 0.4.
            double scale = s.parallel ? 1.0 : (double)c.depth / s.uv_depth;
            l.u[k] = c.uv ? c.uv[j * c.uv_stride] * scale : 0.0;
            l.v[k] = c.uv ? c.uv[j * c.uv_stride + 1] * scale : 0.0;
        }
    }
}

void quickview_setup_triangle(QuickViewRasterState &s, const QuickViewCorner &p, const QuickViewCorner &q,
                              const QuickViewCorner &r, int material) {
    // The order of these calls is binding. The direction step compares the slopes from the edge
    // step and flips the x steps from the gradient step, and the texture step converts the flipped
    // values; moved earlier, it would step the texture the wrong way.
    quickview_setup_order(s, p, q, r);
    quickview_setup_layers(s, material);
    double rd = 0;
    int area = quickview_setup_area(s, &rd);
    quickview_setup_gradients(s, area, rd);
    quickview_setup_edges(s);
    quickview_setup_direction(s);
    quickview_setup_texture_fixed(s);
    quickview_setup_start(s);
}

void quickview_face_material(QuickViewRasterState &s, int material, int layer_count) {
    s.face_material = material;
    // A material number outside the info table gives null, and the face is then treated as opaque
    // and untextured.
    const QuickViewMaterialInfo *m = s.info && material >= 0 && material < s.info_count ? &s.info[material] : nullptr;
    s.face_translucent = m ? m->translucent : 0;
    s.face_clear = m ? m->clear : 0;
    // In mode 2 a clear face is handled as a translucent one, so it still shows.
    if (s.mode == 2 && s.face_clear)
        s.face_clear = 0, s.face_translucent = 1;
    // Layers need their stepping records; without the buffers a face stays untextured.
    s.layer_count = m && m->layers && layer_count <= s.layer_max ? layer_count : 0;
    // A face with more layers than the buffers hold loses all its texturing, since layer_count
    // becomes 0 and is not cut to the limit.
    s.layered = s.layer_count > 0;
    s.cur_layer = s.layered ? m->layers : nullptr;
    if (!s.layered)
        return;
    const QuickViewLayer &l = m->layers[0];
    s.cur_repeat_u = l.repeat_u, s.cur_repeat_v = l.repeat_v;
    s.cur_width = l.width, s.cur_height = l.height, s.cur_rows = l.rows;
    s.cur_tint_r = l.r, s.cur_tint_g = l.g, s.cur_tint_b = l.b;
    s.cur_period_u = l.period_u, s.cur_period_v = l.period_v;
}

// ---- The pass ----------------------------------------------------------------------------------------

const float *quickview_face_uv(QuickViewRasterState &s, const SceneFace *face, int index, const QuickViewUvWalk &at) {
    // A face takes three coordinate pairs per layer; at.used counts pairs, so the float offset is
    // twice that. At used 30 with 2 layers the block must hold 36 pairs, and the face starts at
    // float 60.
    const QuickViewFaceUV *f = s.face_uv_blocks;
    if (f && f->blocks && at.block < f->block_count && f->blocks[at.block] &&
        at.used + 3 * s.layer_count <= f->pairs[at.block])
        return f->blocks[at.block] + 2 * at.used;
    if (!s.face_scratch)
        return nullptr;
    // The scratch block is shared and the next face computed this way overwrites it, so the
    // returned pointer serves the current face only.
    quickview_face_uv_compute(face, face_ref_from_index(index), s.info[s.face_material], s.face_scratch);
    return s.face_scratch;
}

namespace {

// Draws a face whose corners all fall on one pixel, with the first corner's colour and depth and
// the usual depth test; a clear face leaves no mark.
template <bool Parallel> void one_pixel(QuickViewRasterState &s, int vertex) {
    const QuickViewVertex &v = s.vertices[vertex];
    if (s.face_clear)
        return;
    int index = v.y() * s.width + v.x();
    if (QuickViewPixelWrite<Parallel>::visible(s, index, v.depth()))
        QuickViewPixelWrite<Parallel>::put(s, index, v.depth(), (std::uint32_t)v.red() << 16 |
                                                                     (std::uint32_t)v.green() << 8 | v.blue());
}

template <bool Parallel> void face_draw(QuickViewRasterState &s, const SceneFace &face, const int *n) {
    QuickViewPixelWrite<Parallel> write;
    // The sum of the corner codes decides the route: one that quickview_face_outside accepts drops
    // the face, any other non-zero sum sends it to the clipper, and 0 allows the direct set-up.
    int sum = (s.vertices[n[0]].code() + s.vertices[n[1]].code() + s.vertices[n[2]].code()) & 0xFF;
    if (quickview_face_outside(sum))
        return;
    if (sum != 0) {
        quickview_clip_face_with<Parallel>(s, face, n, write);
        return;
    }
    QuickViewCorner p = quickview_corner_of(s, n[0], 0), q = quickview_corner_of(s, n[1], 1),
                    r = quickview_corner_of(s, n[2], 2);
    // Textured faces do not take this shortcut, because one_pixel writes the plain vertex colour
    // and applies no layers.
    if (!s.layered && p.x == q.x && q.x == r.x && p.y == q.y && q.y == r.y) {
        one_pixel<Parallel>(s, n[0]);
        return;
    }
    quickview_setup_triangle(s, p, q, r, face.material);
    quickview_fill_halves<Parallel, true>(s, write);
}

template <bool Parallel> void faces_walk(QuickViewRasterState &s) {
    PagedIter it;
    scene_face_iter_init(&it, paged_array_face_cursor(&scene_root->faces, 0));
    QuickViewUvWalk walk;
    for (int index = 0; SceneFace *face = scene_face_iter_get(&it); scene_face_iter_next(&it), ++index) {
        int material = face->material;
        const QuickViewMaterialInfo *m = s.info && material < s.info_count ? &s.info[material] : nullptr;
        bool textured = m && !m->hidden && m->layer_count > 0;
        // Advances before any test can skip the face, so the position in the coordinate blocks
        // stays in step with the face order; a missed call would shift the coordinates of later
        // faces.
        QuickViewUvWalk here = walk.next(m);
        if ((quickview_material_flags(material) & hidden_flag) || !m || m->visible == 0)
            continue;
        int n[3];
        bool valid = true;
        for (int c = 0; c < 3; ++c) {
            n[c] = scene_vertex_index_of(face->vertices[c]);
            // face_draw indexes s.vertices with these numbers unchecked, so one number outside the
            // record table drops the whole face.
            valid = valid && n[c] >= 0 && n[c] < s.vertex_count;
        }
        if (!valid)
            continue;
        s.face = index;
        // Sets the material and layer fields that the coordinate lookup below reads, so it comes
        // first. Mode 2 passes 0 layers and its faces stay untextured.
        quickview_face_material(s, material, s.mode == 3 && textured ? m->layer_count : 0);
        s.face_uv = nullptr;
        if (s.layered) {
            s.face_uv = quickview_face_uv(s, face, index, here);
            quickview_layer_flags(s);
        }
        face_draw<Parallel>(s, *face, n);
    }
}

} // namespace

void quickview_raster_draw_faces(QuickViewRasterState &s) {
    // A height of exactly 1024 is still drawn.
    if (!scene_root || s.height > lines_limit)
        return;
    // Fills in the positions, depths and codes that face_draw reads, so it has to precede the
    // walk.
    quickview_project_vertices_to_records(s);
    if (s.parallel)
        faces_walk<true>(s);
    else
        faces_walk<false>(s);
}

long quickview_face_passes = 0;

void quickview_face_pass() {
    // Counts calls, including those that return below without drawing.
    ++quickview_face_passes;
    QuickViewRasterState &s = quickview_raster();
    // Binding on each pass picks up buffers and tables that were reallocated since the last one.
    if (!scene_root || !quickview_raster_bind(s, QuickViewMode))
        return;
    quickview_project_boxes();
    quickview_raster_draw_faces(s);
}
