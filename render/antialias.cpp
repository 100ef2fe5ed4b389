// Antialiasing state and shading passes (see antialias.h). State: aa_state and its two mark
// lines. The passes are least real until the antialiasing module fills them in.
#include "render/antialias.h"

#include <cstdint>
#include <cstring>

#include "core/memory.h"
#include "render/camera.h"
#include "render/itembuf.h"
#include "render/render_output.h"
#include "render/render_progress.h"
#include "render/shade_context.h"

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
    int d = a + 1;
    int w = camera.crop ? camera.region.width : width, h = camera.crop ? camera.region.height : height;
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

static int channel_clamped(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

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

// Extended pixels: material + 1 and a depth word for a face (0 until the depth scale of the
// extended writer is here), material 0 and all depth bits for the background.
static ExtPixel extended_of(std::uint32_t colour, PagedRef face, std::int32_t material) {
    if (face == paged_ref_none_value)
        return {colour, extended_depth_background, 0};
    return {colour, 0, (std::uint32_t)material + 1};
}

static void fragments_free(Fragment **head) {
    Fragment *f = *head;
    while (f) {
        Fragment *next = f->next;
        fragment_node_free(f);
        f = next;
    }
    *head = nullptr;
}

// ---- passes without antialiasing ----

static void shade_plain_line(int line, int extended) {
    LineSet set = render_plain_set(line);
    ShadeContext context{};
    shade_context_line_reset(&context);
    for (int x = 0; x < aa_state.internal_width; ++x) {
        render_shade_sample(&context, x, line, set.faces[x]);
        std::uint32_t pixel = pixel_of(context, share_alpha(context.background_share));
        if (extended)
            set.extended[x] = extended_of(pixel, set.faces[x], set.materials[x]);
        else
            set.colour[x] = pixel;
    }
}

void render_shade_line(int line) { shade_plain_line(line, 0); }

void render_shade_line_full(int line, int extended) { shade_plain_line(line, extended); }

void render_shade_line_transparent(int line, int extended) {
    (void)extended;
    LineSet set = render_plain_set(line);
    for (int x = 0; x < aa_state.internal_width; ++x)
        fragments_free(&set.fragments[x]);
}

// ---- passes with antialiasing ----

void render_shade_aa_samples(int line, int extended) {
    LineSet *set = render_aa_set(aa_state.current_set);
    if (!set || !aa_state.grid_marks)
        return;
    ShadeContext context{};
    shade_context_line_reset(&context);
    for (int x = 0; x < aa_state.internal_width; ++x) {
        if (!aa_state.grid_marks[x])
            continue;
        PagedRef face = set->faces[x];
        render_shade_sample(&context, x, line, face);
        std::uint32_t pixel = pixel_of(context, face == paged_ref_none_value ? 255u : 0u);
        if (extended)
            set->extended[x] = extended_of(pixel, face, set->materials[x]);
        else
            set->colour[x] = pixel;
    }
}

void render_shade_aa_fragments(int line, int extended) {
    (void)line;
    (void)extended;
    LineSet *set = render_aa_set(aa_state.current_set);
    if (!set || !aa_state.grid_marks)
        return;
    for (int x = 0; x < aa_state.internal_width; ++x)
        if (aa_state.grid_marks[x])
            fragments_free(&set->fragments[x]);
}

static std::uint32_t coverage_of(std::uint32_t pixel) {
    return (pixel & 0x00FFFFFFu) | ((255u - (pixel >> 24)) << 24);
}

// The set of the line being output: the grid line d lines above, or line 0 on the final call.
static LineSet *aa_output_set() {
    return render_aa_set(aa_state.last_output_line ? aa_state.current_set : aa_state.step);
}

// A resumed render's kept lines are produced but not written.
static int aa_output(const void *line, int write_flag) {
    if (render_out.skip_lines > 0) {
        render_out.skip_lines--;
        return 1;
    }
    return render_write_line(line, aa_state.width, write_flag);
}

int aa_refine_mark(int line, int write_flag) {
    (void)line;
    LineSet *set = aa_output_set();
    std::uint32_t *out = render_output_line();
    if (!set || !out)
        return 0;
    for (int j = 0; j < aa_state.width; ++j)
        out[j] = coverage_of(set->colour[j * aa_state.step]);
    aa_state.first_output_line = 0;
    return aa_output(out, write_flag);
}

int aa_refine_mark_extended(int line, int write_flag) {
    (void)line;
    LineSet *set = aa_output_set();
    ExtPixel *out = render_output_line_extended();
    if (!set || !out)
        return 0;
    for (int j = 0; j < aa_state.width; ++j) {
        out[j] = set->extended[j * aa_state.step];
        out[j].colour = coverage_of(out[j].colour);
    }
    aa_state.first_output_line = 0;
    return aa_output(out, write_flag);
}

void render_line_progress(int line) {
    if (!render_progress_frozen())
        render_progress_set(aa_state.internal_height - line, aa_state.internal_height);
}
