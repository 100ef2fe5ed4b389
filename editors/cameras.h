// The cameras: the camera viewpoint table, its palette (panel 35) and its plan view. Least real
// so far: the table starts empty; the palette has no window (opening it, with faces in the scene,
// only makes panel 35 current); the plan view is an open flag. State (cameras.cpp): the table and
// the plan view's flag. Called by the command dispatcher (tool 36, commands 74, 75, 156) and the
// panel dispatch.
#pragma once

constexpr int camera_table_size = 255;

struct CameraRecord {
    int flags;   // bit 0 marked
    double roll; // radians
    double fov;  // degrees
    double eye[3], target[3], up[3];
    char name[24];
};

struct CameraTable {
    CameraRecord records[camera_table_size];
    int count;
    int current_index;     // -1 none
    CameraRecord *current; // null when none
};
extern CameraTable camera_table;
void camera_table_reset();
int camera_count(); // the records in the table

void camera_palette_open();
void camera_palette_close();
void camera_undo();
void camera_begin_edit(int camera);

int camera_plan_is_open();
void camera_plan_open();
void camera_plan_close();
