// Drawing of the controls (see control_draw.h). No state of its own: a prepared image lives in the
// library's scratch pixel buffer A until the next preparation, a composed slider in buffer B. The
// images belong to the clients and their sizes are theirs, so every copy is clamped to both its
// source image and its destination buffer.
#include "app/control_draw.h"

#include <algorithm>
#include <cstdint>

#include "app/controls.h"
#include "app/draw.h"
#include "app/window_table.h"

constexpr std::uint32_t colour_bits = 0x00FFFFFF;
constexpr std::uint32_t top_byte = 0xFF000000;
constexpr int rop_xor = 3;                        // the cross marker: drawn twice it is gone
constexpr int frame_width = 3;                    // three rings of one pixel around the rectangle
constexpr int cross_gap = 2;                      // the strokes start this far from the centre
constexpr int cross_stroke = 4;                   // pixels in each stroke
constexpr long long max_image_pixels = 1LL << 26; // larger client images are not drawn
constexpr int tint_unit = 128;                    // a tint channel of 128 leaves the channel as it is
// Marks pixels of a composed slider that are left undrawn; no 0x00RRGGBB pixel equals it.
constexpr std::uint32_t undrawn = 0xFFFFFFFF;

// ---- Image preparation ----------------------------------------------------------------------------

// key: the pixel value left undrawn (the picture's key colour, -1 for none).
struct Pixels {
    const std::uint32_t *data;
    int width, height;
    std::uint32_t key = undrawn;
};

static bool image_usable(const ControlImage &image) {
    return image.pixels && image.width > 0 && image.height > 0 &&
           (long long)image.width * image.height <= max_image_pixels;
}

// Four fifths of the way to the grey: the difference divided toward zero, the top byte the grey's.
static std::uint32_t grey_pixel(std::uint32_t p, std::uint32_t grey) {
    std::uint32_t out = grey & top_byte;
    for (int shift = 0; shift <= 16; shift += 8) {
        int g = (int)((grey >> shift) & 0xFF), c = (int)((p >> shift) & 0xFF);
        out |= (std::uint32_t)(g + (c - g) / 5) << shift;
    }
    return out;
}

// A tint as three tables of the 256 channel values, channel = min(255, t x c / 128), made once per
// drawing: a tinted picture (the colour picker's disc, redrawn at every value change) then costs
// three look-ups a pixel.
struct TintTable {
    std::uint8_t channel[3][256];
};

static void tint_table(std::uint32_t tint, TintTable *table) {
    for (int k = 0; k < 3; ++k) {
        int t = (int)((tint >> (8 * k)) & 0xFF);
        for (int c = 0; c < 256; ++c)
            table->channel[k][c] = (std::uint8_t)std::min(255, t * c / tint_unit);
    }
}

static std::uint32_t tint_pixel(std::uint32_t p, const TintTable &t) {
    return (p & top_byte) | t.channel[0][p & 0xFF] | (std::uint32_t)t.channel[1][(p >> 8) & 0xFF] << 8 |
           (std::uint32_t)t.channel[2][(p >> 16) & 0xFF] << 16;
}

static std::uint32_t prepare_pixel(std::uint32_t p, const ControlImage &image, bool grey, const TintTable *tint) {
    if (image.replace_from != -1 && image.replace_to != -1 && p == (std::uint32_t)image.replace_from)
        p = (std::uint32_t)image.replace_to;
    if (grey && p != (std::uint32_t)image.key)
        p = grey_pixel(p, (std::uint32_t)image.grey);
    if (tint && p != (std::uint32_t)image.key)
        p = tint_pixel(p, *tint);
    return p;
}

// The image as it is drawn: the client's pixels themselves when nothing changes them, else a
// prepared copy in scratch buffer A. Null data when the image cannot be drawn.
static Pixels prepare_image(const Control *c, const ControlImage &image) {
    if (!image_usable(image))
        return {nullptr, 0, 0};
    bool replace = image.replace_from != -1 && image.replace_to != -1;
    bool grey = image.grey != -1 && !(c->state & CTL_ENABLED);
    std::uint32_t key = (std::uint32_t)image.key;
    if (!replace && !grey && image.tint == -1)
        return {image.pixels, image.width, image.height, key};
    int n = image.width * image.height;
    std::uint32_t *out = ctl_scratch_pixels_a(n);
    if (!out)
        return {nullptr, 0, 0};
    TintTable table;
    const TintTable *tint = nullptr;
    if (image.tint != -1) {
        tint_table((std::uint32_t)image.tint, &table);
        tint = &table;
    }
    for (int i = 0; i < n; ++i)
        out[i] = prepare_pixel(image.pixels[i], image, grey, tint);
    return {out, image.width, image.height, key};
}

// Pixels of the key colour are left undrawn, so that the window shows through a picture's edges.
static void blit_at(int x, int y, const Pixels &p) {
    if (!p.data)
        return;
    gr_move_to(x, y);
    gr_blit_dib_masked(p.width, p.height, p.data, p.key);
}

static void draw_image(const Control *c, const ControlImage &image) {
    blit_at(c->x, c->y, prepare_image(c, image));
}

// ---- Frames and the bevel -------------------------------------------------------------------------

static void line_in(const tes_color &colour, int x0, int y0, int x1, int y1) {
    gr_set_color(colour);
    gr_move_to(x0, y0);
    gr_line_to(x1, y1);
}

void ctl_draw_bevel(int x, int y, int c, int d, const tes_color &first, const tes_color &second) {
    if (!first.transparent) {
        line_in(first, x, y, x, y - d);
        gr_line_to(x + c, y - d);
    }
    if (!second.transparent) {
        line_in(second, x + 1, y, x + c, y);
        gr_line_to(x + c, y - d);
    }
}

// Ring k (0 outer) lies 3 - k pixels outside the rectangle in colours k + 1 and 6 - k.
static void draw_frames(const Control *c) {
    for (int k = 0; k < frame_width; ++k) {
        ctl_draw_bevel(c->x - frame_width + k, c->y + c->h + frame_width - 1 - k,
                       c->w + 2 * frame_width - 1 - 2 * k, c->h + 2 * frame_width - 1 - 2 * k, c->frame[k],
                       c->frame[5 - k]);
    }
}

static void fill_rect(int x, int y, int w, int h, const tes_color &colour) {
    if (!colour.transparent)
        gr_fill_copy(win_layer.dc, {x, y, w, h}, colour.tes_color_to_int());
}

// Drawing goes to the control's window only; a closed window takes no drawing at all.
static bool set_port(const Control *c) {
    win_set_current(c->window);
    return win_current_port() == c->window;
}

// ---- The cross marker of pads ---------------------------------------------------------------------

static void cross_at(int x, int y) {
    int mode = gr_get_rop();
    gr_set_rop(rop_xor);
    gr_set_color(tes_color((int)(ctl_cross_colour() & colour_bits)));
    constexpr int directions[4][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
    for (const auto &d : directions) {
        gr_move_to(x + d[0] * cross_gap, y + d[1] * cross_gap);
        gr_line_by(d[0] * cross_stroke, d[1] * cross_stroke);
    }
    gr_set_rop(mode);
}

static void marker_remove(Control *c) {
    if (c->axis_x.marker == -1)
        return;
    cross_at(c->axis_x.marker, c->axis_y.marker);
    c->axis_x.marker = c->axis_y.marker = -1;
}

static void marker_draw(Control *c) {
    if (!(c->state & CTL_THUMB))
        return;
    c->axis_x.marker = c->x + c->axis_x.thumb;
    c->axis_y.marker = c->y + c->h - c->axis_y.thumb;
    cross_at(c->axis_x.marker, c->axis_y.marker);
}

// ---- Slider composition ---------------------------------------------------------------------------

// Rows [row0, row0 + rows) of src, columns [0, cols), onto dst at (dst_x, dst_y), clamped to both.
// A key-colour pixel of src becomes key_to: undrawn for the track, or (keep) what lies below.
static void copy_block(std::uint32_t *dst, int dw, int dh, int dst_x, int dst_y, const Pixels &src, int row0,
                       int rows, int cols, bool keep_below) {
    if (!src.data)
        return;
    for (int r = 0; r < rows; ++r) {
        int sy = row0 + r, dy = dst_y + r;
        if (sy < 0 || sy >= src.height || dy < 0 || dy >= dh)
            continue;
        int n = std::min({cols, src.width, dw - dst_x});
        if (n <= 0 || dst_x < 0)
            continue;
        const std::uint32_t *from = src.data + (std::size_t)sy * src.width;
        std::uint32_t *to = dst + (std::size_t)dy * dw + dst_x;
        for (int i = 0; i < n; ++i) {
            if (from[i] != src.key)
                to[i] = from[i];
            else if (!keep_below)
                to[i] = undrawn;
        }
    }
}

// The thumb over the buffer, its transparent and key colours and any pixel with bits above the low
// 24 left out.
static void lay_thumb(std::uint32_t *dst, int dw, int dh, int left, int top, const Pixels &thumb,
                      std::uint32_t transparent) {
    for (int r = 0; r < thumb.height; ++r) {
        int dy = top + r;
        if (dy < 0 || dy >= dh)
            continue;
        for (int col = 0; col < thumb.width; ++col) {
            int dx = left + col;
            std::uint32_t p = thumb.data[(std::size_t)r * thumb.width + col];
            if (dx < 0 || dx >= dw || p == transparent || p == thumb.key || (p & ~colour_bits))
                continue;
            dst[(std::size_t)dy * dw + dx] = p;
        }
    }
}

static int clamp_to(int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); }

// The thumb's middle row at the thumb position counted from the bottom, horizontally centred.
static void place_vertical_thumb(const Control *c, int dw, int dh, const Pixels &thumb, int *left, int *top) {
    int odd = thumb.height % 2;
    *top = clamp_to(dh - odd - thumb.height / 2 - c->axis_y.thumb, 0, dh - thumb.height);
    *left = (dw - thumb.width) / 2;
}

// The thumb's middle column at the thumb position, vertically centred.
static void place_horizontal_thumb(const Control *c, int dw, int dh, const Pixels &thumb, int *left,
                                   int *top) {
    *left = clamp_to(c->axis_x.thumb - thumb.width / 2, 0, dw - thumb.width);
    *top = (dh - thumb.height) / 2;
}

static void compose_fill(const Control *c, bool vertical, std::uint32_t *buffer, int dw, int dh) {
    Pixels fill = prepare_image(c, c->images[CTL_IMAGE_FILL - 1]);
    if (!fill.data)
        return;
    if (vertical) {
        int rows = std::max(0, std::min({c->axis_y.thumb, fill.height, dh}));
        copy_block(buffer, dw, dh, 0, dh - rows, fill, fill.height - rows, rows, fill.width, true);
    } else {
        copy_block(buffer, dw, dh, 0, 0, fill, 0, fill.height, std::max(0, c->axis_x.thumb), true);
    }
}

static void compose_slider(Control *c) {
    bool vertical = c->kind == CTL_VERTICAL_SLIDER;
    const ControlImage &fill = c->images[CTL_IMAGE_FILL - 1], &track = c->images[CTL_IMAGE_TRACK - 1];
    bool has_fill = image_usable(fill), has_track = image_usable(track);
    int dw = std::max(has_fill ? fill.width : 0, has_track ? track.width : 0);
    int dh = std::max(has_fill ? fill.height : 0, has_track ? track.height : 0);
    if (!vertical && !has_track) // only the fill shows: the buffer stops at the thumb
        dw = clamp_to(c->axis_x.thumb, 0, dw);
    if (dw <= 0 || dh <= 0)
        return;
    std::uint32_t *buffer = ctl_scratch_pixels_b(dw * dh);
    if (!buffer)
        return;
    std::fill_n(buffer, (std::size_t)dw * dh, 0u);
    copy_block(buffer, dw, dh, 0, 0, prepare_image(c, track), 0, dh, dw, false);
    compose_fill(c, vertical, buffer, dw, dh);
    const ControlImage &thumb_image = c->images[CTL_IMAGE_THUMB - 1];
    if ((c->state & CTL_THUMB) && image_usable(thumb_image)) {
        Pixels thumb = prepare_image(c, thumb_image);
        int left, top;
        if (vertical)
            place_vertical_thumb(c, dw, dh, thumb, &left, &top);
        else
            place_horizontal_thumb(c, dw, dh, thumb, &left, &top);
        if (thumb.data)
            lay_thumb(buffer, dw, dh, left, top, thumb, (std::uint32_t)thumb_image.transparent);
    }
    blit_at(c->x, c->y, {buffer, dw, dh, undrawn});
}

// ---- Redraw ---------------------------------------------------------------------------------------

static void draw_body(Control *c) {
    switch (c->kind) {
    case CTL_CHECK_BUTTON:
    case CTL_PUSH_BUTTON:
    case CTL_LABEL:
        draw_image(c, c->images[(c->state & CTL_PRESSED) ? CTL_IMAGE_FILL - 1 : CTL_IMAGE_TRACK - 1]);
        ctl_items_draw(c);
        break;
    case CTL_VERTICAL_SLIDER:
    case CTL_HORIZONTAL_SLIDER:
        compose_slider(c);
        break;
    case CTL_SQUARE_PAD:
        marker_remove(c);
        draw_image(c, c->images[CTL_IMAGE_TRACK - 1]);
        ctl_items_draw(c);
        marker_draw(c);
        break;
    case CTL_CIRCULAR_PAD:
        marker_remove(c);
        draw_image(c, c->images[CTL_IMAGE_TRACK - 1]);
        marker_draw(c);
        break;
    case CTL_LIST:
        draw_image(c, c->images[CTL_IMAGE_TRACK - 1]);
        ctl_items_draw(c);
        break;
    default:
        break;
    }
}

// The callbacks may destroy the control; nothing is drawn after that.
void ctl_redraw(Control *c) {
    if (!c || !(c->state & CTL_SHOWN) || !set_port(c))
        return;
    ControlRef self = ctl_ref(c);
    c->on_draw_before(c);
    if (!ctl_ref_alive(self) || !(c->state & CTL_SHOWN) || !set_port(c))
        return;
    if (c->has_frame)
        draw_frames(c);
    if (!c->fill.transparent)
        fill_rect(c->x, c->y, c->w, c->h, c->fill);
    draw_body(c);
    c->on_draw_after(c);
}

void ctl_erase(Control *c) {
    if (!c || !(c->state & CTL_SHOWN) || !ctl_erase_enabled || !set_port(c))
        return;
    if (c->klass & CTL_CLASS_PAD)
        marker_remove(c);
    int grow = c->has_frame ? frame_width : 0;
    fill_rect(c->x - grow, c->y - grow, c->w + 2 * grow, c->h + 2 * grow, ctl_default_colour());
}

void ctl_redraw_values(Control *c) {
    if (!c || !(c->state & CTL_SHOWN))
        return;
    if (c->klass & CTL_CLASS_SLIDER) {
        ctl_redraw(c);
    } else if ((c->klass & CTL_CLASS_PAD) && set_port(c)) {
        marker_remove(c);
        marker_draw(c);
    }
}
