// The background (see backdrop.h). State: the settings record.
#include "render/backdrop.h"

#include "editors/light_table.h"
#include "render/fog.h"

BackdropSettings backdrop_settings = {{255, 255, 255}, {0, 100, 255}};

void backdrop_pixel_colour(ShadeContext *context) {
    for (int k = 0; k < 3; ++k) context->colour[k] = backdrop_settings.colour_a[k];
    if (sun_on)
        for (int &c : context->colour) c = (int)(c * sun_sky_factor);
    if (fog_params()->enabled) fog_apply_background(context);
    context->background_share = 1.0f;
}
