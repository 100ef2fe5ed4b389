// The preview's pixel shading: the colour of one cached hit from its sample. The material's
// surface at the hit, direct light from every light of the table (distance and cone falloff,
// shadows from maps or shadow rays, memoised per pixel for the first eight lights), the sun's sky
// term, bounce points, ambient light, highlights, the angle colour, light seen through and in the
// surface through the cached secondary hits (traced again only when their memo is to be
// refilled), the background and fog. Integer arithmetic as the final render's: channels 0..255,
// products shifted right by 8.
// State (preview_shade.cpp): the refill switches and their results, one set per shading thread,
// set and read by the main loop for each pixel it shades. Called by the main loop; calls itself for secondary hits.
#pragma once

struct ShadeContext;
struct PreviewSample;

struct PreviewShadeState {
    int refill_reflection;   // the sample's flag 0x10: trace the reflected ray again
    int refill_transmission; // the sample's flag 0x20
    int reflection_refilled; // set when the refill happened
    int transmission_refilled;
};
extern constinit thread_local PreviewShadeState preview_shade_state; // the shading thread's

// Shades the context filled from the sample; the colour ends in the context, 0..255 a channel.
// No surface from the texture tree leaves the colour as it was.
void preview_shade_pixel(ShadeContext *context, PreviewSample *sample);
// The colour seen through the surface into out; 0 on total internal reflection, else 1.
int preview_shade_transmission(ShadeContext *context, PreviewSample *sample, double index, double cosine, int *out);
void preview_trace_transmission(ShadeContext *secondary, PreviewSample *sample);
// The colour seen in the surface into out.
void preview_shade_reflection(ShadeContext *context, PreviewSample *sample, double cosine, int *out);
void preview_trace_reflection(ShadeContext *secondary, PreviewSample *sample);
