// Pixel shading: the colour of a context whose hit fields are set. It evaluates the material's
// texture tree, lights the point with every light (shadow maps or shadow rays, spot cones,
// distance ranges, bounce points), adds highlights and the angle colour, traces reflections and
// refractions, records see-through surfaces of primary rays for the fragment pass, and fogs.
// State: the three render switches, the two depth limits (both set on the user-interface thread
// between renders), and per thread the shadow-map filter colour and the shadow ray query of the
// current call. Called by the shading passes of the final render (on every shading worker) and
// by ray casting for every secondary ray that hits a face.
#pragma once

#include "render/shade_context.h"

// The live switches of commands 60 (ray tracing), 61 (transparency) and 62 (shadows); the still
// render swaps them with its own settings for its duration.
extern int render_switch_ray_tracing;
extern int render_switch_transparency;
extern int render_switch_shadows;

// The renderer's own depth limits (reflection 1, refraction 6 at start).
extern int render_reflect_limit;
extern int render_refract_limit;
void render_set_ray_depths(int reflect_limit, int refract_limit);

// Full shading when ray tracing, shadows or transparency is on, else simple shading.
void shade_pixel(ShadeContext *context);
void shade_full(ShadeContext *context);
void shade_simple(ShadeContext *context);
// The largest channel of an int colour / 256.
float colour_max_share(const int *colour);

// The render options of the document: the number of reflections and refractions (2 and 6 after
// a document reset), kept with the switches above.
extern int render_option_reflections;
extern int render_option_refractions;
