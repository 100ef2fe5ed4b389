// The preview's pixel shading: the colour of one cached hit. Least real so far: the colour is the
// diffuse colour of the surface that the material's texture tree gives at the hit (the colour is
// left as it was when the tree gives none), and the material's use mark takes the stamp, so that
// the pixel's dependency on its material is recorded. No state. Called by the main loop.
#pragma once

struct ShadeContext;
struct PreviewSample;

void preview_shade_pixel(ShadeContext *context, PreviewSample *sample);
