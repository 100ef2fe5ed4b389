// The camera viewpoint table: the document's named camera viewpoints, one fixed table of 255
// records, and the current camera. A viewpoint becomes the view by being copied into the view
// camera (camera_apply_to_view). This module also owns the naming of empty slots, the selection
// after a load, the focus rule of the depth of field and the mapping of the palette's strength
// slider. State (camera_table.cpp): the table, current_camera (slot 0 after a reset; other
// subsystems may point it at a record of their own) and the count of the palette's popup texts.
// Callers: the document reader, the document reset, the renderers, the texture filter set-up,
// the background lookup, the animation and panorama code and the camera palette (cameras.h).
#pragma once

#include <cstdint>

struct CameraRecord {
    std::uint32_t
        flags;   // 1 current, 2 marked for rendering, 0x80 depth of field, 0x100 named, 0x200 parallel
    double roll; // radians
    double fov;  // degrees; 50 by default
    double eye[3];
    double direction[3]; // unit, eye to target
    double target[3];
    double up[3];
    char name[24];
    double inv_focus_distance;
    double blur;
    std::int32_t focus_mode;
    double focus_point[3];
};

constexpr int camera_table_size = 255;

struct CameraTable {
    CameraRecord records[camera_table_size];
    int count;
    int current_index;     // the palette's current record, -1 none
    int marked_index;      // the slot of the document's current camera while one is read, -1 none
    CameraRecord *current; // the palette's current record, null when none
    // The first record; the count goes into count_out when given.
    CameraRecord *operator()(int *count_out = nullptr) {
        if (count_out)
            *count_out = count;
        return records;
    }
};
extern CameraTable camera_table;

extern CameraRecord *current_camera; // slot 0 after a reset; never null in the program's own roads

// The record whose settings a render follows: the palette's current record, else the view
// camera's (null when neither is set).
CameraRecord *camera_current_record();

// Flags 0, roll 0, field of view 50, eye (200, 200, 200), direction and target 0, up (0, 1, 0),
// empty name and focus fields 0.
CameraRecord camera_record_default();
// Count 0, the indexes -1, every slot the default record, current_camera slot 0.
void cameras_reset();
// Appends the record (its direction recomputed); the new count, 0 for a null record. The first
// record flagged current (bit 0) becomes the current and marked slot; a later one flagged current
// is appended with bit 0 cleared, so that no viewpoint of the document is lost. A full table
// shows error text 39 on the status line with a beep and adds nothing.
int camera_add_record(const CameraRecord *record);
// Copies eye, target, up, roll and field of view into the view camera (a field of view of 0
// becomes 0.017453293 in both) and updates the view direction. Null: nothing.
void camera_apply_to_view(CameraRecord *record);
// direction := the unit vector from eye to target, (0, 0, 0) when they coincide. Null: nothing.
void camera_update_direction(CameraRecord *record);
// Every slot (used or not) with an empty name gets message 300 formatted with its index; then
// the texts of block 19 (the palette's popup list) are counted.
void camera_default_names();
int camera_popup_text_count(); // as counted by the last camera_default_names
// After a load: the document's current camera (the marked one, else record 0 when none is
// current) gets bits 0 and 1, becomes current_camera and is applied to the view.
void camera_select_current();

// Mode 0 only: the point becomes the current camera's focus point and the focus rule runs.
void camera_set_focus_point(const double point[3]);
// The focus rule on the current camera: with depth of field on, mode 0 focuses on the focus
// point, 1 on the target, 2 at infinity, 3 at the distance typed in the palette's field (100 for
// a text that is no number above 0; the stored value stays while the palette is closed). Then
// the palette's quick view is refreshed and the document marked modified.
void camera_focus_update();

// The palette's strength slider s in 0..1 and the stored blur: (1 - s) / (s x 10000), 1e30 for
// s = 0; back: 1 / (blur x 10000 + 1), 0 for 1e30 or no number, 1 above 1.
double camera_blur_from_slider(double s);
double camera_slider_from_blur(double blur);
