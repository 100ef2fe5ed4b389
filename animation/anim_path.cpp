// Paths and keys of camera-path animations (see anim_path.h). State: the arc-length tables.
#include "animation/anim_path.h"

#include <algorithm>
#include <cmath>

#include "core/fastmath.h"
#include "scene/import_geometry.h"

// One shared set, so the caller must run anim_arc_length_build for a path before asking for
// lengths or look-ahead targets on it. Before the first build it is all zero, and both conversions
// return 0.
AnimArcTables anim_arc_tables;

namespace {

constexpr double two_pi = 6.283185307179586;
constexpr double half_pi = 1.5707963267948966;
constexpr double deg_per_rad = 57.295779515;
constexpr double rad_per_deg = 0.017453293;
constexpr int last_sample = anim_arc_samples - 1;

// Rows stand for f cubed, f squared, f and 1, columns for the four control points. tangent_basis
// is the derivative of bezier_basis term by term (row -1, 3, -3, 1 times 3 moves down one row), so
// at f = 0 the tangent is 3 (P1 - P0).
constexpr double bezier_basis[4][4] = {{-1, 3, -3, 1}, {3, -6, 3, 0}, {-3, 3, 0, 0}, {1, 0, 0, 0}};
constexpr double tangent_basis[4][4] = {{0, 0, 0, 0}, {-3, 9, -9, 3}, {6, -12, 6, 0}, {-3, 3, 0, 0}};

// The reference axis of absolute angles, (0, 1, 0) in path axes.
constexpr double reference_azimuth = half_pi;
constexpr double reference_elevation = 0;

double distance3(const double a[3], const double b[3]) {
    double x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
    return std::sqrt(x * x + y * y + z * z);
}

void copy3(const double *from, double out[3]) {
    out[0] = from[0], out[1] = from[1], out[2] = from[2];
}

// One added turn is enough here: the callers pass an arcsine or the difference of two angles from
// 0 up to a full turn.
double positive_angle(double a) { return a < 0 ? a + two_pi : a; }

// The polar angles of base plus the two angles in degrees, at length dist, added to eye.
void target_from_base(const PolarAngles &base, const double eye[3], double a1, double a2, double dist,
                      double out[3]) {
    // base.length is ignored; the length comes from dist. This is the inverse of angles_against,
    // which measures the two angles from the same base.
    PolarAngles p{base.azimuth + a1 * rad_per_deg, base.elevation + a2 * rad_per_deg, dist};
    double v[3];
    polar_to_vec3(&p, v);
    for (int i = 0; i < 3; ++i)
        out[i] = eye[i] + v[i];
}

// Both results are differences from base, brought to 0 or more: a base azimuth of 90 degrees and a
// vector at 30 degrees give -60, stored as 300.
void angles_against(const PolarAngles &base, const double v[3], double *a1, double *a2) {
    PolarAngles p;
    vec3_to_polar(v, &p);
    *a1 = positive_angle(p.azimuth - base.azimuth) * deg_per_rad;
    *a2 = positive_angle(p.elevation - base.elevation) * deg_per_rad;
}

bool finite3(const double v[3]) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// The segment has no upper limit here, so a key may lie beyond the path's end and still pass.
bool position_ok(int segment, float fraction) {
    return segment >= 0 && std::isfinite(fraction) && fraction >= 0 && fraction <= 1;
}

bool key_usable(const AnimationKey &k) {
    if (k.kind < 0 || k.kind > 4)
        return false;
    if (!position_ok(k.segment, k.fraction) || !position_ok(k.start_segment, k.start_fraction))
        return false;
    if (!std::isfinite(k.roll) || !std::isfinite(k.angle1) || !std::isfinite(k.angle2) ||
        !std::isfinite(k.look_ahead) || !finite3(k.target))
        return false;
    // A time key has no field of view to check; kinds 1 to 4 need one.
    return k.kind == 0 || (k.fov > 0 && k.fov <= 180);
}

} // namespace

int anim_path_segment_count(const AnimationPath *path) {
    if (!path || path->count < 1)
        return path && path->closed ? 1 : 0;
    // With 7 points this gives 2 segments when open and 3 when closed, the third running back to
    // point 0.
    return (path->count - 1) / 3 + (path->closed ? 1 : 0);
}

void anim_path_controls(const AnimationPath *path, int k, bool spare, double ctrl[4][3]) {
    int n = path->count < 0 ? 0 : path->count;
    int last_slot = n + 1;
    int segments = anim_path_segment_count(path);
    int top = path->closed ? segments - 1 : (spare ? segments : segments - 1);
    k = std::clamp(k, 0, std::max(top, 0));
    bool closing = path->closed ? k == segments - 1 : k == segments;
    for (int i = 0; i < 4; ++i) {
        // With 7 points the closing segment is k = 2 and reads slots 6, 7, 8 and then 0 in place
        // of 9. The limit at last_slot keeps the reads within the n + 2 slots even when the count
        // is not of the form 3 s + 1.
        int index = (closing && i == 3) ? 0 : std::min(3 * k + i, last_slot);
        copy3(path->points[index], ctrl[i]);
    }
}

void anim_curve_point(const double ctrl[4][3], double f, double out[3]) {
    cubic_curve_point(out, ctrl, f, bezier_basis);
}

void anim_curve_tangent(const double ctrl[4][3], double f, double out[3]) {
    cubic_curve_point(out, ctrl, f, tangent_basis);
}

int anim_path_split(const AnimationPath *path, double u, double *fraction) {
    int segments = anim_path_segment_count(path);
    double top = segments > 0 ? segments - 1 : 0;
    // Clamping the segment first puts the path's end into the last segment: on 2 segments, u = 2
    // gives segment 1 with fraction 1, and u = 1.25 gives segment 1 with 0.25. A value that is not
    // finite becomes the path's start.
    double k = std::isfinite(u) ? std::clamp(std::floor(u), 0.0, top) : 0.0;
    *fraction = std::isfinite(u) ? std::clamp(u - k, 0.0, 1.0) : 0.0;
    return (int)k;
}

void anim_path_point(const AnimationPath *path, double u, double out[3]) {
    double f, ctrl[4][3];
    anim_path_controls(path, anim_path_split(path, u, &f), false, ctrl);
    anim_curve_point(ctrl, f, out);
}

void anim_path_tangent(const AnimationPath *path, double u, double out[3]) {
    double f, ctrl[4][3];
    anim_path_controls(path, anim_path_split(path, u, &f), false, ctrl);
    anim_curve_tangent(ctrl, f, out);
}

void anim_path_close(Animation *anim) {
    AnimationPath *path = anim->path;
    // Two points are the least that the mirroring below can read. A path that is already closed
    // keeps its spare tangent points, which may have been edited.
    if (!path || path->closed || path->count < 2)
        return;
    int n = path->count;
    double(*p)[3] = path->points;
    for (int i = 0; i < 3; ++i) {
        // Each spare slot mirrors the neighbouring tangent point through its end vertex, so the
        // curve passes both joints without a corner: last point 10 and its in-tangent 8 give 12.
        // The points array must have room for n + 2 entries.
        p[n][i] = 2 * p[n - 1][i] - p[n - 2][i];
        p[n + 1][i] = 2 * p[0][i] - p[1][i];
    }
    path->closed = 1;
}

double anim_key_position(const AnimationKey *key) { return key->segment + (double)key->fraction; }

void anim_key_point(const AnimationKey *key, const Animation *anim, double out[3]) {
    double ctrl[4][3];
    anim_path_controls(anim->path, key->segment, false, ctrl);
    anim_curve_point(ctrl, std::clamp((double)key->fraction, 0.0, 1.0), out);
}

void anim_key_start_point(const AnimationKey *key, const Animation *anim, double out[3]) {
    double ctrl[4][3];
    // Spare is set because a transition may start on the stretch between the last point and point
    // 0, even while the path is open.
    anim_path_controls(anim->path, key->start_segment, true, ctrl);
    anim_curve_point(ctrl, std::clamp((double)key->start_fraction, 0.0, 1.0), out);
}

void anim_key_update_target(AnimationKey *key, const Animation *anim) {
    if (key->kind == 4 || key->kind == 0)
        return;
    double p[3];
    anim_key_point(key, anim, p);
    // Measured from the old target before it is overwritten, so direction keys (kinds 2 and 3)
    // turn while keeping their distance. Kind 1 does not use it, but needs arc-length tables built
    // for this path.
    double d = distance3(key->target, p);
    double a1 = key->angle1, a2 = key->angle2, la = key->look_ahead;
    double u = anim_key_position(key);
    if (key->kind == 2) {
        double ctrl[4][3], f = key->fraction;
        anim_path_controls(anim->path, key->segment, false, ctrl);
        anim_target_from_relative_angles(ctrl, &f, p, &a1, &a2, &d, key->target);
    } else if (key->kind == 3) {
        anim_target_from_angles(p, &a1, &a2, &d, key->target);
    } else if (key->kind == 1) {
        anim_look_ahead_target(anim->path, &u, p, &la, key->target);
    }
}

// Changes how the key is stored, not where it looks: the target stays, and the angles are those
// that lead from the key's point to it. anim_key_update_target can rebuild the target from them
// after the key or the path has moved.
void anim_key_set_relative_angles(const Animation *anim, AnimationKey *key) {
    key->kind = 2;
    double p[3], v[3], a1, a2, u = anim_key_position(key);
    anim_key_point(key, anim, p);
    for (int i = 0; i < 3; ++i)
        v[i] = key->target[i] - p[i];
    anim_path_relative_angles(anim->path, &u, v, &a1, &a2);
    key->angle1 = (float)a1, key->angle2 = (float)a2;
}

void anim_key_set_absolute_angles(const Animation *anim, AnimationKey *key) {
    key->kind = 3;
    double p[3], v[3], a1, a2;
    anim_key_point(key, anim, p);
    for (int i = 0; i < 3; ++i)
        v[i] = key->target[i] - p[i];
    anim_absolute_angles(v, &a1, &a2);
    key->angle1 = (float)a1, key->angle2 = (float)a2;
}

// Angles come out from 0 up to a full turn, so a vector 30 degrees below the horizontal has
// elevation 330. A zero vector gives angles 0, and where the cosine of the elevation is 0 the
// azimuth stays 0.
void vec3_to_polar(const double v[3], PolarAngles *out) {
    double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    *out = PolarAngles{0, 0, len};
    if (len == 0)
        return;
    // Rounding can push the quotient slightly past 1, where asin would return NaN; the clamp
    // prevents that, as it does for acos below.
    out->elevation = positive_angle(std::asin(std::clamp(v[2] / len, -1.0, 1.0)));
    double c = fast_cos(out->elevation);
    if (c == 0)
        return;
    out->azimuth = std::acos(std::clamp(v[0] / (c * len), -1.0, 1.0));
    // acos covers half a turn only, so the sign of y picks the other half: (0, -1, 0) gives a
    // quarter turn from acos and three quarters here.
    if (v[1] < 0)
        out->azimuth = two_pi - out->azimuth;
}

void polar_to_vec3(const PolarAngles *p, double out[3]) {
    double ce = fast_cos(p->elevation);
    out[0] = fast_cos(p->azimuth) * ce * p->length;
    out[1] = fast_sin(p->azimuth) * ce * p->length;
    out[2] = fast_sin(p->elevation) * p->length;
}

// The axis (0, 1, 0) itself gives 0 and 0; (1, 0, 0) has azimuth 0, thus -90 against the
// reference, and gives 270.
void anim_absolute_angles(const double v[3], double *a1, double *a2) {
    angles_against(PolarAngles{reference_azimuth, reference_elevation, 1}, v, a1, a2);
}

void anim_path_relative_angles(const AnimationPath *path, const double *u, const double v[3], double *a1,
                               double *a2) {
    double t[3];
    PolarAngles base;
    anim_path_tangent(path, *u, t);
    vec3_to_polar(t, &base);
    angles_against(base, v, a1, a2);
}

void anim_target_from_angles(const double eye[3], const double *a1, const double *a2, const double *dist,
                             double out[3]) {
    target_from_base(PolarAngles{reference_azimuth, reference_elevation, 1}, eye, *a1, *a2, *dist, out);
}

void anim_target_from_relative_angles(const double ctrl[4][3], const double *fraction, const double eye[3],
                                      const double *a1, const double *a2, const double *dist, double out[3]) {
    double t[3];
    PolarAngles base;
    anim_curve_tangent(ctrl, *fraction, t);
    vec3_to_polar(t, &base);
    target_from_base(base, eye, *a1, *a2, *dist, out);
}

void anim_look_ahead_target(const AnimationPath *path, const double *u, const double eye[3],
                            const double *look_ahead, double out[3]) {
    // Without a look-ahead the camera looks along the tangent. As the tangent is three times the
    // control-point distance at a segment's start, the factor 0.333 puts the target close to the
    // next control point there.
    if (*look_ahead == 0) {
        double t[3];
        anim_path_tangent(path, *u, t);
        for (int i = 0; i < 3; ++i)
            out[i] = eye[i] + 0.333 * t[i];
        return;
    }
    const AnimArcTables &arc = anim_arc_tables;
    double len = arc.length;
    // look_ahead counts tenths of the whole length: a value of 2 on a path of length 50 looks 10
    // further along.
    double s = anim_param_to_length(*u) + *look_ahead * 0.1 * len;
    // One wrap by division: a loop of subtractions never ends once s - L rounds back to s.
    if (path->closed && len > 0 && s >= len) {
        s -= len * std::floor(s / len);
        // Rounding in the line above can leave s just outside the range, which then counts as the
        // start.
        if (!(s >= 0 && s < len))
            s = 0;
    }
    double w = anim_length_to_param(s);
    int segments = anim_path_segment_count(path);
    // An open path has nothing past its end, so the target rests on the last vertex: with 7
    // points, index 3 * 2 = 6.
    if (!path->closed && w >= segments) {
        int last = std::clamp(3 * segments, 0, std::max(path->count - 1, 0));
        copy3(path->points[last], out);
        return;
    }
    anim_path_point(path, w, out);
}

double angle_lerp_deg(double a, double b, double t) {
    // Takes the shorter way round: from 350 to 10 at t = 0.5, b becomes 370, r is 360 and the
    // result 0. The pair 0 and 180 is left alone, so that it rises from 0 instead of falling from
    // 360.
    if (std::fabs(b - a) >= 180 && !(a == 0 && b == 180)) {
        if (b <= a)
            b += 360;
        else
            a += 360;
    }
    double r = a + (b - a) * t;
    return r >= 360 ? r - 360 : r;
}

// Allocated once, then reused by later builds, which overwrite the contents.
void anim_arc_tables_alloc() {
    AnimArcTables &arc = anim_arc_tables;
    if (!arc.A)
        arc.A = new double[anim_arc_samples]();
    if (!arc.B)
        arc.B = new double[anim_arc_samples]();
}

void anim_arc_length_build(const Animation *anim) {
    anim_arc_tables_alloc();
    AnimArcTables &arc = anim_arc_tables;
    const AnimationPath *path = anim->path;
    int segments = anim_path_segment_count(path);
    double S = segments;
    // The steps end a hair before S, so the last sample is taken inside the last segment. For 2
    // segments h is about 2 / 499, or 0.004.
    double h = segments > 0 ? (S - 1e-9) / last_sample : 0;
    double prev[3] = {0, 0, 0};
    if (path && path->count > 0)
        copy3(path->points[0], prev);
    double u = 0, total = 0;
    for (int k = 0; k < anim_arc_samples; ++k, u += h) {
        double p[3];
        if (segments > 0)
            anim_path_point(path, u, p);
        else
            copy3(prev, p);
        // The length is a sum of straight chords. prev starts at point 0, so A[0] is 0 and A never
        // decreases, which the inversion below relies on.
        total += distance3(p, prev);
        arc.A[k] = total;
        copy3(p, prev);
    }
    double L = arc.A[last_sample];
    arc.B[0] = 0;
    double g = 0, step = L / last_sample;
    int i = 1;
    for (int j = 1; j < last_sample; ++j) {
        g += step;
        // g only grows, so i never has to go back and one pass fills B. It ends at the first
        // sample longer than g: with A[i - 1] = 4, A[i] = 6 and g = 5, f is 0.5 and B[j] is h * (i
        // - 0.5).
        while (i < last_sample && arc.A[i] <= g)
            ++i;
        double run = arc.A[i] - arc.A[i - 1];
        // A run of equal samples (a part of zero length) gives the fraction 0, not 0 / 0.
        double f = run > 0 ? (g - arc.A[i - 1]) / run : 0;
        arc.B[j] = h * (i - 1 + f);
    }
    // Set directly so that the full length maps to exactly S, free of the small shortfall in h.
    arc.B[last_sample] = S;
    arc.length = L;
    arc.segments = S;
    arc.samples_per_seg = S > 0 ? last_sample / S : 0;
    arc.samples_per_len = L > 0 ? last_sample / L : 0;
}

namespace {
double table_lookup(const double *table, double x) {
    // The limit is one below the last entry because table[i + 1] is read too. x = 499 gives i =
    // 498 and a weight of 1, thus table[499].
    int i = std::clamp((int)std::floor(x), 0, last_sample - 1);
    return table[i] + (x - i) * (table[i + 1] - table[i]);
}
} // namespace

double anim_param_to_length(double u) {
    const AnimArcTables &arc = anim_arc_tables;
    if (u >= arc.segments)
        return arc.length;
    // Written as a negation so that NaN gives 0 as well as zero and negative values do.
    if (!(u > 0) || !arc.A)
        return 0;
    return table_lookup(arc.A, u * arc.samples_per_seg);
}

// The reverse of anim_param_to_length: lengths at or past the end give S, and negative ones the
// path's start.
double anim_length_to_param(double s) {
    const AnimArcTables &arc = anim_arc_tables;
    if (s >= arc.length)
        return arc.segments;
    if (!(s > 0) || !arc.B)
        return 0;
    return table_lookup(arc.B, s * arc.samples_per_len);
}

int anim_camera_key_count(const Animation *anim) {
    int n = 0;
    for (int i = 0; anim->keys && i < anim->key_count; ++i)
        n += anim->keys[i].kind >= 1 && anim->keys[i].kind <= 4;
    return n;
}

bool anim_record_usable(const Animation *anim) {
    if (!anim || !anim->path || !anim->keys || anim->key_count < 1)
        return false;
    const AnimationPath *path = anim->path;
    if (path->count < 4 || (path->count - 1) % 3 != 0 || !path->points)
        return false;
    // Runs two past the count because anim_path_controls reads the spare slots too, so they must
    // hold finite values even on an open path.
    for (int i = 0; i < path->count + 2; ++i)
        for (double c : path->points[i])
            if (!std::isfinite(c) || std::fabs(c) > 1e12)
                return false;
    if (!std::isfinite(anim->duration) || anim->duration < 0)
        return false;
    const AnimationKey *keys = anim->keys;
    if (keys[0].kind < 1 || keys[0].kind > 4)
        return false;
    for (int i = 0; i < anim->key_count; ++i) {
        if (!key_usable(keys[i]))
            return false;
        // Equal positions pass; only a step backwards fails.
        if (i > 0 && anim_key_position(&keys[i]) < anim_key_position(&keys[i - 1]))
            return false;
    }
    return true;
}
