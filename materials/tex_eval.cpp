// Texture-tree evaluation (see tex_eval.h). State: the see-through flag (per thread), the test
// failure switch, and per shading worker the result records of the nodes it evaluated.
#include "materials/tex_eval.h"

#include <cmath>
#include <stdexcept>
#include <unordered_map>

#include "core/fastmath.h"
#include "core/threads.h"
#include "materials/mipmap.h"
#include "materials/shadetree_io.h"
#include "materials/texture.h"
#include "render/render_output.h"

// Finds the surface of a shading tree at one point by walking down from tex_eval, which picks the
// evaluator by node kind. Image maps project the point onto a picture and give a surface or pass
// on to their child, solids choose or mix two subtrees, and turbulence shifts the point for its
// subtree. The returned pointer leads into a leaf or a record that the next evaluation of the same
// node overwrites, so a caller copies what it must keep. The context is working state: the point
// is put back after turbulence, but relief leaves its turned normal there.
static thread_local int tex_seethrough = 0;
static int tex_fail = 0;

void tex_eval_fail_for_tests(int on) { tex_fail = on; }

namespace {

// The record a mapping or blend node returns its result in: the node's own on the main thread;
// a shading worker keeps one per node of its own, so that two workers evaluating one tree never
// write the same record, and within one worker the records alias exactly as the node's do.
Surface &node_result(const void *node, Surface &own) {
    if (Quenor::outils::batch_pool::current_worker() == 0)
        return own;
    // References into an unordered_map stay valid when it grows, so a record handed out earlier
    // survives the entries that deeper nodes add.
    static thread_local std::unordered_map<const void *, Surface> records;
    return records[node];
}

constexpr double tex_pi = 3.14159265358979323846;
constexpr int profile_last = 24; // profiles hold 25 entries

inline double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline double length3(const double *a) { return std::sqrt(dot3(a, a)); }
inline double sign_of(double x) { return x > 0 ? 1.0 : (x < 0 ? -1.0 : 0.0); }

inline std::int32_t clamp255(std::int32_t x) { return x > 255 ? 255 : x; }

// The surface that stands in for a subtree that gives none: everything zero, index 1.
Surface empty_surface() {
    Surface s{};
    s.refraction_index = 1.0;
    s.inv_refraction_index = 1.0;
    return s;
}

// ---- Map coordinates ------------------------------------------------------------------------

// One coordinate through the tiling; false when it lies outside the map or in a gap.
bool tile_coordinate(double &x, double s, double o, double g, bool repeat, bool bounds_ignored) {
    if (s <= 0)
        return false;
    if ((-s * o <= x && x <= s - s * o) || bounds_ignored) {
        x = x / s;
    } else {
        if (!repeat)
            return false;
        // Folds x into one period of s + g. With s 10, o 0.5, g 2, x 12 gives h = 17/12, then (5 -
        // 5) / 10 = 0 and finally 0.5, the middle of the map. x 6 gives 0.6, so o + x is 1.1 and
        // the point lies in the gap.
        double h = (s * o + x) / (s + g);
        x = ((s + g) * (h - std::floor(h)) - s * o) / s;
    }
    if ((0 <= o + x && o + x <= 1) || bounds_ignored) {
        x = o + x;
        return true;
    }
    return false;
}

// Planar projection with edge wrap (projection 8 and any unknown code).
bool project_planar(const PropMapping *m, const double *N, const double *d, double &u, double &v) {
    const double *n = m->normal, *U = m->axis_u, *V = m->axis_v;
    double a = std::fabs(dot3(N, n));
    enum { parallel, edge_on, oblique } kind;
    if (a < 0.0001) {
        a = 0;
        kind = edge_on;
    } else if (a >= 0.99) {
        a = 1;
        kind = parallel;
    } else {
        kind = oblique;
    }
    if ((m->map_flags & map_flag_parallel_only) && kind != parallel)
        return false;
    double dn = dot3(d, n);
    double c = std::fabs(dn);
    double dl = length3(d);
    // The sine of the angle between d and the map plane, or 0 at the origin itself, where there is
    // no direction to measure.
    double b = dl > 0 ? std::fabs(dn / dl) : 0.0;
    double B = dot3(d, U), A = dot3(d, V);
    double I = 0, J = 0;
    if (kind == parallel) {
        // A map that does not repeat covers only parallel faces within 0.1 of its plane; with
        // either repeat flag it reaches parallel faces at any distance.
        if (c > 0.1 && !(m->map_flags & (map_flag_repeat_u | map_flag_repeat_v)))
            return false;
        u = B, v = A;
        return true;
    }
    if (kind == edge_on) {
        if (b <= 0.001) {
            u = B, v = A;
            return true;
        }
        I = c * dot3(U, N);
        J = c * dot3(V, N);
    } else {
        double in_plane[3] = {d[0] - dn * n[0], d[1] - dn * n[1], d[2] - dn * n[2]};
        // Mixes two measures of the wrapped length by a. For a point 3 above the plane and 4 along
        // it, dl is 5, and with a 0.5 the length is (5 - 4) * 0.5 + 0.5 * 3 = 2.
        double e = (dl - length3(in_plane)) * a + (1 - a) * c;
        I = e * dot3(U, N);
        J = e * dot3(V, N);
    }
    // Each coordinate moves away from 0 by the wrapped length.
    B = ((B >= 0) == (I >= 0)) ? B + I : B - I;
    // Comparing signs makes the magnitudes add up: A 4 with J -2 gives 4 + 2 = 6, and A -4 with J
    // 2 gives -6.
    A = ((A >= 0) == (J >= 0)) ? A + J : A - J;
    u = B, v = A;
    return true;
}

// The angle between the normal's part across the axis and the map normal, 0 outside acos's range.
double cylinder_angle(const double *N, const double *axis, const double *n) {
    double k = dot3(N, axis);
    double across[3] = {N[0] - k * axis[0], N[1] - k * axis[1], N[2] - k * axis[2]};
    double len = length3(across);
    // A normal along the axis, as on a cylinder's end cap, has no part across it and so no angle.
    if (len <= 0)
        return 0.0;
    double r = dot3(across, n) / len;
    return (-1 < r && r < 1) ? std::acos(r) : 0.0;
}

// Turns the straight distance from the map origin into the arc length around the cylinder, with
// the sign of H for the side. For radius 1 and a quarter turn, H is 1 and L is -1: the chord
// 1.4142 times 1.5708 / (2 * 0.7071) gives the arc 1.5708. At angle 0 the formula would divide by
// zero, so H is used as it is.
double cylinder_unrolled(double theta, double H, double L) {
    if (theta == 0)
        return H;
    return sign_of(H) * std::sqrt(L * L + H * H) * theta / (2 * std::sin(theta / 2));
}

bool project(const ShadeContext *context, const PropMapping *m, double &u, double &v) {
    const double *P = context->point, *N = context->normal;
    double d[3] = {P[0] - m->origin[0], P[1] - m->origin[1], P[2] - m->origin[2]};
    const double *n = m->normal, *U = m->axis_u, *V = m->axis_v;
    switch (m->projection) {
    case 0x10:
        u = dot3(d, U);
        v = dot3(d, V);
        return true;
    case 1: {
        double theta = cylinder_angle(N, V, n);
        u = cylinder_unrolled(theta, dot3(d, U), dot3(d, n));
        v = dot3(d, V);
        return true;
    }
    case 2: {
        double theta = cylinder_angle(N, U, n);
        u = dot3(d, U);
        v = cylinder_unrolled(theta, dot3(d, V), dot3(d, n));
        return true;
    }
    case 4: {
        double a = dot3(N, n);
        // Normals at right angles to the map normal or facing away from it all count as a quarter
        // turn, so phi never exceeds pi / 2.
        double phi = a < 0.0001 ? tex_pi / 2 : (a > 0.999 ? 0.0 : std::acos(a));
        double dl = length3(d);
        double s = phi != 0 ? fast_sin(phi / 2) : 0.0;
        double rho = (phi != 0 && s != 0) ? dl * phi / (2 * s) : dl;
        double pu = dot3(d, U), pv = dot3(d, V);
        // The arc length rho is shared between u and v in the ratio of pu to pv; straight above
        // the origin both are 0 and there is no direction to share it in.
        double q = std::sqrt(pu * pu + pv * pv);
        if (q == 0) {
            u = v = 0;
        } else {
            u = rho * pu / q;
            v = rho * pv / q;
        }
        return true;
    }
    case 0x20:
        // Uses the normal alone, not the point. The normal (0, 0, 1) gives u 0.5 and (1, 0, 0)
        // gives (0.5 + 1) / 2 = 0.75; v runs from 0 to 1 as the normal's y goes from -1 to 1.
        u = (std::atan2(N[0], N[2]) / tex_pi + 1) / 2;
        v = (N[1] + 1) / 2;
        return true;
    default:
        return project_planar(m, N, d, u, v);
    }
}

// Steps 1 to 5 of the map coordinates: the 0..1 coordinates of the point on the map, or false.
bool map_unit_coordinates(const ShadeContext *context, const PropMapping *m, bool bounds_ignored,
                          const Texture *t, double &u, double &v) {
    if (!t || !(t->state & texture_state_loaded))
        return false;
    if ((m->map_flags & map_flag_relief_only) && m->bump == 0)
        return false;
    if (!project(context, m, u, v))
        return false;
    // This projection already yields 0..1, so size, gap and repeat play no part and the offset
    // only turns the picture round. An offset of 0.5 changes nothing; with 0.75, u 0.9 becomes
    // 1.15 and wraps to 0.15.
    if (m->projection == 0x20) {
        u -= 0.5 - m->offset_u;
        if (u < 0)
            u += 1;
        else if (u > 1)
            u -= 1;
    } else {
        if (!tile_coordinate(u, m->size_u, m->offset_u, m->gap_u, m->map_flags & map_flag_repeat_u,
                             bounds_ignored))
            return false;
        if (!tile_coordinate(v, m->size_v, m->offset_v, m->gap_v, m->map_flags & map_flag_repeat_v,
                             bounds_ignored))
            return false;
    }
    // The picture is mirrored in u unless the flag is set, while v is mirrored only when its flag
    // is set.
    if (!(m->map_flags & map_flag_u_as_stored))
        u = 1 - u;
    if (m->map_flags & map_flag_v_mirrored)
        v = 1 - v;
    return true;
}

Texture *map_texture(const PropMapping *m) { return m->texture < 0 ? nullptr : texture_record(m->texture); }

// ---- Relief -----------------------------------------------------------------------------------

// Turns v about the unit axis k by whole degrees (Rodrigues), with table sine and cosine.
void rotate_about_axis(double *v, const double *k, int degrees) {
    double s, c;
    fast_sincos_deg(degrees < 0 ? -degrees : degrees, &s, &c);
    if (degrees < 0)
        s = -s;
    double kv = dot3(k, v);
    double cross[3] = {k[1] * v[2] - k[2] * v[1], k[2] * v[0] - k[0] * v[2], k[0] * v[1] - k[1] * v[0]};
    for (int i = 0; i < 3; ++i)
        v[i] = v[i] * c + cross[i] * s + k[i] * kv * (1 - c);
}

// Turns a brightness slope g into whole degrees of tilt: g 51 with bump 1 gives e = 0.2 and 18
// degrees. Slopes up to 2 are left out, and e is limited to -1..1, so one turn is at most 90
// degrees.
void relief_turn(double *normal, const double *axis, double g, double bump) {
    if (std::fabs(g) <= 2)
        return;
    double e = g * bump / 255;
    // Written as a negated test so that a NaN also returns here and never reaches the conversion
    // to int.
    if (!(std::fabs(e) > 0.01))
        return;
    e = e < -1 ? -1 : (e > 1 ? 1 : e);
    int degrees = (int)(e * 90);
    if (degrees)
        rotate_about_axis(normal, axis, degrees);
}

void apply_relief(ShadeContext *context, const PropMapping *m, double x, double y) {
    double gu = 0, gv = 0;
    // Both slopes are read before the normal changes. The slope along u then turns it about the v
    // axis, and the one along v turns the result about the u axis, so swapping the two calls would
    // change the normal.
    texture_bump_derivative(context, m, m->texture, x, y, &gu, &gv);
    relief_turn(context->normal, m->axis_v, gu, m->bump);
    relief_turn(context->normal, m->axis_u, gv, m->bump);
}

// ---- See-through blend ------------------------------------------------------------------------

inline std::int32_t blend_channel(double x, double y, std::int32_t w) {
    double t = w / 255.0;
    return (std::int32_t)((1 - t) * x + t * y);
}

// A null x stands for black, so only y's share is left. Each channel has its own weight.
void blend3(std::int32_t *out, const std::int32_t *x, const std::int32_t *y, const std::int32_t *w) {
    for (int k = 0; k < 3; ++k)
        out[k] = blend_channel(x ? x[k] : 0.0, y[k], w[k]);
}

bool diffuse_in_use(const Surface &s) { return s.diffuse[0] > 1 || s.diffuse[1] > 1 || s.diffuse[2] > 1; }

// ---- Turbulence -------------------------------------------------------------------------------

Surface *eval_turbulence(ShadeContext *context, PropTurbulence *node) {
    if (node->strength == 0)
        return tex_eval(context, node->child);
    double *P = context->point;
    const double saved[3] = {P[0], P[1], P[2]};
    double x[3];
    // The sampling position is fixed before the point moves; writing to P first would feed one
    // axis's shift into the lookup of the next.
    for (int k = 0; k < 3; ++k)
        x[k] = (P[k] - node->origin[k]) * node->freq[k];
    const float *table = node->table;
    int n = table ? node->table_count : 0;
    if (n <= 0) {
        // Without a table, one noise value shifts the point along the whole amplitude vector; the
        // unsplit table below does the same with the mean of three lookups.
        double f = noise_turbulence(x[0], x[1], x[2]) * node->strength;
        for (int k = 0; k < 3; ++k)
            P[k] += f * node->amplitude[k];
    } else if (!node->table_split) {
        double f = (tex_table_lookup(table, n, x[0]) + tex_table_lookup(table, n, x[1]) +
                    tex_table_lookup(table, n, x[2])) *
                   node->strength * 0.3333333333333;
        for (int k = 0; k < 3; ++k)
            P[k] += f * node->amplitude[k];
    } else {
        // A split table holds one part for each axis, one after another. 25 entries give parts of
        // 8 and leave the last unused; fewer than 3 give empty parts, whose lookup is 0.
        int part = n / 3;
        for (int k = 0; k < 3; ++k)
            P[k] += tex_table_lookup(table + k * part, part, x[k]) * node->strength * node->amplitude[k];
    }
    // The point is put back however the child's evaluation ends.
    struct Restore {
        double *p;
        const double *s;
        ~Restore() { p[0] = s[0], p[1] = s[1], p[2] = s[2]; }
    } restore{P, saved};
    return tex_eval(context, node->child);
}

// ---- Solids -----------------------------------------------------------------------------------

double frac_floor(double x) {
    double t = std::trunc(x);
    return x - (x < 0 ? t - 1 : t);
}

// t is B's share. The ends return a subtree's own surface, possibly null, without mixing. Subtree
// A is evaluated first even when t is 1, and B sees a normal that relief in A has turned.
Surface *eval_blend(ShadeContext *context, PropSolid *s, double t) {
    Surface *a = tex_eval(context, s->child);
    if (t == 0)
        return a;
    Surface *b = tex_eval(context, s->child2);
    if (t == 1)
        return b;
    const Surface empty = empty_surface();
    const Surface &A = a ? *a : empty;
    const Surface &B = b ? *b : empty;
    Surface &r = node_result(s, s->blend);
    // All zero, except the refraction index, which a surface keeps inside (0, 2): without the
    // reflection channel it is not mixed and stays the neutral 1.
    r = Surface{};
    r.refraction_index = r.inv_refraction_index = 1.0;
    // A channel used on either side is mixed, the unused side counting with the values it holds.
    // If B gives no surface, a diffuse 200 in A at t 0.25 becomes 200 - 50 = 150.
    SurfaceChannels ch = A.channels | B.channels;
    // Profile values come from files and may lie far outside 0..1: the mixed colour saturates
    // rather than overflowing the conversion.
    auto colour = [t](std::int32_t *out, const std::int32_t *x, const std::int32_t *y) {
        for (int k = 0; k < 3; ++k) {
            double mixed = (double)x[k] + std::trunc(t * ((double)y[k] - x[k]));
            // Only a NaN differs from itself. It becomes 0 here, because fmin would ignore it and
            // return the upper limit, a full colour.
            out[k] = !(mixed == mixed)
                         ? 0
                         : (std::int32_t)std::fmax(-2147483648.0, std::fmin(2147483647.0, mixed));
        }
    };
    auto real = [t](double x, double y) { return x + t * (y - x); };
    if (ch & surface_channel_diffuse)
        colour(r.diffuse, A.diffuse, B.diffuse);
    if (ch & surface_channel_specular) {
        colour(r.specular, A.specular, B.specular);
        r.spec_exponent = real(A.spec_exponent, B.spec_exponent);
    }
    if (ch & surface_channel_transmission)
        colour(r.transmission, A.transmission, B.transmission);
    if (ch & surface_channel_angle_colour) {
        colour(r.angle_colour, A.angle_colour, B.angle_colour);
        r.angle_exponent = real(A.angle_exponent, B.angle_exponent);
    }
    if (ch & surface_channel_reflection) {
        colour(r.reflection, A.reflection, B.reflection);
        r.refraction_index = real(A.refraction_index, B.refraction_index);
        // The reciprocal is worked out from the mixed index, since mixing two reciprocals would
        // not give the reciprocal of the mix.
        r.inv_refraction_index = r.refraction_index != 0 ? 1 / r.refraction_index : 0.0;
    }
    r.channels = ch;
    return &r;
}

Surface *eval_checker(ShadeContext *context, PropSolid *s) {
    const double *P = context->point;
    double d[3];
    for (int k = 0; k < 3; ++k)
        d[k] = P[k] - s->origin[k] + 0.00001;
    const double *axes[3] = {s->axis_u, s->axis_v, s->axis_w};
    double q[3];
    for (int k = 0; k < 3; ++k)
        q[k] = frac_floor(dot3(d, axes[k]) * s->freq[k]);
    bool choose_b;
    // With the flag, B appears only where all three positions exceed their thresholds. Without it
    // the parity decides: at thresholds of 0.5, (0.2, 0.7, 0.7) has one below and gives A, while
    // (0.2, 0.2, 0.7) has two and gives B.
    if (s->pattern_flags & 1) {
        choose_b = q[0] > s->threshold[0] && q[1] > s->threshold[1] && q[2] > s->threshold[2];
    } else {
        int below = 0;
        for (int k = 0; k < 3; ++k)
            below += q[k] < s->threshold[k];
        choose_b = below % 2 == 0;
    }
    return tex_eval(context, choose_b ? s->child2 : s->child);
}

void local_point(const ShadeContext *context, const PropSolid *s, double *p) {
    const double *P = context->point;
    double d[3] = {P[0] - s->origin[0], P[1] - s->origin[1], P[2] - s->origin[2]};
    p[0] = dot3(d, s->axis_u);
    p[1] = dot3(d, s->axis_v);
    p[2] = dot3(d, s->axis_w);
}

// Each axis with a frequency reads its own profile at its position in the band, and the mean is
// B's share. A position of 2.25 at frequency 1 and threshold 1 reads entry 0.25 * 24 = 6. The
// absolute value mirrors the bands about the origin; with no frequency at all the share is 0,
// subtree A.
Surface *eval_bands(ShadeContext *context, PropSolid *s) {
    double p[3];
    local_point(context, s, p);
    double sum = 0;
    int found = 0;
    for (int k = 0; k < 3; ++k) {
        if (s->freq[k] == 0)
            continue;
        double o = std::fabs(p[k] * s->freq[k]);
        double x = (o - std::trunc(o)) * s->threshold[k] * 24;
        sum += tex_profile(s, k, x);
        ++found;
    }
    return eval_blend(context, s, found ? sum / found : 0.0);
}

// The point in its cell, and h, half the smallest cell size.
double cell_point(const ShadeContext *context, const PropSolid *s, double *p) {
    local_point(context, s, p);
    for (int k = 0; k < 3; ++k) {
        // fmod by zero would give NaN, so an axis without a cell size keeps its position
        // unrepeated.
        if (s->cell[k] == 0)
            continue;
        p[k] = std::fmod(p[k], s->cell[k]);
        // fmod keeps the sign of its first operand: with a cell of 4, -1 stays -1 and is moved to
        // 3.
        if (p[k] < 0)
            p[k] += s->cell[k];
    }
    return std::fmin(s->cell[0], std::fmin(s->cell[1], s->cell[2])) / 2;
}

Surface *eval_spheres(ShadeContext *context, PropSolid *s) {
    double p[3];
    double h = cell_point(context, s, p);
    double diff[3] = {s->centre[0] - p[0], s->centre[1] - p[1], s->centre[2] - p[2]};
    double rho = length3(diff);
    if (!s->smooth) {
        // The smallest threshold scales the hard sphere's radius; the smooth form instead scales
        // each profile's position by its own threshold.
        double t = std::fmin(s->threshold[0], std::fmin(s->threshold[1], s->threshold[2]));
        return tex_eval(context, rho < t * h ? s->child : s->child2);
    }
    // A zero cell leaves no sphere: subtree B, as the hard test gives.
    if (!(h > 0))
        return tex_eval(context, s->child2);
    // Corners of the cell outside the sphere take the values at its rim, which keeps r within
    // 0..1.
    if (rho > h)
        rho = h;
    double r = rho / h;
    double factor =
        (tex_profile(s, 0, r * s->threshold[0] * 24) + tex_profile(s, 1, r * s->threshold[1] * 24) +
         tex_profile(s, 2, r * s->threshold[2] * 24)) *
        0.3333333;
    return eval_blend(context, s, factor);
}

Surface *eval_cylinders(ShadeContext *context, PropSolid *s) {
    double p[3];
    cell_point(context, s, p);
    double R[3];
    for (int k = 0; k < 3; ++k)
        R[k] = s->cell[k] / 2 * s->threshold[k];
    // The axis whose threshold is 0 is the one the cylinder runs along, u being tested first, then
    // w, with v as the remaining case. a and b are the two axes across it, so a cylinder along v
    // measures its distance in u and w.
    int axis = s->threshold[0] == 0 ? 0 : (s->threshold[2] == 0 ? 2 : 1);
    int a = axis == 0 ? 1 : 0;
    int b = axis == 2 ? 1 : 2;
    const double *c = s->centre;
    double delta = std::sqrt((c[a] - p[a]) * (c[a] - p[a]) + (c[b] - p[b]) * (c[b] - p[b]));
    if (!s->smooth)
        return tex_eval(context, delta < R[a] && delta < R[b] ? s->child : s->child2);
    double largest = std::fmax(R[0], std::fmax(R[1], R[2]));
    // No radius leaves no cylinder: subtree B, as the hard test gives.
    if (!(largest > 0))
        return tex_eval(context, s->child2);
    // Outside either radius the distance becomes the larger of the two, so r cannot exceed 1.
    if (delta >= R[a] || delta >= R[b])
        delta = std::fmax(R[a], R[b]);
    double r = delta / largest;
    double factor =
        (tex_profile(s, a, r * s->threshold[a] * 24) + tex_profile(s, b, r * s->threshold[b] * 24)) / 2;
    return eval_blend(context, s, factor);
}

// Shape bit 1 goes before bit 2. Those two evaluators look at smooth themselves; without a shape
// bit it decides between bands and checker.
Surface *eval_solid(ShadeContext *context, PropSolid *s) {
    if (s->shape & 1)
        return eval_spheres(context, s);
    if (s->shape & 2)
        return eval_cylinders(context, s);
    if (s->smooth)
        return eval_bands(context, s);
    return eval_checker(context, s);
}

} // namespace

// ---- Public lookups ---------------------------------------------------------------------------

double tex_table_lookup(const float *table, int count, double x) {
    if (!table || count <= 0)
        return 0.0;
    x = std::fabs(x);
    if (!std::isfinite(x))
        return 0.0;
    int n = count;
    // The remainder is taken before the conversion, so even a huge x gives an index that fits an
    // int.
    int i = (int)std::trunc(std::fmod(x, n));
    if (i < 0 || i >= n)
        i = 0;
    double f = x - std::trunc(x);
    double a0 = table[i], a1 = table[(i + 1) % n], a2 = table[(i + 2) % n], a3 = table[(i + 3) % n];
    auto G = [&](double s) {
        double s2 = s * s, s3 = s2 * s;
        return (2 * s3 - 3 * s2 + 1) * a0 + (3 * s2 - 2 * s3) * a1 + s * (1 - s) * (1 - s) * a2 +
               (s3 - s2) * a3;
    };
    return (1 - f) * G(f) + f * G(f / 4);
}

double tex_profile(const PropSolid *solid, int k, double x) {
    const PropProfile &profile = k == 0 ? solid->profile_u : (k == 1 ? solid->profile_v : solid->profile_w);
    if (!profile.values || profile.count <= 0)
        return 0.0;
    // The negated test sends NaN to 0 along with the negative values.
    if (!(x > 0))
        x = 0;
    else if (x > profile_last)
        x = profile_last;
    int last = profile.count - 1 < profile_last ? profile.count - 1 : profile_last;
    int i = (int)x;
    auto at = [&](int j) { return (double)profile.values[j > last ? last : j]; };
    if (x == i)
        return at(i);
    // Linear between neighbours: with 0.2 at entry 6 and 0.6 at entry 7, x 6.25 gives 0.3. A table
    // shorter than 25 entries carries on with its last one.
    return at(i) + (at(i + 1) - at(i)) * (x - i);
}

// Null means that the map adds no colour here, and tex_eval then goes on to the child. That covers
// points outside the map, see-through picture parts and relief-only maps.
Surface *tex_eval_image_map(ShadeContext *context, PropMapping *m) {
    Texture *t = map_texture(m);
    double u, v;
    if (!map_unit_coordinates(context, m, false, t, u, v))
        return nullptr;
    double x = u * (t->width - 1), y = v * (t->height - 1);
    texture_footprint(context, t, m);
    int rgb[3];
    int coverage = texture_sample(m, t, x, y, rgb);
    // The final render keeps partial coverage for blending and drops only fully see-through
    // points, at 255. Otherwise coverage is all or nothing, and the key colours are tested as
    // well.
    if (final_render_active) {
        if (coverage >= 255)
            return nullptr;
    } else {
        if (coverage != 0)
            return nullptr;
        if ((m->map_flags & (map_flag_key_colour | map_flag_key_colour2)) && mapping_colour_keyed(m, rgb))
            return nullptr;
        coverage = 0;
    }
    // Relief comes before both the relief-only return and the child's evaluation, so the layers
    // below are projected and lit with the turned normal.
    if (m->bump != 0)
        apply_relief(context, m, x, y);
    if (m->map_flags & map_flag_relief_only)
        return nullptr;
    const Surface &own = m->surface;
    Surface &r = node_result(m, m->result);
    if (!(own.channels & surface_channel_transmission) && coverage == 0) {
        r = own;
        // A diffuse of 127 passes the picture through unchanged. The shift by 7 divides by 128 and
        // would darken it slightly: 127 * 200 >> 7 is 198.
        if (own.diffuse[0] == 127 && own.diffuse[1] == 127 && own.diffuse[2] == 127) {
            for (int k = 0; k < 3; ++k)
                r.diffuse[k] = rgb[k];
        } else {
            for (int k = 0; k < 3; ++k)
                r.diffuse[k] = clamp255((own.diffuse[k] * rgb[k]) >> 7);
        }
    } else {
        std::int32_t w[3];
        bool transmits = own.channels & surface_channel_transmission;
        for (int k = 0; k < 3; ++k) {
            w[k] = own.transmission[k];
            // The weight is the child's share. Coverage from the picture replaces the surface's
            // own transmission, or, on a transmitting surface, counts only where it is the larger.
            if (coverage != 0)
                w[k] = transmits ? (w[k] > coverage ? w[k] : coverage) : coverage;
        }
        Surface *child = tex_eval(context, m->child);
        const Surface S = child ? *child : empty_surface();
        // Fields not blended below, such as the exponents and the refraction index, stay those of
        // the child.
        r = S;
        std::int32_t tinted[3];
        for (int k = 0; k < 3; ++k)
            tinted[k] = clamp255((own.diffuse[k] * rgb[k]) >> 7);
        // Only in see-through mode does the map's own colour enter the transmission; otherwise its
        // share is black.
        blend3(r.transmission, tex_seethrough ? tinted : nullptr, S.transmission, w);
        blend3(r.diffuse, tinted, S.diffuse, w);
        blend3(r.specular, own.specular, S.specular, w);
        blend3(r.reflection, own.reflection, S.reflection, w);
        blend3(r.angle_colour, own.angle_colour, S.angle_colour, w);
        // The blended colours no longer match the flags copied from the child, so the flags are
        // worked out again, which also updates the scene-wide summary.
        surface_normalise_scene(&r);
    }
    // The diffuse colour now depends on the picture, so its flag follows the value at this point
    // and not the one set for the whole surface.
    if (diffuse_in_use(r))
        r.channels |= surface_channel_diffuse;
    else
        r.channels &= ~surface_channel_diffuse;
    return &r;
}

// Ignores the map's bounds and its repeats, so the results may lie outside 0..1. Either output may
// be null, and neither is written when 0 is returned.
int tex_map_uv_normalised(ShadeContext *context, PropMapping *map, float *u, float *v) {
    double mu = 0, mv = 0;
    if (!context || !map || !map_unit_coordinates(context, map, true, map_texture(map), mu, mv))
        return 0;
    if (u)
        *u = (float)mu;
    if (v)
        *v = (float)mv;
    return 1;
}

Surface *tex_eval(ShadeContext *context, PropNode *node) {
    if (tex_fail)
        throw std::runtime_error("tex_eval: evaluation failed");
    if (!node)
        return nullptr;
    switch (node->kind) {
    case 'e':
        return &static_cast<PropLeaf *>(node)->surface;
    case 'm': {
        auto *m = static_cast<PropMapping *>(node);
        // A map without a colour at this point is transparent to the walk; by now its relief may
        // already have turned the normal that the child sees.
        if (Surface *s = tex_eval_image_map(context, m))
            return s;
        return tex_eval(context, m->child);
    }
    case 't':
        return eval_turbulence(context, static_cast<PropTurbulence *>(node));
    case 'c':
        return eval_solid(context, static_cast<PropSolid *>(node));
    default:
        return nullptr;
    }
}

Surface *tex_eval_seethrough(ShadeContext *context) {
    // The destructor ends the mode even when the evaluation throws. It sets the flag to 0 and does
    // not bring back an earlier value, so these calls must not be nested.
    struct Flag {
        Flag() { tex_seethrough = 1; }
        ~Flag() { tex_seethrough = 0; }
    } flag;
    return tex_eval(context, context->material_tree);
}
