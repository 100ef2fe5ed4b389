// Object views: the record of one orbit of camera positions around a target, and the global
// table of 100 that the document fills. Least real so far: the record with its clamping setters
// and the table operations the document roads use; set_angles stores the angles as given (the
// snapping to the frame grid comes with the object-view editor). State (view_object.cpp): the
// table and its count. Called by the document roads and the object-view editor.
#pragma once

#include <cstdint>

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
    void set_target(const double p[3]);
    double distance() const { return distance_; }
    void set_distance(double d) { distance_ = d; }
    double lens() const { return lens_; }
    void set_lens(double lens) { lens_ = lens; }
    int sweep_h() const { return sweep_h_; }
    void set_sweep_h(int a);
    int sweep_v() const { return sweep_v_; }
    void set_sweep_v(int a); // limits the vertical offset to +-(180 - a) / 2
    int step_h() const { return step_h_; }
    void set_step_h(int a); // 1..90; the sweep comes down to a multiple of it
    int step_v() const { return step_v_; }
    void set_step_v(int a);
    int offset_h() const { return offset_h_; }
    int offset_v() const { return offset_v_; }
    void set_offsets(int h, int v); // h in -180..180, v within the vertical limit
    void angles(double *azimuth, double *elevation) const;
    void set_angles(double azimuth, double elevation);
    int start_angle() const { return start_angle_; }
    void set_start_angle(int a) { start_angle_ = a; }

  private:
    void limit_offset_v();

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

void view_objects_clear();
int view_objects_count(); // also enables command 149
int view_objects_capacity();
ViewObject *view_object_at(int i); // null outside 0..count-1
// Inserts a copy of record at index (clamped to 0..count); refused when 100 views exist.
int view_objects_insert_copy(int index, const ViewObject &record);
void view_objects_remove(int index);
// Appends a view made from a camera: its name, lens, target and distance, the angles of its
// eye. Least real until the object-view editor: the angles are not snapped. The new count, or 0
// without change when 100 views exist.
struct CameraRecord;
int view_objects_add_from(const CameraRecord &camera);
// The object-view render job for a view and movie name, from position first to last. Least real
// until the object-view render exists: it renders nothing.
void view_object_render(const char *view_name, const char *movie_name, int first, int last);
