// The blend toward mid grey (see colour_blend.h). No state.
#include "materials/colour_blend.h"

#include <climits>

void colour_blend_to_grey(const std::int32_t colour[3], double t, std::int32_t out[3]) {
    if (!colour || !out)
        return;
    for (int k = 0; k < 3; ++k) {
        double v = (1.0 - t) * 127.0 + t * colour[k];
        out[k] = v >= (double)INT_MAX ? INT_MAX : v <= (double)INT_MIN ? INT_MIN : (std::int32_t)v;
    }
}
