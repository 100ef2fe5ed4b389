// The background: what a ray sees when it hits nothing. It holds the settings record (one
// colour, a two-colour gradient along a screen direction, or a picture), derives the mode and
// turns the gradient axis with the view; the lookup writes a ray's background colour with the
// sun's sky factor and the background fog. The picture modes, their preparation and the picture
// load join with the rest of the module. State: the settings record. The document and the
// background panel fill the settings; the shading passes and ray casting call the lookup.
// User-interface thread only.
#pragma once

#include "render/shade_context.h"

struct BackdropSettings {
    int colour_a[3] = {255, 255, 255}; // the single colour; the gradient's first colour
    int colour_b[3] = {0, 100, 255};
    int single_colour = 0;
    double exponent = 1.0; // 1.0: the linear gradient
    double gradient_offset = 0;
    double gradient_axis[3] = {0, 0, 0};
    double screen_axis[3] = {0, 0, 0};
    double rotation_angle = 0; // degrees, of the gradient axis from the screen axis about the view
    int image = 0;
    int panorama = 0;
    int mosaic = 0;
    char image_path[256] = {};
    double panorama_offset = 0;
};

extern BackdropSettings backdrop_settings;

// 0 one colour, 1 linear gradient, 2 gradient with exponent, 3 picture, 4 panorama, 5 mosaic.
int backdrop_mode();
// The gradient axis := the screen axis turned about the camera's view direction by
// (360 - rotation angle) degrees.
void backdrop_update_orientation();
// The rotation angle from the two axes, unless it differs from the stored one only by a turn.
void backdrop_angle_from_axes();
// Loads the settings' picture. Least real: no picture buffers are kept yet, so this only tells
// whether the picture can be read: 0, with the image switch cleared, when the image switch is set
// and the path is empty or cannot be opened; else 1.
int backdrop_load_image();
// The preparation of the colour modes: the single-colour flag, the screen axis and the angle.
void backdrop_prepare_render();
// Writes the background colour of the context's ray and sets background_share to 1.
void backdrop_pixel_colour(ShadeContext *context);
void backdrop_gradient_colour(ShadeContext *context);
