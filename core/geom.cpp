// Lines, segments, planes and circles (see geom.h). Called by the photo-matched camera. No module
// state; the diagnostics go to the standard streams, one flushed line each.
#include "core/geom.h"

#include <cmath>
#include <cstdio>
#include <limits>

// Works out closest points, crossings, projections, bisectors and rotations in vec3d arithmetic on
// lines kept as a point plus an unnormalised direction. A segment is a line whose direction spans
// start to end, so the line routines serve it too, and parameter 1 falls on its end. A plane keeps
// a normal and an offset d; a circle carries its own plane, which its constructions and its line
// crossing test first. Refusals come back as false, 0, NaN vectors or an unchanged centre and
// radius, some with a diagnostic line.
constexpr double null_direction = 0.001; // a direction with every component below it is null
constexpr double parallel_floor = 0.001; // |a c - b^2| below it: parallel lines

static void diagnose(std::FILE *stream, const char *text) {
    std::fputs(text, stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

static bool is_null_direction(const vec3d &d) {
    return std::fabs(d.x) < null_direction && std::fabs(d.y) < null_direction &&
           std::fabs(d.z) < null_direction;
}

// NaN spreads through later arithmetic and compares unequal to everything, so a refused result
// cannot pass for a real point.
static vec3d nan_vector() {
    double n = std::numeric_limits<double>::quiet_NaN();
    return {n, n, n};
}

// Lines

qn_line &qn_line::qn_line_init(const vec3d &p, const vec3d &d) {
    point = p;
    direction = d;
    return *this;
}

qn_line &qn_line::qn_line_through(const vec3d &a, const vec3d &b) { return qn_line_init(a, b.vec3d_sub(a)); }

// The thresholds do not scale with the lengths of the directions, as the photo matching expects.
bool qn_line::qn_line_closest_points(const qn_line &other, vec3d *a_out, vec3d *b_out, double *t1_out,
                                     double *t2_out) const {
    const vec3d &d1 = direction, &d2 = other.direction;
    // Past this test each direction has a component of at least 0.001, so c is above zero when t2
    // is divided by it.
    if (is_null_direction(d2) || is_null_direction(d1))
        return false;
    vec3d w = point.vec3d_sub(other.point);
    double a = d1.vec3d_dot(d1), b = d1.vec3d_dot(d2), c = d2.vec3d_dot(d2);
    double e = d2.vec3d_dot(w), f = d1.vec3d_dot(w);
    // D equals |d1|^2 |d2|^2 sin^2 of the angle between the lines; for unit directions the floor
    // cuts in below about 1.8 degrees.
    double D = a * c - b * b;
    if (std::fabs(D) < parallel_floor)
        return false;
    // Solves for the connecting vector perpendicular to both directions. Example: (0,0,0) along
    // (1,0,0) and (2,-1,0) along (0,1,0) give w = (-2,1,0), a = c = 1, b = 0, e = 1, f = -2, D =
    // 1, so t1 = 2, t2 = 1 and both points are (2,0,0).
    double t1 = (b * e - c * f) / D;
    double t2 = (e + b * t1) / c;
    *a_out = point.vec3d_add(d1.vec3d_scale(t1));
    *b_out = other.point.vec3d_add(d2.vec3d_scale(t2));
    *t1_out = t1;
    *t2_out = t2;
    return true;
}

// Skew lines also have closest points, so the two must agree before A counts as a meeting. Locals
// take the results, which leaves the caller's vector alone on failure.
bool qn_line::qn_line_intersect(const qn_line &other, vec3d *meeting) const {
    vec3d a, b;
    double t1, t2;
    if (!qn_line_closest_points(other, &a, &b, &t1, &t2) || !a.vec3d_near_equal(b))
        return false;
    *meeting = a;
    return true;
}

// Compares directions only, with exactly 0; the lines need not meet.
bool qn_line::qn_line_is_perpendicular(const qn_line &other) const {
    return direction.vec3d_dot(other.direction) == 0;
}

bool qn_line::qn_line_is_parallel(const qn_line &other) const {
    return direction.vec3d_parallel(other.direction);
}

// The angle runs from 0 to pi and respects orientation: opposite directions give pi, not 0.
double qn_line::qn_line_angle(const qn_line &o) const {
    return std::acos(direction.vec3d_dot(o.direction) /
                     (direction.vec3d_length() * o.direction.vec3d_length()));
}

bool qn_line::qn_line_contains(const vec3d &p) const {
    vec3d toward = p.vec3d_sub(point);
    if (!toward.vec3d_is_nonzero())
        return false;
    vec3d u = toward.vec3d_normalized(), du = direction.vec3d_normalized();
    // Both signs are tried because the point may lie on either side of the line's own point.
    return u.vec3d_near_equal5(du) || u.vec3d_near_equal5(du.vec3d_negate());
}

vec3d qn_line::projection_of(const vec3d &p) const {
    // With a unit direction the dot product is the signed distance along the line, so no division
    // by the squared length is needed.
    vec3d u = direction.vec3d_normalized();
    return point.vec3d_add(u.vec3d_scale(p.vec3d_sub(point).vec3d_dot(u)));
}

double qn_line::qn_line_distance(const vec3d &p) const { return p.vec3d_distance(projection_of(p)); }

vec3d qn_line::qn_line_offset_of_point(const vec3d &p) const { return p.vec3d_sub(projection_of(p)); }

// Turns about the z axis through the line's point, which stays put: a quarter turn takes direction
// (1,0,5) to (0,1,5).
qn_line qn_line::qn_line_rotate(double angle) const {
    double c = std::cos(angle), s = std::sin(angle);
    const vec3d &d = direction;
    return {point, {c * d.x - s * d.y, c * d.y + s * d.x, d.z}};
}

qn_line qn_line::qn_line_translated(const vec3d &v) const { return {point.vec3d_add(v), direction}; }

qn_line &qn_line::qn_line_translate(const vec3d &v) {
    point.vec3d_add_assign(v);
    return *this;
}

// Segments

qn_segment &qn_segment::qn_segment_init(const vec3d &start, const vec3d &e) {
    qn_line_through(start, e);
    end = e;
    return *this;
}

vec3d qn_segment::qn_segment_midpoint() const { return point.vec3d_add(end).vec3d_scale(0.5); }

// Quarter turn of the direction in x and y. From (0,0,0) to (4,2,0) the result passes through
// (2,1,0) along (-2,4,0), and the dot product is -8 + 8 = 0.
qn_line qn_segment::qn_segment_bisector() const {
    return {qn_segment_midpoint(), {-direction.y, direction.x, 0}};
}

bool qn_segment::qn_segment_contains(const vec3d &p) const {
    if (!qn_line_contains(p))
        return false;
    vec3d toward = p.vec3d_sub(point);
    // The line test accepts both sides, so the sign drops points behind the start and the length
    // those beyond the end. For (0,0,0) to (4,0,0), (3,0,0) passes with 12 > 0 and 3 <= 4, while
    // (-1,0,0) fails with -4.
    return toward.vec3d_dot(direction) > 0 && toward.vec3d_length() <= direction.vec3d_length();
}

qn_segment qn_segment::qn_segment_offset(const vec3d &v) const {
    return {point.vec3d_add(v), end.vec3d_add(v)};
}

// Rebuilding through the constructor moves both ends and keeps direction equal to end minus start.
qn_segment &qn_segment::qn_segment_translate(const vec3d &v) { return *this = qn_segment_offset(v); }

// About the start: the unit direction turns in x and y, keeps its z, is normalised again and the
// end goes back at the old length.
qn_segment qn_segment::qn_segment_rotated(double angle) const {
    double length = direction.vec3d_length();
    vec3d u = direction.vec3d_normalized();
    double c = std::cos(angle), s = std::sin(angle);
    vec3d turned(c * u.x - s * u.y, c * u.y + s * u.x, u.z);
    // A rotation keeps unit length, so this only removes rounding before the old length is
    // applied.
    turned.vec3d_normalize();
    return {point, point.vec3d_add(turned.vec3d_scale(length))};
}

qn_segment &qn_segment::qn_segment_rotate(double angle) { return *this = qn_segment_rotated(angle); }

bool qn_segment::qn_segment_intersect(const qn_segment &other, vec3d *meeting) const {
    vec3d a, b;
    double t1, t2;
    if (!qn_line_closest_points(other, &a, &b, &t1, &t2))
        return false;
    double along_this = (a.x - point.x) / (end.x - point.x);
    double along_other = (a.x - other.point.x) / (other.end.x - other.point.x);
    // The negated form also refuses a NaN fraction, since comparisons with NaN are false.
    if (!(along_this >= 0 && along_this <= 1 && along_other >= 0 && along_other <= 1))
        return false;
    *meeting = a;
    return true;
}

// Planes

qn_plane &qn_plane::qn_plane_from_normal(const vec3d &n, const vec3d &p) {
    normal = n;
    // Chosen so that p satisfies the equation: normal (0,0,2) through (1,1,3) gives d = -6.
    d = -n.vec3d_dot(p);
    return *this;
}

bool qn_plane::qn_plane_contains_point(const vec3d &p) const { return normal.vec3d_dot(p) + d == 0; }

bool qn_plane::qn_plane_contains_line(const qn_line &line) const {
    return normal.vec3d_dot(line.direction) == 0 && qn_plane_contains_point(line.point);
}

qn_plane &qn_plane::qn_plane_from_vectors(const vec3d &u, const vec3d &v, const vec3d &p) {
    if (u.vec3d_parallel(v))
        diagnose(stderr, "qn_plane: The plane is not defined : vectors are colinear");
    return qn_plane_from_normal(u.vec3d_cross(v), p);
}

qn_plane &qn_plane::qn_plane_from_points(const vec3d &a, const vec3d &b, const vec3d &c) {
    vec3d u = b.vec3d_sub(a), v = c.vec3d_sub(a);
    if (u.vec3d_parallel(v))
        diagnose(stderr, "qn_plane: The plane is not defined : points are aligned");
    return qn_plane_from_normal(u.vec3d_cross(v), a);
}

qn_plane &qn_plane::qn_plane_set(const double *a, const double *b, const double *c, const double *dd) {
    normal.vec3d_set(*a, *b, *c);
    d = *dd;
    return *this;
}

bool qn_plane::qn_plane_is_parallel(const vec3d &v) const { return normal.vec3d_dot(v) == 0; }

bool qn_plane::Intersection(const qn_line &line, vec3d *out) const {
    double along = normal.vec3d_dot(line.direction);
    // A line lying in the plane also gives 0 here and is refused like a parallel one, leaving out
    // unwritten.
    if (along == 0) {
        diagnose(stdout, "qn_plane::Intersection : no intersection");
        return false;
    }
    *out = line.point.vec3d_sub(line.direction.vec3d_scale((normal.vec3d_dot(line.point) + d) / along));
    return true;
}

// Dividing by the normal's length allows for an unnormalised normal: (0,0,2) with d = -6 puts
// (0,0,5) at |10 - 6| / 2 = 2.
double qn_plane::qn_plane_distance(const vec3d &p) const {
    return std::fabs(normal.vec3d_dot(p) + d) / normal.vec3d_length();
}

qn_line qn_plane::qn_plane_segment_bisector(const qn_segment &segment) const {
    if (!qn_plane_contains_line(segment)) {
        diagnose(stderr, "qn_plane: The segment is not on the plane ");
        return {nan_vector(), nan_vector()};
    }
    // The cross product is perpendicular to both segment and normal, so the bisector stays in this
    // plane, whatever its tilt.
    return {segment.qn_segment_midpoint(), segment.end.vec3d_sub(segment.point).vec3d_cross(normal)};
}

// Circles

qn_circle::qn_circle() : centre(nan_vector()), radius(std::numeric_limits<double>::quiet_NaN()) {}

qn_circle &qn_circle::qn_circle_from_centre(const vec3d &c, double r, const qn_plane &p) {
    // The plane is stored before the test, so a refusal replaces it but keeps the previous centre
    // and radius.
    plane = p;
    if (!plane.qn_plane_contains_point(c)) {
        diagnose(stderr, "qn_circle: The center is not on the plane");
        return *this;
    }
    centre = c;
    radius = r;
    return *this;
}

// p2 serves only to fix the plane; the radius comes from p1.
qn_circle &qn_circle::qn_circle_through(const vec3d &c, const vec3d &p1, const vec3d &p2) {
    plane.qn_plane_from_points(c, p1, p2);
    centre = c;
    radius = p1.vec3d_distance(c);
    return *this;
}

qn_circle &qn_circle::qn_circle_from_points(const vec3d &c, const vec3d &point, const qn_plane &p) {
    plane = p;
    if (!plane.qn_plane_contains_point(c) || !plane.qn_plane_contains_point(point)) {
        diagnose(stderr, "qn_circle: points are not on the plane");
        return *this;
    }
    centre = c;
    radius = point.vec3d_distance(c);
    return *this;
}

int qn_circle::qn_circle_intersect_line(const qn_line &line, vec3d *out1, vec3d *out2) const {
    if (!plane.qn_plane_contains_line(line)) {
        diagnose(stderr, "qn_circle: the line is not on the circle plane");
        return 0;
    }
    const vec3d &P = line.point, &dir = line.direction;
    vec3d pc = P.vec3d_sub(centre);
    // Puts point + t * dir into the circle's equation, giving a t^2 + b t + c = 0. Centre 0,
    // radius 5, point (-10,3,0), direction (1,0,0): b = -20, c = 84, delta = 64, t = 14 and 6,
    // hence (4,3,0) then (-4,3,0).
    double a = dir.vec3d_dot(dir), b = 2 * dir.vec3d_dot(pc), c = pc.vec3d_dot(pc) - radius * radius;
    double delta = b * b - 4 * a * c;
    if (delta < 0)
        return 0;
    // Tangency needs delta exactly 0, and then only out1 is written.
    if (delta == 0) {
        *out1 = P.vec3d_add(dir.vec3d_scale(-b / (2 * a)));
        return 1;
    }
    double root = std::sqrt(delta);
    *out1 = P.vec3d_add(dir.vec3d_scale((-b + root) / (2 * a)));
    *out2 = P.vec3d_add(dir.vec3d_scale((-b - root) / (2 * a)));
    return 2;
}
