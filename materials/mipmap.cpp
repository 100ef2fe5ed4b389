// Texture sampling and mip chains (see mipmap.h). State: texture_filter (the wanted resolution,
// the per-render factors, the product table and the built flag), the wanted resolution of each
// shading worker, and the page pool "Mip".
//
// Coordinates from the texture evaluation are doubles. They are turned into ints by saturation
// (a non-finite coordinate reads texel 0) and wrapped by a modulo, so that a far coordinate costs
// no more than a near one. Preview lookups use 8-bit weights through the product table; the final
// render's lookups use doubles.
#include "materials/mipmap.h"

#include <cassert>
#include <climits>
#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>

#include "animation/anim_run.h"
#include "app/progress.h"
#include "core/memory.h"
#include "core/threads.h"
#include "editors/camera_table.h"
#include "materials/proptree.h"
#include "materials/texture.h"
#include "preview/preview_refresh.h"
#include "render/camera.h"
#include "render/render_output.h"
#include "render/render_still.h"
#include "render/shade_context.h"

TextureFilter texture_filter = {-1, -1, 0.0, 0.0, 0.0, 0.0, 30.0, 1.0, 0, 0, {}};
static CFicSwap *mip_page_pool = nullptr;

// The wanted resolution of the lookup in hand: the filter's own fields on the main thread; a
// shading worker keeps its own, so that the footprint one worker computes is never the one
// another samples with. The per-render factors are set before a render and only read during it.
struct WantedFootprint {
    int &u, &v;
    double &u_real, &v_real;
};
static thread_local int worker_wanted_u = -1, worker_wanted_v = -1;
static thread_local double worker_wanted_u_real = 0.0, worker_wanted_v_real = 0.0;

static WantedFootprint wanted() {
    TextureFilter &f = texture_filter;
    if (Quenor::outils::batch_pool::current_worker() == 0)
        return {f.wanted_u, f.wanted_v, f.wanted_u_real, f.wanted_v_real};
    return {worker_wanted_u, worker_wanted_v, worker_wanted_u_real, worker_wanted_v_real};
}

constexpr int wanted_unknown = 10000; // selects full resolution
constexpr MapFlags map_keys = map_flag_key_colour | map_flag_key_colour2;
constexpr MapFlags map_keys_range = map_keys | map_flag_key_range;
constexpr int key_weight_first = 63; // transparency a keyed top-left texel gives a level pixel
constexpr int key_weight_other = 64;
constexpr double animation_weight_base = 0.3;
constexpr double no_camera_distance_scale = 30.0;
constexpr double half_angle_of_degree = 0.008726646; // pi / 360
constexpr double third = 0.333333333333;
// Progress of the chain build: window title and bar label.
constexpr int text_mipmap_title = 68;
constexpr int text_mipmap_bar = 222;

// The pool, unless it went with its provider (the provider deletes its pools when it goes).
CFicSwap *mip_pool() {
    if (!mip_page_pool)
        return nullptr;
    for (TListable *m = app_swapper ? app_swapper->pools.first : nullptr; m; m = m->next())
        if (m == mip_page_pool)
            return mip_page_pool;
    mip_page_pool = nullptr;
    return nullptr;
}

// ---- Numbers ------------------------------------------------------------------------------------

static int saturate_int(double v) {
    if (!(v == v))
        return 0;
    if (v >= 2147483647.0)
        return INT_MAX;
    if (v <= -2147483648.0)
        return INT_MIN;
    return (int)v;
}

static int wanted_from_real(double v) { return v == v ? saturate_int(v) : wanted_unknown; }

static inline int wrap(int i, int n) {
    if ((unsigned)i < (unsigned)n)
        return i;
    int r = i % n;
    return r < 0 ? r + n : r;
}

// A coordinate split into a texel and the fraction beyond it, measured from the truncated value
// (one less for negative coordinates), so the fraction lies in [0, 1]. Beyond the int range or
// not finite: texel 0 or the saturated value, fraction 0.
struct CoordSplit {
    int i;
    double frac;
};
static inline CoordSplit coord_split(double x) {
    if (!(x > -2147483000.0 && x < 2147483000.0))
        return {saturate_int(x), 0.0};
    int i = (int)x;
    if (x < 0)
        i -= 1;
    return {i, x - i};
}

// ---- Filter state -------------------------------------------------------------------------------

void texture_product_table_build() {
    if (texture_filter.product_table_built)
        return;
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b)
            texture_filter.product_table[a * 256 + b] = (unsigned char)(a * b / 256);
    texture_filter.product_table_built = 1;
}

static inline int product(int a, int b) { return texture_filter.product_table[a * 256 + b]; }

// While rendering: factors of the output size W x H and the supersampled region width S.
static void filter_setup_render() {
    TextureFilter &f = texture_filter;
    int w = still_settings.width, h = still_settings.height, a = still_settings.antialiasing;
    long long s = (long long)(a + 1) * camera.region.width - a;
    long long s_h_w = w != 0 ? s * h / w : 0; // integer division, as the factors were tuned with it
    if (a >= 2) {
        f.footprint_scale_u = (double)(s + w) * 0.25;
        f.footprint_scale_v = (double)(h + s_h_w) * 0.25;
    } else if (a == 1) {
        f.footprint_scale_u = (double)((s + w) >> 2);
        f.footprint_scale_v = (double)((h + s_h_w) >> 2);
    } else {
        f.footprint_scale_u = (double)(s + w) * 0.45;
        f.footprint_scale_v = (double)(h + s_h_w) * 0.45;
    }
    if (w < 640 && w != 0) {
        // Small pictures want sharper textures: 3 times at 320 pixels, 1 at 640.
        double boost = 5.0 - w * 0.0015625 * 4.0;
        f.footprint_scale_u *= boost;
        f.footprint_scale_v *= boost;
    }
}

// Previews: the preview size, scaled by the crop's enlargement.
static void filter_setup_preview() {
    TextureFilter &f = texture_filter;
    if (camera.crop && camera.region.width > 0) {
        int t = preview_width / camera.region.width;
        f.footprint_scale_u = preview_width * t;
        f.footprint_scale_v = preview_height * t;
    } else {
        f.footprint_scale_u = preview_width;
        f.footprint_scale_v = preview_height;
    }
}

void texture_filter_setup() {
    TextureFilter &f = texture_filter;
    f.mip_weight_base = anim_running ? animation_weight_base : 1.0;
    if (final_render_active)
        filter_setup_render();
    else
        filter_setup_preview();
    if (current_camera)
        f.footprint_distance_scale =
            f.footprint_scale_v * 0.01 / std::tan(current_camera->fov * half_angle_of_degree);
    else
        f.footprint_distance_scale = no_camera_distance_scale;
}

void texture_footprint(const ShadeContext *context, const Texture *t, const PropMapping *map) {
    texture_product_table_build();
    const TextureFilter &f = texture_filter;
    WantedFootprint w = wanted();
    if (!context || !t || !map) {
        w.u = w.v = wanted_unknown;
        return;
    }
    const double *n = context->normal, *d = context->direction;
    double c = n[0] * d[0] + n[1] * d[1] + n[2] * d[2];
    double k = (c * c + 0.1) * 0.909090909091; // 1 face on, 0.09 at a grazing angle
    double distance = f.footprint_distance_scale * context->inv_distance * k;
    w.u_real = f.footprint_scale_u * map->size_u * distance;
    w.v_real = f.footprint_scale_v * map->size_v * distance;
    w.u = wanted_from_real(w.u_real);
    w.v = wanted_from_real(w.v_real);
}

void texture_set_footprint(double u, double v) {
    WantedFootprint w = wanted();
    w.u_real = u;
    w.v_real = v;
    w.u = wanted_from_real(u);
    w.v = wanted_from_real(v);
}

void texture_get_footprint(int *u, int *v) {
    WantedFootprint w = wanted();
    if (u)
        *u = w.u;
    if (v)
        *v = w.v;
}

static bool full_resolution_wanted(const Texture *t) {
    WantedFootprint w = wanted();
    return t->width <= w.u && t->height <= w.v;
}

// ---- Texels and keys ------------------------------------------------------------------------------

void texture_texel(const Texture *t, int x, int y, int *out) {
    const unsigned char *rgb = texture_texel_rgb(t, wrap(x, t->width), wrap(y, t->height));
    out[0] = rgb[0], out[1] = rgb[1], out[2] = rgb[2];
    out[3] = 0;
}

static bool between(int v, int a, int b) { return a <= b ? a <= v && v <= b : b <= v && v <= a; }

int mapping_colour_keyed(const PropMapping *map, const int *rgb) {
    MapFlags flags = map->map_flags;
    const std::int32_t *k1 = map->key_colour, *k2 = map->key_colour2;
    if ((flags & map_flag_key_colour) && rgb[0] == k1[0] && rgb[1] == k1[1] && rgb[2] == k1[2])
        return 1;
    if ((flags & map_flag_key_colour2) && rgb[0] == k2[0] && rgb[1] == k2[1] && rgb[2] == k2[2])
        return 1;
    if ((flags & map_keys_range) == map_keys_range && between(rgb[0], k1[0], k2[0]) &&
        between(rgb[1], k1[1], k2[1]) && between(rgb[2], k1[2], k2[2]))
        return 1;
    return 0;
}

static bool map_keys_colours(const PropMapping *map) { return map && (map->map_flags & map_keys); }

static bool level_has_pixels(const MipLevel *level) { return level && (level->rows || level->pixels); }

int texture_sample_point(MipLevel *level, int x, int y, int *rgb) {
    if (!level_has_pixels(level)) {
        rgb[0] = rgb[1] = rgb[2] = 0;
        return 255;
    }
    int lx = wrap(saturate_int(x * level->scale_x), level->width);
    int ly = wrap(saturate_int(y * level->scale_y), level->height);
    int p[4];
    mip_pixel(level, mip_row(level, ly), lx, p);
    rgb[0] = p[0], rgb[1] = p[1], rgb[2] = p[2];
    return p[3];
}

// ---- Choosing levels --------------------------------------------------------------------------------

// L: the first level no larger than the wanted resolution, or the last; P: the level before it.
struct LevelPair {
    MipLevel *l;
    MipLevel *p;
    int depth; // L's position in the chain, 0 for the first level
};

static LevelPair levels_pick(MipLevel *chain) {
    LevelPair pair{chain, nullptr, 0};
    WantedFootprint w = wanted();
    while (pair.l->next && !(pair.l->width <= w.u && pair.l->height <= w.v)) {
        pair.p = pair.l;
        pair.l = pair.l->next;
        pair.depth++;
    }
    return pair;
}

// How far the wanted resolution lies from the smaller size (lw, lh) toward the larger (pw, ph):
// by the heights when the wanted height lies between them, else by the widths. Kept within 0..1
// (equal widths give 0), so a blend never leaves the two colours' range.
static double blend_factor(int lw, int lh, int pw, int ph) {
    WantedFootprint w = wanted();
    double t = 0.0;
    if (lh < w.v_real && w.v_real < ph)
        t = (w.v_real - lh) / (ph - lh);
    else if (pw != lw)
        t = (w.u_real - lw) / (pw - lw);
    if (!(t > 0.0))
        return 0.0;
    return t < 1.0 ? t : 1.0;
}

static inline int blend(int l, int p, double t) { return l + (int)(t * (p - l) + 0.5); }

void texture_mip_lookup(const Texture *t, int x, int y, int *rgb) {
    rgb[0] = rgb[1] = rgb[2] = 0;
    if (!t || !(t->state & texture_state_loaded) || x < 0 || y < 0)
        return;
    int texel[4];
    if (full_resolution_wanted(t)) {
        texture_texel(t, x, y, texel);
        rgb[0] = texel[0], rgb[1] = texel[1], rgb[2] = texel[2];
        return;
    }
    if (!t->mip_chain)
        return;
    LevelPair pair = levels_pick(t->mip_chain);
    WantedFootprint w = wanted();
    if (w.u_real < 1.0 || w.v_real < 1.0)
        pair.p = nullptr;
    texture_sample_point(pair.l, x, y, rgb);
    if (!pair.p)
        return;
    int larger[3];
    texture_sample_point(pair.p, x, y, larger);
    double f = blend_factor(pair.l->width, pair.l->height, pair.p->width, pair.p->height);
    for (int c = 0; c < 3; ++c)
        rgb[c] = blend(rgb[c], larger[c], f);
}

// ---- Colour lookups ---------------------------------------------------------------------------------

// The four texels of a bilinear lookup. Most quads lie inside one true-colour tile, where the
// neighbours are found from the first texel without three more tile lookups.
static inline void texture_quad_rgb(const Texture *t, int x0, int y0, int x1, int y1,
                                    const unsigned char **c00, const unsigned char **c10,
                                    const unsigned char **c01, const unsigned char **c11) {
    if (!t->palette && x1 == x0 + 1 && y1 == y0 + 1 &&
        (x0 >> texture_rgb_tile_shift_x) == (x1 >> texture_rgb_tile_shift_x) &&
        (y0 >> texture_rgb_tile_shift_y) == (y1 >> texture_rgb_tile_shift_y)) {
        const TextureTile &tile = t->tile_table[(y0 >> texture_rgb_tile_shift_y) * t->tiles_across +
                                                (x0 >> texture_rgb_tile_shift_x)];
        *c00 = tile.texels + 3 * ((y0 - tile.y0) * tile.width + (x0 - tile.x0));
        *c10 = *c00 + 3;
        *c01 = *c00 + 3 * tile.width;
        *c11 = *c01 + 3;
        return;
    }
    *c00 = texture_texel_rgb(t, x0, y0);
    *c10 = texture_texel_rgb(t, x1, y0);
    *c01 = texture_texel_rgb(t, x0, y1);
    *c11 = texture_texel_rgb(t, x1, y1);
}

// The preview's bilinear lookup at full resolution through the product table.
static void sample_preview_bilinear(const Texture *t, double x, double y, int *rgb) {
    CoordSplit cx = coord_split(x), cy = coord_split(y);
    int x0 = wrap(cx.i, t->width), y0 = wrap(cy.i, t->height);
    int x1 = x0 + 1 == t->width ? 0 : x0 + 1;
    int y1 = y0 + 1 == t->height ? 0 : y0 + 1;
    int fx = (int)(cx.frac * 255.0), fy = (int)(cy.frac * 255.0);
    const unsigned char *c00, *c10, *c01, *c11;
    texture_quad_rgb(t, x0, y0, x1, y1, &c00, &c10, &c01, &c11);
    for (int c = 0; c < 3; ++c) {
        int top = product(c00[c], 255 - fx) + product(c10[c], fx);
        int bottom = product(c01[c], 255 - fx) + product(c11[c], fx);
        rgb[c] = product(top, 255 - fy) + product(bottom, fy);
    }
}

static int sample_preview(PropMapping *map, Texture *t, double x, double y, int *rgb) {
    if (!t || !(t->state & texture_state_loaded)) {
        rgb[0] = rgb[1] = rgb[2] = 0;
        return 0;
    }
    int ix = saturate_int(x), iy = saturate_int(y);
    if (map_keys_colours(map)) {
        int texel[4];
        texture_texel(t, ix, iy, texel);
        rgb[0] = texel[0], rgb[1] = texel[1], rgb[2] = texel[2];
        if (mapping_colour_keyed(map, texel))
            return 255;
    }
    if (!full_resolution_wanted(t)) {
        texture_mip_lookup(t, ix, iy, rgb);
        return 0;
    }
    sample_preview_bilinear(t, x, y, rgb);
    return 0;
}

// (1 - v) x ((1 - u) a + u b) + v x ((1 - u) c + u d), on red, green, blue and transparency.
static void bilinear4(const int *c00, const int *c10, const int *c01, const int *c11, double u, double v,
                      int *out) {
    for (int c = 0; c < 4; ++c) {
        int top = (int)((1.0 - v) * ((1.0 - u) * c00[c] + u * c10[c]));
        out[c] = (int)(top + v * ((1.0 - u) * c01[c] + u * c11[c]));
    }
}

// The final render's full-resolution lookup: keyed texels are transparent; four keyed texels
// give black, fully transparent.
static void sample_final_full(const PropMapping *map, const Texture *t, double x, double y, int *out) {
    CoordSplit cx = coord_split(x), cy = coord_split(y);
    int x0 = wrap(cx.i, t->width), y0 = wrap(cy.i, t->height);
    int x1 = x0 + 1 == t->width ? 0 : x0 + 1;
    int y1 = y0 + 1 == t->height ? 0 : y0 + 1;
    int c[4][4];
    const unsigned char *rgb[4];
    texture_quad_rgb(t, x0, y0, x1, y1, &rgb[0], &rgb[1], &rgb[2], &rgb[3]);
    bool keys = map_keys_colours(map);
    int keyed = 0;
    for (int k = 0; k < 4; ++k) {
        c[k][0] = rgb[k][0], c[k][1] = rgb[k][1], c[k][2] = rgb[k][2], c[k][3] = 0;
        if (keys && mapping_colour_keyed(map, c[k])) {
            c[k][3] = 255;
            keyed++;
        }
    }
    if (keyed == 4) {
        out[0] = out[1] = out[2] = 0;
        out[3] = 255;
        return;
    }
    bilinear4(c[0], c[1], c[2], c[3], cx.frac, cy.frac, out);
}

// Bilinear inside one level at the full-resolution coordinate, transparency included.
static void level_bilinear(MipLevel *level, double x, double y, int *out) {
    if (!level_has_pixels(level)) {
        out[0] = out[1] = out[2] = 0;
        out[3] = 255;
        return;
    }
    CoordSplit cx = coord_split(x * level->scale_x), cy = coord_split(y * level->scale_y);
    int x0 = wrap(cx.i, level->width), y0 = wrap(cy.i, level->height);
    int x1 = x0 + 1 == level->width ? 0 : x0 + 1;
    int y1 = y0 + 1 == level->height ? 0 : y0 + 1;
    const unsigned char *r0 = mip_row(level, y0);
    const unsigned char *r1 = mip_row(level, y1);
    int c00[4], c10[4], c01[4], c11[4];
    mip_pixel(level, r0, x0, c00);
    mip_pixel(level, r0, x1, c10);
    mip_pixel(level, r1, x0, c01);
    mip_pixel(level, r1, x1, c11);
    bilinear4(c00, c10, c01, c11, cx.frac, cy.frac, out);
}

// A mapping's own chain, when it has to be built during a render, is built by one thread under
// the lock; the render builds them all beforehand (texture_build_mipmaps), so this is rare.
static std::mutex mip_build_lock;

static MipLevel *filtered_chain(PropMapping *map, Texture *t) {
    if (map->mip_chain) {
        if (!level_has_pixels(map->mip_chain)) {
            std::lock_guard<std::mutex> hold(mip_build_lock);
            if (!level_has_pixels(map->mip_chain))
                mapping_build_mip_chain(t, map);
        }
        return map->mip_chain;
    }
    if (!t->mip_chain)
        return nullptr;
    if (map_keys_colours(map)) {
        std::lock_guard<std::mutex> hold(mip_build_lock);
        if (!map->mip_chain || !level_has_pixels(map->mip_chain))
            mapping_build_mip_chain(t, map);
        return map->mip_chain;
    }
    return t->mip_chain;
}

static int sample_final_mip(PropMapping *map, Texture *t, double x, double y, int *rgb) {
    MipLevel *chain = filtered_chain(map, t);
    if (!chain) {
        rgb[0] = rgb[1] = rgb[2] = 0;
        return 255;
    }
    WantedFootprint w = wanted();
    LevelPair pair = levels_pick(chain);
    if (w.u_real < 2.0 && w.v_real < 2.0)
        pair.p = nullptr;
    int out[4], other[4];
    level_bilinear(pair.l, x, y, out);
    double blend_t = 0.0;
    if (pair.p) {
        level_bilinear(pair.p, x, y, other);
        blend_t = blend_factor(pair.l->width, pair.l->height, pair.p->width, pair.p->height);
    } else if (pair.depth == 0) {
        // Between the first level and the texture itself.
        sample_final_full(map, t, x, y, other);
        blend_t = blend_factor(pair.l->width, pair.l->height, t->width, t->height);
    }
    if (pair.p || pair.depth == 0)
        for (int c = 0; c < 4; ++c)
            out[c] = blend(out[c], other[c], blend_t);
    rgb[0] = out[0], rgb[1] = out[1], rgb[2] = out[2];
    return out[3];
}

static int sample_final(PropMapping *map, Texture *t, double x, double y, int *rgb) {
    if (!map || !t || !(t->state & texture_state_loaded))
        return 255;
    if (!(x == x))
        x = 0.0;
    if (!(y == y))
        y = 0.0;
    if (!full_resolution_wanted(t))
        return sample_final_mip(map, t, x, y, rgb);
    int out[4];
    sample_final_full(map, t, x, y, out);
    rgb[0] = out[0], rgb[1] = out[1], rgb[2] = out[2];
    return out[3];
}

int texture_sample(PropMapping *map, Texture *t, double x, double y, int *rgb) {
    texture_product_table_build();
    if (final_render_active)
        return sample_final(map, t, x, y, rgb);
    return sample_preview(map, t, x, y, rgb);
}

// ---- Bump derivative ------------------------------------------------------------------------------

// The neighbours (-1, -1), (0, -1), (1, -1), (-1, 0), (0, 0), (1, 0), (-1, 1), (0, 1) of a texel.
constexpr int bump_offsets[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {0, 0}, {1, 0}, {-1, 1}, {0, 1}};

static void bump_neighbours_full(const Texture *t, int ix, int iy, int (*rgb)[4]) {
    for (int k = 0; k < 8; ++k)
        texture_texel(t, ix + bump_offsets[k][0], iy + bump_offsets[k][1], rgb[k]);
}

static void bump_neighbours_level(MipLevel *level, int ix, int iy, int (*rgb)[4]) {
    int lx = saturate_int(ix * level->scale_x), ly = saturate_int(iy * level->scale_y);
    for (int k = 0; k < 8; ++k) {
        int x = wrap(lx + bump_offsets[k][0], level->width), y = wrap(ly + bump_offsets[k][1], level->height);
        mip_pixel(level, mip_row(level, y), x, rgb[k]);
    }
}

static int grey_of(const int *rgb) {
    int g = (int)((rgb[0] + rgb[1] + rgb[2]) * third);
    return g < 0 ? 0 : (g > 255 ? 255 : g);
}

static double bump_weight_full(const Texture *t) {
    WantedFootprint w = wanted();
    double b = texture_filter.mip_weight_base;
    if (t->height < w.v_real && w.v_real < 2.0 * t->height)
        return b + (1.0 - b) * (w.v_real - t->height) / t->height;
    return b + (1.0 - b) * (w.u_real - t->width) / t->width;
}

// At a mip level the neighbourhood is weighed by the fractions of the level coordinate
// (x x scale_x, y x scale_y), which are the ones that belong to the level's texels; at full
// resolution the fractions are those of x and y.
void texture_bump_derivative(const ShadeContext *, const PropMapping *, int texture, double x, double y,
                             double *du, double *dv) {
    *du = *dv = 0.0;
    Texture *t = texture_record(texture);
    if (!t || !(t->state & texture_state_loaded))
        return;
    texture_product_table_build();
    const TextureFilter &f = texture_filter;
    CoordSplit cx = coord_split(x), cy = coord_split(y);
    int ix = wrap(cx.i, t->width), iy = wrap(cy.i, t->height); // the neighbours stay in range
    double fraction_x = cx.frac, fraction_y = cy.frac;
    int rgb[8][4];
    double w;
    if (full_resolution_wanted(t)) {
        bump_neighbours_full(t, ix, iy, rgb);
        w = bump_weight_full(t);
    } else {
        if (!t->mip_chain)
            return;
        LevelPair pair = levels_pick(t->mip_chain);
        WantedFootprint wanted_now = wanted();
        if (wanted_now.u_real < 1.0 || wanted_now.v_real < 1.0)
            pair.p = nullptr;
        double b = f.mip_weight_base;
        double weight_l = std::pow(b, pair.depth + 1);
        bump_neighbours_level(pair.l, ix, iy, rgb);
        w = weight_l;
        if (pair.p) {
            int larger[8][4];
            bump_neighbours_level(pair.p, ix, iy, larger);
            double blend_t = blend_factor(pair.l->width, pair.l->height, pair.p->width, pair.p->height);
            for (int k = 0; k < 8; ++k)
                for (int c = 0; c < 3; ++c)
                    rgb[k][c] = blend(rgb[k][c], larger[k][c], blend_t);
            w = weight_l + blend_t * (std::pow(b, pair.depth) - weight_l);
        }
        fraction_x = coord_split(x * pair.l->scale_x).frac;
        fraction_y = coord_split(y * pair.l->scale_y).frac;
    }
    int fx = (int)(fraction_x * 255.0), fy = (int)(fraction_y * 255.0);
    int g[8];
    for (int k = 0; k < 8; ++k)
        g[k] = grey_of(rgb[k]);
    int a = product(255 - fx, 255 - fy), b = product(fx, 255 - fy);
    int c = product(255 - fx, fy), d = product(fx, fy);
    int h0 = product(g[0], a) + product(g[1], b) + product(g[3], c) + product(g[4], d);
    int hx = product(g[1], a) + product(g[2], b) + product(g[4], c) + product(g[5], d);
    int hy = product(g[3], a) + product(g[4], b) + product(g[6], c) + product(g[7], d);
    *du = w * (hx - h0);
    *dv = w * (hy - h0);
}

// ---- Level storage ------------------------------------------------------------------------------

static void level_free(MipLevel *level) {
    if (level->rows) {
        try {
            paged_array_destroy(level->rows);
        } catch (const std::exception &) {
            // Giving pages back never fails; a corrupt list is left to the provider.
        }
        delete level->rows;
        level->rows = nullptr;
    }
    level->pixels = (unsigned char *)mem_free(level->pixels);
    level->row_starts = (unsigned char **)mem_free(level->row_starts);
}

void mip_chain_free(MipLevel *chain) {
    while (chain) {
        MipLevel *next = chain->next;
        level_free(chain);
        mem_free(chain);
        chain = next;
    }
}

static bool level_paged_storage(MipLevel *level) {
    if (!app_swapper)
        return false;
    // The largest first level (of a 32768-wide picture) is 16384 wide: a row fits one page.
    assert(level->width * 4 <= page_bytes);
    if (level->width * 4 > page_bytes)
        return false;
    if (!mip_pool())
        mip_page_pool = new CFicSwap(app_swapper, "Mip");
    level->rows = new PagedArraySized;
    paged_array_init_sized(level->rows, mip_page_pool, level->width * 4);
    for (int y = 0; y < level->height; ++y) {
        try {
            if (paged_array_append_sized(level->rows).empty())
                return false;
        } catch (const std::exception &) {
            return false; // the provider has reported the shortage
        }
    }
    return true;
}

static bool level_flat_storage(MipLevel *level) {
    std::size_t row_bytes = 4 * (std::size_t)level->width;
    level->pixels = (unsigned char *)mem_alloc(row_bytes * level->height);
    level->row_starts = (unsigned char **)mem_alloc(sizeof(unsigned char *) * level->height);
    if (!level->pixels || !level->row_starts)
        return false;
    for (int y = 0; y < level->height; ++y)
        level->row_starts[y] = level->pixels + row_bytes * y;
    return true;
}

// A level half the size of a source_w x source_h picture (never below 1), or null.
static MipLevel *level_new(const Texture *t, int source_w, int source_h, bool paged) {
    auto *level = (MipLevel *)mem_alloc(sizeof(MipLevel));
    if (!level)
        return nullptr;
    std::memset((void *)level, 0, sizeof *level);
    level->width = source_w > 1 ? source_w / 2 : 1;
    level->height = source_h > 1 ? source_h / 2 : 1;
    level->scale_x = (double)level->width / t->width;
    level->scale_y = (double)level->height / t->height;
    bool ok = paged ? level_paged_storage(level) : false;
    if (!ok && !level->rows)
        ok = level_flat_storage(level);
    if (!ok) {
        level_free(level);
        mem_free(level);
        return nullptr;
    }
    return level;
}

static unsigned char *level_row_for_writing(MipLevel *level, int y) {
    return const_cast<unsigned char *>(mip_row(level, y));
}

// in: red, green, blue, transparency.
static void level_put(const MipLevel *level, unsigned char *row, int x, const int *in) {
    unsigned char *p = row + 4 * x;
    if (level->rows) {
        p[0] = (unsigned char)in[3], p[1] = (unsigned char)in[0], p[2] = (unsigned char)in[1];
        p[3] = (unsigned char)in[2];
    } else {
        p[0] = (unsigned char)in[2], p[1] = (unsigned char)in[1], p[2] = (unsigned char)in[0];
        p[3] = (unsigned char)in[3];
    }
}

// ---- Chain building -------------------------------------------------------------------------------

long mip_replacement_colour(const Texture *t, const PropMapping *map, int *rgb) {
    int texel[4];
    texture_texel(t, 0, 0, texel);
    long probes = 1;
    int x = 1 % t->width, y = 0, wraps = 0;
    while (mapping_colour_keyed(map, texel)) {
        texture_texel(t, x, y, texel);
        probes++;
        if (!mapping_colour_keyed(map, texel))
            break;
        x = (x + 1) % t->width;
        if (++y >= t->height) {
            y = 0;
            x = (x + 1) % t->width;
            if (++wraps >= t->width)
                break; // every texel keyed: the last probed colour stands
        }
    }
    rgb[0] = texel[0], rgb[1] = texel[1], rgb[2] = texel[2];
    return probes;
}

// The first level, from the texels; keyed texels take the replacement colour and add to the
// transparency (63 for the top-left one, 64 for each other, so four make 255).
static MipLevel *level_from_texture(const Texture *t, const PropMapping *keyed_map, bool paged) {
    MipLevel *level = level_new(t, t->width, t->height, paged);
    if (!level)
        return nullptr;
    int replacement[3] = {0, 0, 0};
    if (keyed_map)
        mip_replacement_colour(t, keyed_map, replacement);
    for (int j = 0; j < level->height; ++j) {
        unsigned char *row = level_row_for_writing(level, j);
        int ya = 2 * j, yb = t->height == 1 ? ya : 2 * j + 1;
        for (int i = 0; i < level->width; ++i) {
            int xa = 2 * i, xb = t->width == 1 ? xa : 2 * i + 1;
            const int at[4][2] = {{xa, ya}, {xb, ya}, {xa, yb}, {xb, yb}};
            int sum[4] = {0, 0, 0, 0};
            for (int k = 0; k < 4; ++k) {
                const unsigned char *c = texture_texel_rgb(t, at[k][0], at[k][1]);
                int texel[3] = {c[0], c[1], c[2]};
                if (keyed_map && mapping_colour_keyed(keyed_map, texel)) {
                    sum[3] += k == 0 ? key_weight_first : key_weight_other;
                    texel[0] = replacement[0], texel[1] = replacement[1], texel[2] = replacement[2];
                }
                sum[0] += texel[0], sum[1] += texel[1], sum[2] += texel[2];
            }
            const int pixel[4] = {sum[0] >> 2, sum[1] >> 2, sum[2] >> 2, sum[3]};
            level_put(level, row, i, pixel);
        }
    }
    return level;
}

// A level from the one before: the 2 x 2 average of every byte. A source one pixel wide or high
// counts its single column or row twice, except that a flat source one pixel wide whose result
// is one row high takes only its first row (and likewise across).
static MipLevel *level_from_level(const Texture *t, MipLevel *source, bool paged) {
    MipLevel *level = level_new(t, source->width, source->height, paged);
    if (!level)
        return nullptr;
    bool flat = !source->rows;
    for (int j = 0; j < level->height; ++j) {
        int ya = 2 * j, yb = source->height == 1 ? ya : 2 * j + 1;
        if (flat && source->width == 1 && level->height == 1)
            yb = ya;
        const unsigned char *ra = mip_row(source, ya);
        const unsigned char *rb = mip_row(source, yb);
        unsigned char *row = level_row_for_writing(level, j);
        for (int i = 0; i < level->width; ++i) {
            int xa = 2 * i, xb = source->width == 1 ? xa : 2 * i + 1;
            if (flat && source->height == 1 && level->width == 1)
                xb = xa;
            int p[4][4];
            mip_pixel(source, ra, xa, p[0]);
            mip_pixel(source, ra, xb, p[1]);
            mip_pixel(source, rb, xa, p[2]);
            mip_pixel(source, rb, xb, p[3]);
            int pixel[4];
            for (int c = 0; c < 4; ++c)
                pixel[c] = (p[0][c] + p[1][c] + p[2][c] + p[3][c]) >> 2;
            level_put(level, row, i, pixel);
        }
    }
    return level;
}

MipLevel *mip_chain_build(Texture *t, PropMapping *map) {
    if (!t || !(t->state & texture_state_loaded) || (t->width == 1 && t->height == 1))
        return nullptr;
    // Keying depends on the render: outside one, even a map's chain keeps every colour.
    const PropMapping *keyed_map = map_keys_colours(map) && final_render_active ? map : nullptr;
    long first_pixels = (long)(t->width > 1 ? t->width / 2 : 1) * (t->height > 1 ? t->height / 2 : 1);
    bool paged = map ? true : first_pixels > mip_paged_above;
    MipLevel *first = level_from_texture(t, keyed_map, paged);
    for (MipLevel *last = first; last && !(last->width == 1 && last->height == 1); last = last->next) {
        bool paged_next = last->rows && (long)last->width * last->height > mip_paged_above;
        last->next = level_from_level(t, last, paged_next);
        if (!last->next) {
            mip_chain_free(first);
            return nullptr;
        }
    }
    return first;
}

void mapping_build_mip_chain(Texture *t, PropMapping *map) {
    if (!map || level_has_pixels(map->mip_chain))
        return;
    mip_chain_free(map->mip_chain);
    map->mip_chain = mip_chain_build(t, map);
}

// ---- Chains around a render -------------------------------------------------------------------------

template <class Visit> static void keyed_users_each(Visit &&visit) {
    for (int i = 0; i < texture_table.slots; ++i) {
        Texture *t = texture_record(i);
        if (!t)
            continue;
        for (TextureUser *cell = t->users; cell; cell = cell->next)
            if (map_keys_colours(cell->mapping))
                visit(t, cell->mapping);
    }
}

void texture_build_mipmaps(int with_progress) {
    if (texture_filter.mipmaps_built)
        return;
    int opened = 0;
    if (with_progress) {
        int count = 0;
        keyed_users_each([&](Texture *, PropMapping *) { count++; });
        if (count == 0)
            return;
        if (!progress_window()) {
            opened = progress_open(text_mipmap_title, nullptr);
            progress_bar_init(0, count - 1, text_mipmap_bar, 0);
        }
    }
    keyed_users_each([&](Texture *t, PropMapping *map) {
        mapping_build_mip_chain(t, map);
        if (with_progress)
            progress_set(0, 1);
    });
    if (with_progress) {
        progress_step(0);
        if (opened)
            progress_close();
    }
    texture_filter.mipmaps_built = 1;
}

// A map chain's level storage goes when both its scales lie in (0, 1], as every level's do.
static void map_chain_free(MipLevel *chain) {
    while (chain) {
        MipLevel *next = chain->next;
        if (chain->scale_x > 0.0 && chain->scale_x <= 1.0 && chain->scale_y > 0.0 && chain->scale_y <= 1.0)
            level_free(chain);
        mem_free(chain);
        chain = next;
    }
}

static void users_chains_free() {
    for (int i = 0; i < texture_table.slots; ++i)
        if (Texture *t = texture_record(i))
            for (TextureUser *cell = t->users; cell; cell = cell->next)
                if (cell->mapping) {
                    map_chain_free(cell->mapping->mip_chain);
                    cell->mapping->mip_chain = nullptr;
                }
}

void texture_free_mipmaps() {
    if (!texture_filter.mipmaps_built)
        return;
    users_chains_free();
    texture_filter.mipmaps_built = 0;
}

int texture_mipmaps_built() { return texture_filter.mipmaps_built; }

void texture_free_user_chains() {
    users_chains_free();
    texture_filter.mipmaps_built = 0;
}

void mip_pool_delete() {
    if (!mip_pool() || mip_page_pool->pages.first)
        return;
    try {
        mip_page_pool->close();
    } catch (const std::exception &) {
        return;
    }
    delete mip_page_pool;
    mip_page_pool = nullptr;
}
