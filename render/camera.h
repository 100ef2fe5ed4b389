// The camera and primary rays: the one global CameraState through which the final render, the
// preview, the quick view, the panorama tiles and the job renders look at the scene. From eye,
// target, up, roll, field of view and aspect it builds a world-to-image transform and its inverse
// for one of three view types, optionally cropped to a part of the full image, and answers where
// a pixel's ray starts, which way it goes and, in the parallel view, which way the background is
// seen. It also projects world points for the item buffer and the preview. State: the camera
// (camera.h) and the kept copy and ray caches (camera.cpp). Callers: the render drivers, the
// item buffer, the shading passes, the preview, the editors and the document reader.
// User-interface thread only.
#pragma once

#include <cstdint>

struct ShadeContext;

// ViewType
constexpr std::int32_t view_perspective = 0;
constexpr std::int32_t view_parallel = 1;
constexpr std::int32_t view_panoramic = 2;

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

// The tangent of half the field of view from the degrees of the state, with the field limited
// to a usable range (see camera.cpp).
constexpr double camera_half_angle_of_degree = 0.008726646; // pi / 360
constexpr double camera_fov_min = 0.017453293;              // what the camera table puts for 0
constexpr double camera_fov_max = 179.0;

// ---- set-up ----
void camera_reset_defaults();
void camera_set_view_type(std::int32_t type); // stores it without rebuilding anything
void camera_set_aspect(int width, int height);
// Crop scale and offset for a full image of width x height and the current region.
void camera_set_crop(int width, int height);
// aspect := preview width / height; with crop set and crop hold clear also camera_set_crop.
void camera_update_aspect();
void camera_view_direction_update();
// Builds the matrices for the view type: 2 panoramic, 1 parallel, any other value perspective.
void camera_setup(std::int32_t type);
// save nonzero copies the whole state aside with current_camera (the record the state came
// from); zero copies both back.
void camera_state_keep(int save);

// ---- frame builders (the quick view calls them with its own arguments) ----
// eye, target, up: 3 doubles; t = tan(field of view / 2); out: 16 doubles, row-major.
void camera_frame_perspective(const double *eye, const double *target, const double *up, double roll,
                              double aspect, double t, double *out);
void camera_frame_perspective_inverse(const double *eye, const double *target, const double *up, double roll,
                                      double aspect, double t, double *out);
void camera_frame_parallel(const double *eye, const double *target, const double *up, double roll,
                           double aspect, double t, double *out);
void camera_frame_parallel_inverse(const double *eye, const double *target, const double *up, double roll,
                                   double aspect, double t, double *out);
void camera_frame_panoramic(const double *eye, const double *target, const double *up, double t, double *out);
void camera_frame_panoramic_inverse(const double *eye, const double *target, const double *up, double t,
                                    double *out);

// ---- queries ----
// Image coordinates before the perspective divide, with the crop applied (homogeneously outside
// the parallel view); the caller divides by z in the perspective view.
void camera_world_to_image(double *out, const double *point);
// The same without the crop.
void camera_world_to_view(double *out, const double *point);
// The ray origin of the context's pixel_x, pixel_y for an image of width x height.
void camera_pixel_origin(ShadeContext *context, int width, int height);
// Unit direction of the camera ray through pixel (x, y), lines counted from the bottom, for the
// ray image size (camera_ray_size).
void camera_primary_ray(int x, int y, double *out);
// The same through the perspective frame of the camera (the background of the parallel view).
void camera_backdrop_ray(int x, int y, double *out);
// The internal render size while the rendering flag is set, else the preview size.
void camera_ray_size(int *width, int *height);
// The largest depth of the scene box's corners in the current view times 1.01; -1000000 when
// the scene has no faces.
double camera_scene_far_depth();

// ---- vector operations ----
// out := M (p, 1) for a matrix of rows of four doubles (three rows read).
void mat34_apply_point(double *out, const double *matrix, const double *point);
// out := the upper-left 3 x 3 block of a matrix of rows of four doubles, times in. out may be in.
void mat3_apply_vector(double *out, const double *matrix, const double *in);
// v := v - (v . n) n for a unit n.
void vec3_remove_component(double *v, const double *n);
