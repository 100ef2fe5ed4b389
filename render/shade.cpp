// Pixel shading (see shade.h). No state yet.
#include "render/shade.h"

#include "materials/proptree.h"

constexpr int shade_mid_grey = 128;

void shade_pixel(ShadeContext *context) {
    Surface *surface = proptree_leaf_surface(context->material_tree);
    context->surface = surface;
    for (int k = 0; k < 3; ++k) context->colour[k] = surface ? surface->diffuse[k] : shade_mid_grey;
    context->background_share = 0.0f;
}
