// Pixel shading: the colour of a context whose hit fields are set. For now the shading takes the
// diffuse colour of the leaf surface of the face's material, or mid grey; lights, shadows,
// secondary rays and fog join with the module. Called by ray casting for every secondary ray
// that hits a face, and by the render's shading passes.
#pragma once

#include "render/shade_context.h"

void shade_pixel(ShadeContext *context);
