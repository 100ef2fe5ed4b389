// The camera and primary rays. So far the module's vector operation that the property tree
// needs and, least real, the camera state with its crop and render region, all clear, which the
// texture filter set-up reads; the frames and rays come with the renderer's camera work. State:
// camera, in camera.cpp.
#pragma once

#include <cstdint>

// out := the upper-left 3 x 3 block of a matrix of rows of four doubles, times in. out may be in.
void mat3_apply_vector(double *out, const double *matrix, const double *in);

// ---- Camera state (least real: declared in full, nothing sets it up yet) -----------------------

// The part of the full image being rendered; offsets in pixels. The y offset counts lines from
// the first line produced, the top of the picture unless camera_setup mirrors the vertical axis.
struct RenderRegion {
    std::int32_t width;
    std::int32_t x_offset;
    std::int32_t y_offset;
    std::int32_t height;
};

struct CameraState {
    double eye[3];            // (200, 200, 200)
    double target[3];         // (0, 0, 0)
    double up[3];             // (0, 1, 0); need not be perpendicular to the view direction
    double view_direction[3]; // unit (target - eye); reset to a copy of up
    double roll;              // radians about the view axis
    double field_of_view;     // degrees, spanning the longer side of the image
    double aspect;            // width / height; not reset
    std::int32_t view_type;   // view_perspective, view_parallel or view_panoramic
    std::int32_t crop;        // the render region is a part of a larger image
    // Map full-image coordinates in -1..1 to region coordinates in -1..1; not reset.
    double crop_scale_x, crop_offset_x, crop_scale_y, crop_offset_y;
    RenderRegion region;
    std::int32_t crop_hold; // while set, camera_update_aspect changes only the aspect
    // Rows 0 to 2 of the 4 x 4 matrices (rows of four doubles); the fourth row is (0, 0, 0, 1).
    double world_to_image[12];
    double image_to_world[12];
    double backdrop_to_world[12]; // the perspective inverse, built only in the parallel view
    // Raised from one process-wide sequence by every set-up, aspect and crop change, so that a
    // restored copy carries the number of the matrices it holds and cached rays never outlive
    // the set-up they were computed for.
    std::uint32_t setup_serial;
};

extern CameraState camera;
