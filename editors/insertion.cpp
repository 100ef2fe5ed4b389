// Photo insertion (see insertion.h). State: the one record.
#include "editors/insertion.h"

#include "editors/camera_table.h"

#include <algorithm>
#include <cstring>

#include "core/box.h"
#include "materials/material_table.h"

static InsertionRecord record;

InsertionRecord *insertion_record() { return &record; }

int insertion_get_flag0() { return record.show_scene; }
void insertion_set_flag0(int value) { record.show_scene = value ? 1 : 0; }
int insertion_get_flag1() { return record.show_axes; }
void insertion_set_flag1(int value) { record.show_axes = value ? 1 : 0; }
int insertion_get_flag2() { return record.show_planes; }
void insertion_set_flag2(int value) { record.show_planes = value ? 1 : 0; }
int insertion_get_mode() { return record.scale_axis; }
void insertion_set_mode(int mode) { record.scale_axis = mode; }

static void copy3(double *to, const double *from) { std::memcpy(to, from, sizeof(double) * 3); }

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
int insertion_is_modified() { return record.modified; }

void insertion_default_points() {
    record.show_scene = 0;
    record.show_axes = 1;
    record.show_planes = 0;
    const double axis[4][2] = {{0.4, 0.25}, {0.8, 0.5}, {0.4, 0.75}, {0.2, 0.5}};
    const double plane[6][2] = {{0.25, 0.265}, {0.25, 0.735}, {0.5, 0.1666},
                                {0.5, 0.8333}, {0.75, 0.265}, {0.75, 0.735}};
    for (int i = 0; i < 4; ++i)
        record.axis_marks[i][0] = axis[i][0], record.axis_marks[i][1] = axis[i][1],
        record.axis_marks[i][2] = 0;
    for (int i = 0; i < 6; ++i)
        record.plane_marks[i][0] = plane[i][0], record.plane_marks[i][1] = plane[i][1],
        record.plane_marks[i][2] = 0;
    const double eye[3] = {0, 0, 0}, target[3] = {0, 0, 100}, up[3] = {0, 1, 0};
    copy3(record.eye, eye);
    copy3(record.target, target);
    copy3(record.up, up);
    record.fov = 30;
    record.scale_axis = 0;
    // The scene box over the visible materials. A scene without any leaves the axes at the
    // starting bounds, which are clamped to the unit box so that no axis lies at 1e30.
    double lo[3] = {1e30, 1e30, 1e30}, hi[3] = {-1e30, -1e30, -1e30};
    int n = materials_count();
    for (int m = 0; m < n; ++m) {
        if (material_flags(m) & material_flag_hidden)
            continue;
        const Box3d *b = material_bbox(m);
        if (!b)
            continue;
        const double bmin[3] = {b->xmin, b->ymin, b->zmin}, bmax[3] = {b->xmax, b->ymax, b->zmax};
        for (int k = 0; k < 3; ++k)
            lo[k] = std::min(lo[k], bmin[k]), hi[k] = std::max(hi[k], bmax[k]);
    }
    for (int k = 0; k < 3; ++k) {
        if (lo[k] > hi[k])
            lo[k] = 0, hi[k] = 1;
        else if (n > 0 && hi[k] == lo[k])
            hi[k] = lo[k] + 100;
    }
    record.origin[0] = lo[0], record.origin[1] = lo[1], record.origin[2] = lo[2];
    copy3(record.x_end, record.origin);
    record.x_end[0] = hi[0];
    copy3(record.y_end, record.origin);
    record.y_end[1] = hi[1];
    copy3(record.z_end, record.origin);
    record.z_end[2] = hi[2];
    record.modified = 0;
}

void insertion_update_from_camera() {}

int insertion_solving = 0;
int insertion_is_solving() { return insertion_solving; }
int insertion_dialog_exists() { return insertion_dialog_shown; }

// ---- The dialog's calls from the camera palette (least real: recorded, nothing drawn) -------------

int insertion_dialog_shown = 0;
std::vector<InsertionCall> insertion_calls;

static void note(const char *what, const CameraRecord *camera) {
    insertion_calls.push_back({what, camera_table.current_index, camera});
}

void insertion_set_fov(double fov) {
    (void)fov;
    note("fov", nullptr);
}
void insertion_abort_solve() {
    note("abort", nullptr);
    insertion_solving = 0;
}
void insertion_set_saved_camera(const CameraRecord *camera) { note("saved", camera); }
void insertion_add_axis_handles(PlanView *) { note("add_axes", nullptr); }
void insertion_remove_axis_handles(PlanView *) { note("remove_axes", nullptr); }
void insertion_dialog_create(CameraRecord *camera) { note("create", camera); }
void insertion_dialog_delete() {
    note("delete", nullptr);
    insertion_dialog_shown = 0;
    insertion_solving = 0;
}
void insertion_undo() { note("undo", nullptr); }
