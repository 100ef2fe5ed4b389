// The background (see backdrop.h). State: the settings record.
#include "render/backdrop.h"

#include <cmath>
#include <cstdio>

#include "core/fastmath.h"
#include "editors/light_table.h"
#include "render/camera.h"
#include "render/fog.h"

BackdropSettings backdrop_settings;

namespace {
constexpr double backdrop_deg_per_rad = 57.295779515;
constexpr double backdrop_pi = 3.14159265358979323846;

double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void cross3(const double *a, const double *b, double *out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

void scale_unit(double *v) {
    double f = fast_rsqrt((float)dot3(v, v));
    for (int k = 0; k < 3; ++k) v[k] *= f;
}

void backdrop_colour_a(ShadeContext *context) {
    for (int k = 0; k < 3; ++k) context->colour[k] = backdrop_settings.colour_a[k];
}
} // namespace

int backdrop_mode() {
    const BackdropSettings &b = backdrop_settings;
    if (b.single_colour) return 0;
    if (!b.image) return b.exponent == 1.0 ? 1 : 2;
    if (b.mosaic) return 5;
    return b.panorama ? 4 : 3;
}

void backdrop_update_orientation() {
    BackdropSettings &b = backdrop_settings;
    const double *v = camera.view_direction;
    double m[16];
    mat4_rotate_axis(v[0], v[1], v[2], (360 - b.rotation_angle) / backdrop_deg_per_rad, m);
    for (int i = 0; i < 3; ++i)
        b.gradient_axis[i] = m[i * 4] * b.screen_axis[0] + m[i * 4 + 1] * b.screen_axis[1] + m[i * 4 + 2] * b.screen_axis[2];
}

void backdrop_angle_from_axes() {
    BackdropSettings &b = backdrop_settings;
    double c = dot3(b.gradient_axis, b.screen_axis);
    c = c > 1 ? 1 : (c < -1 ? -1 : c);
    double f = std::floor(std::acos(c) * backdrop_deg_per_rad * 10000 + 0.5) * 0.0001;
    if (std::fabs(b.rotation_angle + f - 360) > 0.06) b.rotation_angle = f;
}

int backdrop_load_image() {
    BackdropSettings &b = backdrop_settings;
    if (!b.image)
        return 1;
    std::FILE *file = b.image_path[0] ? std::fopen(b.image_path, "rb") : nullptr;
    if (!file) {
        b.image = 0;
        return 0;
    }
    std::fclose(file);
    return 1;
}

void backdrop_prepare_render() {
    BackdropSettings &b = backdrop_settings;
    if (b.image) return; // the picture's preparation joins with the picture modes
    b.single_colour = b.colour_a[0] == b.colour_b[0] && b.colour_a[1] == b.colour_b[1] && b.colour_a[2] == b.colour_b[2];
    const double *v = camera.view_direction;
    double k[3] = {1, 0, 0};
    if (v[0] == 1) k[0] = 0, k[1] = 1;
    double w[3];
    cross3(v, k, w);
    scale_unit(w);
    cross3(v, w, b.screen_axis);
    scale_unit(b.screen_axis);
    b.gradient_offset = 0;
    backdrop_angle_from_axes();
}

void backdrop_gradient_colour(ShadeContext *context) {
    const BackdropSettings &g = backdrop_settings;
    if (g.single_colour) return backdrop_colour_a(context);
    double s = dot3(g.gradient_axis, context->direction), a, b;
    if (g.exponent == 1.0) {
        s = 3 * s;
        s = s > 1 ? 1 : (s < -1 ? -1 : s);
        a = (s + 1) / 2;
        b = 1 - a;
    } else {
        double d = std::fabs(g.gradient_offset - s);
        if (d > 1) return backdrop_colour_a(context);
        b = pow_frac(1 - d, g.exponent);
        a = 1 - b;
    }
    int ia = (int)(a * 255), ib = (int)(b * 255);
    if (ia > 254) return backdrop_colour_a(context);
    for (int k = 0; k < 3; ++k)
        context->colour[k] = ib > 254 ? g.colour_b[k] : ((ib * g.colour_b[k]) >> 8) + ((ia * g.colour_a[k]) >> 8);
}

void backdrop_pixel_colour(ShadeContext *context) {
    // Pictures are not loaded yet: a picture background shows colour A.
    if (backdrop_settings.image) backdrop_colour_a(context);
    else backdrop_gradient_colour(context);
    if (sun_on)
        for (int &c : context->colour) c = (int)(c * sun_sky_factor);
    if (fog_params()->enabled) fog_apply_background(context);
    context->background_share = 1.0f;
}
