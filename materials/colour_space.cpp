// Colour spaces (see colour_space.h). No state.
// Hues come from shader parameters and documents, so any double may arrive: a hue that is not
// finite counts as 0, and a large one is reduced by fmod instead of by repeated subtraction
// (1e30 - 360 is 1e30). Below 3600 the subtraction loop stays, so ordinary hues give exactly the
// same bits as before; HLS keeps its single step wherever that step reaches the range. Conversions
// to integers saturate at the int range and NaN gives 0.
#include "materials/colour_space.h"

#include <climits>
#include <cmath>

constexpr double achromatic = 0.00001;          // below it a colour has no hue
constexpr double inv_255 = 0.00392156862745098; // the double nearest 1/255
constexpr double inv_60 = 0.016666666666666666; // divisions by 60 are products with it
constexpr double hue_loop_limit = 3600.0;       // beyond it the hue is reduced by fmod

static std::int32_t trunc_int(double x) {
    if (!(x == x))
        return 0;
    if (x >= (double)INT_MAX)
        return INT_MAX;
    if (x <= (double)INT_MIN)
        return INT_MIN;
    return (std::int32_t)x;
}

// The hue brought into [0, 360).
static double hue_reduce(double hue) {
    if (!std::isfinite(hue))
        return 0.0;
    if (hue >= hue_loop_limit || hue <= -hue_loop_limit)
        hue = std::fmod(hue, 360.0);
    while (hue >= 360.0)
        hue -= 360.0;
    while (hue < 0.0)
        hue += 360.0;
    if (hue >= 360.0)
        hue = 0.0; // a tiny negative hue raised by 360 rounds to 360
    return hue;
}

static void rgb255_store(ColourRGB255 *out, std::int32_t r, std::int32_t g, std::int32_t b) {
    if (!out)
        return;
    out->red = r;
    out->green = g;
    out->blue = b;
}

static void pixel_store(unsigned char *pixel, const ColourRGB255 &c) {
    if (!pixel)
        return;
    pixel[0] = (unsigned char)c.blue;
    pixel[1] = (unsigned char)c.green;
    pixel[2] = (unsigned char)c.red;
}

static void out_store(double *out, double value) {
    if (out)
        *out = value;
}

void colour_hsv_to_rgb255(double hue, double saturation, double value, ColourRGB255 *out) {
    if (!out)
        return;
    double v = value * 255.0;
    std::int32_t vi = trunc_int(v);
    if (saturation < achromatic) {
        rgb255_store(out, vi, vi, vi);
        return;
    }
    double h = hue_reduce(hue) * inv_60;
    int sector = (int)std::floor(h);
    double f = h - sector;
    if (sector >= 6)
        sector = 0; // just below 360 the product can round up to 6
    std::int32_t p = trunc_int(v * (1.0 - saturation));
    std::int32_t q = trunc_int(v * (1.0 - saturation * f));
    std::int32_t t = trunc_int(v * (1.0 - saturation * (1.0 - f)));
    switch (sector) {
    case 0:
        rgb255_store(out, vi, t, p);
        break;
    case 1:
        rgb255_store(out, q, vi, p);
        break;
    case 2:
        rgb255_store(out, p, vi, t);
        break;
    case 3:
        rgb255_store(out, p, q, vi);
        break;
    case 4:
        rgb255_store(out, t, p, vi);
        break;
    default:
        rgb255_store(out, vi, p, q);
        break;
    }
}

// The hue of a chromatic colour from the distances of each component to the maximum.
static double hue_from_distances(double rc, double gc, double bc, int sector_of_max) {
    double h = sector_of_max == 0 ? bc - gc : sector_of_max == 1 ? 2.0 + rc - bc : 4.0 + gc - rc;
    h *= 60.0;
    return h < 0.0 ? h + 360.0 : h;
}

void colour_rgb255_to_hsv(const ColourRGB255 *in, double *hue, double *saturation, double *value) {
    if (!in)
        return;
    int r = in->red, g = in->green, b = in->blue;
    int max = r > g ? (r > b ? r : b) : (g > b ? g : b);
    int min = r < g ? (r < b ? r : b) : (g < b ? g : b);
    out_store(value, max * inv_255);
    double h = 0.0, s = 0.0;
    if (max >= 1) {
        s = (double)(max - min) / max - achromatic;
        if (s < 0.0) {
            s = 0.0;
        } else if (s >= achromatic) {
            double span = (double)(max - min);
            double rc = (max - r) / span, gc = (max - g) / span, bc = (max - b) / span;
            int sector = b == max ? 2 : g == max ? 1 : 0; // blue wins over green over red
            h = hue_from_distances(rc, gc, bc, sector);
        }
    }
    out_store(hue, h);
    out_store(saturation, s);
}

// One step into range: plus 360 when negative, then minus 360 when 360 or more.
static double hls_value(double m1, double m2, double x) {
    if (x < 0.0)
        x += 360.0;
    if (x >= 360.0)
        x -= 360.0;
    if (x < 60.0)
        return m1 + (m2 - m1) * x * inv_60;
    if (x < 180.0)
        return m2;
    if (x < 240.0)
        return m1 + (m2 - m1) * (240.0 - x) * inv_60;
    return m1;
}

void colour_hls_to_rgb(double hue, double lightness, double saturation, double *red, double *green,
                       double *blue) {
    double l = lightness, s = saturation;
    if (s < achromatic) {
        out_store(red, l);
        out_store(green, l);
        out_store(blue, l);
        return;
    }
    double m2 = l <= 0.5 ? l * (1.0 + s) : l + s - l * s;
    double m1 = 2.0 * l - m2;
    // The one step into range serves hues in [-240, 600); others are reduced first.
    double h = hue >= -240.0 && hue < 600.0 ? hue : hue_reduce(hue);
    out_store(red, hls_value(m1, m2, h + 120.0));
    out_store(green, hls_value(m1, m2, h));
    out_store(blue, hls_value(m1, m2, h - 120.0));
}

void colour_hls_to_rgb255(double hue, double lightness, double saturation, ColourRGB255 *out) {
    if (!out)
        return;
    double r, g, b;
    colour_hls_to_rgb(hue, lightness, saturation, &r, &g, &b);
    rgb255_store(out, trunc_int(r * 255.0), trunc_int(g * 255.0), trunc_int(b * 255.0));
}

void colour_rgb255_to_hls(const ColourRGB255 *in, double *hue, double *lightness, double *saturation) {
    if (!in)
        return;
    double r = in->red * inv_255, g = in->green * inv_255, b = in->blue * inv_255;
    double max = r > g ? (r > b ? r : b) : (g > b ? g : b);
    double min = r < g ? (r < b ? r : b) : (g < b ? g : b);
    double l = (max + min) * 0.5 + achromatic; // the bias keeps black off 0
    if (l > 1.0)
        l = 1.0;
    out_store(lightness, l);
    double h = 0.0, s = 0.0;
    if (max > min) {
        double span = max - min;
        s = l <= 0.5 ? span / (max + min) : span / (2.0 - max - min);
        double rc = (max - r) / span, gc = (max - g) / span, bc = (max - b) / span;
        int sector = r == max ? 0 : g == max ? 1 : 2; // red is tested first
        h = hue_from_distances(rc, gc, bc, sector);
    }
    out_store(hue, h);
    out_store(saturation, s);
}

void colour_cmy_to_rgb255(double cyan, double magenta, double yellow, ColourRGB255 *out) {
    rgb255_store(out, 255 - trunc_int(cyan * 255.0), 255 - trunc_int(magenta * 255.0),
                 255 - trunc_int(yellow * 255.0));
}

void colour_rgb255_to_cmy(const ColourRGB255 *in, double *cyan, double *magenta, double *yellow) {
    if (!in)
        return;
    out_store(cyan, 1.0 - in->red * inv_255);
    out_store(magenta, 1.0 - in->green * inv_255);
    out_store(yellow, 1.0 - in->blue * inv_255);
}

void colour_hls_to_pixel(double hue, double lightness, double saturation, unsigned char *pixel) {
    if (!pixel)
        return;
    ColourRGB255 c;
    colour_hls_to_rgb255(hue, lightness, saturation, &c);
    pixel_store(pixel, c);
}

void colour_hsv_to_pixel(double hue, double saturation, double value, unsigned char *pixel) {
    if (!pixel)
        return;
    ColourRGB255 c;
    colour_hsv_to_rgb255(hue, saturation, value, &c);
    pixel_store(pixel, c);
}

void colour_rgb_to_pixel(double red, double green, double blue, unsigned char *pixel) {
    pixel_store(pixel, {trunc_int(red), trunc_int(green), trunc_int(blue)});
}

void colour_cmy_to_pixel(double cyan, double magenta, double yellow, unsigned char *pixel) {
    // The complement of a byte: 255 - trunc(x * 255).
    pixel_store(pixel, {(std::int32_t)(unsigned char)~trunc_int(cyan * 255.0),
                        (std::int32_t)(unsigned char)~trunc_int(magenta * 255.0),
                        (std::int32_t)(unsigned char)~trunc_int(yellow * 255.0)});
}
