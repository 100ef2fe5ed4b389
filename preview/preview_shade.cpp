// The preview's pixel shading (see preview_shade.h). No state.
#include "preview/preview_shade.h"

#include "materials/material.h"
#include "materials/proptree.h"
#include "materials/tex_eval.h"
#include "preview/preview_refresh.h"
#include "preview/samples.h"
#include "render/shade_context.h"

void preview_shade_pixel(ShadeContext *context, PreviewSample *sample) {
    Surface *surface = tex_eval(context, context->material_tree);
    if (!surface)
        return;
    context->surface = surface;
    material_set_mark(sample->material, (int)preview_stamp);
    for (int k = 0; k < 3; ++k)
        context->colour[k] = surface->diffuse[k];
}
