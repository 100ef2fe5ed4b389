// The background: what a ray sees when it hits nothing. It holds the settings record (one
// colour, a two-colour gradient along a screen direction, or a picture stretched, wrapped as a
// panorama or tiled), derives the mode, turns the gradient axis with the view and loads the
// picture into rows of a page pool "Bg". The lookup (backdrop_lookup.h) turns a ray into a
// colour. State: the settings record and the picture. The document and the background panel
// fill the settings; the shading passes and ray casting call the lookup. User-interface thread
// only.
#pragma once

#include "core/paged_array.h"
#include "core/pages.h"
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

// The loaded picture: rows of width x 3 bytes (red, green, blue), row 0 at the top.
struct BackdropPicture {
    int width, height; // 0 while none is loaded
    double width_d, height_d;
    double inv_width, inv_height;
    double base_shift; // -width x 0.125, the panorama's base shift
    CFicSwap *pool;    // "Bg"
    PagedArraySized *rows;
};
extern BackdropPicture backdrop_picture;

// A row is one record of a page: wider pictures are refused.
constexpr int backdrop_width_max = page_bytes / 3;
constexpr int backdrop_error_missing = 7;
constexpr int backdrop_error_unreadable = 9;
constexpr int backdrop_chooser_title = 217;
constexpr int backdrop_progress_message = 72;

// Frees the picture and the scaled buffers, zeroes the sizes, clears the image flag and the path;
// the colours, exponent, axes and other flags stay. Called by the document reset.
void backdrop_reset();
// Loads the picture named by the image path; 1 on success. A missing file is looked for in the
// document's folder, then the user is asked (error text 7, then the file chooser); a file that
// is not a picture, is empty or is wider than backdrop_width_max gives error text 9. Every
// failure clears the image flag.
int backdrop_load_image();
// Frees the rows and their page pool.
void backdrop_image_free();
// Row y of the picture (0 the top), or null outside the picture.
const unsigned char *backdrop_picture_row(int y);

// 0 one colour, 1 linear gradient, 2 gradient with exponent, 3 picture, 4 panorama, 5 mosaic.
int backdrop_mode();
// The gradient axis := the screen axis turned about the camera's view direction by
// (360 - rotation angle) degrees.
void backdrop_update_orientation();

#include "render/backdrop_lookup.h" // the lookup its callers have always found here
