// Object views: the record of one orbit of camera positions around a target, the global table of
// 100 that the document fills, and the orbit's geometry (where the camera of a view sits, how
// angles snap to the grid of frames, the eyes of its rings, columns and outline). State
// (view_object.cpp): the table and its count. Called by the document roads, the document reset,
// the object-view editor and its plan handles, the object-view render and the camera palette.
#pragma once

#include <cstdint>

struct CameraRecord;

class ViewObject {
  public:
    ViewObject() = default;
    const char *name() const { return name_; }
    void set_name(const char *text); // at most 23 bytes, cut on a character boundary
    int flags() const { return flags_; }
    void set_flags(int flags) { flags_ = flags; }
    void set_bits(int bits) { flags_ |= bits; }
    void clear_bits(int bits) { flags_ &= ~bits; }
    const double *target() const { return target_; }
    // The setters keep the record's ranges, so that values from a damaged document cannot give a
    // runaway frame count or a NaN eye: a target that is not finite is ignored, a distance that
    // is not finite and above 0 becomes 1.0, a lens is limited to 180 and one not above 0 ignored.
    void set_target(const double p[3]);
    double distance() const { return distance_; }
    void set_distance(double d);
    double lens() const { return lens_; }
    void set_lens(double lens);
    int sweep_h() const { return sweep_h_; }
    void set_sweep_h(int a); // 0..360; re-snaps
    int sweep_v() const { return sweep_v_; }
    void set_sweep_v(int a); // 0..180; limits the vertical offset to +-(180 - a) / 2; re-snaps
    int step_h() const { return step_h_; }
    void set_step_h(int a); // 1..90; the sweep comes down to a multiple of it; re-snaps
    int step_v() const { return step_v_; }
    void set_step_v(int a);
    int offset_h() const { return offset_h_; }
    int offset_v() const { return offset_v_; }
    void set_offsets(int h, int v); // h in -180..180, v within the vertical limit; re-snaps
    // One degree up or down within the limits, then a re-snap; the new value.
    int offset_h_up();
    int offset_h_down();
    int offset_v_up();
    int offset_v_down();
    void angles(double *azimuth, double *elevation) const;
    // The eye at (azimuth, elevation) snapped to the grid of frames; angles that are not finite
    // are ignored.
    void set_angles(double azimuth, double elevation);
    int start_angle() const { return start_angle_; }
    void set_start_angle(int a) { start_angle_ = a; }

    // Geometry (degrees; world up is +Y).
    void eye_at(double azimuth, double elevation, double eye[3]) const;
    // The grid angles nearest to point p; a point at the target (or too far to measure) gives
    // the stored angles.
    void snap_angles(const double p[3], double *azimuth, double *elevation) const;
    bool resnap(double *azimuth, double *elevation) const; // true when either changed
    void azimuth_range(double *end, double *start) const;  // both normalised into 0..360
    void elevation_range(double *top, double *bottom) const;
    double next_azimuth(double azimuth, int steps) const;
    double next_elevation(double elevation, int steps) const;
    void step_counts(int *h, int *v) const;
    int frame_count() const; // rows x columns, a full turn not repeating its first column
    // The eyes of the row at an elevation / the column at an azimuth; the point count, and only
    // the count when points is null.
    int orbit_ring(double elevation, double (*points)[3]) const;
    int orbit_column(double azimuth, double (*points)[3]) const;
    // Up to nine polylines (the rings at the bottom, 0 and the top, the columns at the start,
    // at 0, 90, 180 and 270 and at the end) one after the other; counts[i] is 0 for an absent one.
    // Either argument may be null; the total point count.
    int orbit_outline(int counts[9], double (*points)[3]) const;

  private:
    void limit_offset_v();
    void resnap_stored();

    char name_[24] = {};
    std::int32_t flags_ = 2;
    double target_[3] = {0, 0, 0};
    double distance_ = 1.0;
    double lens_ = 50.0;
    std::int32_t sweep_h_ = 360;
    std::int32_t sweep_v_ = 180;
    std::int32_t step_h_ = 10;
    std::int32_t step_v_ = 10;
    std::int32_t offset_h_ = 0;
    std::int32_t offset_v_ = 0;
    double azimuth_ = 0.0;
    double elevation_ = 0.0;
    std::int32_t start_angle_ = 0;
};

constexpr int view_objects_capacity_max = 100;
constexpr int view_object_current_flag = 0x01;
constexpr int view_object_marked_flag = 0x02;

void view_objects_clear();
int view_objects_count(); // also enables command 149
int view_objects_capacity();
ViewObject *view_object_at(int i); // null outside 0..count-1
// Inserts a default view at index (clamped to 0..count), named by message 504 with the lowest
// unused number and framing the scene's box; the new count (refused when 100 views exist).
int view_objects_insert_new(int index);
// Inserts a copy of record at index (clamped to 0..count); refused when 100 views exist.
int view_objects_insert_copy(int index, const ViewObject &record);
void view_objects_remove(int index);
// The first view flagged current; view 0 gets the flag when none has it.
int view_objects_current_index();
// Appends a view made from a camera (name, lens, target, distance and the snapped angles of its
// eye); the new count, or 0 without change when 100 views exist.
int view_objects_add_from(const CameraRecord &camera);
