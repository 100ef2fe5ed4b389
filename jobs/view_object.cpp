// Object views (see view_object.h). State: the table of 100 records and its count.
#include "jobs/view_object.h"

#include <cmath>
#include <cstring>

#include "app/menu.h"
#include "editors/camera_table.h"
#include "core/utf8.h"

static ViewObject view_objects[view_objects_capacity_max];
static int view_objects_used;

static int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

void ViewObject::set_name(const char *text) {
    if (!text)
        text = "";
    std::size_t n = utf8_cut(text, sizeof name_ - 1);
    std::memcpy(name_, text, n);
    name_[n] = 0;
}

void ViewObject::set_target(const double p[3]) {
    for (int k = 0; k < 3; ++k)
        target_[k] = p[k];
}

void ViewObject::limit_offset_v() {
    int m = (180 - sweep_v_) / 2;
    if (m < 0)
        m = 0;
    offset_v_ = clamp(offset_v_, -m, m);
}

void ViewObject::set_sweep_h(int a) {
    sweep_h_ = a;
    set_angles(azimuth_, elevation_);
}

void ViewObject::set_sweep_v(int a) {
    sweep_v_ = a;
    limit_offset_v();
    set_angles(azimuth_, elevation_);
}

void ViewObject::set_step_h(int a) {
    step_h_ = clamp(a, 1, 90);
    sweep_h_ -= sweep_h_ % step_h_;
    set_angles(azimuth_, elevation_);
}

void ViewObject::set_step_v(int a) {
    step_v_ = clamp(a, 1, 90);
    sweep_v_ -= sweep_v_ % step_v_;
    limit_offset_v();
    set_angles(azimuth_, elevation_);
}

void ViewObject::set_offsets(int h, int v) {
    offset_h_ = clamp(h, -180, 180);
    offset_v_ = v;
    limit_offset_v();
    set_angles(azimuth_, elevation_);
}

void ViewObject::angles(double *azimuth, double *elevation) const {
    if (azimuth)
        *azimuth = azimuth_;
    if (elevation)
        *elevation = elevation_;
}

void ViewObject::set_angles(double azimuth, double elevation) {
    azimuth_ = azimuth;
    elevation_ = elevation;
}

void view_objects_clear() {
    for (ViewObject &v : view_objects)
        v = ViewObject();
    view_objects_used = 0;
}

int view_objects_count() {
    menu_enable(149, view_objects_used > 0);
    return view_objects_used;
}

int view_objects_capacity() { return view_objects_capacity_max; }

ViewObject *view_object_at(int i) { return i >= 0 && i < view_objects_used ? &view_objects[i] : nullptr; }

int view_objects_insert_copy(int index, const ViewObject &record) {
    if (view_objects_used >= view_objects_capacity_max)
        return view_objects_used;
    index = clamp(index, 0, view_objects_used);
    for (int i = view_objects_used; i > index; --i)
        view_objects[i] = view_objects[i - 1];
    view_objects[index] = record;
    return ++view_objects_used;
}

void view_objects_remove(int index) {
    if (index < 0 || index >= view_objects_used)
        return;
    for (int i = index; i + 1 < view_objects_used; ++i)
        view_objects[i] = view_objects[i + 1];
    view_objects[--view_objects_used] = ViewObject();
}

void view_object_render(const char *, const char *, int, int) {}

// ---- A view made from a camera (least real: no snapping) ----------------------------------------

int view_objects_add_from(const CameraRecord &camera) {
    if (view_objects_used >= view_objects_capacity_max)
        return 0;
    ViewObject v;
    v.set_name(camera.name);
    v.set_lens(camera.fov);
    v.set_target(camera.target);
    double d[3] = {camera.eye[0] - camera.target[0], camera.eye[1] - camera.target[1], camera.eye[2] - camera.target[2]};
    double r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    v.set_distance(r);
    double h = std::sqrt(d[0] * d[0] + d[2] * d[2]);
    v.set_angles(std::atan2(d[2], d[0]) * 57.295779515, std::atan2(d[1], h) * 57.295779515);
    v.set_start_angle(-90);
    return view_objects_insert_copy(view_objects_used, v);
}
