// The blend of a colour toward mid grey that gives an image map's diffuse colour at an intensity.
// A stand-in until the texture table's module provides colour_blend_to_grey; the texture issue
// replaces this file. No state. Called by the shading-tree reader.
#pragma once

#include <cstdint>

// out = (1 - t) x 127 + t x colour per channel, truncated to an integer; nothing when either
// record is missing. A result beyond the int range saturates.
void colour_blend_to_grey(const std::int32_t colour[3], double t, std::int32_t out[3]);
