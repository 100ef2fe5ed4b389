// The preview's light helpers that the final render shares: a light's power applied to a value
// and the sky term a sun below a surface adds. No state. Callers: the pixel shading and the
// preview's shading.
#pragma once

struct LightRecord;

// value := value x power, and x 0.04 more for a parallel light.
void light_scale_by_intensity(const LightRecord *light, double *value);
// r, g, b += trunc((sun_power() x 0.5 + 0.05) x 140) x light colour >> 8.
void shade_add_ambient(const LightRecord *light, int *r, int *g, int *b);
