// Texture sampling and mip chains: turns a texel coordinate on a texture into a colour and a
// transparency at the resolution that suits the shading point (the full-resolution tiles, or a
// level of a mip chain with a blend between neighbouring levels), answers the bump derivative,
// keys out the cut-out colours of image maps, and builds and frees the chains.
// State: the filter state (wanted resolution, per-render factors, the product table, the built
// flag) in texture_filter, and the page pool "Mip", both in mipmap.cpp. Called by the texture
// evaluation for every shaded point, the preview cache, the texture table's load and release,
// and the render drivers around renders. User-interface thread only; lookups are not re-entrant.
#pragma once

#include <cstdint>

#include "core/paged_array.h"

struct PropMapping;
struct ShadeContext;
struct Texture;

// One level of a chain. Exactly one of rows and pixels is set. The two storages keep different
// byte orders: a paged row pixel holds transparency, red, green, blue at rising addresses, a
// flat pixel blue, green, red, transparency. mip_row and mip_pixel hide the difference.
struct MipLevel {
    double scale_x, scale_y; // level size / texture size
    std::int32_t width, height;
    PagedArraySized *rows;      // one record of width x 4 bytes a row, in pool "Mip"; or null
    unsigned char *pixels;      // width x height x 4 bytes; or null
    unsigned char **row_starts; // with pixels: the start of each row
    MipLevel *next;             // smaller; null after the 1 x 1 level
};

constexpr int mip_paged_above = 0x40000; // pixels; larger levels are kept in pages

struct TextureFilter {
    int wanted_u, wanted_v; // -1 at start, 10000 when a footprint cannot be computed
    double wanted_u_real, wanted_v_real;
    double footprint_scale_u, footprint_scale_v;
    double footprint_distance_scale; // 30 without a view camera
    double mip_weight_base;          // 1, or 0.3 while an animation renders
    int product_table_built;
    int mipmaps_built;
    unsigned char product_table[65536]; // entry a * 256 + b = a * b / 256
};

extern TextureFilter texture_filter;

// ---- Level storage --------------------------------------------------------------------------------

inline const unsigned char *mip_row(MipLevel *level, int y) {
    return level->rows ? paged_array_at(level->rows, y).address : level->row_starts[y];
}
// out: red, green, blue, transparency.
inline void mip_pixel(const MipLevel *level, const unsigned char *row, int x, int *out) {
    const unsigned char *p = row + 4 * x;
    if (level->rows) {
        out[3] = p[0], out[0] = p[1], out[1] = p[2], out[2] = p[3];
    } else {
        out[2] = p[0], out[1] = p[1], out[0] = p[2], out[3] = p[3];
    }
}

// ---- Filter state -------------------------------------------------------------------------------

void texture_product_table_build(); // once
// The per-render factors, from the rendering flag, the still-render settings, the camera's
// crop, the preview size, the view camera and the animation flag.
void texture_filter_setup();
// The wanted resolution for one shading point; 10000 (full resolution) without its records.
void texture_footprint(const ShadeContext *context, const Texture *t, const PropMapping *map);
void texture_set_footprint(double u, double v); // NaN gives 10000
void texture_get_footprint(int *u, int *v);

// ---- Lookups (colours red, green, blue 0..255; transparency 0 opaque .. 255) ----------------------

// Full-resolution texel at (x, y), wrapped into the texture; out[3] (transparency) is 0.
void texture_texel(const Texture *t, int x, int y, int *out);
int mapping_colour_keyed(const PropMapping *map, const int *rgb);
// One texel of a level at a full-resolution coordinate; black and 255 without pixels.
int texture_sample_point(MipLevel *level, int x, int y, int *rgb);
// Nearest texel at the level that suits the wanted resolution (black for an unloaded texture or
// a negative coordinate).
void texture_mip_lookup(const Texture *t, int x, int y, int *rgb);
// The colour lookup of an image map at the real texel coordinate; the map may be null. Filtered
// while the rendering flag is set, else the preview's integer lookup.
int texture_sample(PropMapping *map, Texture *t, double x, double y, int *rgb);
// The grey level's derivative along x and y, weighted by mip level; context and map unused.
void texture_bump_derivative(const ShadeContext *context, const PropMapping *map, int texture, double x,
                             double y, double *du, double *dv);

// ---- Chains ---------------------------------------------------------------------------------------

// The chain of a loaded texture: its own (map null, never keyed) or a map's (keyed while the
// rendering flag is set). Null when the texture is 1 x 1 or memory ran out.
MipLevel *mip_chain_build(Texture *t, PropMapping *map);
void mip_chain_free(MipLevel *chain);
// The colour that stands in for keyed texels: the first unkeyed texel of the diagonal probe.
// Returns the number of texels probed.
long mip_replacement_colour(const Texture *t, const PropMapping *map, int *rgb);
// Builds the map's chain in place of the absent or empty one it has.
void mapping_build_mip_chain(Texture *t, PropMapping *map);
// The chains of every keyed map of every live texture, once; with progress in window 17.
void texture_build_mipmaps(int with_progress);
void texture_free_mipmaps();
int texture_mipmaps_built();
// Frees the map chains of every user, built or not, and clears the built flag (texture_free_all).
void texture_free_user_chains();
// Deletes pool "Mip" when it holds no page (texture_free_all); the next paged level makes it anew.
void mip_pool_delete();
CFicSwap *mip_pool(); // null until the first paged level
