// The camera viewpoint table: the document's named camera viewpoints, one fixed table of 255
// records, and the current camera. A viewpoint becomes the view by being copied into the view
// camera (camera_apply_to_view). Least real so far: the naming, the selection after a load and
// the focus rule come with the camera editor. State (camera_table.cpp): the table and
// current_camera, which other subsystems may point at a record of their own (null: no view
// camera). Callers: the document reader, the renderers, the texture filter set-up, the background
// lookup, the animation and panorama code and the camera palette.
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

extern CameraRecord *current_camera; // null: no view camera

// The record whose settings a render follows: the palette's current record, else the view
// camera's (null when neither is set).
CameraRecord *camera_current_record();

// Flags 0, roll 0, field of view 50, eye (200, 200, 200), direction and target 0, up (0, 1, 0),
// empty name and focus fields 0.
CameraRecord camera_record_default();
// Count 0, the indexes -1, every slot the default record, current_camera slot 0.
void cameras_reset();
// Appends the record (its direction recomputed), or copies a record flagged current over the
// slot of the document's current camera; the new count, 0 for a null record. A full table shows
// error text 39 and adds nothing.
int camera_add_record(const CameraRecord *record);
// Copies eye, target, up, roll and field of view into the view camera (a field of view of 0
// becomes 0.017453293 in both) and updates the view direction. Null: nothing.
void camera_apply_to_view(CameraRecord *record);
// direction := the unit vector from eye to target, (0, 0, 0) when they coincide. Null: nothing.
void camera_update_direction(CameraRecord *record);
// Every slot (used or not) with an empty name gets message 300 formatted with its index.
void camera_default_names();
// After a load: the document's current camera (the marked one, else record 0 when none is
// current) gets bits 0 and 1, becomes current_camera and is applied to the view.
void camera_select_current();
