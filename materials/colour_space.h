// Colour spaces: conversions between RGB and the HSV (hexcone), HLS (double hexcone) and
// complementary CMY models, with the program's own thresholds, truncations and tie-breaks. Hues
// are degrees; saturation, value, lightness and double components lie in 0..1. Every output
// pointer may be null and is then skipped; a null input record does nothing. No state. Called by
// the colour picker, the shader parameter panel, the shader interface and the document import.
#pragma once

#include <cstdint>

struct ColourRGB255 {
    std::int32_t red, green, blue; // 0..255
};

void colour_hsv_to_rgb255(double hue, double saturation, double value, ColourRGB255 *out);
void colour_rgb255_to_hsv(const ColourRGB255 *in, double *hue, double *saturation, double *value);
void colour_hls_to_rgb(double hue, double lightness, double saturation, double *red, double *green,
                       double *blue);
void colour_hls_to_rgb255(double hue, double lightness, double saturation, ColourRGB255 *out);
void colour_rgb255_to_hls(const ColourRGB255 *in, double *hue, double *lightness, double *saturation);
void colour_cmy_to_rgb255(double cyan, double magenta, double yellow, ColourRGB255 *out);
void colour_rgb255_to_cmy(const ColourRGB255 *in, double *cyan, double *magenta, double *yellow);

// The pixel writers share one signature, so that the colour picker keeps them in a table. Each
// stores three bytes in the order blue, green, red.
using ColourPixelWriter = void (*)(double, double, double, unsigned char *pixel);
void colour_hls_to_pixel(double hue, double lightness, double saturation, unsigned char *pixel);
void colour_hsv_to_pixel(double hue, double saturation, double value, unsigned char *pixel);
void colour_rgb_to_pixel(double red, double green, double blue, unsigned char *pixel); // 0..255 each
void colour_cmy_to_pixel(double cyan, double magenta, double yellow, unsigned char *pixel);
