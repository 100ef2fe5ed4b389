// Focus blur (see focus_blur.h).
#include "render/focus_blur.h"

#include <cmath>
#include <cstring>

#include "animation/panorama.h"
#include "core/memory.h"
#include "editors/camera_table.h"
#include "render/antialias.h"
#include "render/render_output.h"

namespace {

// The upper-left quarter of each kernel, rows and columns 0 to e (its last entry the centre);
// the full kernel mirrors it to the right and downward.
struct FocusKernel {
    int half;
    int sum;
    int quarter[6][6];
};

constexpr FocusKernel focus_kernels[focus_kernel_count] = {
    {1, 11, {{0, 1}, {1, 7}}},
    {1, 8, {{0, 1}, {1, 4}}},
    {1, 24, {{1, 3}, {3, 8}}},
    {1, 16, {{1, 2}, {2, 4}}},
    {2, 72, {{0, 1, 2}, {1, 4, 7}, {2, 7, 12}}},
    {2, 123, {{1, 2, 4}, {2, 8, 10}, {4, 10, 15}}},
    {3, 122, {{0, 0, 1, 1}, {0, 1, 3, 4}, {1, 3, 6, 8}, {1, 4, 8, 10}}},
    {3, 328, {{1, 2, 3, 4}, {2, 5, 8, 10}, {3, 8, 14, 17}, {4, 10, 17, 20}}},
    {4, 405, {{0, 1, 2, 2, 2}, {1, 2, 3, 5, 5}, {2, 3, 6, 9, 10}, {2, 5, 9, 13, 15}, {2, 5, 10, 15, 17}}},
    {4, 322, {{1, 1, 2, 2, 3}, {1, 2, 3, 4, 5}, {2, 3, 5, 7, 7}, {2, 4, 7, 8, 9}, {3, 5, 7, 9, 10}}},
    {5,
     422,
     {{0, 1, 1, 1, 2, 2},
      {1, 1, 2, 3, 3, 3},
      {1, 2, 3, 4, 5, 5},
      {1, 3, 4, 6, 7, 8},
      {2, 3, 5, 7, 8, 9},
      {2, 3, 5, 8, 9, 10}}},
    {5,
     530,
     {{1, 1, 2, 2, 3, 3},
      {1, 2, 3, 4, 4, 5},
      {2, 3, 4, 5, 6, 6},
      {2, 4, 5, 7, 8, 8},
      {3, 4, 6, 8, 9, 9},
      {3, 5, 6, 8, 9, 10}}},
};

struct FocusWindow {
    FocusRecord *records; // focus_window_lines x columns
    int columns;
    int base;     // the block row of window line 0
    int received; // n
    int height;   // H of the last line received
    int last;     // the last line has been received: the window is flushed by the writer
    int drop;     // outputs still to drop (a resumed render)
};

FocusWindow focus;

FocusRecord &rec(int line, int x) {
    return focus
        .records[(std::size_t)((focus.base + line) % focus_window_lines) * (std::size_t)focus.columns +
                 (std::size_t)x];
}

int clamp_radius(int r) {
    return r < -focus_radius_max ? -focus_radius_max : r > focus_radius_max ? focus_radius_max : r;
}

// The signed radius of a pixel at depth, clamped before the conversion (a tiny divisor or a
// surface next to the eye gives a value far beyond an int).
int radius_of(double depth, int count) {
    const CameraRecord *record = camera_current_record();
    double focus_inverse = record ? record->inv_focus_distance : 0.0;
    double divisor = record ? record->blur : 1e30;
    double delta = depth - focus_inverse;
    double r;
    if (divisor == 0.0)
        r = (double)0x40000000;
    else
        r = std::trunc(std::fabs(delta) * count / (divisor * 500.0));
    if (std::isnan(r))
        r = 0;
    if (r > focus_radius_max)
        r = focus_radius_max;
    if (r < -focus_radius_max)
        r = -focus_radius_max;
    int radius = (int)r;
    return delta < 0 ? -radius : radius;
}

// The radius read for a record with the antialiasing rule: the radius of the record read (the
// line above, or the record itself on the first line of the kernel), or the largest of it, its
// left neighbour, the record and the record's left neighbour when one of the two is refined.
int rule_radius(int read_line, int self_line, int x) {
    const FocusRecord &read = rec(read_line, x);
    const FocusRecord &self = rec(self_line, x);
    int r = read.radius;
    if (read.refined || self.refined) {
        int left = x > 0 ? x - 1 : x;
        int candidates[3] = {rec(read_line, left).radius, self.radius, rec(self_line, left).radius};
        for (int c : candidates)
            if (c > r)
                r = c;
    }
    return clamp_radius(r);
}

std::int32_t add_weighted(std::int32_t to, double w, std::int32_t from) {
    return (std::int32_t)std::trunc(to + w * from);
}

// One source pixel at accumulator line s, column x, with the received count n.
void blur_source(int s, int x, int n, int count, int height, bool antialiased) {
    FocusRecord &a = rec(s, x);
    const FocusRecord &in = rec(s + focus_accumulator_lines, x);
    int d = antialiased && n != 5 ? rule_radius(s - 1, s, x) : clamp_radius(a.radius);
    if (d == 0) {
        a.red += in.red;
        a.green += in.green;
        a.blue += in.blue;
        a.weight += 1;
        return;
    }
    int k = d < 0 ? -d : d;
    int e = focus_kernel_half(k);
    for (int l = -e; l <= e; ++l) {
        // Targets on lines before the picture's first line, or beyond the last line received,
        // are dropped.
        if (n + l < 5 || n + l > height + 5 || s + l < 0 || s + l >= focus_accumulator_lines)
            continue;
        for (int m = -e; m <= e; ++m) {
            if (x + m < 0 || x + m >= count)
                continue;
            FocusRecord &t = rec(s + l, x + m);
            const FocusRecord &j = rec(s + l + focus_accumulator_lines, x + m);
            int u = antialiased && n + l != 5 ? rule_radius(l == -5 ? s + l : s + l - 1, s + l, x + m)
                                              : clamp_radius(t.radius);
            if (u > d + 1)
                continue;
            double w = focus_kernel_weight(l, m, k);
            t.red = add_weighted(t.red, w, in.red);
            t.green = add_weighted(t.green, w, in.green);
            t.blue = add_weighted(t.blue, w, in.blue);
            t.weight += w;
            if (u < d - 1) {
                if (u == 0) {
                    t.red = add_weighted(t.red, -w, j.red);
                    t.green = add_weighted(t.green, -w, j.green);
                    t.blue = add_weighted(t.blue, -w, j.blue);
                    t.weight -= w;
                }
                a.red = add_weighted(a.red, w, j.red);
                a.green = add_weighted(a.green, w, j.green);
                a.blue = add_weighted(a.blue, w, j.blue);
                a.weight += w;
            }
        }
    }
}

std::uint32_t channel_byte(std::int32_t sum, double weight) {
    if (sum <= 0)
        return 0; // several nearer sources can take more than a sharp pixel had
    double v = std::trunc(sum * (1.0 / (weight * 256.0)));
    return v >= 255.0 ? 255u : (std::uint32_t)v;
}

// Accumulator line i normalised into pixels, its alpha from the input line 11 further. A record
// without weight left (every share taken by nearer sources) shows its own input.
void normalise_line(int line, std::uint32_t *pixels, int count) {
    for (int x = 0; x < count; ++x) {
        const FocusRecord &a = rec(line, x);
        const FocusRecord &in = rec(line + focus_accumulator_lines, x);
        std::uint32_t r, g, b;
        if (a.weight > 1e-9) {
            r = channel_byte(a.red, a.weight);
            g = channel_byte(a.green, a.weight);
            b = channel_byte(a.blue, a.weight);
        } else {
            r = channel_byte(in.red, 1.0);
            g = channel_byte(in.green, 1.0);
            b = channel_byte(in.blue, 1.0);
        }
        pixels[x] = ((std::uint32_t)in.alpha << 24) | (r << 16) | (g << 8) | b;
    }
}

int write_plain(const std::uint32_t *pixels, int count) {
    if (focus.drop > 0) {
        focus.drop--;
        return 1;
    }
    return render_write_line(pixels, count, 0);
}

} // namespace

int focus_blur_active() {
    const CameraRecord *record = camera_current_record();
    return record && (record->flags & camera_flag_focus) ? 1 : 0;
}

int focus_kernel_half(int kernel) {
    int e = (kernel - 1) / 2;
    return e < 1 ? 1 : e;
}

int focus_kernel_sum(int kernel) {
    return kernel >= 1 && kernel <= focus_kernel_count ? focus_kernels[kernel - 1].sum : 0;
}

double focus_kernel_weight(int row, int column, int kernel) {
    if (kernel < 1 || kernel > focus_kernel_count)
        return 0.0;
    const FocusKernel &k = focus_kernels[kernel - 1];
    int ar = row < 0 ? -row : row, ac = column < 0 ? -column : column;
    if (ar > k.half || ac > k.half)
        return 0.0;
    return (double)k.quarter[k.half - ar][k.half - ac] / k.sum;
}

int render_focus_lines_alloc() {
    if (!focus_blur_active())
        return 1;
    render_focus_lines_free();
    int columns = aa_state.internal_width > aa_state.width ? aa_state.internal_width : aa_state.width;
    if (pano_render_active) {
        int first = 0, second = 0;
        pano_image_size(&first, &second);
        columns = first > second ? first : second;
    }
    if (columns < 1)
        columns = 1;
    std::size_t bytes = sizeof(FocusRecord) * focus_window_lines * (std::size_t)columns;
    focus.records = static_cast<FocusRecord *>(mem_alloc(bytes));
    if (!focus.records)
        return 0;
    std::memset(focus.records, 0, bytes);
    focus.columns = columns;
    focus.base = 0;
    focus.received = 0;
    focus.last = 0;
    focus.drop = 0;
    return 1;
}

void render_focus_lines_clear() {
    if (!focus_blur_active() || !focus.records)
        return;
    std::memset(focus.records, 0, sizeof(FocusRecord) * focus_window_lines * (std::size_t)focus.columns);
    focus.base = 0;
    focus.received = 0;
    focus.last = 0;
}

void render_focus_lines_free() {
    if (!focus_blur_active() && !focus.records)
        return;
    focus.records = static_cast<FocusRecord *>(mem_free(focus.records));
    focus.columns = 0;
    focus.received = 0;
    focus.last = 0;
    focus.drop = 0;
}

void focus_drop_lines(int lines) { focus.drop = lines > 0 ? lines : 0; }

static int stage_column(int x) {
    int grid = aa_state.step > 0 ? aa_state.step : 1;
    int c = x / grid;
    return focus.records && x >= 0 && c < focus.columns ? c : -1;
}

void focus_stage_depth(int x, double depth) {
    int c = stage_column(x);
    if (c >= 0)
        rec(0, c).depth = depth;
}

void focus_stage_refined(int x) {
    int c = stage_column(x);
    if (c >= 0)
        rec(0, c).refined = 1;
}

void focus_stage_clear_refined() {
    if (!focus.records)
        return;
    for (int x = 0; x < focus.columns; ++x)
        rec(0, x).refined = 0;
}

void focus_blur_line(std::uint32_t *pixels, int count, int height) {
    if (!focus.records || !pixels || count <= 0)
        return;
    if (count > focus.columns)
        count = focus.columns;
    focus.height = height;
    // 1. Intake into input line 22 and accumulator line 11.
    for (int x = 0; x < count; ++x) {
        std::uint32_t p = pixels[x];
        FocusRecord &in = rec(22, x);
        in.alpha = (std::int32_t)(p >> 24);
        in.red = (std::int32_t)((p >> 16) & 255) * 256;
        in.green = (std::int32_t)((p >> 8) & 255) * 256;
        in.blue = (std::int32_t)(p & 255) * 256;
        FocusRecord &a = rec(11, x);
        a.depth = rec(0, x).depth;
        a.refined = rec(0, x).refined;
        a.red = a.green = a.blue = 0;
        a.weight = 0;
        a.radius = radius_of(a.depth, count);
    }
    // 2. The shift: line k takes what line k + 1 held.
    focus.base = (focus.base + 1) % focus_window_lines;
    // 3. The blur of accumulator line 5, or of lines 5 to 10 after the last line.
    bool antialiased = aa_state.level != 0;
    if (focus.received == height - 1) {
        for (int s = 5; s < focus_accumulator_lines; ++s)
            for (int x = 0; x < count; ++x) {
                blur_source(s, x, focus.received, count, height, antialiased);
                if (x == 0 && s > 5)
                    focus.received++;
            }
        focus.last = 1;
    } else {
        for (int x = 0; x < count; ++x)
            blur_source(5, x, focus.received, count, height, antialiased);
    }
    // 4. The output of accumulator line 0.
    normalise_line(0, pixels, count);
    focus.received++;
}

int render_write_focus_line(const std::uint32_t *pixels, int count, int wide) {
    if (wide > 0)
        return 0;
    if (!focus.records)
        return render_write_line(pixels, count, wide);
    if (count > focus.columns)
        count = focus.columns;
    int height = focus.height;
    if (focus.last && height <= 10) {
        // Fewer than eleven lines: none has left the window; all of them are still in it.
        focus.last = 0;
        std::uint32_t *line =
            static_cast<std::uint32_t *>(mem_alloc(sizeof(std::uint32_t) * (std::size_t)count));
        if (!line)
            return 0;
        int ok = 1;
        for (int i = 11 - height; i <= 10 && ok; ++i) {
            normalise_line(i, line, count);
            focus.received++;
            ok = write_plain(line, count);
        }
        mem_free(line);
        return ok;
    }
    if (focus.received <= 10)
        return 1;
    if (!write_plain(pixels, count))
        return 0;
    if (!focus.last)
        return 1;
    focus.last = 0;
    std::uint32_t *line = static_cast<std::uint32_t *>(mem_alloc(sizeof(std::uint32_t) * (std::size_t)count));
    if (!line)
        return 0;
    int ok = 1;
    for (int i = 1; i <= 10 && ok; ++i) {
        normalise_line(i, line, count);
        focus.received++;
        ok = write_plain(line, count);
    }
    mem_free(line);
    return ok;
}

int render_write_output_line(std::uint32_t *pixels, int count, int wide, int height) {
    if (wide > 0 || !focus_blur_active() || !focus.records)
        return render_write_line(pixels, count, wide);
    focus_blur_line(pixels, count, height);
    return render_write_focus_line(pixels, count, 0);
}

int focus_received_lines() { return focus.received; }

const FocusRecord *focus_record(int line, int x) {
    if (!focus.records || line < 0 || line >= focus_window_lines || x < 0 || x >= focus.columns)
        return nullptr;
    return &rec(line, x);
}
