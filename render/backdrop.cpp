// The background (see backdrop.h). State: the settings record.
#include "render/backdrop.h"

BackdropSettings backdrop_settings = {{255, 255, 255}, {0, 100, 255}};

void backdrop_pixel_colour(ShadeContext *context) {
    for (int k = 0; k < 3; ++k) context->colour[k] = backdrop_settings.colour_a[k];
    context->background_share = 1.0f;
}
