// The background lookup: turns a ray that hit nothing into a colour from the background
// settings. The colour modes follow the ray direction; a picture is mapped by the pixel position
// for primary rays of the preview, the quick view and the final render, and by the ray direction,
// as a panorama around the scene, for secondary rays. The preparation, run before each render
// and whenever the settings or the view change, derives the screen axis, the per-render scales,
// a scaled copy of the picture and the panorama's 16.16 mapping. State: the derived globals
// below, which every lookup reads. User-interface thread only.
#pragma once

#include <cstdint>

#include "editors/camera_table.h"

struct ShadeContext;

struct BackdropDerived {
    CameraRecord camera; // a copy of the current camera record, zero when there is none
    int has_camera;
    double pw, ph, inv_pw, inv_ph; // the preview size
    double qw, qh, inv_qw, inv_qh; // the quick-view size
    // While rendering: the render height and the internal (antialiased) size.
    int render_width, render_height, internal_width, internal_height;
    double inv_render_height, inv_internal_width, inv_internal_height;
    double pano_ratio; // P1 / P2 during a panorama render
};
extern BackdropDerived backdrop_derived;

// The picture resampled for the preview and the quick view: sw x sh pixels 0x00RRGGBB.
struct ScaledBackdrop {
    std::uint32_t *pixels; // null when none
    std::uint32_t **rows;
    int width, height;
    double inv_width, inv_height;
};
extern ScaledBackdrop scaled_backdrop;

struct BackdropPanoMapping {
    std::int32_t a, b, c, d; // 16.16
    int width, height;       // of the sampled picture
    int smooth;
};
extern BackdropPanoMapping backdrop_pano_mapping;

// The full preparation: texture filter set-up, the camera copy, then the picture (with its
// panorama mapping) or the colour modes' screen axis, offset and angle.
void backdrop_prepare_render();
// The rotation angle from the two axes, unless it differs from the stored one only by a turn.
void backdrop_angle_from_axes();
// The scales, the picture load when it is missing, and ScaledBackdrop with the image flag.
void backdrop_image_prepare();
void backdrop_fit_to_output();
void backdrop_free_buffers();
// The panorama mapping for the preview or the render (panorama flag only).
void backdrop_panorama_prepare();
// A, B, C and D from the angle (radians), the scales, the centre and the output size; smooth
// sampling when a scale exceeds the limit.
void backdrop_pano_mapping_set(double angle, double sx, double sy, double uc, double vc, double out_width,
                               double out_height, double smooth_limit, int width, int height);

// Writes the background colour of the context's ray and sets background_share to 1.
void backdrop_pixel_colour(ShadeContext *context);
// Set when a reflection environment picture is given; nothing sets one yet, so it stays 0.
extern int backdrop_reflection_image;
// The background of a secondary ray's direction: backdrop_pixel_colour with the secondary nesting
// raised for the lookup.
void backdrop_ray_colour(ShadeContext *context);
void backdrop_gradient_colour(ShadeContext *context);
void backdrop_preview_lookup(ShadeContext *context);
void backdrop_render_lookup(ShadeContext *context);
// The bilinear colour of the picture at (u, v); columns and rows beyond it wrap.
void backdrop_sample_bilinear(int *colour, double u, double v);
// Output pixel (x, y) through the panorama mapping, 0x00RRGGBB.
std::uint32_t backdrop_pano_sample(double x, double y);
// Paints the quick view's background into a frame of qw x qh pixels (picture modes only).
void backdrop_line(std::uint32_t *frame, int width, int height);
// Fills the frame with the nearest pixels of ScaledBackdrop through a 16.16 mapping, with the
// panorama's pole mirroring and wrapping.
void backdrop_frame_resample(std::uint32_t *frame, int width, int height, const BackdropPanoMapping &mapping);
