// Fog (see fog.h). State: the current, saved and compare records and the newer-state flag.
#include "render/fog.h"

#include <algorithm>
#include <cmath>

#include "app/shell_services.h"
#include "app/tools_panels.h"
#include "core/fastmath.h"
#include "preview/preview_refresh.h"
#include "render/fog_panel.h"

namespace {
// Shading reads this record; reset and toggle overwrite it in place, so pointers from fog_params
// stay valid.
FogRecord fog_current;
FogRecord fog_saved;
FogRecord fog_compare;
bool fog_exists = false;

constexpr std::uint8_t fog_default_density = 153;
constexpr int fog_default_colour = 221;
constexpr double fog_default_spread = 2.0;
constexpr double fog_noise_mean = 1.37;
constexpr double fog_noise_scale = 0.7246376812; // 1 / 1.38
} // namespace

int fog_newer_state = 1;

void fog_reset(const void *keep) {
    if (keep && fog_exists) {
        fog_current.enabled = 0;
        return;
    }
    fog_current = FogRecord{};
    fog_saved = FogRecord{};
    fog_compare = FogRecord{};
    fog_current.vertical_spread = fog_default_spread;
    fog_current.density_up = fog_current.density_level = fog_current.density_down = fog_default_density;
    for (int &c : fog_current.colour) c = fog_default_colour;
    fog_exists = true;
}

FogRecord *fog_params() {
    if (!fog_exists) fog_reset(nullptr);
    return &fog_current;
}

void fog_set(double near_distance, double far_distance, int up, int level, int down, double turbulence,
             double spread, int refresh) {
    FogRecord *fog = fog_params();
    fog->near_distance = std::fabs(near_distance);
    fog->far_distance = std::fabs(far_distance);
    // A density beyond a byte would wrap (256 becomes 0): each is held to 0..255.
    fog->density_up = (std::uint8_t)std::clamp(up, 0, 255);
    fog->density_level = (std::uint8_t)std::clamp(level, 0, 255);
    fog->density_down = (std::uint8_t)std::clamp(down, 0, 255);
    fog->turbulence = turbulence;
    // Turbulence under 0.1 is stored but not applied, so 0.05 shades like 0.
    fog->turbulence_on = turbulence >= 0.1 ? 1 : 0;
    fog->vertical_spread = spread;
    if (refresh)
        fog_panel_refresh();
    preview_invalidate_all();
    material_changed();
    fog_newer_state = 1;
}

namespace {
// Steps 2 and 3: the density of the ray's tilt.
double fog_density(const FogRecord *fog, const double *d) {
    // With equal up, level and down densities the tilt cancels out. Above e = 1 the level share
    // turns negative: level 102, up 153 and e = 2 give -0.4 + 1.2 = 0.8; fog_blend handles results
    // outside 0 to 1.
    double e = fog->vertical_spread * d[1];
    double tilt = fog->density_up;
    if (e < 0) {
        tilt = fog->density_down;
        e = -e;
    }
    return fog->density_level / 255.0 * (1 - e) + e * tilt / 255.0;
}

// Centres the raw noise on zero: 1.37 gives 0 and 2.75 gives the full turbulence setting, which
// the callers subtract from the fog's share.
double fog_noise(const FogRecord *fog, const double *d) {
    double s = fog->vertical_spread;
    return (noise_turbulence(s * d[0], s * d[1], s * d[2]) - fog_noise_mean) * fog->turbulence * fog_noise_scale;
}

// A share of 0 or less leaves the colour alone and 1 or more replaces it. Between them the result
// is truncated: share 0.25 over 100 with fog 221 gives 130.25, stored as 130.
void fog_blend(const FogRecord *fog, ShadeContext *context, double t) {
    if (t >= 1) {
        for (int k = 0; k < 3; ++k) context->colour[k] = fog->colour[k];
    } else if (t > 0) {
        for (int k = 0; k < 3; ++k)
            context->colour[k] = (std::int32_t)((1 - t) * context->colour[k] + t * fog->colour[k]);
    }
}
} // namespace

void fog_apply(ShadeContext *context) {
    const FogRecord *fog = fog_params();
    double dist = context->distance, ramp;
    // The division is reached only when near < distance <= far, so near equal to or beyond far
    // cannot divide by zero. Near 100, far 300 and distance 150 give 0.25.
    if (dist <= fog->near_distance) ramp = 0;
    else if (dist > fog->far_distance) ramp = 1;
    else ramp = (dist - fog->near_distance) / (fog->far_distance - fog->near_distance);
    double t = ramp * fog_density(fog, context->direction);
    if (fog->turbulence_on) t = (1 - fog_noise(fog, context->direction)) * t;
    fog_blend(fog, context, t);
}

void fog_apply_background(ShadeContext *context) {
    const FogRecord *fog = fog_params();
    double t = fog_density(fog, context->direction);
    // Without a hit there is no ramp, and turbulence starts from 1.2 instead of 1, so a raw noise
    // of 1.37 raises the density by a fifth.
    if (fog->turbulence_on) t = (1.2 - fog_noise(fog, context->direction)) * t;
    fog_blend(fog, context, t);
}

void fog_save_copy() {
    fog_saved = *fog_params();
    fog_newer_state = 1;
}

void fog_compare_toggle() {
    FogRecord *fog = fog_params();
    // Only the first toggle after a change captures the current record; the second restores it.
    // Capturing while the saved copy is shown would lose the newer state.
    if (fog_newer_state) {
        fog_compare = *fog;
        *fog = fog_saved;
    } else {
        *fog = fog_compare;
    }
    fog_newer_state = !fog_newer_state;
    fog_panel_refresh();
    preview_invalidate_all();
}

