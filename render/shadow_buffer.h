// The shadow buffer: the shadow map of one light, a square grid seen from the light holding per
// cell the reciprocal depth of the nearest face, that face and the colour of the light past it,
// and the filtered lookup that tells how much of the light reaches a point. It is the first part
// of every light record; the light code sizes and builds it, the pixel shading and the preview
// ask it. No state of its own beyond the records. User-interface thread only.
#pragma once

#include <cstdint>

#include "core/paged_array.h"

struct ShadowBuffer {
    std::int32_t size_mode; // 1..13 select the side; any other value gives 128
    std::int32_t width, height;
    std::int32_t owned; // the arrays (and the noted materials) belong to this record
    double view[4][4];  // the light's view, written by the rasteriser
    double bias;        // tolerance factor of the lookup
    float *depths;      // reciprocal depth of the nearest face; 0 where nothing is seen
    std::int32_t *faces; // FaceIndex of that face, negative for none
    std::int32_t *colours; // 0x00RRGGBB light colour past the cell's surface
    std::int32_t *materials; // material of each cell's face as the build left it, -1 for none;
                             // null until noted, when the lookup reads the faces' records
};

void shadow_buffer_init(ShadowBuffer *buffer);
void shadow_buffer_side_for_mode(const ShadowBuffer *buffer, int *width, int *height);
int shadow_buffer_side(int size_mode);
// Stores the size and allocates the three arrays: depths 0, faces 0, colours white.
void shadow_buffer_alloc(ShadowBuffer *buffer, int width, int height);
void shadow_buffer_free(ShadowBuffer *buffer);
// Notes the material of every cell's face once the grid is drawn, so that the lookup compares
// materials without reading the scene's face records. Owned and freed with the other arrays.
void shadow_buffer_note_materials(ShadowBuffer *buffer);
// Drops the noted materials (faces changed material since the build): the lookup reads the
// faces' records again until the next build notes them.
void shadow_buffer_forget_materials(ShadowBuffer *buffer);
void shadow_buffer_free_owned(ShadowBuffer *buffer);
// Gives up the arrays without freeing them (a copied light record shares them).
void shadow_buffer_detach(ShadowBuffer *buffer);
float *shadow_buffer_depths(ShadowBuffer *buffer);
std::int32_t *shadow_buffer_faces(ShadowBuffer *buffer);
std::int32_t *shadow_buffer_colours(ShadowBuffer *buffer);

// The shadow amount at a point, 0 lit to 1 shadowed, over the 6 x 6 cells around (column, row):
// modes 1 and 2 filter, any other mode answers 0. colour, when given, receives the filtered
// 0x00RRGGBB light colour. Faces named by the cells are looked up in the scene root.
double shadow_buffer_lookup(const ShadowBuffer *buffer, float point_depth, PagedRef face_shaded,
                            std::int32_t *colour, double column, double row, int mode);
// The 36 filter weights (row-major, rows y - 3 .. y + 2) for the fractions fx, fy; they sum to 35.
void shadow_buffer_weights(double fx, double fy, double *weights);
