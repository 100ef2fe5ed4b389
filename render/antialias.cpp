// Antialiasing state and shading passes (see antialias.h). State: aa_state and its two mark
// lines.
#include "render/antialias.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "core/memory.h"
#include "imagefiles/fmt_vuri.h"
#include "render/camera.h"
#include "render/focus_blur.h"
#include "render/itembuf.h"
#include "render/render_output.h"
#include "render/render_progress.h"
#include "render/shade_batch.h"
#include "render/shade_context.h"
#include "scene/geometry.h"

AntialiasState aa_state = {0, 1, 320, 240, 320, 240, 320, 240, 0, 0, 0, 0, {}, nullptr, nullptr, 0, 0};

constexpr std::uint32_t extended_depth_background = 0xFFFFFFFFu;

// ---- set-up ----

void render_aa_free() {
    aa_state.column_marks = (unsigned char *)mem_free(aa_state.column_marks);
    aa_state.grid_marks = (unsigned char *)mem_free(aa_state.grid_marks);
}

// The tent kernel of the level in the top-left (2d - 1) x (2d - 1) corner: the outer product
// of (1, 2, ..., d, ..., 2, 1) with itself.
static void aa_kernel_build(int d) {
    std::memset(aa_state.kernel, 0, sizeof aa_state.kernel);
    int side = 2 * d - 1;
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j) {
            int wi = i < d ? i + 1 : side - i, wj = j < d ? j + 1 : side - j;
            aa_state.kernel[i][j] = wi * wj;
        }
}

static void aa_marks_alloc(int width, int d) {
    std::size_t bytes = (std::size_t)(width > 0 ? width : 1);
    aa_state.column_marks = (unsigned char *)mem_alloc(bytes);
    aa_state.grid_marks = (unsigned char *)mem_alloc(bytes);
    if (aa_state.column_marks)
        std::memset(aa_state.column_marks, 0, bytes);
    if (aa_state.grid_marks)
        for (int x = 0; x < width; ++x)
            aa_state.grid_marks[x] = x % d == 0 ? 1 : 0;
}

// The level comes from the render settings of a document: a value outside 0..3 would index
// past the kernel table, so it is limited.
void render_aa_setup(int level, int width, int height) {
    int a = level < 0 ? 0 : (level > aa_level_max ? aa_level_max : level);
    int w = camera.crop ? camera.region.width : width, h = camera.crop ? camera.region.height : height;
    // One pixel wide or high, the grid has no footprint (the filter would divide by a weight
    // sum of 0) or no grid line above line 0: such an image is rendered without antialiasing.
    if (w <= 1 || h <= 1)
        a = 0;
    int d = a + 1;
    render_aa_free();
    aa_state.level = a;
    aa_state.step = d;
    aa_state.width = w;
    aa_state.height = h;
    aa_state.internal_width = d * w - a;
    aa_state.internal_height = d * h - a;
    aa_state.full_width = d * width - a;
    aa_state.full_height = d * height - a;
    aa_state.region_x = camera.region.x_offset * d;
    aa_state.region_y = camera.region.y_offset * d;
    aa_state.line_set_count = a ? 2 * a + 3 : 0;
    aa_state.current_set = a ? 2 * d : 0;
    aa_state.first_output_line = 0;
    aa_state.last_output_line = 0;
    std::memset(aa_state.kernel, 0, sizeof aa_state.kernel);
    if (a == 0)
        return;
    aa_kernel_build(d);
    aa_marks_alloc(aa_state.internal_width, d);
}

// ---- pixels ----

constexpr int refine_colour_threshold = 8;
// Pairs (or grid columns) per range of the refinement's decisions and of the filter.
constexpr int refine_range_grain = 64;
constexpr int interpolate_threshold = 4;
constexpr std::int64_t refine_depth_threshold = 100000;

static int channel_clamped(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

static int byte_of(std::uint32_t word, int k) { return (int)((word >> (8 * k)) & 0xFFu); }

// The background share becomes the alpha byte: trunc(share x 255), kept to 0..255.
static std::uint32_t share_alpha(float share) {
    if (!(share > 0.0f))
        return 0;
    if (share >= 1.0f)
        return 255;
    return (std::uint32_t)(int)(share * 255.0f);
}

static std::uint32_t pixel_of(const ShadeContext &c, std::uint32_t alpha) {
    return (alpha << 24) | ((std::uint32_t)channel_clamped(c.colour[0]) << 16) |
           ((std::uint32_t)channel_clamped(c.colour[1]) << 8) | (std::uint32_t)channel_clamped(c.colour[2]);
}

// Whether the sample just shaded for face hit it: a face whose record could not be found is
// shaded as the background.
static bool sample_hit(const ShadeContext &c, PagedRef face) {
    return face != paged_ref_none_value && c.face == face;
}

// The focus-blur staging applies only when the camera has its own focus settings.
static bool focus_staging() { return focus_blur_active() != 0; }

std::uint32_t extended_pixel_depth(const ShadeContext *context) {
    double image[3];
    camera_world_to_view(image, context->point); // the image coordinates with the crop off
    return vuri_depth_word(image[2]);
}

static ExtPixel extended_of(const ShadeContext &c, std::uint32_t colour, bool hit, std::int32_t material) {
    if (!hit)
        return {colour, extended_depth_background, 0};
    return {colour, extended_pixel_depth(&c), (std::uint32_t)material + 1};
}

// The colour word of sample x of a line set, plain or extended.
static std::uint32_t &word_at(LineSet *set, int x, int extended) {
    return extended ? set->extended[x].colour : set->colour[x];
}

// ---- the fragments ----

// Composites the fragment list of sample x over its opaque colour, far to near. The focus depth
// of the nearest fragment goes to depth. The list stays: fragments_release gives it back.
static void composite_fragments(LineSet *set, int x, int line, int extended, ShadeContext *context,
                                double *depth) {
    Fragment *f = set->fragments[x];
    std::uint32_t &word = word_at(set, x, extended);
    while (f) {
        Fragment *next = f->next;
        for (std::int32_t &t : context->transmission)
            t = 0;
        render_shade_sample(context, x, line, f->face);
        bool hit = sample_hit(*context, f->face);
        std::uint32_t old = word, result = 0;
        for (int k = 0; k < 3; ++k) {
            int byte = byte_of(old, 2 - k), t = context->transmission[k];
            int kept = t == 255 ? byte : (byte * t) >> 8;
            result |= (std::uint32_t)channel_clamped(kept + context->colour[k]) << (8 * (2 - k));
        }
        float b = context->background_share;
        std::uint32_t alpha;
        if (b < 0.0f) {
            double a = -(double)b * (double)(old >> 24);
            alpha = a >= 255.0 ? 255u : (std::uint32_t)a;
        } else {
            alpha = share_alpha(b);
        }
        word = result | (alpha << 24);
        if (extended) {
            ExtPixel &e = set->extended[x];
            if (hit) {
                e.depth = extended_pixel_depth(context);
                e.material = (std::uint32_t) reinterpret_cast<const SceneFace *>(context->face_cursor.address)
                                 ->material +
                             1;
            } else {
                e.depth = extended_depth_background;
                e.material = 0;
            }
        }
        *depth = hit ? context->inv_distance : 0.0;
        f = next;
    }
}

// Returns the fragment list of sample x to the free list, far to near.
static void fragments_release(LineSet *set, int x) {
    Fragment *f = set->fragments[x];
    while (f) {
        Fragment *next = f->next;
        fragment_node_free(f);
        f = next;
    }
    set->fragments[x] = nullptr;
}

// The samples of a line that have a fragment list (and are marked, when marks are given)
// composited as one batch; then, on the caller and in column order, their focus depths are
// staged and their lists given back.
static void composite_columns(LineSet *set, int line, const unsigned char *marks, int extended, bool focus) {
    std::vector<int> columns;
    for (int x = 0; x < aa_state.internal_width; ++x)
        if ((!marks || marks[x]) && set->fragments[x])
            columns.push_back(x);
    std::vector<double> depths(columns.size(), 0.0);
    shade_batch((int)columns.size(), [&](ShadeContext *context, int i) {
        composite_fragments(set, columns[(std::size_t)i], line, extended, context, &depths[(std::size_t)i]);
    });
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (focus)
            focus_stage_depth(columns[i], depths[i]);
        fragments_release(set, columns[i]);
    }
}

// ---- passes without antialiasing ----

// Shades pixel x of the plain line and stores it; returns the focus depth of the pixel.
static double shade_plain_pixel(LineSet &set, ShadeContext *context, int x, int line, int extended) {
    PagedRef face = set.faces[x];
    render_shade_sample(context, x, line, face);
    bool hit = sample_hit(*context, face);
    std::uint32_t pixel = pixel_of(*context, share_alpha(context->background_share));
    if (extended)
        set.extended[x] = extended_of(*context, pixel, hit, set.materials[x]);
    else
        set.colour[x] = pixel;
    return hit ? context->inv_distance : 0.0;
}

// Shades the listed pixels of the plain line as one batch; their focus depths go to depths,
// indexed by column.
static void shade_plain_columns(LineSet &set, const std::vector<int> &columns, int line, int extended,
                                std::vector<double> &depths) {
    shade_batch((int)columns.size(), [&](ShadeContext *context, int i) {
        int x = columns[(std::size_t)i];
        depths[(std::size_t)x] = shade_plain_pixel(set, context, x, line, extended);
    });
}

// The pending pixel between P and C is interpolated when C agrees with P and with the two
// pixels above within the threshold, channel by channel (red, green, blue).
static bool interpolation_agrees(std::uint32_t c, std::uint32_t p, std::uint32_t above_left,
                                 std::uint32_t above) {
    for (int k = 2; k >= 0; --k) {
        int v = byte_of(c, k);
        if (std::abs(v - byte_of(p, k)) > interpolate_threshold ||
            std::abs(v - byte_of(above_left, k)) > interpolate_threshold ||
            std::abs(v - byte_of(above, k)) > interpolate_threshold)
            return false;
    }
    return true;
}

// The checkerboard's skipped pixels: odd x + y, but column 0, the last two columns and the top
// line.
static bool plain_skipped(int x, int line, int width, bool first) {
    return !first && x != 0 && x < width - 2 && ((x + line) & 1);
}

// Each decision reads only shaded pixels (x and x - 2, and the line above), so the shaded
// pixels are one batch, the decisions run in order, and the revisits are a second batch. The
// focus depths are then staged in the order of a walk along the line.
void render_shade_line(int line) {
    LineSet set = render_plain_set(line);
    int width = aa_state.internal_width;
    bool first = line >= aa_state.internal_height - 1;
    const std::uint32_t *above = first ? nullptr : render_plain_set(line + 1).colour;
    bool focus = focus_staging();
    std::vector<int> shaded, revisits;
    for (int x = 0; x < width; ++x)
        if (!plain_skipped(x, line, width, first))
            shaded.push_back(x);
    std::vector<double> depths((std::size_t)(width > 0 ? width : 0), 0.0);
    std::vector<unsigned char> interpolated(depths.size(), 0);
    shade_plain_columns(set, shaded, line, 0, depths);
    int pending = -1;
    for (int x = 0; x < width; ++x) {
        if (plain_skipped(x, line, width, first)) {
            pending = x;
            continue;
        }
        if (pending < 0 || pending != x - 1)
            continue;
        std::uint32_t c = set.colour[x], p = set.colour[x - 2];
        if (interpolation_agrees(c, p, above[x - 1], above[x])) {
            std::uint32_t mean = c & 0xFF000000u;
            for (int k = 0; k < 3; ++k)
                mean |= (std::uint32_t)((byte_of(c, k) + byte_of(p, k)) >> 1) << (8 * k);
            set.colour[pending] = mean;
            interpolated[(std::size_t)pending] = 1;
        } else {
            revisits.push_back(pending);
        }
        pending = -1;
    }
    shade_plain_columns(set, revisits, line, 0, depths);
    if (!focus)
        return;
    pending = -1;
    for (int x = 0; x < width; ++x) {
        if (plain_skipped(x, line, width, first)) {
            pending = x;
            continue;
        }
        focus_stage_depth(x, depths[(std::size_t)x]);
        if (pending < 0 || pending != x - 1)
            continue;
        // An interpolated pixel takes the depth of the pixel after it.
        focus_stage_depth(pending, depths[(std::size_t)(interpolated[(std::size_t)pending] ? x : pending)]);
        pending = -1;
    }
}

void render_shade_line_full(int line, int extended) {
    LineSet set = render_plain_set(line);
    int width = aa_state.internal_width;
    std::vector<int> columns;
    for (int x = 0; x < width; ++x)
        columns.push_back(x);
    std::vector<double> depths((std::size_t)(width > 0 ? width : 0), 0.0);
    shade_plain_columns(set, columns, line, extended, depths);
    if (focus_staging())
        for (int x = 0; x < width; ++x)
            focus_stage_depth(x, depths[(std::size_t)x]);
}

void render_shade_line_transparent(int line, int extended) {
    LineSet set = render_plain_set(line);
    composite_columns(&set, line, nullptr, extended, focus_staging());
}

// ---- passes with antialiasing ----

// The marked samples of one line set, as one batch: shaded, alpha 255 for the background and 0
// for a face; then their focus depths are staged in column order.
// Sample x of a line into its set; its focus depth.
static double shade_marked_sample(ShadeContext *context, LineSet *set, int x, int line, int extended) {
    PagedRef face = set->faces[x];
    render_shade_sample(context, x, line, face);
    bool hit = sample_hit(*context, face);
    std::uint32_t pixel = pixel_of(*context, hit ? 0u : 255u);
    if (extended)
        set->extended[x] = extended_of(*context, pixel, hit, set->materials[x]);
    else
        set->colour[x] = pixel;
    return hit ? context->inv_distance : 0.0;
}

static void aa_shade_marked(LineSet *set, int line, const unsigned char *marks, int extended, bool focus,
                            const std::function<void()> &lead = {}) {
    std::vector<int> columns;
    for (int x = 0; x < aa_state.internal_width; ++x)
        if (marks[x])
            columns.push_back(x);
    std::vector<double> depths(columns.size(), 0.0);
    shade_batch((int)columns.size(), [&](ShadeContext *context, int i) {
        depths[(std::size_t)i] = shade_marked_sample(context, set, columns[(std::size_t)i], line, extended);
    }, lead);
    if (focus)
        for (std::size_t i = 0; i < columns.size(); ++i)
            focus_stage_depth(columns[i], depths[i]);
}

static void aa_composite_marked(LineSet *set, int line, const unsigned char *marks, int extended,
                                bool focus) {
    composite_columns(set, line, marks, extended, focus);
}

void render_shade_aa_samples(int line, int extended, const std::function<void()> &lead) {
    LineSet *set = render_aa_set(aa_state.current_set);
    if (set && aa_state.grid_marks)
        aa_shade_marked(set, line, aa_state.grid_marks, extended, focus_staging(), lead);
    else if (lead)
        lead();
}

int render_aa_grid_ahead_possible() { return aa_state.grid_marks && !focus_staging(); }

// The grid columns are every d-th one from 0: chunk k of the samples' batch holds columns
// k * grain to k * grain + grain - 1 of that list, and chunk k of the fragments' batch the same
// places of the list of grid columns with fragments.
void render_shade_aa_grid_here(LineSet *set, int line, int extended) {
    int d = aa_state.step, count = (aa_state.internal_width + d - 1) / d;
    auto chunks = [](int n, const std::function<void(ShadeContext *, int)> &item) {
        for (int begin = 0; begin < n; begin += shade_batch_grain)
            shade_chunk(item, begin, begin + shade_batch_grain < n ? begin + shade_batch_grain : n);
    };
    chunks(count, [set, line, extended, d](ShadeContext *context, int i) {
        shade_marked_sample(context, set, i * d, line, extended);
    });
    if (!set->has_fragments)
        return;
    std::vector<int> columns;
    for (int x = 0; x < aa_state.internal_width; x += d)
        if (set->fragments[x])
            columns.push_back(x);
    chunks((int)columns.size(), [&](ShadeContext *context, int i) {
        double depth = 0.0;
        composite_fragments(set, columns[(std::size_t)i], line, extended, context, &depth);
    });
}

void render_release_aa_grid_fragments() {
    LineSet *set = render_aa_set(aa_state.current_set);
    if (!set || !set->has_fragments)
        return;
    for (int x = 0; x < aa_state.internal_width; x += aa_state.step)
        if (set->fragments[x])
            fragments_release(set, x);
}

void render_shade_aa_fragments(int line, int extended) {
    LineSet *set = render_aa_set(aa_state.current_set);
    if (set && aa_state.grid_marks && set->has_fragments)
        aa_composite_marked(set, line, aa_state.grid_marks, extended, focus_staging());
}

// ---- refinement ----

// Whether two samples differ enough to refine: a colour channel by more than 8, or, for
// extended pixels, the depth words by more than 100000.
static bool samples_differ(LineSet *a, int xa, LineSet *b, int xb, int extended) {
    std::uint32_t p = word_at(a, xa, extended), q = word_at(b, xb, extended);
    for (int k = 2; k >= 0; --k)
        if (std::abs(byte_of(p, k) - byte_of(q, k)) > refine_colour_threshold)
            return true;
    if (extended) {
        std::int64_t dd = (std::int64_t)a->extended[xa].depth - (std::int64_t)b->extended[xb].depth;
        if (dd > refine_depth_threshold || dd < -refine_depth_threshold)
            return true;
    }
    return false;
}

// Two samples of different faces of which one is the background.
static bool faces_split(PagedRef f, PagedRef g) {
    return f != g && (f == paged_ref_none_value || g == paged_ref_none_value);
}

// Two samples of different faces, both faces, of different materials.
static bool materials_split(PagedRef f, std::int32_t mf, PagedRef g, std::int32_t mg) {
    return f != g && f != paged_ref_none_value && g != paged_ref_none_value && mf != mg;
}

// The fills: plain pixels take the rounded-up mean a - ((a - b) >> 1) per byte, extended pixels
// the rounded-down mean (a + b) >> 1 of the colour bytes and of the depth word, and the first
// sample's material word.
static void fill_pair(LineSet *dst, int xd, LineSet *a, int xa, LineSet *b, int xb, int extended) {
    std::uint32_t p = word_at(a, xa, extended), q = word_at(b, xb, extended), mean = 0;
    for (int k = 0; k < 4; ++k) {
        int u = byte_of(p, k), v = byte_of(q, k);
        int m = extended ? (u + v) >> 1 : u - ((u - v) >> 1);
        mean |= (std::uint32_t)m << (8 * k);
    }
    if (extended) {
        std::uint64_t depth = ((std::uint64_t)a->extended[xa].depth + b->extended[xb].depth) >> 1;
        dst->extended[xd] = {mean, (std::uint32_t)depth, a->extended[xa].material};
    } else {
        dst->colour[xd] = mean;
    }
}

// The block fill: the mean of the four corners, (sum) >> 2 per byte (and of the depth word);
// the material word of the first corner.
static void fill_block(LineSet *dst, int xd, LineSet *const corner_sets[4], const int corner_x[4],
                       int extended) {
    std::uint32_t mean = 0;
    for (int k = 0; k < 4; ++k) {
        int sum = 0;
        for (int i = 0; i < 4; ++i)
            sum += byte_of(word_at(corner_sets[i], corner_x[i], extended), k);
        mean |= (std::uint32_t)(sum >> 2) << (8 * k);
    }
    if (extended) {
        std::uint64_t depth = 0;
        for (int i = 0; i < 4; ++i)
            depth += corner_sets[i]->extended[corner_x[i]].depth;
        dst->extended[xd] = {mean, (std::uint32_t)(depth >> 2),
                             corner_sets[0]->extended[corner_x[0]].material};
    } else {
        dst->colour[xd] = mean;
    }
}


// The horizontal decision of pair k (grid samples J = kd and E = J + d) of one line set: its
// in-between samples marked, or filled; true when they were marked. It reads the pair's grid
// samples and the faces of its span, which no other pair writes.
static bool aa_horizontal_pair(LineSet *set, int k, unsigned char *marks, int extended) {
    int d = aa_state.step, j = k * d, e = j + d;
    PagedRef fj = set->faces[j];
    bool refine = samples_differ(set, j, set, e, extended);
    for (int x = j + 1; !refine && x <= e; ++x)
        refine = faces_split(fj, set->faces[x]);
    if (!refine)
        refine = materials_split(fj, set->materials[j], set->faces[e], set->materials[e]);
    if (refine) {
        std::memset(marks + j + 1, 1, (std::size_t)(d - 1));
        return true;
    }
    for (int x = j + 1; x < e; ++x)
        fill_pair(set, x, set, j, set, e, extended);
    return false;
}

// Pairs of grid samples (and grid columns with a block to their right) along a line.
static int aa_pairs() { return aa_state.internal_width > aa_state.step ? (aa_state.internal_width - 1) / aa_state.step : 0; }

// The focus marks of the refined pairs, in column order; whether there was one.
static bool aa_stage_refined(const std::vector<unsigned char> &refined, bool focus) {
    bool any = false;
    for (std::size_t k = 0; k < refined.size(); ++k) {
        if (!refined[k])
            continue;
        any = true;
        if (focus)
            focus_stage_refined((int)k * aa_state.step);
    }
    return any;
}

// Horizontal refinement of one line set: every pair of neighbouring grid samples J, E = J + d
// is refined (its in-between samples marked, then shaded) or filled. The pairs are decided in
// ranges on the workers; the focus marks are then staged in column order.
static void aa_refine_horizontal(LineSet *set, int line, int extended, bool focus) {
    unsigned char *marks = aa_state.column_marks;
    int pairs = aa_pairs();
    std::vector<unsigned char> refined((std::size_t)pairs, 0);
    shade_ranges(pairs, refine_range_grain, [&](int begin, int end) {
        for (int k = begin; k < end; ++k)
            refined[(std::size_t)k] = aa_horizontal_pair(set, k, marks, extended) ? 1 : 0;
    });
    if (!aa_stage_refined(refined, focus))
        return;
    aa_shade_marked(set, line, marks, extended, focus);
    if (set->has_fragments)
        aa_composite_marked(set, line, marks, extended, focus);
}

// The vertical decision of grid column p: its column (and the block to its right) marked, or
// filled from the grid lines; true when something was marked.
static bool aa_vertical_column(LineSet *const *sets, int p, unsigned char *marks, int extended) {
    int d = aa_state.step;
    LineSet *g = sets[d], *below = sets[2 * d];
    int e = p + d;
    PagedRef f0 = g->faces[p];
    bool column = samples_differ(g, p, below, p, extended);
    for (int i = 1; !column && i <= d; ++i) {
        LineSet *l = sets[d + i];
        column = faces_split(f0, l->faces[p]) ||
                 materials_split(l->faces[p], l->materials[p], l->faces[e], l->materials[e]);
    }
    if (column) {
        std::memset(marks + p, 1, (std::size_t)d);
        return true;
    }
    for (int i = 1; i < d; ++i)
        fill_pair(sets[d + i], p, g, p, below, p, extended);
    bool block = samples_differ(below, p, g, e, extended) || samples_differ(below, e, g, p, extended);
    for (int i = 1; !block && i < d; ++i) {
        LineSet *l = sets[d + i];
        for (int x = p + 1; !block && x < e; ++x)
            block = faces_split(f0, l->faces[x]) ||
                    materials_split(f0, g->materials[p], l->faces[x], l->materials[x]);
    }
    if (block) {
        std::memset(marks + p + 1, 1, (std::size_t)(d - 1));
        return true;
    }
    LineSet *const corners[4] = {g, g, below, below};
    const int corner_x[4] = {p, e, p, e};
    for (int i = 1; i < d; ++i)
        for (int x = p + 1; x < e; ++x)
            fill_block(sets[d + i], x, corners, corner_x, extended);
    return false;
}

// The marked samples of several line sets as one batch, then their fragment lists as one
// batch: a sample's shading and compositing read and write only that sample. What follows the
// walk's order (the focus depths, the fragments given back) is done afterwards, set after set,
// in the order of shading a set, then compositing it.
struct MarkedSet {
    LineSet *set;
    int line;
    const unsigned char *marks;
};

static void aa_shade_sets(const std::vector<MarkedSet> &sets, int extended, bool focus) {
    std::vector<std::pair<int, int>> items, composites; // (set, column)
    for (std::size_t s = 0; s < sets.size(); ++s)
        for (int x = 0; x < aa_state.internal_width; ++x)
            if (sets[s].marks[x])
                items.push_back({(int)s, x});
    std::vector<double> depths(items.size(), 0.0);
    shade_batch((int)items.size(), [&](ShadeContext *context, int i) {
        const MarkedSet &m = sets[(std::size_t)items[(std::size_t)i].first];
        int x = items[(std::size_t)i].second;
        PagedRef face = m.set->faces[x];
        render_shade_sample(context, x, m.line, face);
        bool hit = sample_hit(*context, face);
        std::uint32_t pixel = pixel_of(*context, hit ? 0u : 255u);
        if (extended)
            m.set->extended[x] = extended_of(*context, pixel, hit, m.set->materials[x]);
        else
            m.set->colour[x] = pixel;
        depths[(std::size_t)i] = hit ? context->inv_distance : 0.0;
    });
    for (std::size_t s = 0; s < sets.size(); ++s)
        if (sets[s].set->has_fragments)
            for (int x = 0; x < aa_state.internal_width; ++x)
                if (sets[s].marks[x] && sets[s].set->fragments[x])
                    composites.push_back({(int)s, x});
    std::vector<double> composite_depths(composites.size(), 0.0);
    shade_batch((int)composites.size(), [&](ShadeContext *context, int i) {
        const MarkedSet &m = sets[(std::size_t)composites[(std::size_t)i].first];
        composite_fragments(m.set, composites[(std::size_t)i].second, m.line, extended, context,
                            &composite_depths[(std::size_t)i]);
    });
    std::size_t at = 0, composite_at = 0;
    for (std::size_t s = 0; s < sets.size(); ++s) {
        for (; at < items.size() && items[at].first == (int)s; ++at)
            if (focus)
                focus_stage_depth(items[at].second, depths[at]);
        for (; composite_at < composites.size() && composites[composite_at].first == (int)s; ++composite_at) {
            if (focus)
                focus_stage_depth(composites[composite_at].second, composite_depths[composite_at]);
            fragments_release(sets[s].set, composites[composite_at].second);
        }
    }
}

// Mark lines of the horizontal and the vertical refinement between grid line g and the current
// line, when both are decided together.
static std::vector<unsigned char> aa_vertical_marks;

// Pairs per range when the decisions, the marked samples and their fragment lists go in one
// batch: the shading makes the ranges uneven, so they are smaller than for the decisions alone.
constexpr int refine_shade_grain = 16;

// The marked samples of the lines refined between grid line g (sets[d]) and the current line,
// columns c0 to c1 - 1: g's with h_marks, then the lines between with v_marks, shaded in chunks
// as one batch would shade them, then their fragment lists composited.
static void aa_shade_range(LineSet *const *sets, int y, const unsigned char *h_marks, const unsigned char *v_marks,
                           int c0, int c1, int extended) {
    int d = aa_state.step;
    static thread_local std::vector<std::pair<int, int>> items; // (set, column)
    items.clear();
    for (int i = 0; i < d; ++i) {
        const unsigned char *marks = i ? v_marks : h_marks;
        for (int x = c0; x < c1; ++x)
            if (marks[x])
                items.push_back({d + i, x});
    }
    auto chunks = [](int n, const std::function<void(ShadeContext *, int)> &item) {
        for (int begin = 0; begin < n; begin += shade_batch_grain)
            shade_chunk(item, begin, begin + shade_batch_grain < n ? begin + shade_batch_grain : n);
    };
    chunks((int)items.size(), [&](ShadeContext *context, int k) {
        int s = items[(std::size_t)k].first;
        shade_marked_sample(context, sets[s], items[(std::size_t)k].second, y + 2 * d - s, extended);
    });
    std::size_t kept = 0;
    for (const std::pair<int, int> &item : items)
        if (sets[item.first]->has_fragments && sets[item.first]->fragments[item.second])
            items[kept++] = item;
    items.resize(kept);
    chunks((int)items.size(), [&](ShadeContext *context, int k) {
        int s = items[(std::size_t)k].first;
        double depth = 0.0;
        composite_fragments(sets[s], items[(std::size_t)k].second, y + 2 * d - s, extended, context, &depth);
    });
}

// Without focus staging nothing follows the order of the walk but the fragments given back: the
// ranges of pairs decide, shade their own marked samples (every mark of pair k lies in columns
// kd to kd + d - 1) and composite them in one batch; the lists go back afterwards in the order of
// refining g first, then the lines between.
static void aa_refine_between_ranges(LineSet *const *sets, int y, int extended) {
    int d = aa_state.step, width = aa_state.internal_width;
    unsigned char *h_marks = aa_state.column_marks, *v_marks = aa_vertical_marks.data();
    shade_ranges_counted(aa_pairs(), refine_shade_grain, [&](int, int begin, int end) {
        for (int k = begin; k < end; ++k) {
            aa_horizontal_pair(sets[d], k, h_marks, extended);
            aa_vertical_column(sets, k * d, v_marks, extended);
        }
        aa_shade_range(sets, y, h_marks, v_marks, begin * d, end * d, extended);
    });
    for (int i = 0; i < d; ++i) {
        LineSet *set = sets[d + i];
        const unsigned char *marks = i ? v_marks : h_marks;
        if (set->has_fragments)
            for (int x = 0; x < width; ++x)
                if (marks[x] && set->fragments[x])
                    fragments_release(set, x);
    }
}

// The refinement between grid line g (set d) and the current line y (set 2d): the horizontal
// pairs of g and the vertical columns (each grid column and the block to its right) are decided
// together in ranges on the workers, since no decision reads what another one writes (a
// horizontal fill writes g between its grid samples, a vertical decision reads g at its grid
// samples only); then the marked samples of g and of the lines between are shaded as one batch.
// The focus marks and depths follow in the order of refining g first, then the lines between.
static void aa_refine_between(int y, int extended, bool focus) {
    int d = aa_state.step, width = aa_state.internal_width;
    LineSet *sets[2 * aa_level_max + 3];
    for (int i = 0; i <= 2 * d; ++i)
        sets[i] = render_aa_set(i);
    unsigned char *h_marks = aa_state.column_marks;
    aa_vertical_marks.assign((std::size_t)width, 0);
    unsigned char *v_marks = aa_vertical_marks.data();
    if (!focus) {
        aa_refine_between_ranges(sets, y, extended);
        return;
    }
    int pairs = aa_pairs();
    std::vector<unsigned char> h_refined((std::size_t)pairs, 0), v_refined((std::size_t)pairs, 0);
    shade_ranges(pairs, refine_range_grain, [&](int begin, int end) {
        for (int k = begin; k < end; ++k) {
            h_refined[(std::size_t)k] = aa_horizontal_pair(sets[d], k, h_marks, extended) ? 1 : 0;
            v_refined[(std::size_t)k] = aa_vertical_column(sets, k * d, v_marks, extended) ? 1 : 0;
        }
    });
    std::vector<MarkedSet> marked;
    if (aa_stage_refined(h_refined, focus))
        marked.push_back({sets[d], y + d, h_marks});
    // The vertical focus marks come after the horizontal shading's depths: staged below.
    std::vector<MarkedSet> between;
    bool any_vertical = false;
    for (unsigned char r : v_refined)
        any_vertical = any_vertical || r;
    if (!focus || !any_vertical) {
        if (any_vertical)
            for (int i = 1; i < d; ++i)
                marked.push_back({sets[d + i], y + d - i, v_marks});
        aa_shade_sets(marked, extended, focus);
        return;
    }
    // With focus staging, the vertical marks are staged between g's depths and the lines'.
    aa_shade_sets(marked, extended, focus);
    aa_stage_refined(v_refined, focus);
    for (int i = 1; i < d; ++i)
        between.push_back({sets[d + i], y + d - i, v_marks});
    aa_shade_sets(between, extended, focus);
}

// Output pixel j (from 1) of the tent filter.
static void aa_filter_pixel(LineSet *const *sets, int s0, int s1, int r, int j, int extended, void *out) {
    int d = aa_state.step, width = aa_state.internal_width;
    int c0 = (j - 2) * d + 1, c1 = j * d;
    if (c0 < 0)
        c0 = 0;
    if (c1 > width - 1)
        c1 = width - 1;
    // The four byte sums in locals of their own: kept in registers, not in an array in memory.
    std::int64_t sum0 = 0, sum1 = 0, sum2 = 0, sum3 = 0;
    std::uint64_t depth = 0;
    std::int64_t weights = 0;
    for (int s = s0; s < s1; ++s) {
        const int *row = aa_state.kernel[s - r];
        for (int x = c0; x < c1; ++x) {
            std::int64_t w = row[x - c0];
            if (!w)
                continue;
            weights += w;
            std::uint32_t word = word_at(sets[s], x, extended);
            sum0 += w * byte_of(word, 0);
            sum1 += w * byte_of(word, 1);
            sum2 += w * byte_of(word, 2);
            sum3 += w * byte_of(word, 3);
            if (extended)
                depth += (std::uint64_t)w * sets[s]->extended[x].depth;
        }
    }
    const std::int64_t sums[4] = {sum0, sum1, sum2, sum3};
    std::uint32_t pixel = 0;
    if (weights > 0) {
        for (int k = 0; k < 3; ++k)
            pixel |= (std::uint32_t)(sums[k] / weights) << (8 * k);
        pixel |= (255u - (std::uint32_t)(sums[3] / weights)) << 24;
    }
    if (extended) {
        ExtPixel &o = static_cast<ExtPixel *>(out)[j - 1];
        o.colour = pixel;
        o.depth =
            weights > 0 ? (std::uint32_t)(depth / (std::uint64_t)weights) : extended_depth_background;
        o.material = c1 > c0 ? sets[s0 + (s1 - s0) / 2]->extended[c0 + (c1 - c0) / 2].material : 0;
    } else {
        static_cast<std::uint32_t *>(out)[j - 1] = pixel;
    }
}

// The tent filter of line sets s0 .. s1 - 1 (kernel row set - r) into the output line, in
// ranges of output pixels on the workers.
static void aa_filter(int s0, int s1, int r, int extended, void *out) {
    LineSet *sets[2 * aa_level_max + 3] = {};
    for (int s = s0; s < s1; ++s)
        sets[s] = render_aa_set(s);
    shade_ranges(aa_state.width, refine_range_grain, [&](int begin, int end) {
        for (int j = begin + 1; j <= end; ++j)
            aa_filter_pixel(sets, s0, s1, r, j, extended, out);
    });
}

// A resumed render produces the last kept line again but does not write it. Plain lines go
// through the focus-blur window when the camera has its own focus settings.
static int aa_output(void *line, int write_flag, int extended) {
    if (render_out.skip_lines > 0) {
        render_out.skip_lines--;
        return 1;
    }
    if (extended)
        return render_write_line(line, aa_state.width, write_flag);
    return render_write_output_line(static_cast<std::uint32_t *>(line), aa_state.width, write_flag,
                                    aa_state.height);
}

static int aa_refine_output(int line, int write_flag, int extended) {
    int d = aa_state.step;
    void *out = extended ? (void *)render_output_line_extended() : (void *)render_output_line();
    if (!out || !aa_state.column_marks)
        return 0;
    for (int s = 0; s <= 2 * d; ++s)
        if (!render_aa_set(s))
            return 0;
    bool focus = focus_staging();
    std::memset(aa_state.column_marks, 0, (std::size_t)aa_state.internal_width);
    if (focus)
        focus_stage_clear_refined();
    int s0, s1, r;
    if (aa_state.last_output_line) {
        // Line 0 itself: its in-between samples are filled or shaded before the last filter.
        aa_refine_horizontal(render_aa_set(2 * d), 0, extended, focus);
        s0 = d + 1;
        s1 = 2 * d + 1;
        r = 2;
    } else {
        aa_refine_between(line, extended, focus);
        s0 = aa_state.first_output_line ? d : 1;
        s1 = 2 * d;
        r = 1;
        aa_state.first_output_line = 0;
    }
    aa_filter(s0, s1, r, extended, out);
    return aa_output(out, write_flag, extended);
}

int aa_refine_mark(int line, int write_flag) { return aa_refine_output(line, write_flag, 0); }

int aa_refine_mark_extended(int line, int write_flag) { return aa_refine_output(line, write_flag, 1); }

void render_line_progress(int line) {
    if (!render_progress_frozen())
        render_progress_set(aa_state.internal_height - line - 1, aa_state.internal_height);
}
