// Bounce points: a light's indirect light as a fixed set of points where rays cast from the
// light land (after up to two further mirror bounces), each with its normal, distance and the
// colour it sends on. The shading adds them as small lights. State: the arrays live in the light
// records (light_table.h); this module keeps only the omni direction table. Called by the light
// setters and gizmo, the preview restart and the billboard renderer's set-up and release, and the
// document reset. User-interface thread only.
#pragma once

struct LightRecord;

// The rays cast for a kind and quality (0 for a quality outside 0..4), and for omni and spot
// lights the bounce levels H: ray k makes k mod H further bounces.
int bounce_ray_count(int kind, int quality);
int bounce_levels(int quality);
// The unit vector of entry i (0..61) of the omni direction table.
const double *bounce_omni_direction(int i);

// Rebuilds the light's points: the old arrays are freed first. A quality outside 0..4, and a
// parallel, sun or spot light without a direction (standing on its target), build none.
void light_build_bounce_points(LightRecord *light);
// Rebuilds the points of every light that is on and has LIGHT_BOUNCE.
void lights_build_all_bounce_points();
// Frees the bounce arrays of lights 0 to light_count - 1 (the document reset).
void light_free_samples();
