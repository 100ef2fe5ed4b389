// The camera viewpoint table: the document's named camera viewpoints and the current camera.
// Least real so far: the record and the current camera pointer, none by default, which the
// texture filter set-up reads for its field of view; the table of 255 records, its reset,
// naming and adding come with the camera editor. State: current_camera, in camera_table.cpp.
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

extern CameraRecord *current_camera; // null: no view camera
