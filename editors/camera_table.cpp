// The camera viewpoint table (see camera_table.h). State: the table and the current camera.
#include "editors/camera_table.h"

#include <cstring>
#include <string>

#include "app/status.h"
#include "core/fastmath.h"
#include "core/msg.h"
#include "core/utf8.h"
#include "render/camera.h"

CameraTable camera_table = {{}, 0, -1, -1, nullptr};
CameraRecord *current_camera = nullptr;

namespace {
constexpr int error_camera_table_full = 39;
}

CameraRecord *camera_current_record() { return camera_table.current ? camera_table.current : current_camera; }

CameraRecord camera_record_default() {
    CameraRecord r{};
    r.fov = 50;
    r.eye[0] = r.eye[1] = r.eye[2] = 200;
    r.up[1] = 1;
    return r;
}

void cameras_reset() {
    CameraRecord d = camera_record_default();
    for (CameraRecord &r : camera_table.records)
        r = d;
    camera_table.count = 0;
    camera_table.current_index = -1;
    camera_table.marked_index = -1;
    camera_table.current = nullptr;
    current_camera = &camera_table.records[0];
}

void camera_update_direction(CameraRecord *record) {
    if (!record)
        return;
    double d[3], s = 0;
    for (int k = 0; k < 3; ++k)
        d[k] = record->target[k] - record->eye[k], s += d[k] * d[k];
    double f = s > 0 ? fast_rsqrt((float)s) : 0;
    for (int k = 0; k < 3; ++k)
        record->direction[k] = d[k] * f;
}

int camera_add_record(const CameraRecord *record) {
    if (!record)
        return 0;
    CameraTable &t = camera_table;
    if (t.count >= camera_table_size) {
        msg_format_error(error_camera_table_full);
        status_show_pending(1, 1, 0);
        return t.count;
    }
    CameraRecord r = *record;
    camera_update_direction(&r);
    if (r.flags & 1) {
        if (t.marked_index >= 0 && t.marked_index < t.count) {
            t.records[t.marked_index] = r;
            t.current_index = t.marked_index;
            return t.count;
        }
        t.marked_index = t.current_index = t.count;
    }
    t.records[t.count] = r;
    return ++t.count;
}

void camera_apply_to_view(CameraRecord *record) {
    if (!record)
        return;
    for (int k = 0; k < 3; ++k) {
        camera.eye[k] = record->eye[k];
        camera.target[k] = record->target[k];
        camera.up[k] = record->up[k];
    }
    camera.roll = record->roll;
    if (record->fov == 0)
        record->fov = camera_fov_min;
    camera.field_of_view = record->fov;
    camera_view_direction_update();
}

void camera_default_names() {
    for (int i = 0; i < camera_table_size; ++i) {
        CameraRecord &r = camera_table.records[i];
        if (r.name[0])
            continue;
        std::string name = msg_format(300, i);
        std::size_t n = utf8_cut(name.c_str(), sizeof r.name - 1);
        std::memcpy(r.name, name.c_str(), n);
        r.name[n] = 0;
    }
}

void camera_select_current() {
    CameraTable &t = camera_table;
    if (t.marked_index >= 0 && t.marked_index < camera_table_size) {
        t.records[t.marked_index].flags |= 3;
    } else if (t.count > 0 && t.current_index == -1) {
        t.records[0].flags |= 3;
        t.current_index = 0;
    }
    if (t.current_index >= 0 && t.current_index < t.count) {
        t.current = &t.records[t.current_index];
        current_camera = t.current;
        camera_apply_to_view(t.current);
    }
}
