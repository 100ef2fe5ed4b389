// The shadow maps of the lights: every spot in map mode gets a grid of the nearest faces seen from
// it, which the shading reads through light_shadow_lookup.
// State: the grids live in the light records; the build counts below. Called by the light
// setters, the commands 44 and 62, the document reset and the final render. User-interface thread.
#pragma once

#include <cstdint>

struct LightRecord;

// Shadow maps (shadow_maps.cpp). Every light with shadow_mode 2 gets its map rebuilt, in table
// order, with its own size mode and bias.
void light_build_all_shadow_maps();
// Frees the grids of every light that owns them.
void light_free_shadow_maps();
// Frees and reallocates the light's grids for the size mode and draws the scene from its position
// toward its target with the field of view of shadow_map_field_of_view.
void light_build_shadow_map(LightRecord *light, int size_mode, double bias);
// Draws the opaque faces (materials without 0x80 and 0x100) seen from eye toward target into the
// grids: reciprocal depth and FaceIndex of the nearest face per cell, sampled at cell centres. The
// colours stay as they are. frame_out receives the three rows of the perspective frame (aspect
// width / height) and (0, 0, 0, 1). A height above 1024 draws nothing. The quick view's own
// rasteriser context, camera and view type are never touched.
void shadow_map_rasterise(const double *eye, const double *target, double fov_degrees, double roll_degrees,
                          int width, int height, double (*frame_out)[4], float *depths, std::int32_t *faces,
                          std::int32_t *colours);
struct ShadowMapCounts {
    long builds, frees;
};
extern ShadowMapCounts shadow_map_counts;
// half_angle x 2.1 degrees, kept to 1..175 (a wider map would be drawn inside out).
double shadow_map_field_of_view(double half_angle);
