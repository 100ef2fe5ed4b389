// make_ui_pictures: draws the toolkit's interface pictures (buttons, check and radio boxes,
// slider, scroll and progress parts, the pad, the dial face, the plan view icons and the colour
// picker's pictures, the texture placement dialog's projections and relief button) listed in
// data/pictures/pictures.txt and writes each as a Targa file through the image-file library.
// Each line of the list holds a file name, a drawing kind, a width and a height; "#" starts a
// comment. Parts that controls must leave undrawn are painted in the key colour. The drawing is
// deterministic, so a run reproduces the committed files byte for byte.
//
//   make_ui_pictures [--list FILE] OUTDIR
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "imagefiles/mif.h"
#include "platform/locale.h"

namespace {

// The colours of data/0.itf that the pictures are drawn in.
constexpr std::uint32_t black = 0x000000, white = 0xFFFFFF, grey = 0xDDDDDD, frame = 0xD3D3D3;
constexpr std::uint32_t light = 0xF0F0F0, mid = 0xA0A0A0, dark = 0x696969, shadow = 0x404040;
constexpr std::uint32_t select_colour = 0x316AC5, key = 0xFF00FF;
// The colour that colour swatches replace by the colour they show ("swatch" in data/0.itf).
constexpr std::uint32_t swatch = 0x01FE02;

struct Picture {
    int w, h;
    std::vector<std::uint32_t> px;
    Picture(int width, int height, std::uint32_t fill)
        : w(width), h(height), px((std::size_t)width * height, fill) {}
    void set(int x, int y, std::uint32_t c) {
        if (x >= 0 && y >= 0 && x < w && y < h)
            px[(std::size_t)y * w + x] = c;
    }
    void fill(int x, int y, int fw, int fh, std::uint32_t c) {
        for (int j = y; j < y + fh; ++j)
            for (int i = x; i < x + fw; ++i)
                set(i, j, c);
    }
    // A one-pixel bevel ring inset by k: top and left in one colour, bottom and right in another.
    void bevel(int k, std::uint32_t top_left, std::uint32_t bottom_right) {
        for (int i = k; i < w - k; ++i) {
            set(i, k, top_left);
            set(i, h - 1 - k, bottom_right);
        }
        for (int j = k; j < h - k; ++j) {
            set(k, j, top_left);
            set(w - 1 - k, j, bottom_right);
        }
    }
    void corners(std::uint32_t c) { set(0, 0, c), set(w - 1, 0, c), set(0, h - 1, c), set(w - 1, h - 1, c); }
    // A disc of radius r (in half pixels from the centre of the picture), and its outline ring.
    void disc(double r, std::uint32_t c) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (distance(x, y) <= r)
                    set(x, y, c);
    }
    void ring(double r0, double r1, std::uint32_t c) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                double d = distance(x, y);
                if (d > r0 && d <= r1)
                    set(x, y, c);
            }
    }
    double distance(int x, int y) const {
        double dx = x + 0.5 - w / 2.0, dy = y + 0.5 - h / 2.0;
        return std::sqrt(dx * dx + dy * dy);
    }
};

void draw_raised(Picture &p, std::uint32_t face) {
    p.fill(0, 0, p.w, p.h, face);
    p.bevel(0, white, shadow);
    p.bevel(1, light, mid);
}

void draw_sunken(Picture &p, std::uint32_t face) {
    p.fill(0, 0, p.w, p.h, face);
    p.bevel(0, mid, white);
    p.bevel(1, dark, light);
}

void draw_button(Picture &p, bool down) {
    if (down) {
        p.fill(0, 0, p.w, p.h, frame);
        p.bevel(0, shadow, white);
        p.bevel(1, mid, light);
    } else {
        draw_raised(p, grey);
    }
    p.corners(key);
}

void draw_check(Picture &p, bool on) {
    draw_sunken(p, white);
    if (!on)
        return;
    // A tick from the lower left up to the right, two pixels thick.
    int x = 3, y = p.h / 2;
    for (; y < p.h - 4; ++x, ++y)
        p.fill(x, y, 1, 2, black);
    for (; x < p.w - 3 && y > 2; ++x, --y)
        p.fill(x, y, 1, 2, black);
}

void draw_radio(Picture &p, bool on) {
    double r = std::min(p.w, p.h) / 2.0;
    p.disc(r, dark);
    p.disc(r - 1.0, white);
    if (on)
        p.disc(r / 2.5, black);
}

// The groove along the long side, four pixels wide, centred across.
void groove(Picture &p, std::uint32_t inside, bool sunken) {
    bool vertical = p.h >= p.w;
    int across = vertical ? p.w : p.h, along = vertical ? p.h : p.w;
    int at = (across - 4) / 2;
    Picture g(vertical ? 4 : along, vertical ? along : 4, inside);
    if (sunken) {
        g.bevel(0, dark, white);
    }
    for (int j = 0; j < g.h; ++j)
        for (int i = 0; i < g.w; ++i)
            p.set(vertical ? at + i : i, vertical ? j : at + j, g.px[(std::size_t)j * g.w + i]);
}

void draw_slider_track(Picture &p) { groove(p, light, true); }
void draw_slider_fill(Picture &p) { groove(p, select_colour, false); }
void draw_slider_thumb(Picture &p) {
    draw_raised(p, grey);
    p.corners(key);
}

void draw_scroll_track(Picture &p) {
    p.fill(0, 0, p.w, p.h, light);
    p.bevel(0, mid, mid);
}

void draw_scroll_thumb(Picture &p) {
    draw_raised(p, grey);
    // Three grip lines across the middle.
    bool vertical = p.h >= p.w;
    for (int k = -2; k <= 2; k += 2) {
        if (vertical)
            p.fill(4, p.h / 2 + k, p.w - 8, 1, dark);
        else
            p.fill(p.w / 2 + k, 4, 1, p.h - 8, dark);
    }
}

void draw_progress_track(Picture &p) { draw_sunken(p, white); }

void draw_progress_fill(Picture &p) {
    p.fill(0, 0, p.w, p.h, select_colour);
    p.fill(0, 0, p.w, 1, 0x5A8AD8);
    p.fill(0, p.h - 1, p.w, 1, 0x1F4A99);
}

void draw_pad(Picture &p) {
    draw_sunken(p, white);
    p.fill(2, p.h / 2, p.w - 4, 1, frame);
    p.fill(p.w / 2, 2, 1, p.h - 4, frame);
}

void draw_dial_face(Picture &p) {
    double r = std::min(p.w, p.h) / 2.0;
    p.disc(r, dark);
    p.disc(r - 1.0, white);
    // Twelve ticks, one every 30 degrees, from the rim inwards.
    for (int t = 0; t < 12; ++t) {
        double a = t * M_PI / 6.0, c = std::cos(a), s = std::sin(a);
        for (double d = r - 5.0; d < r - 1.5; d += 0.5)
            p.set((int)std::floor(p.w / 2.0 + c * d), (int)std::floor(p.h / 2.0 - s * d), dark);
    }
    p.disc(2.0, dark);
}

// ---- The colour picker's pictures ----

constexpr std::uint32_t thumb_body = 0xC0C0C0; // the picker replaces it by each slider's colour
constexpr int picker_picture_margin = 3;       // the colour picture's frame, its look's integer

std::uint32_t rgb_of(double r, double g, double b) {
    auto byte = [](double v) { return (std::uint32_t)std::clamp((int)std::trunc(v * 255), 0, 255); };
    return (byte(r) << 16) | (byte(g) << 8) | byte(b);
}

// Hexcone HSV, hue in degrees.
std::uint32_t hsv_colour(double h, double s, double v) {
    double f = std::fmod(h, 360.0) / 60.0;
    int i = (int)std::floor(f);
    f -= i;
    double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    switch (i) {
    case 0:
        return rgb_of(v, t, p);
    case 1:
        return rgb_of(q, v, p);
    case 2:
        return rgb_of(p, v, t);
    case 3:
        return rgb_of(p, q, v);
    case 4:
        return rgb_of(t, p, v);
    default:
        return rgb_of(v, p, q);
    }
}

// Double-hexcone HLS, hue in degrees.
std::uint32_t hls_colour(double h, double l, double s) {
    double m2 = l <= 0.5 ? l * (1 + s) : l + s - l * s, m1 = 2 * l - m2;
    auto v = [&](double x) {
        x = x < 0 ? x + 360 : x >= 360 ? x - 360 : x;
        return x < 60    ? m1 + (m2 - m1) * x / 60
               : x < 180 ? m2
               : x < 240 ? m1 + (m2 - m1) * (240 - x) / 60
                         : m1;
    };
    return rgb_of(v(h + 120), v(h), v(h - 120));
}

void draw_picker_track(Picture &p) { draw_sunken(p, white); }

void draw_picker_thumb(Picture &p) {
    p.fill(0, 0, p.w, p.h, thumb_body);
    p.bevel(0, shadow, shadow);
    p.corners(key);
}

// Hue around (0 to the right, 90 at the bottom, as the picker reads the disc), saturation from
// the centre outwards at full value; outside the disc the window's background.
void draw_hue_disc(Picture &p) {
    double r = std::min(p.w, p.h) / 2.0;
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            double dx = (x + 0.5 - p.w / 2.0) / r, dy = (p.h / 2.0 - y - 0.5) / r;
            double d = std::sqrt(dx * dx + dy * dy);
            if (d > 1.0)
                continue;
            double a = std::atan2(dy, dx) * 180.0 / M_PI;
            double hue = a < 0 ? -a : a == 0 ? 0 : 360 - a;
            p.set(x, y, hsv_colour(hue, std::min(1.0, d), 1.0));
        }
}

// Hue across, lightness from light at the top to dark at the bottom, inside a sunken frame.
void draw_colour_picture(Picture &p) {
    draw_sunken(p, grey);
    int m = picker_picture_margin, w = p.w - 2 * m, h = p.h - 2 * m;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.set(m + x, m + y, hls_colour(360.0 * x / w, 1.0 - (double)y / (h - 1), 1.0)); // white to black
}

// The palette's frame and the lines between its cells; the cells are the picker's.
void draw_palette_picture(Picture &p) { draw_sunken(p, mid); }

struct Kind {
    const char *name;
    void (*draw)(Picture &);
    std::uint32_t background;
};

// The about box's picture: the program's name in block letters on a plain band. Each glyph is 5
// columns of 7 rows, one bit a cell (bit 4 the left column), drawn in cells of 4 pixels.
struct Glyph {
    char letter;
    unsigned char rows[7];
};
constexpr Glyph name_glyphs[] = {
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}}, {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}}, {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'N', {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}},
};

void draw_about(Picture &p) {
    const char *name = "TESSARINE";
    constexpr int cell = 4, advance = 6 * cell;
    int width = (int)std::strlen(name) * advance - cell;
    int x0 = (p.w - width) / 2, y0 = (p.h - 7 * cell) / 2;
    for (int i = 0; name[i]; ++i)
        for (const Glyph &g : name_glyphs)
            if (g.letter == name[i])
                for (int row = 0; row < 7; ++row)
                    for (int col = 0; col < 5; ++col)
                        if (g.rows[row] & (0x10 >> col))
                            p.fill(x0 + i * advance + col * cell, y0 + row * cell, cell, cell, white);
    p.fill(0, p.h - 2, p.w, 2, shadow);
}

// The billboard hook marker: a cross of two-pixel arms with a dark rim, on transparent 0 pixels;
// the shown picture in yellow, the hidden one in dark grey, so that the blink shows.
void draw_bb_hook(Picture &p, std::uint32_t colour) {
    int cx = p.w / 2, cy = p.h / 2;
    p.fill(cx - 2, 0, 5, p.h, shadow);
    p.fill(0, cy - 2, p.w, 5, shadow);
    p.fill(cx - 1, 1, 3, p.h - 2, colour);
    p.fill(1, cy - 1, p.w - 2, 3, colour);
}

// Plan view icons, opaque on the plan windows' ground colour (they are copied without blending):
// the grab marker, the three light icons and the path-handle icons, each in an unselected and a
// selected colour (the accent or path colour, and the selection colour of the plan windows).
constexpr std::uint32_t plan_ground = 0x101428, plan_accent = 0xFFE600, plan_select = 0x00FFFF;
constexpr std::uint32_t plan_path = 0xE07A30;

// A filled disc of radius r around (cx, cy), pixel centres measured.
void disc_at(Picture &p, double cx, double cy, double r, std::uint32_t c) {
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            if (dx * dx + dy * dy <= r * r)
                p.set(x, y, c);
        }
}
// A line of one-pixel dots from (x0, y0) to (x1, y1).
void line_at(Picture &p, int x0, int y0, int x1, int y1, std::uint32_t c) {
    int n = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    for (int i = 0; i <= n; ++i) {
        double t = n ? (double)i / n : 0;
        p.set((int)std::lround(x0 + (x1 - x0) * t), (int)std::lround(y0 + (y1 - y0) * t), c);
    }
}

void draw_grab_marker(Picture &p) {
    p.fill(0, 0, p.w, p.h, black);
    p.fill(1, 1, p.w - 2, p.h - 2, white);
    p.fill(p.w / 2 - 1, p.h / 2 - 1, 3, 3, black);
}
// An omni light: a bulb with its screw base.
void draw_bulb(Picture &p, std::uint32_t c) {
    double cx = p.w / 2.0;
    disc_at(p, cx, p.h * 0.4, p.w * 0.36, black);
    disc_at(p, cx, p.h * 0.4, p.w * 0.3, c);
    int bw = p.w / 3, bx = (p.w - bw) / 2, by = (int)(p.h * 0.68);
    p.fill(bx, by, bw, p.h - by - 1, black);
    for (int y = by + 1; y < p.h - 1; y += 2)
        p.fill(bx + 1, y, bw - 2, 1, c);
}
// A spot light: a round housing with a beam widening to the right.
void draw_spot(Picture &p, std::uint32_t c) {
    int cy = p.h / 2;
    for (int x = p.w / 3; x < p.w; ++x) {
        int half = 1 + (x - p.w / 3) / 2;
        line_at(p, x, cy - half, x, cy + half, (x & 1) ? c : black);
    }
    disc_at(p, p.w * 0.3, p.h / 2.0, p.w * 0.28, black);
    disc_at(p, p.w * 0.3, p.h / 2.0, p.w * 0.22, c);
}
// The sun: a disc with eight rays.
void draw_sun(Picture &p, std::uint32_t c) {
    int cx = p.w / 2, cy = p.h / 2;
    for (int k = 0; k < 8; ++k) {
        double a = k * M_PI / 4;
        line_at(p, cx + (int)std::lround(std::cos(a) * p.w * 0.3), cy + (int)std::lround(std::sin(a) * p.h * 0.3),
                cx + (int)std::lround(std::cos(a) * (p.w / 2 - 1)), cy + (int)std::lround(std::sin(a) * (p.h / 2 - 1)), c);
    }
    disc_at(p, p.w / 2.0, p.h / 2.0, p.w * 0.24, c);
}
// A path key: a film camera, body and lens.
void draw_path_key(Picture &p, std::uint32_t c) {
    p.fill(1, 4, p.w - 6, p.h - 8, c);
    for (int k = 0; k < 4; ++k)
        line_at(p, p.w - 5 + k, p.h / 2 - k, p.w - 5 + k, p.h / 2 + k, c);
    p.fill(3, 6, 3, 3, plan_ground);
}
// An aim: a ring with a cross through it.
void draw_aim(Picture &p, std::uint32_t c) {
    p.ring(p.w * 0.3, p.w * 0.3 + 1.2, c);
    line_at(p, p.w / 2, 0, p.w / 2, p.h - 1, c);
    line_at(p, 0, p.h / 2, p.w - 1, p.h / 2, c);
}
// A panorama move: a frame with arrows to both sides.
void draw_pano_move(Picture &p, std::uint32_t c) {
    int cy = p.h / 2;
    p.fill(4, 3, p.w - 8, 1, c), p.fill(4, p.h - 4, p.w - 8, 1, c);
    p.fill(4, 3, 1, p.h - 6, c), p.fill(p.w - 5, 3, 1, p.h - 6, c);
    for (int k = 0; k < 3; ++k) {
        line_at(p, k, cy - k, k, cy + k, c);
        line_at(p, p.w - 1 - k, cy - k, p.w - 1 - k, cy + k, c);
    }
}
// A panorama move of the whole round: a ring with an arrowhead on it.
void draw_pano_round(Picture &p, std::uint32_t c) {
    p.ring(p.w * 0.32, p.w * 0.32 + 1.2, c);
    int x = p.w / 2 + (int)(p.w * 0.32), y = p.h / 2;
    line_at(p, x - 3, y - 2, x, y + 1, c);
    line_at(p, x + 3, y - 2, x, y + 1, c);
}
// A timing key: a clock face with its hands.
void draw_timing(Picture &p, std::uint32_t c) {
    disc_at(p, p.w / 2.0, p.h / 2.0, p.w / 2.0 - 0.5, c);
    disc_at(p, p.w / 2.0, p.h / 2.0, p.w / 2.0 - 2, plan_ground);
    line_at(p, p.w / 2, p.h / 2, p.w / 2, 3, c);
    line_at(p, p.w / 2, p.h / 2, p.w - 4, p.h / 2, c);
}
// The start of a path: "t=0" in three-by-five letters.
// A colour swatch: a sunken (released) or raised and framed (pressed) border around the
// placeholder colour.
void draw_swatch(Picture &p, bool down) {
    p.fill(0, 0, p.w, p.h, swatch);
    if (down) {
        p.bevel(0, black, black);
        p.bevel(1, white, shadow);
    } else {
        p.bevel(0, mid, white);
        p.bevel(1, dark, light);
    }
}

// The texture bar's button with a small picture icon at its left when the material has maps.
void draw_maps_button(Picture &p, bool down) {
    draw_button(p, down);
    int s = p.h - 10, x = 5, y = 5;
    p.fill(x, y, s, s, white);
    p.bevel(0, key, key);
    p.fill(x + 1, y + s / 2, s - 2, s / 2 - 1, 0x3C8C3C);
    p.fill(x + s / 2, y + 2, 3, 3, 0xE0B000);
    p.corners(key);
}

void draw_time_zero(Picture &p) {
    constexpr unsigned char glyphs[3][5] = {{2, 7, 2, 2, 1}, {0, 7, 0, 7, 0}, {7, 5, 5, 5, 7}};
    int x0 = (p.w - 11) / 2, y0 = (p.h - 5) / 2;
    for (int g = 0; g < 3; ++g)
        for (int r = 0; r < 5; ++r)
            for (int k = 0; k < 3; ++k)
                if (glyphs[g][r] & (4 >> k))
                    p.set(x0 + g * 4 + k, y0 + r, plan_accent);
}

// The animation plan view's tool buttons: a button face, up or down, with a black glyph: the
// mode (a curve with two tangent squares), insert point (a square and a plus), insert camera key
// (a triangle and a plus), insert time key (a clock and a plus) and delete (a cross).
void glyph_plus(Picture &p) {
    p.fill(p.w - 8, 4, 5, 1, black);
    p.fill(p.w - 6, 2, 1, 5, black);
}
void glyph_mode(Picture &p) {
    for (int x = 3; x < p.w - 3; ++x) {
        double t = (x - 3.0) / (p.w - 7.0);
        p.set(x, (int)(p.h - 4 - 8 * t * (1 - t) * 2), black);
    }
    p.fill(2, p.h - 6, 3, 3, black);
    p.fill(p.w - 5, p.h - 6, 3, 3, black);
}
void glyph_point(Picture &p) {
    p.fill(5, 6, 6, 6, black);
    p.fill(6, 7, 4, 4, white);
    glyph_plus(p);
}
void glyph_camera(Picture &p) {
    for (int j = 0; j < 7; ++j)
        p.fill(4 + j / 2, 6 + j, 7 - j, 1, black);
    glyph_plus(p);
}
void glyph_time(Picture &p) {
    for (int a = 0; a < 24; ++a) {
        double r = a * 6.283185307 / 24;
        p.set((int)(8 + 4 * std::cos(r)), (int)(10 + 4 * std::sin(r)), black);
    }
    p.fill(8, 7, 1, 3, black);
    p.fill(8, 10, 3, 1, black);
    glyph_plus(p);
}
void glyph_delete(Picture &p) {
    for (int i = 0; i < 8; ++i) {
        p.fill(p.w / 2 - 4 + i, p.h / 2 - 4 + i, 2, 1, black);
        p.fill(p.w / 2 + 3 - i, p.h / 2 - 4 + i, 2, 1, black);
    }
}
void draw_tool(Picture &p, bool down, void (*glyph)(Picture &)) {
    draw_button(p, down);
    glyph(p);
}

// The library browser's pictures: the cell of an item without a picture (a light square with
// a crossed frame), and the badges of a billboard's behaviour in a cell's corner: flat (a lying
// slab), one face (a standing panel) and several faces (two crossed panels).
void draw_no_picture(Picture &p) {
    p.bevel(0, mid, mid);
    line_at(p, 8, 8, p.w - 9, p.h - 9, mid);
    line_at(p, p.w - 9, 8, 8, p.h - 9, mid);
}
void draw_badge_frame(Picture &p) {
    p.fill(0, 0, p.w, p.h, white);
    p.bevel(0, dark, dark);
}
void draw_badge_flat(Picture &p) {
    draw_badge_frame(p);
    p.fill(3, p.h - 7, p.w - 6, 3, select_colour);
}
void draw_badge_uniface(Picture &p) {
    draw_badge_frame(p);
    p.fill(p.w / 2 - 2, 3, 4, p.h - 6, select_colour);
}
void draw_badge_multiface(Picture &p) {
    draw_badge_frame(p);
    p.fill(p.w / 2 - 1, 3, 3, p.h - 6, select_colour);
    line_at(p, 3, p.h - 4, p.w - 4, 3, select_colour);
    line_at(p, 3, p.h - 5, p.w - 5, 3, select_colour);
}

// The texture placement dialog's pictures. The projections, as the popup and the projection
// button show them: a white cell with a dark frame and the shape the picture is wrapped on,
// outlined in dark with the picture's stripes in the selection blue: an upright and a lying
// cylinder, a wrapped ball, a box, a plane with its parallel twin, a plane, and two faces each
// with its own normal. The relief button's two states: a raised face with a bumpy line (relief
// set) or a flat grey one (no relief).
void ellipse_at(Picture &p, double cx, double cy, double rx, double ry, std::uint32_t c, double from = 0,
                double to = 6.2832) {
    int steps = (int)(4 * (rx + ry)) + 8;
    for (int i = 0; i <= steps; ++i) {
        double a = from + (to - from) * i / steps;
        p.set((int)std::lround(cx + rx * std::cos(a)), (int)std::lround(cy + ry * std::sin(a)), c);
    }
}
void projection_cell(Picture &p) {
    p.fill(0, 0, p.w, p.h, white);
    p.bevel(0, mid, mid);
}
void draw_projection_cylinder_upright(Picture &p) {
    projection_cell(p);
    double cx = p.w / 2.0 - 0.5, rx = p.h * 0.45, top = 4, bottom = p.h - 5;
    for (int k = -2; k <= 2; ++k) // the picture's stripes round the side
        line_at(p, (int)std::lround(cx + k * rx / 2.6), (int)top + 2, (int)std::lround(cx + k * rx / 2.6),
                (int)bottom + 1, select_colour);
    ellipse_at(p, cx, top, rx, 2, dark);
    ellipse_at(p, cx, bottom, rx, 2, dark, 0, 3.1416);
    line_at(p, (int)std::lround(cx - rx), (int)top, (int)std::lround(cx - rx), (int)bottom, dark);
    line_at(p, (int)std::lround(cx + rx), (int)top, (int)std::lround(cx + rx), (int)bottom, dark);
}
void draw_projection_cylinder_lying(Picture &p) {
    projection_cell(p);
    double cy = p.h / 2.0 - 0.5, ry = p.h * 0.32, left = 9, right = p.w - 10;
    for (int k = -1; k <= 1; ++k)
        line_at(p, (int)left + 2, (int)std::lround(cy + k * ry / 1.6), (int)right + 1,
                (int)std::lround(cy + k * ry / 1.6), select_colour);
    ellipse_at(p, left, cy, 2.5, ry, dark);
    ellipse_at(p, right, cy, 2.5, ry, dark, -1.5708, 1.5708);
    line_at(p, (int)left, (int)std::lround(cy - ry), (int)right, (int)std::lround(cy - ry), dark);
    line_at(p, (int)left, (int)std::lround(cy + ry), (int)right, (int)std::lround(cy + ry), dark);
}
void draw_projection_wrapped(Picture &p) {
    projection_cell(p);
    double cx = p.w / 2.0 - 0.5, cy = p.h / 2.0 - 0.5, r = p.h * 0.4;
    ellipse_at(p, cx, cy, r, r * 0.35, select_colour);
    ellipse_at(p, cx, cy, r * 0.45, r, select_colour);
    line_at(p, (int)cx, (int)std::lround(cy - r), (int)cx, (int)std::lround(cy + r), select_colour);
    ellipse_at(p, cx, cy, r, r, dark);
}
void draw_projection_box(Picture &p) {
    projection_cell(p);
    int s = p.h - 9, d = 4, x = (p.w - s - d) / 2, y = 3 + d;
    for (int k = 2; k < s; k += 3) // stripes on the front face
        line_at(p, x + k, y + 1, x + k, y + s - 1, select_colour);
    p.fill(x, y, s + 1, 1, dark), p.fill(x, y + s, s + 1, 1, dark);
    p.fill(x, y, 1, s + 1, dark), p.fill(x + s, y, 1, s + 1, dark);
    line_at(p, x, y, x + d, y - d, dark), line_at(p, x + s, y, x + s + d, y - d, dark);
    line_at(p, x + s, y + s, x + s + d, y + s - d, dark);
    line_at(p, x + d, y - d, x + s + d, y - d, dark), line_at(p, x + s + d, y - d, x + s + d, y + s - d, dark);
}
// A plane seen from above and in front: a parallelogram with the picture's stripes.
void plane_at(Picture &p, int x, int y, int w, int h, int slant) {
    for (int k = 3; k < w; k += 4)
        line_at(p, x + k + slant - 1, y + 1, x + k - 1, y + h - 1, select_colour);
    line_at(p, x + slant, y, x + w + slant, y, dark), line_at(p, x, y + h, x + w, y + h, dark);
    line_at(p, x + slant, y, x, y + h, dark), line_at(p, x + w + slant, y, x + w, y + h, dark);
}
void draw_projection_plane_parallel(Picture &p) {
    projection_cell(p);
    plane_at(p, 5, 3, 14, 6, 5);
    plane_at(p, 11, p.h - 10, 14, 6, 5);
    line_at(p, p.w - 6, 4, p.w - 6, p.h - 5, dark); // the direction the picture is laid along
    line_at(p, p.w - 8, p.h - 7, p.w - 6, p.h - 5, dark), line_at(p, p.w - 4, p.h - 7, p.w - 6, p.h - 5, dark);
}
void draw_projection_plane(Picture &p) {
    projection_cell(p);
    plane_at(p, 6, 5, p.w - 20, p.h - 10, 8);
}
void draw_projection_by_face(Picture &p) {
    projection_cell(p);
    int mid_x = p.w / 2, base = p.h - 5;
    line_at(p, 5, base - 6, mid_x, base, dark), line_at(p, mid_x, base, p.w - 6, base - 6, dark);
    line_at(p, 5, base - 6, 5, base - 4, dark), line_at(p, p.w - 6, base - 6, p.w - 6, base - 4, dark);
    // Each face's normal, square to it.
    int ax = (5 + mid_x) / 2, bx = (mid_x + p.w - 6) / 2, ay = base - 3;
    line_at(p, ax, ay, ax - 3, ay - 7, select_colour), line_at(p, bx, ay, bx + 3, ay - 7, select_colour);
    p.fill(ax - 4, ay - 8, 2, 2, select_colour), p.fill(bx + 2, ay - 8, 2, 2, select_colour);
}
void draw_relief(Picture &p, bool on) {
    draw_button(p, false);
    int y = p.h / 2;
    for (int x = 4; x < p.w - 4; ++x) {
        int dy = on ? (int)std::lround(2.5 * std::sin((x - 4) * 0.9)) : 0;
        p.fill(x, y + dy, 1, 2, on ? black : mid);
    }
}

constexpr Kind kinds[] = {
    {"button_up", [](Picture &p) { draw_button(p, false); }, grey},
    {"button_down", [](Picture &p) { draw_button(p, true); }, frame},
    {"check_off", [](Picture &p) { draw_check(p, false); }, key},
    {"check_on", [](Picture &p) { draw_check(p, true); }, key},
    {"radio_off", [](Picture &p) { draw_radio(p, false); }, key},
    {"radio_on", [](Picture &p) { draw_radio(p, true); }, key},
    {"slider_track", draw_slider_track, key},
    {"slider_fill", draw_slider_fill, key},
    {"slider_thumb", draw_slider_thumb, key},
    {"scroll_track", draw_scroll_track, key},
    {"scroll_thumb", draw_scroll_thumb, key},
    {"progress_track", draw_progress_track, key},
    {"progress_fill", draw_progress_fill, key},
    {"pad", draw_pad, key},
    {"picker_track", draw_picker_track, key},
    {"picker_thumb", draw_picker_thumb, key},
    {"hue_disc", draw_hue_disc, grey},
    {"colour_picture", draw_colour_picture, grey},
    {"palette_picture", draw_palette_picture, grey},
    {"dial_face", draw_dial_face, key},
    {"about", draw_about, select_colour},
    {"bb_hook", [](Picture &p) { draw_bb_hook(p, 0xFFD000); }, 0},
    {"bb_hook_hidden", [](Picture &p) { draw_bb_hook(p, dark); }, 0},
    {"plan_grab", draw_grab_marker, plan_ground},
    {"plan_bulb", [](Picture &p) { draw_bulb(p, plan_accent); }, plan_ground},
    {"plan_bulb_selected", [](Picture &p) { draw_bulb(p, plan_select); }, plan_ground},
    {"plan_spot", [](Picture &p) { draw_spot(p, plan_accent); }, plan_ground},
    {"plan_spot_selected", [](Picture &p) { draw_spot(p, plan_select); }, plan_ground},
    {"plan_sun", [](Picture &p) { draw_sun(p, plan_accent); }, plan_ground},
    {"plan_sun_selected", [](Picture &p) { draw_sun(p, plan_select); }, plan_ground},
    {"plan_path_key", [](Picture &p) { draw_path_key(p, plan_path); }, plan_ground},
    {"plan_path_key_selected", [](Picture &p) { draw_path_key(p, plan_select); }, plan_ground},
    {"plan_aim", [](Picture &p) { draw_aim(p, plan_path); }, plan_ground},
    {"plan_aim_selected", [](Picture &p) { draw_aim(p, plan_select); }, plan_ground},
    {"plan_pano_move", [](Picture &p) { draw_pano_move(p, plan_path); }, plan_ground},
    {"plan_pano_move_selected", [](Picture &p) { draw_pano_move(p, plan_select); }, plan_ground},
    {"plan_pano_round", [](Picture &p) { draw_pano_round(p, plan_path); }, plan_ground},
    {"plan_pano_round_selected", [](Picture &p) { draw_pano_round(p, plan_select); }, plan_ground},
    {"plan_timing", [](Picture &p) { draw_timing(p, plan_path); }, plan_ground},
    {"plan_timing_selected", [](Picture &p) { draw_timing(p, plan_select); }, plan_ground},
    {"plan_time_zero", draw_time_zero, plan_ground},
    {"anim_tool_mode_up", [](Picture &p) { draw_tool(p, false, glyph_mode); }, grey},
    {"anim_tool_mode_down", [](Picture &p) { draw_tool(p, true, glyph_mode); }, frame},
    {"anim_tool_point_up", [](Picture &p) { draw_tool(p, false, glyph_point); }, grey},
    {"anim_tool_point_down", [](Picture &p) { draw_tool(p, true, glyph_point); }, frame},
    {"anim_tool_camera_up", [](Picture &p) { draw_tool(p, false, glyph_camera); }, grey},
    {"anim_tool_camera_down", [](Picture &p) { draw_tool(p, true, glyph_camera); }, frame},
    {"anim_tool_time_up", [](Picture &p) { draw_tool(p, false, glyph_time); }, grey},
    {"anim_tool_time_down", [](Picture &p) { draw_tool(p, true, glyph_time); }, frame},
    {"anim_tool_delete_up", [](Picture &p) { draw_tool(p, false, glyph_delete); }, grey},
    {"anim_tool_delete_down", [](Picture &p) { draw_tool(p, true, glyph_delete); }, frame},
    {"swatch_up", [](Picture &p) { draw_swatch(p, false); }, swatch},
    {"swatch_down", [](Picture &p) { draw_swatch(p, true); }, swatch},
    {"maps_up", [](Picture &p) { draw_maps_button(p, false); }, grey},
    {"maps_down", [](Picture &p) { draw_maps_button(p, true); }, frame},
    {"no_picture", draw_no_picture, light},
    {"badge_flat", draw_badge_flat, white},
    {"badge_uniface", draw_badge_uniface, white},
    {"badge_multiface", draw_badge_multiface, white},
    {"projection_cylinder_upright", draw_projection_cylinder_upright, white},
    {"projection_cylinder_lying", draw_projection_cylinder_lying, white},
    {"projection_wrapped", draw_projection_wrapped, white},
    {"projection_box", draw_projection_box, white},
    {"projection_plane_parallel", draw_projection_plane_parallel, white},
    {"projection_plane", draw_projection_plane, white},
    {"projection_by_face", draw_projection_by_face, white},
    {"relief_on", [](Picture &p) { draw_relief(p, true); }, grey},
    {"relief_off", [](Picture &p) { draw_relief(p, false); }, grey},
};

const Kind *find_kind(const std::string &name) {
    for (const Kind &k : kinds)
        if (name == k.name)
            return &k;
    return nullptr;
}

// Writes the picture as Targa, in the row order of the created image.
bool write_targa(const std::string &path, const Picture &p) {
    ::unlink(path.c_str()); // the library writes over a file without shortening it
    MifImage *image = mif_create("tga", path.c_str(), -1, p.w, p.h, 0, nullptr);
    if (!image)
        return false;
    bool ok = true;
    for (int k = 0; k < p.h && ok; ++k) {
        int row = image->bottom_up ? p.h - 1 - k : k;
        ok = mif_write_line(image, &p.px[(std::size_t)row * p.w], p.w) != 0;
    }
    return mif_close(image) && ok;
}

int usage() {
    std::fprintf(stderr, "usage: make_ui_pictures [--list FILE] OUTDIR\n");
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    plat_pin_c_locale();
    std::string list = TESSARINE_SOURCE_DIR "/data/pictures/pictures.txt";
    int a = 1;
    if (a + 1 < argc && std::strcmp(argv[a], "--list") == 0) {
        list = argv[a + 1];
        a += 2;
    }
    if (a + 1 != argc)
        return usage();
    std::string out = argv[a];
    std::ifstream in(list);
    if (!in) {
        std::fprintf(stderr, "make_ui_pictures: cannot read %s\n", list.c_str());
        return 1;
    }
    mif_init();
    std::string line;
    int failures = 0, number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::istringstream fields(line.substr(0, line.find('#')));
        std::string file, kind_name;
        int w = 0, h = 0;
        if (!(fields >> file))
            continue;
        const Kind *kind = (fields >> kind_name >> w >> h) ? find_kind(kind_name) : nullptr;
        if (!kind || w < 1 || h < 1 || w > 4096 || h > 4096) {
            std::fprintf(stderr, "make_ui_pictures: %s line %d: bad entry\n", list.c_str(), number);
            ++failures;
            continue;
        }
        Picture p(w, h, kind->background);
        kind->draw(p);
        if (!write_targa(out + "/" + file, p)) {
            std::fprintf(stderr, "make_ui_pictures: cannot write %s/%s\n", out.c_str(), file.c_str());
            ++failures;
        }
    }
    return failures ? 1 : 0;
}
