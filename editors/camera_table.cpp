// The camera viewpoint table (see camera_table.h). State: the table, the current camera and the
// count of the palette's popup texts.
#include "editors/camera_table.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/controls.h"
#include "app/shell_services.h"
#include "app/status.h"
#include "core/fastmath.h"
#include "core/msg.h"
#include "core/strings.h"
#include "core/utf8.h"
#include "editors/cameras.h"
#include "render/camera.h"

CameraTable camera_table = {{}, 0, -1, -1, nullptr};
CameraRecord *current_camera = nullptr;

namespace {
constexpr int error_camera_table_full = 39;
constexpr int msg_camera_name = 300;
constexpr int block_camera_popup = 19;
constexpr double default_focus_distance = 100;
constexpr std::uint32_t flag_current = 0x01, flag_depth_of_field = 0x80;
int popup_text_count;
} // namespace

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

// A second record flagged current is appended like any other with its bit 0 cleared: copying
// it over the first one's slot would lose a viewpoint of the document.
int camera_add_record(const CameraRecord *record) {
    if (!record)
        return 0;
    CameraTable &t = camera_table;
    if (t.count >= camera_table_size) {
        msg_format_error(error_camera_table_full);
        status_show_pending(1, 1, 1);
        return t.count;
    }
    CameraRecord r = *record;
    camera_update_direction(&r);
    if (r.flags & flag_current) {
        if (t.marked_index >= 0 && t.marked_index < t.count)
            r.flags &= ~flag_current;
        else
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
        std::string name = msg_format(msg_camera_name, i);
        std::size_t n = utf8_cut(name.c_str(), sizeof r.name - 1);
        std::memcpy(r.name, name.c_str(), n);
        r.name[n] = 0;
    }
    popup_text_count = msg_list_count(msg_block(block_camera_popup));
}

int camera_popup_text_count() { return popup_text_count; }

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

void camera_set_focus_point(const double point[3]) {
    CameraRecord *c = current_camera;
    if (!c || !point || c->focus_mode != 0)
        return;
    for (int k = 0; k < 3; ++k)
        c->focus_point[k] = point[k];
    camera_focus_update();
}

static double distance_between(const double *a, const double *b) {
    double s = 0;
    for (int k = 0; k < 3; ++k)
        s += (a[k] - b[k]) * (a[k] - b[k]);
    return std::sqrt(s);
}

// The distance typed in the palette's field 528: a text that is no number above 0 is replaced by
// 100, shown selected so that the next keys type over it. False without the field.
static bool typed_focus_distance(double *out) {
    Control *field = camera_palette_focus_field();
    ControlItem *item = field ? ctl_item_by_index(field, 0) : nullptr;
    if (!item)
        return false;
    char text[CTL_ITEM_TEXT_SIZE];
    std::snprintf(text, sizeof text, "%s", item->text);
    double d = 0;
    if (str_to_double(text, &d) && std::isfinite(d) && d > 0) {
        *out = d;
        return true;
    }
    char shown[32];
    std::snprintf(shown, sizeof shown, "%3.1f", default_focus_distance);
    ctl_set_item_text(field, 0, shown, CTL_NEVER);
    ctl_text_begin_edit(field, ctl_item_by_index(field, 0), 0);
    ctl_set_edited_selection(0, (int)std::strlen(shown));
    *out = default_focus_distance;
    return true;
}

void camera_focus_update() {
    CameraRecord *c = current_camera;
    if (!c || !(c->flags & flag_depth_of_field))
        return;
    double d = 0;
    switch (c->focus_mode) {
    case 0:
        d = distance_between(c->focus_point, c->eye);
        c->inv_focus_distance = d > 0 ? 1 / d : 0;
        break;
    case 1:
        d = distance_between(c->target, c->eye);
        c->inv_focus_distance = d > 0 ? 1 / d : 0;
        break;
    case 2:
        c->inv_focus_distance = 0;
        break;
    case 3:
        if (typed_focus_distance(&d))
            c->inv_focus_distance = 1 / d;
        break;
    default:
        break;
    }
    camera_quickview_refresh();
    scene_set_modified();
}

double camera_blur_from_slider(double s) {
    if (!(s > 0))
        return 1e30;
    return (1 - s) / (s * 10000);
}

double camera_slider_from_blur(double blur) {
    if (blur == 1e30)
        return 0;
    double s = 1 / (blur * 10000 + 1);
    if (!(s >= 0))
        return 0;
    return s > 1 ? 1 : s;
}
