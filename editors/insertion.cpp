// Photo insertion (see insertion.h): the record with its accessors and reset, and the geometry of
// the camera model. The functions that need the dialog are in insertion_dialog.cpp.
// State: the one record, below.
#include "editors/insertion.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/shell_services.h"
#include "core/box.h"
#include "core/vecmath.h"
#include "editors/camera_table.h"
#include "materials/material_table.h"
#include "preview/quickview.h"
#include "preview/quickview_overlays.h"

// Fits a pinhole camera to marks on a photograph in small corrections. A caller gives an
// InsertionCamera its size, field of view and axis marks, then calls insertion_camera_step
// repeatedly; insertion_store_pose copies the result into the record and insertion_write_camera
// carries it into the scene through the reference frame. The plane marks take their own path: they
// are ordered, then yield vanishing points or a field of view. The record holds marks as picture
// fractions while InsertionCamera holds pixels. The projection is cached, and code here that
// changes size, field of view, turns or translation clears projection_valid.
static InsertionRecord record;

namespace {
constexpr double radians_per_degree = 0.017453293; // the model's turns
constexpr double half_radians_per_degree = 0.00872664625995;
constexpr double degrees_per_radian = 57.295779515;
constexpr double fov_degrees_per_radian = 57.29577951308232;
constexpr double cross_low = 0.001, cross_high = 0.999; // crossing parameters of the ordering
constexpr double vertical_dx = 0.0001;                  // a line this steep gives no vanishing point
constexpr double steep = 1e30;                          // |dy / dx| of a vertical pair
constexpr double flat_extent = 100;                     // an axis of zero extent gets this length
constexpr double empty_box_size = 100;                  // the box without a visible material
constexpr double target_distance = 1.2;                 // target at 1.2 x the eye's distance
constexpr double min_mark_length = 1;                   // pixels: |M1 - M0| in the first step

constexpr double reset_axis_marks[4][2] = {{0.4, 0.25}, {0.8, 0.5}, {0.4, 0.75}, {0.2, 0.5}};
constexpr double reset_plane_marks[6][2] = {{0.25, 0.265}, {0.25, 0.735}, {0.5, 0.1666},
                                            {0.5, 0.8333}, {0.75, 0.265}, {0.75, 0.735}};
// The seven segments of the ordering: the three edges, then the four joining lines.
constexpr int order_segments[7][2] = {{0, 1}, {2, 3}, {4, 5}, {0, 2}, {1, 3}, {2, 4}, {3, 5}};
// The line pairs of the three vanishing points.
constexpr int vanishing_lines[3][4] = {{0, 2, 1, 3}, {2, 4, 3, 5}, {0, 1, 4, 5}};

void copy3(double *to, const double *from) { std::memcpy(to, from, sizeof(double) * 3); }

vec3d v3(const double *p) { return {p[0], p[1], p[2]}; }
void put3(double *to, const vec3d &v) { to[0] = v.x, to[1] = v.y, to[2] = v.z; }

// The parameters of the crossing of the lines a-b and c-d; false when parallel.
bool line_parameters(const double *a, const double *b, const double *c, const double *d, double *s,
                     double *t) {
    // Solves a + s * r = c + t * e. Crossing both sides with e removes t and gives s; crossing
    // them with r removes s and gives t, both over the same denominator.
    double rx = b[0] - a[0], ry = b[1] - a[1], ex = d[0] - c[0], ey = d[1] - c[1];
    double den = rx * ey - ry * ex;
    if (den == 0)
        return false;
    double wx = c[0] - a[0], wy = c[1] - a[1];
    *s = (wx * ey - wy * ex) / den;
    *t = (wx * ry - wy * rx) / den;
    return true;
}

bool segments_cross(const double *a, const double *b, const double *c, const double *d) {
    double s = 0, t = 0;
    return line_parameters(a, b, c, d, &s, &t) && s > cross_low && s < cross_high && t > cross_low &&
           t < cross_high;
}

bool any_crossing(const double p[6][2]) {
    for (int i = 0; i < 7; ++i)
        for (int j = i + 1; j < 7; ++j) {
            const int *a = order_segments[i], *b = order_segments[j];
            if (segments_cross(p[a[0]], p[a[1]], p[b[0]], p[b[1]]))
                return true;
        }
    return false;
}

// The sign of a cross product: 1 when p lies left of the direction a to b with y upward, -1 right
// of it, 0 on the line. Swapping a and b flips it.
int side_of(const double *a, const double *b, const double *p) {
    double c = (b[0] - a[0]) * (p[1] - a[1]) - (b[1] - a[1]) * (p[0] - a[0]);
    return c > 0 ? 1 : c < 0 ? -1 : 0;
}

double steepness(const double *a, const double *b) {
    double dx = b[0] - a[0];
    return dx == 0 ? steep : std::fabs((b[1] - a[1]) / dx);
}

// The middle edge: of the pairs whose line splits the other four evenly, the steepest (the first
// on ties); false when no pair does.
bool middle_edge(const double p[6][2], int *first, int *second) {
    double best = -1;
    for (int i = 0; i < 6; ++i)
        for (int j = i + 1; j < 6; ++j) {
            int sum = 0;
            for (int k = 0; k < 6; ++k)
                if (k != i && k != j)
                    sum += side_of(p[i], p[j], p[k]);
            double s = steepness(p[i], p[j]);
            // Four sides summing to 0 means two marks on each side, or fewer with the rest on the
            // line itself; insertion_order_plane_marks turns the latter down. The strict
            // comparison is what keeps the first pair on ties.
            if (sum == 0 && s > best)
                best = s, *first = i, *second = j;
        }
    return best >= 0;
}

void copy2(double *to, const double *from) { to[0] = from[0], to[1] = from[1]; }

void lower_first(double a[2], double b[2]) {
    if (a[1] > b[1])
        std::swap(a[0], b[0]), std::swap(a[1], b[1]);
}

// The intersection of the line through a and b with that through c and d, by their slopes.
bool slope_intersection(const double *a, const double *b, const double *c, const double *d, double out[2]) {
    double dx1 = b[0] - a[0], dx2 = d[0] - c[0];
    if (std::fabs(dx1) < vertical_dx || std::fabs(dx2) < vertical_dx)
        return false;
    double m = (b[1] - a[1]) / dx1, r = (d[1] - c[1]) / dx2;
    if (m == r)
        return false;
    // Each line becomes y = slope * x + intercept and the two are equated. Through (0, 0), (1, 1)
    // and through (0, 2), (1, 1): slopes 1 and -1, intercepts 0 and 2, so x = 2 / 2 = 1 and y = 1.
    double b1 = a[1] - a[0] * m, b2 = c[1] - c[0] * r;
    out[0] = (b2 - b1) / (m - r);
    out[1] = m * out[0] + b1;
    return std::isfinite(out[0]) && std::isfinite(out[1]);
}

void invalidate(InsertionCamera &c) { c.projection_valid = 0; }

// Adds a perspective scale to the model's transform. The aspect factor makes a unit cover the same
// number of pixels both ways, and z is scaled by tan(fov / 2), so the later division by z yields 1
// at the picture's edge. At 640 x 480 y is scaled by 1.333: half_height 240 * 1.333 = 320, equal
// to half_width.
void build_projection(InsertionCamera &c) {
    mat4d g;
    insertion_camera_transform(c, g.m);
    double t = std::tan(c.fov * 0.5 * radians_per_degree);
    mat4d s;
    if (c.aspect >= 1)
        s.mat4d_set_scale(1, c.aspect, t);
    else
        s.mat4d_set_scale(1 / c.aspect, 1, t);
    mat4d p = s.mat4d_multiply(g);
    std::memcpy(c.projection, p.m, sizeof p.m);
    c.projection_valid = 1;
}

double distance2d(const double *a, const double *b) { return std::hypot(b[0] - a[0], b[1] - a[1]); }

// The first step: the distance from the marked x axis's length, and the turn toward the side on
// which the z end is marked. A degenerate x mark counts as one pixel long.
void first_step(InsertionCamera &c, double side) {
    double marked = std::max(distance2d(c.axis_marks[0], c.axis_marks[1]), min_mark_length);
    // Inverts the projection of a length seen square on: pixels = length * half_width / (d *
    // tan(fov / 2)). With length 10, half_width 320, a 90 degree field (tangent 1) and a mark 100
    // pixels long, d = 3200 / 100 = 32.
    double d = c.axis_lengths[0] * c.half_width / (marked * std::tan(c.fov * half_radians_per_degree));
    c.translation[0] = c.translation[1] = 0;
    c.translation[2] = d;
    if (side > 0)
        c.angles[0] -= 30;
    invalidate(c);
    c.step = 1;
}

void later_step(InsertionCamera &c, const double P[7][2], double side) {
    const double(*M)[2] = c.axis_marks;
    int n = c.step;
    // P was projected before the step began, so the corrections below all answer the same picture
    // and don't see each other. move_gain turns the origin's pixel error into scene units.
    c.translation[0] -= (P[0][0] - M[0][0]) * c.move_gain;
    c.translation[1] -= (P[0][1] - M[0][1]) * c.move_gain;
    double dx = M[2][0] - M[0][0], dy = M[2][1] - M[0][1];
    // A y mark straight below the origin lies at half a turn, where atan2 jumps from plus to minus
    // pi; the nudge keeps the marked angle just under plus pi.
    if (dx == 0 && dy < 0)
        dx = 0.1;
    c.angles[2] -= (std::atan2(P[5][0] - P[0][0], P[5][1] - P[0][1]) - std::atan2(dx, dy)) *
                   degrees_per_radian * c.turn_gain;
    // The turn about y is corrected on even steps only, the tilt and the distance on every fourth,
    // so position and roll get steps of their own in between. Step 4 does it all; steps 1 and 3
    // just move and roll.
    if (n % 2 == 0) {
        double turn = (std::atan2(P[4][1] - P[0][1], P[4][0] - P[0][0]) -
                       std::atan2(M[1][1] - M[0][1], M[1][0] - M[0][0])) *
                      degrees_per_radian * c.turn_gain;
        c.angles[1] += side > 0 ? turn : -turn;
    }
    // The guard is for the division in sp. The slopes sm and sp decide just the direction of the
    // tilt, which moves by a fixed turn_gain degrees however large the error is.
    if (n % 4 == 0 && P[6][0] != P[0][0]) {
        double sm = (M[3][1] - M[0][1]) / (M[3][0] - M[0][0]);
        double sp = (P[6][1] - P[0][1]) / (P[6][0] - P[0][0]);
        double o = (M[2][0] - M[0][0]) * (M[3][1] - M[0][1]) - (M[2][1] - M[0][1]) * (M[3][0] - M[0][0]);
        double sign = o > 0 ? 1 : -1;
        if (sm > sp)
            c.angles[0] -= sign * c.turn_gain;
        else if (sm < sp)
            c.angles[0] += sign * c.turn_gain;
    }
    if (n % 4 == 0) {
        int axis = c.scale_axis >= 0 && c.scale_axis <= 2 ? c.scale_axis : 0;
        // P[4 + axis] and M[1 + axis] are the same axis's end, pictured and marked. Too long a
        // picture means the model is too near: 150 pixels against 100 at gain 0.1 adds 5 to the
        // distance.
        double pictured = distance2d(P[4 + axis], P[0]);
        if (pictured != 0)
            c.translation[2] += (pictured - distance2d(M[1 + axis], M[0])) * c.move_gain;
    }
    invalidate(c);
    c.step = n + 1;
}

bool finite3(const vec3d &v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
} // namespace

// ---- The record ----------------------------------------------------------------------------------

InsertionRecord *insertion_record() { return &record; }

int insertion_get_flag0() { return record.show_scene; }
void insertion_set_flag0(int value) { record.show_scene = value ? 1 : 0; }
int insertion_get_flag1() { return record.show_axes; }
void insertion_set_flag1(int value) { record.show_axes = value ? 1 : 0; }
int insertion_get_flag2() { return record.show_planes; }
void insertion_set_flag2(int value) { record.show_planes = value ? 1 : 0; }
int insertion_get_mode() { return record.scale_axis; }
void insertion_set_mode(int mode) { record.scale_axis = mode; }

void insertion_get_point(int i, double out[3]) {
    if (i >= 0 && i < 4)
        copy3(out, record.axis_marks[i]);
    else
        out[0] = out[1] = out[2] = 0;
}
void insertion_set_point(int i, const double p[3]) {
    if (i < 0 || i >= 4)
        return;
    copy3(record.axis_marks[i], p);
    record.modified = 1;
}
void insertion_get_point2(int i, double out[3]) {
    if (i >= 0 && i < 6)
        copy3(out, record.plane_marks[i]);
    else
        out[0] = out[1] = out[2] = 0;
}
void insertion_set_point2(int i, const double p[3]) {
    if (i < 0 || i >= 6)
        return;
    copy3(record.plane_marks[i], p);
    record.modified = 1;
}

const double *insertion_line_point_a() { return record.origin; }
const double *insertion_line_point_b() { return record.x_end; }
const double *insertion_line_point_c() { return record.y_end; }
const double *insertion_line_point_d() { return record.z_end; }
void insertion_set_line_point_a(const double p[3]) { copy3(record.origin, p), record.modified = 1; }
void insertion_set_line_point_b(const double p[3]) { copy3(record.x_end, p), record.modified = 1; }
void insertion_set_line_point_c(const double p[3]) { copy3(record.y_end, p), record.modified = 1; }
void insertion_set_line_point_d(const double p[3]) { copy3(record.z_end, p), record.modified = 1; }
const double *insertion_eye() { return record.eye; }
const double *insertion_target() { return record.target; }
const double *insertion_up() { return record.up; }
double insertion_record_fov() { return record.fov; }
void insertion_set_eye(const double p[3]) { copy3(record.eye, p); }
void insertion_set_target(const double p[3]) { copy3(record.target, p); }
void insertion_set_up(const double p[3]) { copy3(record.up, p); }
void insertion_set_record_fov(double fov) { record.fov = fov; }
int insertion_is_modified() { return record.modified; }

// The box over the visible materials; without one, 0 .. 100 on each axis, so that the reference
// axes stay usable by the plan view and the adjustment.
static void scene_box(double lo[3], double hi[3]) {
    for (int k = 0; k < 3; ++k)
        lo[k] = 1e30, hi[k] = -1e30;
    int n = materials_count(), visible = 0;
    for (int m = 0; m < n; ++m) {
        const Box3d *b = material_bbox(m);
        if ((material_flags(m) & material_flag_hidden) || !b || b->xmax < b->xmin)
            continue;
        const double bmin[3] = {b->xmin, b->ymin, b->zmin}, bmax[3] = {b->xmax, b->ymax, b->zmax};
        for (int k = 0; k < 3; ++k)
            lo[k] = std::min(lo[k], bmin[k]), hi[k] = std::max(hi[k], bmax[k]);
        ++visible;
    }
    // Gives each axis a length, since insertion_default_points turns these extents into axis ends.
    // A level floor at y = 5 comes out as 5 .. 105.
    for (int k = 0; k < 3; ++k) {
        if (!visible)
            lo[k] = 0, hi[k] = empty_box_size;
        else if (hi[k] == lo[k])
            hi[k] = lo[k] + flat_extent;
    }
}

void insertion_default_points() {
    double lo[3], hi[3];
    scene_box(lo, hi);
    for (int i = 0; i < 4; ++i)
        record.axis_marks[i][0] = reset_axis_marks[i][0], record.axis_marks[i][1] = reset_axis_marks[i][1],
        record.axis_marks[i][2] = 0;
    for (int i = 0; i < 6; ++i)
        record.plane_marks[i][0] = reset_plane_marks[i][0],
        record.plane_marks[i][1] = reset_plane_marks[i][1], record.plane_marks[i][2] = 0;
    record.scale_axis = 0;
    record.show_scene = 0;
    record.show_axes = 1;
    record.show_planes = 0;
    copy3(record.origin, lo);
    copy3(record.x_end, lo);
    record.x_end[0] = hi[0];
    copy3(record.y_end, lo);
    record.y_end[1] = hi[1];
    copy3(record.z_end, lo);
    record.z_end[2] = hi[2];
    const double eye[3] = {0, 0, 0}, target[3] = {0, 0, 100}, up[3] = {0, 1, 0};
    copy3(record.eye, eye);
    copy3(record.target, target);
    copy3(record.up, up);
    record.fov = 30;
    record.modified = 0;
}

// ---- The camera model ----------------------------------------------------------------------------

void insertion_camera_set_size(InsertionCamera &c, int width, int height) {
    c.width = width, c.height = height;
    c.half_width = width * 0.5f, c.half_height = height * 0.5f;
    c.aspect = height != 0 ? (double)width / height : 1;
    invalidate(c);
}

void insertion_camera_set_fov(InsertionCamera &c, double fov) {
    c.fov = fov;
    invalidate(c);
}

void insertion_camera_set_axis_mark(InsertionCamera &c, int i, double x, double y) {
    if (i >= 0 && i < 4)
        c.axis_marks[i][0] = x, c.axis_marks[i][1] = y;
}

void insertion_camera_set_plane_mark(InsertionCamera &c, int i, double x, double y) {
    if (i >= 0 && i < 6)
        c.plane_marks[i][0] = x, c.plane_marks[i][1] = y;
}

void insertion_order_plane_marks(double p[6][2]) {
    int a = 0, b = 0;
    // A drawing without crossings is left exactly as marked, including the order of the ends in
    // each edge; the sorting below runs only when some segments cross and a middle edge exists.
    if (!any_crossing(p) || !middle_edge(p, &a, &b))
        return;
    int left[2], right[2], nl = 0, nr = 0;
    for (int k = 0; k < 6; ++k) {
        if (k == a || k == b)
            continue;
        int s = side_of(p[a], p[b], p[k]);
        if (s > 0 && nl < 2)
            left[nl++] = k;
        else if (s < 0 && nr < 2)
            right[nr++] = k;
        else
            return; // a point on the middle edge's own line: the order stays
    }
    double q[6][2];
    copy2(q[2], p[a]), copy2(q[3], p[b]);
    // left and right are sides of the direction a to b, which may run down the picture, so the
    // mean x decides which pair is really the left edge. Means of 500 and 100 put right first.
    double ml = (p[left[0]][0] + p[left[1]][0]) / 2, mr = (p[right[0]][0] + p[right[1]][0]) / 2;
    const int *first = ml <= mr ? left : right, *last = ml <= mr ? right : left;
    copy2(q[0], p[first[0]]), copy2(q[1], p[first[1]]);
    copy2(q[4], p[last[0]]), copy2(q[5], p[last[1]]);
    // Each side edge's ends joined to the middle edge's ends without crossing.
    if (segments_cross(q[0], q[2], q[1], q[3]))
        std::swap(q[0][0], q[1][0]), std::swap(q[0][1], q[1][1]);
    if (segments_cross(q[2], q[4], q[3], q[5]))
        std::swap(q[4][0], q[5][0]), std::swap(q[4][1], q[5][1]);
    for (int e = 0; e < 3; ++e)
        lower_first(q[2 * e], q[2 * e + 1]);
    std::memcpy(p, q, sizeof q);
}

// Bit v of the mask belongs to vanishing_points[v]: 1 for the lines from the left to the middle
// edge, 2 for those from the middle to the right, 4 for the side edges themselves. Perfectly
// upright side edges fail the slope test, so such a picture can give at most 3. An entry whose bit
// is clear holds nothing usable.
int insertion_camera_vanishing_points(InsertionCamera &c) {
    insertion_order_plane_marks(c.plane_marks);
    int mask = 0;
    for (int v = 0; v < 3; ++v) {
        const int *l = vanishing_lines[v];
        const double(*p)[2] = c.plane_marks;
        c.vanishing_valid[v] = slope_intersection(p[l[0]], p[l[1]], p[l[2]], p[l[3]], c.vanishing_points[v]);
        if (c.vanishing_valid[v])
            mask |= 1 << v;
    }
    return mask;
}

// Places the eye by Thales' theorem: two vanishing points of perpendicular directions are seen at
// a right angle, so the eye, folded into the picture plane, lies on the circle having them as its
// diameter. Its position on the centre column fixes how wide the picture appears. *fov is written
// only on success, while c's plane marks may come back reordered.
bool insertion_camera_fov_from_planes(InsertionCamera &c, double *fov) {
    insertion_order_plane_marks(c.plane_marks);
    const double(*p)[2] = c.plane_marks;
    double v0[2], v1[2];
    if (!slope_intersection(p[2], p[0], p[3], p[1], v0) || !slope_intersection(p[2], p[4], p[3], p[5], v1))
        return false;
    double cx = (v0[0] + v1[0]) / 2, cy = (v0[1] + v1[1]) / 2, r = distance2d(v0, v1) / 2;
    double dx = c.half_width - cx;
    if (dx * dx > r * r || v1[0] == v0[0])
        return false;
    // From e, the angle is taken between the points where the line of the vanishing points meets
    // the picture's left and right columns. For v0 = (-80, 240), v1 = (720, 240) and 640 pixels:
    // centre 320, r 400, e = (320, 640), rays (-320, -400) and (319, -400), about 77.2 degrees.
    double e[2] = {(double)c.half_width, cy + std::sqrt(r * r - dx * dx)};
    double slope = (v1[1] - v0[1]) / (v1[0] - v0[0]);
    double l[2] = {0, v0[1] - v0[0] * slope};
    double rr[2] = {c.width - 1.0, v0[1] + (c.width - 1.0 - v0[0]) * slope};
    double lx = l[0] - e[0], ly = l[1] - e[1], rx = rr[0] - e[0], ry = rr[1] - e[1];
    double ll = std::hypot(lx, ly), rl = std::hypot(rx, ry);
    if (ll == 0 || rl == 0)
        return false;
    double dot = std::clamp((lx * rx + ly * ry) / (ll * rl), -1.0, 1.0);
    double value = std::acos(dot) * fov_degrees_per_radian;
    if (!std::isfinite(value))
        return false;
    *fov = value;
    return true;
}

// The model's turns are the program's (mat4d_set_rotation, clockwise seen from the axis's
// positive end): the adjustment's signs are made for them.
void insertion_camera_transform(const InsertionCamera &c, double out[16]) {
    mat4d m;
    m.mat4d_set_rotation(0, 1, 0, c.angles[1] * radians_per_degree);
    m.mat4d_pre_rotate(1, 0, 0, c.angles[0] * radians_per_degree);
    // The turn about z follows the others, so it rolls the picture about the view axis and
    // later_step can take a picture angle straight off angles[2].
    m.mat4d_pre_rotate(0, 0, 1, c.angles[2] * radians_per_degree);
    m.mat4d_pre_translate(c.translation[0], c.translation[1], c.translation[2]);
    std::memcpy(out, m.m, sizeof m.m);
}

void insertion_camera_project(InsertionCamera &c, const double p[3], double out[2]) {
    if (!c.projection_valid)
        build_projection(c);
    mat4d m;
    std::memcpy(m.m, c.projection, sizeof m.m);
    vec3d q = m.mat4d_transform_point(v3(p));
    out[0] = (q.x / q.z + 1) * c.half_width;
    out[1] = (q.y / q.z + 1) * c.half_height;
}

void insertion_camera_step(InsertionCamera &c) {
    const double model[7][3] = {{0, 0, 0},
                                {1, 0, 0},
                                {0, 1, 0},
                                {0, 0, 1},
                                {c.axis_lengths[0], 0, 0},
                                {0, c.axis_lengths[1], 0},
                                {0, 0, c.axis_lengths[2]}};
    double P[7][2];
    for (int k = 0; k < 7; ++k)
        insertion_camera_project(c, model[k], P[k]);
    const double(*M)[2] = c.axis_marks;
    // Positive when the marked z axis lies clockwise from the marked x axis. With the reset marks,
    // x runs (0.4, 0.25) and z (-0.2, 0.25) from the origin: 0.25 * -0.2 - 0.4 * 0.25 = -0.15, so
    // the first step leaves the tilt alone.
    double side = (M[1][1] - M[0][1]) * (M[3][0] - M[0][0]) - (M[1][0] - M[0][0]) * (M[3][1] - M[0][1]);
    if (c.step == 0)
        first_step(c, side);
    else
        later_step(c, P, side);
}

void insertion_reference_frame(const InsertionRecord &r, double out[16]) {
    // Only the horizontal direction of the x axis counts; its rise in y and the y and z ends are
    // ignored. An x_end straight above the origin gives atan2(0, 0), which is 0, so no turn.
    double angle = std::atan2(r.x_end[2] - r.origin[2], r.x_end[0] - r.origin[0]);
    mat4d m;
    m.mat4d_set_rotation(0, 1, 0, angle); // carries (1, 0, 0) to (cos a, 0, sin a)
    m.mat4d_pre_translate(r.origin[0], r.origin[1], r.origin[2]);
    std::memcpy(out, m.m, sizeof m.m);
}

bool insertion_store_pose(const InsertionCamera &c, InsertionRecord &r) {
    mat4d g;
    insertion_camera_transform(c, g.m);
    g.mat4d_invert();
    vec3d eye = g.mat4d_transform_point({0, 0, 0});
    vec3d axis = g.mat4d_transform_direction({0, 0, 1});
    vec3d up = g.mat4d_transform_direction({0, 1, 0});
    // The distance counts from the frame's origin: an eye 100 units away gets its target 120 units
    // ahead.
    vec3d target = eye + axis * (target_distance * eye.vec3d_length());
    // Tested before the first write, so r never ends up with half of a pose.
    if (!finite3(eye) || !finite3(target) || !finite3(up) || !std::isfinite(c.fov))
        return false;
    put3(r.eye, eye);
    put3(r.target, target);
    put3(r.up, up);
    r.fov = c.fov;
    return true;
}

void insertion_write_camera(const InsertionRecord &r, const double frame[16], CameraRecord *camera) {
    if (!camera)
        return;
    mat4d f;
    std::memcpy(f.m, frame, sizeof f.m);
    vec3d eye = f.mat4d_transform_point(v3(r.eye)), target = f.mat4d_transform_point(v3(r.target));
    vec3d up = f.mat4d_transform_direction(v3(r.up));
    if (!finite3(eye) || !finite3(target) || !finite3(up) || !std::isfinite(r.fov))
        return;
    put3(camera->eye, eye);
    put3(camera->target, target);
    put3(camera->up, up);
    camera->roll = 0;
    camera->fov = r.fov;
    camera->flags = (camera->flags | 0x02u) & ~0x200u; // marked for rendering; a fitted pose is perspective
    camera_update_direction(camera);
    scene_set_modified();
}

// ---- For the other subsystems ----------------------------------------------------------------

void insertion_view_size(int *width, int *height) {
    int w = 0, h = 0;
    quickview_size_get(&w, &h);
    if (w < 2 || h < 2)
        w = 640, h = 480;
    *width = w, *height = h;
}

int insertion_vanishing_points(const double points[6][2], double ordered[6][2], double vanishing[3][2]) {
    InsertionCamera c;
    int w = 0, h = 0;
    insertion_view_size(&w, &h);
    insertion_camera_set_size(c, w, h);
    for (int i = 0; i < 6; ++i)
        insertion_camera_set_plane_mark(c, i, points[i][0], points[i][1]);
    int mask = insertion_camera_vanishing_points(c);
    if (ordered)
        std::memcpy(ordered, c.plane_marks, sizeof c.plane_marks);
    if (vanishing)
        std::memcpy(vanishing, c.vanishing_points, sizeof c.vanishing_points);
    return mask;
}

void insertion_update_from_camera() {
    int w = 0, h = 0;
    insertion_view_size(&w, &h);
    double points[6][2], ordered[6][2], vanishing[3][2];
    // Slopes and crossings are worked out in pixels because fractions of a non-square picture
    // would distort them: 0.25 and 0.25 at 640 x 480 are 160 and 120. The result goes back as
    // fractions, which stay right when the view changes size. modified isn't raised.
    for (int i = 0; i < 6; ++i)
        points[i][0] = record.plane_marks[i][0] * w, points[i][1] = record.plane_marks[i][1] * h;
    int mask = insertion_vanishing_points(points, ordered, vanishing);
    for (int i = 0; i < 6; ++i)
        record.plane_marks[i][0] = ordered[i][0] / w, record.plane_marks[i][1] = ordered[i][1] / h;
    quickview_set_vanishing_points(&vanishing[0][0], mask);
}
