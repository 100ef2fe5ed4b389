// The background: what a ray sees when it hits nothing. For now the settings hold the two
// colours of the record and the lookup gives colour A; the gradient, picture and panorama modes
// join with the module. The document and the background panel fill the settings; the shading
// passes and ray casting call the lookup.
#pragma once

#include "render/shade_context.h"

struct BackdropSettings {
    int colour_a[3]; // the single colour; the gradient's first colour
    int colour_b[3];
};

extern BackdropSettings backdrop_settings;

// Writes the background colour of the context's ray and sets background_share to 1.
void backdrop_pixel_colour(ShadeContext *context);
