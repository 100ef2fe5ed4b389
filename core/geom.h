// Lines, segments, planes and circles on vec3d: the constructions and intersections of the camera
// matched to a background photograph (lines through picked points, vanishing points, a plane from
// a normal and a point, a circle on it and where a line crosses it). Inconsistent input gets a
// one-line diagnostic on a standard stream and a neutral result; nothing here throws or shows
// anything to the user. No state beyond the fields.
#pragma once

#include "core/vecmath.h"

struct qn_line {
    vec3d point;
    vec3d direction; // not normalised; the line is point + t * direction

    qn_line() = default;
    qn_line(const vec3d &p, const vec3d &d) : point(p), direction(d) {}

    qn_line &qn_line_init(const vec3d &p, const vec3d &d);
    qn_line &qn_line_through(const vec3d &a, const vec3d &b);
    qn_line &qn_line_copy(const qn_line &o) { return *this = o; }
    // The closest points A (this line, parameter t1) and B (other line, t2). False, with nothing
    // written, when a direction is null within 0.001 or the lines are parallel.
    bool qn_line_closest_points(const qn_line &other, vec3d *a, vec3d *b, double *t1, double *t2) const;
    // The meeting point A when the closest points agree within 0.001; nothing written otherwise.
    bool qn_line_intersect(const qn_line &other, vec3d *meeting) const;

    bool qn_line_is_perpendicular(const qn_line &other) const;
    bool qn_line_is_parallel(const qn_line &other) const;
    double qn_line_angle(const qn_line &other) const;
    bool qn_line_contains(const vec3d &p) const;
    double qn_line_distance(const vec3d &p) const;
    vec3d qn_line_offset_of_point(const vec3d &p) const;
    qn_line qn_line_rotate(double angle) const;
    qn_line qn_line_translated(const vec3d &v) const;
    qn_line &qn_line_translate(const vec3d &v);

  private:
    vec3d projection_of(const vec3d &p) const;
};

struct qn_segment : qn_line {
    vec3d end; // direction is end - start, so t runs from 0 at the start to 1 at the end

    qn_segment() = default;
    qn_segment(const vec3d &start, const vec3d &e) { qn_segment_init(start, e); }

    qn_segment &qn_segment_init(const vec3d &start, const vec3d &e);
    qn_segment &qn_segment_copy(const qn_segment &o) { return *this = o; }
    vec3d qn_segment_midpoint() const;
    qn_line qn_segment_bisector() const;
    bool qn_segment_contains(const vec3d &p) const;
    qn_segment qn_segment_offset(const vec3d &v) const;
    qn_segment &qn_segment_translate(const vec3d &v);
    qn_segment qn_segment_rotated(double angle) const;
    qn_segment &qn_segment_rotate(double angle);
    bool qn_segment_intersect(const qn_segment &other, vec3d *meeting) const;
};

struct qn_plane {
    vec3d normal; // not normalised; the plane holds the p with normal . p + d = 0
    double d;

    qn_plane &qn_plane_from_normal(const vec3d &n, const vec3d &p);
    qn_plane &qn_plane_copy(const qn_plane &o) { return *this = o; }
    // The plane tests compare with exactly 0, without tolerance.
    bool qn_plane_contains_point(const vec3d &p) const;
    bool qn_plane_contains_line(const qn_line &line) const;
    qn_plane &qn_plane_from_vectors(const vec3d &u, const vec3d &v, const vec3d &p);
    qn_plane &qn_plane_from_points(const vec3d &a, const vec3d &b, const vec3d &c);
    qn_plane &qn_plane_set(const double *a, const double *b, const double *c, const double *dd);
    bool qn_plane_is_parallel(const vec3d &v) const;
    bool Intersection(const qn_line &line, vec3d *out) const;
    double qn_plane_distance(const vec3d &p) const;
    // A refused bisector (segment not in the plane) has NaN in every component.
    qn_line qn_plane_segment_bisector(const qn_segment &segment) const;
};

struct qn_circle {
    qn_plane plane;
    vec3d centre;
    double radius;

    // Centre and radius hold NaN until a construction stores them, so a refused circle is
    // recognisably unusable.
    qn_circle();

    qn_circle &qn_circle_from_centre(const vec3d &c, double r, const qn_plane &p);
    qn_circle &qn_circle_through(const vec3d &c, const vec3d &p1, const vec3d &p2);
    qn_circle &qn_circle_from_points(const vec3d &c, const vec3d &point, const qn_plane &p);
    qn_circle &qn_circle_copy(const qn_circle &o) { return *this = o; }
    // 0, 1 or 2 points where the line crosses the circle, in out1 then out2.
    int qn_circle_intersect_line(const qn_line &line, vec3d *out1, vec3d *out2) const;
};
