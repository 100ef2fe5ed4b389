// The texture table (see texture.h). State: texture_table, the preview cache with its use
// counter, and the tile-append test limit. Records are addressed by index, which image-map nodes
// store; an index stays valid while its record lives, because the array only grows and free
// slots are reused in place.
#include "materials/texture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

#include "app/controls.h"
#include "app/draw.h"
#include "app/shell_services.h"
#include "app/status.h"
#include "core/dirs.h"
#include "core/memory.h"
#include "core/msg.h"
#include "core/paged_array.h"
#include "core/strings.h"
#include "imagefiles/mif.h"
#include "materials/mipmap.h"
#include "platform/files.h"
#include "scene/scene_document.h"

TextureTable texture_table = {nullptr, 0, 0};
TexturePreviewEntry texture_preview_cache[texture_preview_entries];
long texture_tile_append_limit = -1;

static struct {
    std::uint32_t counter; // starts at 1
    bool initialised;
} preview_cache_state = {1, false};

constexpr int texture_growth = 20; // slots added when none is free

// Message numbers: error texts (block 3) and general texts (block 0).
constexpr int error_picture_unreadable = 9;
constexpr int error_picture_missing = 14;
constexpr int text_loading_picture = 88;

constexpr std::uint32_t preview_grey = 0x7F7F7F7Fu; // the byte 127 in every byte

// ---- The table ----------------------------------------------------------------------------------

static bool texture_live(int index) {
    return index >= 0 && index < texture_table.slots &&
           !(texture_table.records[index].state & texture_state_free);
}

Texture *texture_record(int index) { return texture_live(index) ? &texture_table.records[index] : nullptr; }

int texture_find(const char *name) {
    if (!name)
        return -1;
    for (int i = 0; i < texture_table.slots; ++i)
        if (texture_live(i) && str_compare_nocase(texture_table.records[i].name, name) == 0)
            return i;
    return -1;
}

Texture *texture_get(const char *name) { return texture_record(texture_find(name)); }

int texture_acquire(const char *name, int folder_volume, const char *folder_path) {
    int index = texture_find(name);
    if (index < 0)
        return texture_new(name, folder_volume, folder_path);
    texture_table.records[index].refs++;
    return index;
}

static int texture_free_slot() {
    for (int i = 0; i < texture_table.slots; ++i)
        if (texture_table.records[i].state & texture_state_free)
            return i;
    int slots = texture_table.slots + texture_growth;
    auto *records = (Texture *)mem_realloc(texture_table.records, sizeof(Texture) * (std::size_t)slots);
    if (!records)
        return -1; // reported by mem_realloc
    for (int i = texture_table.slots; i < slots; ++i) {
        std::memset((void *)&records[i], 0, sizeof(Texture));
        records[i].state = texture_state_free;
    }
    int first = texture_table.slots;
    texture_table.records = records;
    texture_table.slots = slots;
    return first;
}

int texture_new(const char *name, int folder_volume, const char *folder_path) {
    int index = texture_free_slot();
    if (index < 0)
        return -1;
    Texture *t = &texture_table.records[index];
    std::memset((void *)t, 0, sizeof *t);
    str_copy_bounded(t->name, name, sizeof t->name);
    t->folder_volume = folder_volume;
    str_copy_bounded(t->folder_path, folder_path, sizeof t->folder_path);
    t->refs = 1;
    texture_table.live++;
    return index;
}

static int texture_load_file(Texture *t);

int texture_ensure_loaded(int index) {
    Texture *t = texture_record(index);
    if (!t)
        return 0;
    if (t->state & texture_state_loaded)
        return 1;
    if (t->state & (texture_state_failed | texture_state_free))
        return 0;
    return texture_load_file(t);
}

static void texture_users_free(Texture *t) {
    for (TextureUser *cell = t->users; cell;) {
        TextureUser *next = cell->next;
        mem_free(cell);
        cell = next;
    }
    t->users = nullptr;
}

// The tile store, the palette and the tile table; what a failed layout made goes the same way.
static void texture_tiles_free(Texture *t) {
    if (t->tile_store) {
        try {
            paged_array_destroy(t->tile_store);
        } catch (const std::exception &) {
            // Giving pages back never fails; a corrupt list is left to the provider.
        }
        delete t->tile_store;
        t->tile_store = nullptr;
    }
    t->palette = (unsigned char *)mem_free(t->palette);
    t->tile_table = (TextureTile *)mem_free(t->tile_table);
}

// The last release, in order: preview entries, tiles, palette and tile table, the own chain,
// the user cells; then the slot is free. Nothing else is cleared.
static void texture_empty(Texture *t) {
    texture_preview_forget(t);
    texture_tiles_free(t);
    mip_chain_free(t->mip_chain);
    t->mip_chain = nullptr;
    texture_users_free(t);
    t->state = texture_state_free;
    texture_table.live--;
}

// The first cell holding the mapping goes when it is the first of the list; otherwise every cell
// holding it goes. A first cell left without a mapping then empties the list.
static void texture_user_remove(Texture *t, PropMapping *mapping) {
    if (!t->users)
        return;
    if (t->users->mapping == mapping) {
        TextureUser *first = t->users;
        t->users = first->next;
        mem_free(first);
    } else {
        for (TextureUser **link = &t->users; *link;) {
            if ((*link)->mapping == mapping) {
                TextureUser *gone = *link;
                *link = gone->next;
                mem_free(gone);
            } else {
                link = &(*link)->next;
            }
        }
    }
    if (t->users && !t->users->mapping)
        texture_users_free(t);
}

void texture_release(int index, PropMapping *mapping) {
    Texture *t = texture_record(index);
    if (!t)
        return;
    if (--t->refs <= 0) {
        texture_empty(t);
        return;
    }
    if (mapping)
        texture_user_remove(t, mapping);
}

void texture_free_all() {
    // Chains still held by maps live in pool "Mip", which goes below.
    texture_free_user_chains();
    for (int i = 0; i < texture_table.slots; ++i)
        if (texture_live(i))
            texture_empty(&texture_table.records[i]);
    mip_pool_delete();
}

int texture_user_add(int index, PropMapping *mapping) {
    Texture *t = texture_record(index);
    if (!t || !mapping)
        return 0;
    TextureUser **link = &t->users;
    for (; *link; link = &(*link)->next)
        if ((*link)->mapping == mapping)
            return 0;
    auto *cell = (TextureUser *)mem_alloc(sizeof(TextureUser));
    if (!cell)
        return 0; // reported by mem_alloc
    cell->mapping = mapping;
    cell->next = nullptr;
    *link = cell;
    return 1;
}

// ---- Loading ------------------------------------------------------------------------------------

static void texture_status_error(int message, const char *name) {
    msg_format_error(message, name);
    status_show_pending(1, 1, 1);
}

// A descriptor on the file, found without regard to case in the texture's folder, or -1. Only
// regular files open: a name that leads to a FIFO or a device counts as missing.
static int texture_open(const Texture *t) {
    std::string path = t->folder_path;
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += t->name;
    return plat_open_regular_nocase(path);
}

// One tile record more, or null when the store cannot take it (its page limit, the test limit,
// or no memory for a page).
static unsigned char *texture_tile_append(PagedArraySized *store) {
    if (texture_tile_append_limit >= 0 && store->count >= texture_tile_append_limit)
        return nullptr;
    try {
        return paged_array_append_sized(store).address;
    } catch (const std::exception &) {
        return nullptr; // the provider has reported the shortage
    }
}

// Fills the tile layout and appends one record per tile; 0 when the layout cannot be made (what
// was made stays for texture_tiles_free).
static int texture_layout_tiles(Texture *t, int width, int height, bool indexed) {
    if (!scene_root || !scene_root->stable_pool)
        return 0;
    int shift_x = indexed ? texture_palette_tile_shift_x : texture_rgb_tile_shift_x;
    int shift_y = indexed ? texture_palette_tile_shift_y : texture_rgb_tile_shift_y;
    int bytes_per_texel = indexed ? 1 : 3;
    t->width = width;
    t->height = height;
    t->tile_width = 1 << shift_x;
    t->tile_height = 1 << shift_y;
    t->tiles_across = std::max(1, (width + t->tile_width - 1) >> shift_x);
    t->tiles_down = std::max(1, (height + t->tile_height - 1) >> shift_y);
    t->tile_count = t->tiles_across * t->tiles_down;
    t->inv_tile_width = 1.0 / t->tile_width;
    t->inv_tile_height = 1.0 / t->tile_height;
    t->tile_store = new PagedArraySized;
    paged_array_init_sized(t->tile_store, scene_root->stable_pool,
                           t->tile_width * t->tile_height * bytes_per_texel);
    t->tile_table = (TextureTile *)mem_alloc(sizeof(TextureTile) * (std::size_t)t->tile_count);
    if (!t->tile_table)
        return 0;
    for (int row = 0, k = 0; row < t->tiles_down; ++row) {
        for (int column = 0; column < t->tiles_across; ++column, ++k) {
            TextureTile &tile = t->tile_table[k];
            tile.x0 = column << shift_x;
            tile.y0 = row << shift_y;
            tile.x1 = std::min(width, tile.x0 + t->tile_width) - 1;
            tile.y1 = std::min(height, tile.y0 + t->tile_height) - 1;
            tile.width = tile.x1 - tile.x0 + 1;
            tile.height = tile.y1 - tile.y0 + 1;
            tile.texel_count = tile.width * tile.height;
            tile.record = k;
            tile.texels = texture_tile_append(t->tile_store);
            if (!tile.texels)
                return 0;
        }
    }
    return 1;
}

// Splits picture line i (already placed at texture row `row`) over the tiles of its tile row.
static void texture_store_line(Texture *t, int row, const std::uint32_t *line) {
    int shift_y = t->palette ? texture_palette_tile_shift_y : texture_rgb_tile_shift_y;
    const TextureTile *tiles = &t->tile_table[(row >> shift_y) * t->tiles_across];
    for (int k = 0; k < t->tiles_across; ++k) {
        const TextureTile &tile = tiles[k];
        const std::uint32_t *source = line + tile.x0;
        if (t->palette) {
            unsigned char *to = tile.texels + (row - tile.y0) * tile.width;
            for (int x = 0; x < tile.width; ++x)
                to[x] = (unsigned char)source[x];
        } else {
            unsigned char *to = tile.texels + 3 * (row - tile.y0) * tile.width;
            for (int x = 0; x < tile.width; ++x, to += 3) {
                to[0] = (unsigned char)(source[x] >> 16);
                to[1] = (unsigned char)(source[x] >> 8);
                to[2] = (unsigned char)source[x];
            }
        }
    }
}

// The library's palette entries are 0x00RRGGBB; the texture keeps red, green, blue.
static unsigned char *texture_copy_palette(const std::uint32_t *entries) {
    auto *palette = (unsigned char *)mem_alloc(768);
    if (!palette)
        return nullptr;
    for (int i = 0; i < 256; ++i) {
        palette[3 * i] = (unsigned char)(entries[i] >> 16);
        palette[3 * i + 1] = (unsigned char)(entries[i] >> 8);
        palette[3 * i + 2] = (unsigned char)entries[i];
    }
    return palette;
}

// Reads one line; a line that comes back short is stored black.
static void texture_read_line(MifImage *image, std::uint32_t *line, int width) {
    if (mif_read_line(image, line, width) < width)
        std::memset(line, 0, sizeof(std::uint32_t) * (std::size_t)width);
}

// Steps 5 to 7: palette, tiles and texels. The first line is read before the layout is chosen:
// some palette formats (4-bit BMP) deliver colours even when indexes are asked for, and such a
// picture is laid out as true colour. 0 when the picture cannot be laid out.
static int texture_fill(Texture *t, MifImage *image) {
    int width = image->width, height = image->height;
    auto *line = (std::uint32_t *)mem_alloc(sizeof(std::uint32_t) * (std::size_t)width);
    if (!line)
        return 0;
    if (image->palette)
        image->deliver_indexes = 1;
    texture_read_line(image, line, width);
    bool indexed = image->palette && image->deliver_indexes;
    int ok = 1;
    if (indexed && !(t->palette = texture_copy_palette(image->palette)))
        ok = 0;
    if (ok)
        ok = texture_layout_tiles(t, width, height, indexed);
    for (int i = 0; ok && i < height; ++i) {
        if (i > 0)
            texture_read_line(image, line, width);
        texture_store_line(t, image->bottom_up ? height - 1 - i : i, line);
    }
    mem_free(line);
    return ok;
}

// Steps 2 to 8 of a load, inside the texture's folder with the wait cursor on.
static int texture_read_picture(Texture *t) {
    int fd = texture_open(t);
    if (fd < 0) {
        texture_status_error(error_picture_missing, t->name);
        return 0;
    }
    MifImage *image = mif_open_read(nullptr, t->name, fd, t->folder_volume, t->folder_path);
    if (!image) {
        ::close(fd);
        texture_status_error(error_picture_unreadable, t->name);
        return 0;
    }
    msg_format(text_loading_picture, t->name);
    status_show_pending(0, 0, 0);
    busy_begin();
    image->requested_depth = 24;
    // A picture too large for memory or for the store fails like an unreadable one.
    int saved_fatal = mem_fail_fatal;
    mem_fail_fatal = 0;
    int ok = texture_fill(t, image);
    mem_fail_fatal = saved_fatal;
    busy_end();
    mif_close(image);
    if (!ok) {
        texture_tiles_free(t);
        texture_status_error(error_picture_unreadable, t->name);
        return 0;
    }
    t->state |= texture_state_loaded;
    mem_fail_fatal = 0; // a texture without its chain still draws
    t->mip_chain = mip_chain_build(t, nullptr);
    mem_fail_fatal = saved_fatal;
    return 1;
}

static int texture_load_file(Texture *t) {
    dirs_chdir(t->folder_volume, t->folder_path);
    ui_set_wait_cursor(1);
    int ok = texture_read_picture(t);
    dirs_chdir_library();
    ui_set_wait_cursor(0);
    t->state = ok ? texture_state_loaded : texture_state_failed;
    return ok;
}

// ---- Whole pictures -----------------------------------------------------------------------------

void image_fit(int w, int h, int box_width, int box_height, int *fit_width, int *fit_height) {
    int fw = std::min(w, box_width), fh = std::min(h, box_height);
    double e = (double)w * fh / h, f = (double)h * fw / w;
    if (fw < w) {
        if (fh < (int)f)
            fw = (int)e;
        else
            fh = (int)f;
    } else if (fh < h) {
        if (fw < (int)e)
            fh = (int)f;
        else
            fw = (int)e;
    }
    // A very thin picture would fit to nothing; it keeps one pixel.
    *fit_width = std::max(1, fw);
    *fit_height = std::max(1, fh);
}

// The row or column of a size-`to` picture that source index i of a size-`from` picture falls
// into. A size of 1 on either side maps everything to 0.
static int image_map_index(int i, int from, int to) {
    if (from <= 1 || to <= 1)
        return 0;
    return (int)((long long)i * (to - 1) / (from - 1));
}

// Averages a w x h source (read through texel) by area into fw x fh pixels of out, whose rows
// are `stride` pixels apart. Sums of whole rows are kept per picture column.
template <class Texel>
static void image_area_average(int w, int h, int fw, int fh, std::uint32_t *out, int stride, Texel &&texel) {
    std::uint32_t *sums = (std::uint32_t *)mem_alloc(sizeof(std::uint32_t) * 4 * (std::size_t)fw);
    if (!sums)
        return;
    std::memset(sums, 0, sizeof(std::uint32_t) * 4 * (std::size_t)fw);
    auto flush = [&](int row) {
        for (int c = 0; c < fw; ++c) {
            std::uint32_t *s = sums + 4 * c;
            std::uint32_t n = s[3] < 2 ? 1 : s[3];
            out[(std::size_t)row * stride + c] = (s[0] / n) << 16 | (s[1] / n) << 8 | (s[2] / n);
            s[0] = s[1] = s[2] = s[3] = 0;
        }
    };
    int row = 0;
    for (int i = 0; i < h; ++i) {
        int picture_row = image_map_index(i, h, fh);
        if (picture_row != row) {
            flush(row);
            row = picture_row;
        }
        for (int j = 0; j < w; ++j) {
            std::uint32_t *s = sums + 4 * image_map_index(j, w, fw);
            std::uint32_t rgb = texel(j, i);
            s[0] += rgb >> 16 & 0xFF;
            s[1] += rgb >> 8 & 0xFF;
            s[2] += rgb & 0xFF;
            s[3]++;
        }
    }
    flush(row);
    mem_free(sums);
}

std::uint32_t *image_resample(const std::uint32_t *pixels, int width, int height, int *new_width,
                              int *new_height) {
    if (!pixels || !new_width || !new_height || width < 1 || height < 1)
        return nullptr;
    int nw = *new_width, nh = *new_height;
    if (nw < 1 || nh < 1 || (long long)nw * nh > 0x7FFFFFFF / 4)
        return nullptr;
    if (nw < width && nh < height) {
        image_fit(width, height, nw, nh, new_width, new_height);
        int fw = *new_width, fh = *new_height;
        auto *out = (std::uint32_t *)ctl_scratch_ints_b(fw * fh);
        if (out)
            image_area_average(width, height, fw, fh, out, fw,
                               [&](int x, int y) { return pixels[(std::size_t)y * width + x] & 0xFFFFFFu; });
        return out;
    }
    auto *out = (std::uint32_t *)ctl_scratch_ints_b(nw * nh);
    if (!out)
        return nullptr;
    for (int i = 0; i < nh; ++i) {
        const std::uint32_t *source = pixels + (std::size_t)image_map_index(i, nh, height) * width;
        for (int j = 0; j < nw; ++j)
            out[(std::size_t)i * nw + j] = source[image_map_index(j, nw, width)] & 0xFFFFFFu;
    }
    return out;
}

void image_flip_rows(std::uint32_t *pixels, int row_length, int rows) {
    if (!pixels || row_length < 1 || rows < 2)
        return;
    std::size_t bytes = sizeof(std::uint32_t) * (std::size_t)row_length;
    auto *spare = (std::uint32_t *)mem_alloc(bytes);
    if (!spare)
        return;
    for (int k = 0; k < rows / 2; ++k) {
        std::uint32_t *a = pixels + (std::size_t)k * row_length;
        std::uint32_t *b = pixels + (std::size_t)(rows - 1 - k) * row_length;
        std::memcpy(spare, a, bytes);
        std::memcpy(a, b, bytes);
        std::memcpy(b, spare, bytes);
    }
    mem_free(spare);
}

void colour_blend_to_grey(const std::int32_t *colour, double t, std::int32_t *out) {
    if (!colour || !out)
        return;
    for (int c = 0; c < 3; ++c)
        out[c] = (std::int32_t)((1.0 - t) * 127.0 + t * colour[c]);
}

// ---- The preview cache ----------------------------------------------------------------------------

static std::uint32_t texture_texel_word(const Texture *t, int x, int y) {
    const unsigned char *rgb = texture_texel_rgb(t, x, y);
    return (std::uint32_t)rgb[0] << 16 | (std::uint32_t)rgb[1] << 8 | rgb[2];
}

void texture_preview_build(TexturePreviewEntry *entry) {
    const Texture *t = entry->texture;
    if (!t || !(t->state & texture_state_loaded) || !entry->pixels)
        return;
    int fw, fh;
    image_fit(t->width, t->height, entry->width, entry->height, &fw, &fh);
    fw = std::min(fw, entry->width);
    fh = std::min(fh, entry->height);
    entry->fit_width = fw;
    entry->fit_height = fh;
    entry->left = (entry->width - fw) >> 1;
    entry->top = (entry->height - fh) >> 1;
    entry->step_x = fw > 1 ? (double)(t->width - 1) / (fw - 1) : 0.0;
    entry->step_y = fh > 1 ? (double)(t->height - 1) / (fh - 1) : 0.0;
    std::uint32_t *origin = entry->pixels + (std::size_t)entry->top * entry->width + entry->left;
    if (t->mip_chain && t->width > fw && t->height > fh) {
        texture_set_footprint(2.0 * fw, 2.0 * fh);
        for (int i = 0; i < fh; ++i)
            for (int j = 0; j < fw; ++j) {
                int rgb[3];
                texture_mip_lookup(t, (int)(j * entry->step_x), (int)(i * entry->step_y), rgb);
                origin[(std::size_t)i * entry->width + j] =
                    (std::uint32_t)rgb[0] << 16 | (std::uint32_t)rgb[1] << 8 | (std::uint32_t)rgb[2];
            }
        return;
    }
    image_area_average(t->width, t->height, fw, fh, origin, entry->width,
                       [&](int x, int y) { return texture_texel_word(t, x, y); });
}

static void texture_preview_init() {
    if (preview_cache_state.initialised)
        return;
    for (TexturePreviewEntry &entry : texture_preview_cache)
        entry = TexturePreviewEntry{};
    preview_cache_state.initialised = true;
}

int texture_preview_get(const Texture *t, int width, int height) {
    if (!t || width < 1 || height < 1 || (long long)width * height > 0x7FFFFFFF / 4)
        return -1;
    texture_preview_init();
    std::uint32_t stamp = ++preview_cache_state.counter;
    int oldest = 0;
    for (int i = 0; i < texture_preview_entries; ++i) {
        TexturePreviewEntry &entry = texture_preview_cache[i];
        if (entry.stamp && entry.texture == t && entry.width == width && entry.height == height) {
            entry.stamp = stamp;
            return i;
        }
        if (entry.stamp < texture_preview_cache[oldest].stamp)
            oldest = i;
    }
    TexturePreviewEntry &entry = texture_preview_cache[oldest];
    if (entry.pixels && (entry.width != width || entry.height != height))
        entry.pixels = (std::uint32_t *)mem_free(entry.pixels);
    if (!entry.pixels)
        entry.pixels = (std::uint32_t *)mem_alloc(sizeof(std::uint32_t) * (std::size_t)width * height);
    if (entry.pixels)
        std::fill_n(entry.pixels, (std::size_t)width * height, preview_grey);
    entry.texture = t;
    entry.width = width;
    entry.height = height;
    entry.stamp = stamp;
    texture_preview_build(&entry);
    return oldest;
}

static void texture_preview_clear_entry(TexturePreviewEntry &entry) {
    mem_free(entry.pixels);
    entry = TexturePreviewEntry{};
}

void texture_preview_forget(const Texture *t) {
    for (TexturePreviewEntry &entry : texture_preview_cache)
        if (entry.texture == t)
            texture_preview_clear_entry(entry);
}

void texture_preview_cache_clear() {
    for (TexturePreviewEntry &entry : texture_preview_cache)
        texture_preview_clear_entry(entry);
    preview_cache_state.counter = 1;
}
