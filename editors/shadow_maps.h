// The shadow maps of the lights: every spot in map mode gets a grid of the nearest faces seen from
// it, which the shading reads through light_shadow_lookup.
// State: the grids live in the light records; the build counts below. Called by the light
// setters, the commands 44 and 62, the document reset and the final render. User-interface thread.
#pragma once

#include <cstdint>

struct LightRecord;
struct QuickViewRasterState;

// Shadow maps (shadow_maps.cpp). Every light with shadow_mode 2 gets its map rebuilt, in table
// order, with its own size mode and bias; the progress window (bar 0, one step a face) opens when
// none is open and there are more than 30000 light-face pairs. Textures without mip-maps get them
// for the build only.
void light_build_all_shadow_maps();
// Frees the grids of every light that owns them.
void light_free_shadow_maps();
// Faces changed material while the maps stay: the maps' lookups read each face's material from
// the scene again until their next build.
void light_forget_map_materials();
// Frees and reallocates the light's grids for the size mode and draws the scene from its position
// toward its target with the field of view of shadow_map_field_of_view; with progress, bar 0 of
// the open progress window advances once a face.
void light_build_shadow_map(LightRecord *light, int progress, int size_mode, double bias);
void light_build_shadow_map(LightRecord *light, int size_mode, double bias); // without progress
// Draws the scene seen from eye toward target into the grids with the quick view's rasteriser:
// per cell the reciprocal depth and FaceIndex of the nearest opaque face (materials without 0x80
// and 0x100), and, with transparency_enabled, the product of the tints of the translucent faces
// in front of it (0xFFFFFF unfiltered; texels with a full transparency byte are holes).
// frame_out receives the three rows of the perspective frame (aspect width / height) and
// (0, 0, 0, 1). A height above 1024 draws nothing. The quick view's own rasteriser context,
// tables and camera stay as they were, and the renderer's view type comes back.
void shadow_map_rasterise(int progress, const double *eye, const double *target, double fov_degrees,
                          double roll_degrees, int width, int height, double (*frame_out)[4], float *depths,
                          std::int32_t *faces, std::int32_t *colours);
// The box test of a material for the build's context: 0 when its box is empty, or all its counted
// corners (depth above 0.00001) lie beyond one side of the grid, or none is in front of the eye;
// a corner behind the eye plane keeps it.
int shadow_map_material_visible(const QuickViewRasterState &s, int material);
struct ShadowMapCounts {
    long builds, frees;
};
extern ShadowMapCounts shadow_map_counts;
// half_angle x 2.1 degrees, kept to 1..175 (a wider map would be drawn inside out).
double shadow_map_field_of_view(double half_angle);
