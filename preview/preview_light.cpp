// The preview's light helpers (see preview_light.h). No state.
#include "preview/preview_light.h"

#include "editors/light_table.h"

void light_scale_by_intensity(const LightRecord *light, double *value) {
    *value *= light->power;
    if (light->kind == light_kind_parallel) *value *= 0.04;
}

void shade_add_ambient(const LightRecord *light, int *r, int *g, int *b) {
    // With sun_power() at 1 this gives 0.55 * 140 = 77, so a light channel of 255 adds (77 * 255)
    // >> 8 = 76 to the pixel.
    int a = (int)((sun_power() * 0.5 + 0.05) * 140);
    *r += (a * light->red) >> 8;
    *g += (a * light->green) >> 8;
    *b += (a * light->blue) >> 8;
}
