// The texture table: one record per distinct picture, found by file name without regard to
// case, shared by every image-map node that names it and counted by references. A record is
// loaded once, on demand, into fixed-size tiles of a paged array in the scene root's pool
// "Stable", with its own mip chain (mipmap.h). Beside the table: the cache of small previews that
// the placement dialog, the shader panel and the billboards draw, and three whole-picture
// operations (resampling, row flipping, blending a colour toward grey).
// State: the one global texture_table, the preview cache and the tile-append test limit, in
// texture.cpp. Called by the property tree, the shading trees' readers, the texture evaluation,
// the placement dialog and the mip-map code. User-interface thread only.
#pragma once

#include <cstdint>

struct PropMapping;
struct MipLevel;
struct PagedArraySized;

// A cell of a texture's user list: an image-map node that uses the texture, listed once.
struct TextureUser {
    PropMapping *mapping;
    TextureUser *next;
};

constexpr std::int32_t texture_state_loaded = 1;
constexpr std::int32_t texture_state_failed = 2;
constexpr std::int32_t texture_state_free = 4; // 0: created and not yet loaded

// One tile: its texel rectangle (inclusive), its size, and its record in the tile store. Pages
// are never swapped out, so the record's address is resolved once at load and kept in texels.
struct TextureTile {
    std::int32_t x0, y0, x1, y1;
    std::int32_t width, height; // x1 - x0 + 1, y1 - y0 + 1; width is the record's row length
    std::int32_t texel_count;
    std::int32_t record; // index in tile_store; equal to the tile's position in tile_table
    unsigned char *texels;
};

// Tile layout, fixed by whether the picture has a palette: 256 x 128 one-byte indexes, or
// 128 x 64 red, green, blue texels; the tile of texel (x, y) is addressed by shifts.
constexpr int texture_palette_tile_shift_x = 8, texture_palette_tile_shift_y = 7;
constexpr int texture_rgb_tile_shift_x = 7, texture_rgb_tile_shift_y = 6;

struct Texture {
    char name[32];               // at most 31 bytes and a terminator; the key of the table
    unsigned char *palette;      // 256 red, green, blue triples, or null for true colour
    PagedArraySized *tile_store; // tile records in pool "Stable" of the scene root
    TextureTile *tile_table;     // tile_count tiles, tile row by tile row
    MipLevel *mip_chain;         // the texture's own chain; null when none
    TextureUser *users;          // appended at the end
    std::int32_t refs;
    std::int32_t width, height;
    std::int32_t tile_count, tiles_across, tiles_down;
    std::int32_t tile_width, tile_height;
    double inv_tile_width, inv_tile_height;
    std::int32_t state;
    std::int32_t folder_volume;
    char folder_path[260];
};

struct TextureTable {
    Texture *records; // null until the first texture; grows by 20, free slots reused in place
    int slots;
    int live;
};

extern TextureTable texture_table;

// ---- The table --------------------------------------------------------------------------------

int texture_find(const char *name); // index of the live record of that name, or -1
Texture *texture_get(const char *name);
Texture *texture_record(int index); // the live record at index, or null (also beyond the slots)
// The index of the record of that name with one more reference (its folder unchanged), or a
// new record; -1 when the table could not grow (reported by the allocator).
int texture_acquire(const char *name, int folder_volume, const char *folder_path);
int texture_new(const char *name, int folder_volume, const char *folder_path);
// 1 when the texture is loaded, 0 when it cannot be. Loads at most once per record: a failed
// load is remembered and never retried (nor reported again) while the record lives.
int texture_ensure_loaded(int index);
// Drops one reference; at zero the record is emptied and its slot freed, otherwise the mapping
// (when given) leaves the user list. An index outside the table or a free slot is ignored.
void texture_release(int index, PropMapping *mapping);
// Empties every live record; the array and its slots stay. Then pool "Mip" goes.
void texture_free_all();
// Appends the mapping to the texture's user list unless it is there; 1 when appended.
int texture_user_add(int index, PropMapping *mapping);

// Test seam: the most tile records one load may append (a real store ends at 65535 pages).
// Tests lower it to show what a store that cannot take the tiles does; -1 for no limit.
extern long texture_tile_append_limit;

// ---- Texels -------------------------------------------------------------------------------------

// The red, green, blue bytes of texel (x, y) of a loaded texture; x and y must lie inside it.
inline const unsigned char *texture_texel_rgb(const Texture *t, int x, int y) {
    if (t->palette) {
        const TextureTile &tile = t->tile_table[(y >> texture_palette_tile_shift_y) * t->tiles_across +
                                                (x >> texture_palette_tile_shift_x)];
        unsigned index = tile.texels[(y - tile.y0) * tile.width + (x - tile.x0)];
        return t->palette + 3 * index;
    }
    const TextureTile &tile =
        t->tile_table[(y >> texture_rgb_tile_shift_y) * t->tiles_across + (x >> texture_rgb_tile_shift_x)];
    return tile.texels + 3 * ((y - tile.y0) * tile.width + (x - tile.x0));
}

// ---- The preview cache ----------------------------------------------------------------------------

constexpr int texture_preview_entries = 10;

struct TexturePreviewEntry {
    std::uint32_t stamp;       // the use counter at the last use; 0 = empty
    int width, height;         // the requested size
    int fit_width, fit_height; // the drawn picture
    int left, top;             // margins that centre it
    double step_x, step_y;     // texels per preview pixel
    const Texture *texture;
    std::uint32_t *pixels; // width x height, 0x00RRGGBB, owned by the entry
};

extern TexturePreviewEntry texture_preview_cache[texture_preview_entries];

// The index of the entry that holds the texture drawn into a width x height picture (built when
// missing, replacing the least recently used entry); -1 for a null texture or an empty size.
int texture_preview_get(const Texture *t, int width, int height);
void texture_preview_build(TexturePreviewEntry *entry);
void texture_preview_forget(const Texture *t); // clears every entry of that texture
void texture_preview_cache_clear();            // frees every entry's pixels

// ---- Whole pictures (32-bit pixels 0x00RRGGBB) ----------------------------------------------------

// The fitted size of a w x h picture drawn into a box, as the previews fit it: never enlarged,
// proportions kept, at least one pixel each way.
void image_fit(int w, int h, int box_width, int box_height, int *fit_width, int *fit_height);
// A resampled copy in the control library's shared integer scratch buffer (valid until that
// buffer is used again), or null for null pixels or an empty size. Smaller in both directions:
// fitted and averaged by area, the fitted size written back; otherwise sampled to exactly the
// new size.
std::uint32_t *image_resample(const std::uint32_t *pixels, int width, int height, int *new_width,
                              int *new_height);
void image_flip_rows(std::uint32_t *pixels, int row_length, int rows);
// out = (1 - t) x 127 + t x colour per channel, truncated; nothing when either is null.
void colour_blend_to_grey(const std::int32_t *colour, double t, std::int32_t *out);
