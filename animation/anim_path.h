// Paths and keys of camera-path animations: the Bezier segments of a path and their closing rule,
// the point and tangent at a path parameter, the key positions and targets, the polar angles that
// direction keys store, the blend of angles in degrees, and the arc-length tables that map a path
// parameter to the length along the path and back. Also the check that a record can be evaluated.
// Everything works in path axes (z up). State (anim_path.cpp): the arc-length tables, one set for
// the path last given to anim_arc_length_build. Called by the timing, the creation from cameras,
// the frame driver and the animation editor.
#pragma once

#include "animation/anim_table.h"

struct PolarAngles {
    double azimuth;   // radians
    double elevation; // radians
    double length;
};

// The arc-length tables of one path: A[k] the length from the start to sample k, B[j] the path
// parameter at length j/499 of the total.
constexpr int anim_arc_samples = 500;
struct AnimArcTables {
    double *A;
    double *B;
    double length;          // L
    double segments;        // S
    double samples_per_seg; // 499 / S
    double samples_per_len; // 499 / L, 0 for a path of zero length
};
extern AnimArcTables anim_arc_tables;

// (n - 1) / 3, plus 1 when closed; 0 for a null path.
int anim_path_segment_count(const AnimationPath *path);
// The four control points of segment k. Closed paths: k is clamped to 0 .. S - 1 and segment S - 1
// runs back to point 0. Open paths: k is clamped to 0 .. S when spare is set (segment S is made of
// the last point, the two spare slots and point 0), else to 0 .. S - 1. No read leaves the n + 2
// slots.
void anim_path_controls(const AnimationPath *path, int k, bool spare, double ctrl[4][3]);
void anim_curve_point(const double ctrl[4][3], double f, double out[3]);
void anim_curve_tangent(const double ctrl[4][3], double f, double out[3]);
// Point and tangent at the path parameter u (segment and fraction, clamped into the path).
void anim_path_point(const AnimationPath *path, double u, double out[3]);
void anim_path_tangent(const AnimationPath *path, double u, double out[3]);
// Splits u into a segment (clamped as anim_path_controls without spare) and its fraction.
int anim_path_split(const AnimationPath *path, double u, double *fraction);
// When open: point n := 2 P[n-1] - P[n-2], point n+1 := 2 P[0] - P[1], closed := 1.
void anim_path_close(Animation *anim);

// Keys.
double anim_key_position(const AnimationKey *key);
void anim_key_point(const AnimationKey *key, const Animation *anim, double out[3]);
void anim_key_start_point(const AnimationKey *key, const Animation *anim, double out[3]);
// Recomputes target from the key's kind at the key's own position; target keys and time keys
// (whose first target double is their time) are left as they are.
void anim_key_update_target(AnimationKey *key, const Animation *anim);
void anim_key_set_relative_angles(const Animation *anim, AnimationKey *key);
void anim_key_set_absolute_angles(const Animation *anim, AnimationKey *key);

// Angles and targets.
void vec3_to_polar(const double v[3], PolarAngles *out);
void polar_to_vec3(const PolarAngles *p, double out[3]);
void anim_absolute_angles(const double v[3], double *a1, double *a2);
void anim_path_relative_angles(const AnimationPath *path, const double *u, const double v[3], double *a1,
                               double *a2);
void anim_target_from_angles(const double eye[3], const double *a1, const double *a2, const double *dist,
                             double out[3]);
void anim_target_from_relative_angles(const double ctrl[4][3], const double *fraction, const double eye[3],
                                      const double *a1, const double *a2, const double *dist, double out[3]);
// Uses the arc-length tables, which must describe this path.
void anim_look_ahead_target(const AnimationPath *path, const double *u, const double eye[3],
                            const double *look_ahead, double out[3]);
double angle_lerp_deg(double a, double b, double t);

// Arc-length tables.
void anim_arc_tables_alloc();
void anim_arc_length_build(const Animation *anim);
double anim_param_to_length(double u);
double anim_length_to_param(double s);

// Keys of kinds 1 to 4.
int anim_camera_key_count(const Animation *anim);
// True when the evaluation can take the record: a path of 3 s + 1 points (s >= 1) within +-1e12,
// key 0 a camera key, every kind 0 .. 4, positions and transition starts with a segment of 0 or
// more and a fraction in [0, 1], positions in path order, finite key values, a field of view in
// (0, 180] and a finite duration of 0 or more.
bool anim_record_usable(const Animation *anim);
