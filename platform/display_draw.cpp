// Drawing on surfaces: each surface's pen colour (also the brush), text colour, raster mode and pen
// position, and the primitives (lines without their end pixel, polylines, filled rectangles,
// ellipses, pixels, blits, integer stretches, the rubber band across windows). State: none of its
// own; the drawing state lives in each DisplaySurface. Every primitive clips to its surface and
// marks what it touched dirty for the compositor. Called by the shell's drawing ports.
#include <algorithm>
#include <cmath>

#include "platform/display_internal.h"

constexpr std::uint32_t colour_bits = 0xFFFFFF; // raster modes work on the 24 colour bits

// ---- State ----------------------------------------------------------------------------------------

void plat_set_pen(PlatWindow surface, std::uint32_t colour) {
    if (DisplaySurface *s = display_surface(surface))
        s->pen = colour & colour_bits;
}

std::uint32_t plat_pen(PlatWindow surface) {
    DisplaySurface *s = display_surface(surface);
    return s ? s->pen : 0;
}

void plat_set_text_colour(PlatWindow surface, std::uint32_t colour) {
    if (DisplaySurface *s = display_surface(surface))
        s->text_colour = colour & colour_bits;
}

void plat_set_rop(PlatWindow surface, PlatRop rop) {
    if (DisplaySurface *s = display_surface(surface))
        s->rop = rop;
}

PlatRop plat_rop(PlatWindow surface) {
    DisplaySurface *s = display_surface(surface);
    return s ? s->rop : PlatRop::copy;
}

void plat_move_to(PlatWindow surface, int x, int y) {
    if (DisplaySurface *s = display_surface(surface))
        s->pen_x = x, s->pen_y = y;
}

PlatPoint plat_pen_position(PlatWindow surface) {
    DisplaySurface *s = display_surface(surface);
    return s ? PlatPoint{s->pen_x, s->pen_y} : PlatPoint{};
}

// ---- Pixels and spans -----------------------------------------------------------------------------

static std::uint32_t apply_rop(PlatRop rop, std::uint32_t dst, std::uint32_t pen) {
    switch (rop) {
    case PlatRop::copy:
        return pen;
    case PlatRop::or_pen:
        return (dst | pen) & colour_bits;
    case PlatRop::xor_pen:
        return (dst ^ pen) & colour_bits;
    case PlatRop::and_not_pen:
        return dst & ~pen & colour_bits;
    }
    return pen;
}

// A horizontal run [x0, x1] of row y in the given mode, clipped.
static void span(DisplaySurface &s, int y, int x0, int x1, PlatRop rop, std::uint32_t pen) {
    if (y < 0 || y >= s.height)
        return;
    x0 = std::max(x0, 0);
    x1 = std::min(x1, s.width - 1);
    std::uint32_t *row = s.pixels.data() + (std::size_t)y * s.width;
    for (int x = x0; x <= x1; ++x)
        row[x] = apply_rop(rop, row[x], pen);
}

static void plot(DisplaySurface &s, int x, int y, PlatRop rop, std::uint32_t pen) {
    if (x < 0 || y < 0 || x >= s.width || y >= s.height)
        return;
    std::uint32_t &p = s.pixels[(std::size_t)y * s.width + x];
    p = apply_rop(rop, p, pen);
}

void display_fill_pixels(std::uint32_t *pixels, int stride, PlatRect clip, PlatRect rect,
                         std::uint32_t colour) {
    PlatRect r = rect_intersect(clip, rect);
    for (int y = r.y; y < r.y + r.h; ++y)
        std::fill_n(pixels + (std::size_t)y * stride + r.x, r.w, colour);
}

// ---- Lines ----------------------------------------------------------------------------------------

// The pixels of the line from (x0, y0) towards (x1, y1), the end pixel excluded: step i along the
// major axis, the minor offset rounded from the exact slope. Only the steps whose major coordinate
// lies on the surface are visited, so a line of absurd length costs no more than the surface.
static PlatRect draw_line(DisplaySurface &s, int x0, int y0, int x1, int y1, PlatRop rop, std::uint32_t pen) {
    long long dx = (long long)x1 - x0, dy = (long long)y1 - y0;
    long long n = std::max(std::llabs(dx), std::llabs(dy));
    if (n == 0)
        return {};
    bool x_major = std::llabs(dx) >= std::llabs(dy);
    long long major0 = x_major ? x0 : y0, dmajor = x_major ? dx : dy, dminor = x_major ? dy : dx;
    long long minor0 = x_major ? y0 : x0;
    int sign = dmajor < 0 ? -1 : 1;
    long long extent = x_major ? s.width : s.height;
    // Steps i with 0 <= major0 + sign*i < extent.
    long long first = sign > 0 ? -major0 : major0 - (extent - 1);
    long long last = sign > 0 ? extent - 1 - major0 : major0;
    first = std::max(first, 0LL);
    last = std::min(last, n - 1);
    for (long long i = first; i <= last; ++i) {
        long long num = 2 * i * std::llabs(dminor) + n;
        long long off = num / (2 * n) * (dminor < 0 ? -1 : 1);
        long long major = major0 + sign * i, minor = minor0 + off;
        if (x_major)
            plot(s, (int)major, (int)minor, rop, pen);
        else
            plot(s, (int)minor, (int)major, rop, pen);
    }
    long long lx = std::min(x0, x1), hx = std::max(x0, x1), ly = std::min(y0, y1), hy = std::max(y0, y1);
    lx = std::max(lx, 0LL), ly = std::max(ly, 0LL);
    hx = std::min(hx, (long long)s.width - 1), hy = std::min(hy, (long long)s.height - 1);
    if (hx < lx || hy < ly)
        return {};
    return {(int)lx, (int)ly, (int)(hx - lx + 1), (int)(hy - ly + 1)};
}

void plat_line_to(PlatWindow surface, int x, int y) {
    DisplaySurface *s = display_surface(surface);
    if (!s)
        return;
    PlatRect touched = draw_line(*s, s->pen_x, s->pen_y, x, y, s->rop, s->pen);
    s->pen_x = x;
    s->pen_y = y;
    display_mark_surface_dirty(surface, touched);
}

void plat_polyline(PlatWindow surface, const PlatPoint *points, int count) {
    if (!points || count <= 0 || !display_surface(surface))
        return;
    plat_move_to(surface, points[0].x, points[0].y);
    for (int i = 1; i < count; ++i)
        plat_line_to(surface, points[i].x, points[i].y);
}

// ---- Rectangles and ellipses ----------------------------------------------------------------------

void plat_fill_rect(PlatWindow surface, int x, int y, int w, int h) {
    DisplaySurface *s = display_surface(surface);
    if (!s || w <= 0 || h <= 0)
        return;
    PlatRect r = rect_intersect({x, y, w, h}, {0, 0, s->width, s->height});
    for (int row = r.y; row < r.y + r.h; ++row)
        span(*s, row, r.x, r.x + r.w - 1, s->rop, s->pen);
    display_mark_surface_dirty(surface, r);
}

// The pixels of row y whose centres lie inside the ellipse inscribed in [left, right) × [top,
// bottom): the run [*x0, *x1], empty when *x0 > *x1.
static void ellipse_row(double cx, double cy, double rx, double ry, int y, int *x0, int *x1) {
    double dy = (y + 0.5 - cy) / ry;
    if (dy * dy > 1.0) {
        *x0 = 1;
        *x1 = 0;
        return;
    }
    double half = rx * std::sqrt(1.0 - dy * dy);
    *x0 = (int)std::ceil(cx - half - 0.5);
    *x1 = (int)std::floor(cx + half - 0.5);
}

// The outline is the boundary of the filled shape: in each row the pixels at the ends of the run
// and those whose row above or below is not filled there; each pixel is drawn once.
static void ellipse_outline_row(DisplaySurface &s, int y, int a, int b, int up0, int up1, int dn0, int dn1,
                                PlatRop rop, std::uint32_t pen) {
    int inner0 = std::max(up0 > up1 ? b + 1 : up0, dn0 > dn1 ? b + 1 : dn0);
    int inner1 = std::min(up0 > up1 ? a - 1 : up1, dn0 > dn1 ? a - 1 : dn1);
    int left_end = std::clamp(inner0 - 1, a, b);
    int right_start = std::clamp(inner1 + 1, a, b);
    if (right_start <= left_end + 1) {
        span(s, y, a, b, rop, pen);
        return;
    }
    span(s, y, a, left_end, rop, pen);
    span(s, y, right_start, b, rop, pen);
}

void plat_ellipse(PlatWindow surface, int left, int top, int right, int bottom, bool filled) {
    DisplaySurface *s = display_surface(surface);
    if (!s || right <= left || bottom <= top)
        return;
    double cx = ((double)left + right) / 2.0, cy = ((double)top + bottom) / 2.0;
    double rx = ((double)right - left) / 2.0, ry = ((double)bottom - top) / 2.0;
    int y0 = std::max(top, 0), y1 = std::min(bottom, s->height);
    for (int y = y0; y < y1; ++y) {
        int a, b;
        ellipse_row(cx, cy, rx, ry, y, &a, &b);
        if (a > b)
            continue;
        if (filled) {
            span(*s, y, a, b, s->rop, s->pen);
            continue;
        }
        int up0, up1, dn0, dn1;
        ellipse_row(cx, cy, rx, ry, y - 1, &up0, &up1);
        ellipse_row(cx, cy, rx, ry, y + 1, &dn0, &dn1);
        ellipse_outline_row(*s, y, a, b, up0, up1, dn0, dn1, s->rop, s->pen);
    }
    display_mark_surface_dirty(
        surface, rect_intersect({left, top, right - left, bottom - top}, {0, 0, s->width, s->height}));
}

// ---- Pixels and blocks ----------------------------------------------------------------------------

void plat_set_pixel(PlatWindow surface, int x, int y, std::uint32_t colour) {
    DisplaySurface *s = display_surface(surface);
    if (!s || x < 0 || y < 0 || x >= s->width || y >= s->height)
        return;
    s->pixels[(std::size_t)y * s->width + x] = colour & colour_bits;
    display_mark_surface_dirty(surface, {x, y, 1, 1});
}

std::uint32_t plat_get_pixel(PlatWindow surface, int x, int y) {
    DisplaySurface *s = display_surface(surface);
    if (!s || x < 0 || y < 0 || x >= s->width || y >= s->height)
        return 0xFFFFFFFF;
    return s->pixels[(std::size_t)y * s->width + x];
}

// Copies a width × lines block, each source pixel a factor × factor block, at the pen position.
// With a key, source pixels equal to it leave the surface as it was.
static void copy_block(PlatWindow surface, int width, int lines, const std::uint32_t *pixels, int factor,
                       const std::uint32_t *key = nullptr) {
    DisplaySurface *s = display_surface(surface);
    if (!s || !pixels || width <= 0 || lines <= 0 || factor <= 0)
        return;
    long long dw = (long long)width * factor, dh = (long long)lines * factor;
    if (dw > PLAT_MAX_WINDOW_SIDE * 4LL || dh > PLAT_MAX_WINDOW_SIDE * 4LL)
        return;
    PlatRect dest{s->pen_x, s->pen_y, (int)dw, (int)dh};
    PlatRect r = rect_intersect(dest, {0, 0, s->width, s->height});
    for (int y = r.y; y < r.y + r.h; ++y) {
        const std::uint32_t *src = pixels + (std::size_t)((y - dest.y) / factor) * width;
        std::uint32_t *dst = s->pixels.data() + (std::size_t)y * s->width;
        if (factor == 1 && !key) {
            std::transform(src + (r.x - dest.x), src + (r.x - dest.x) + r.w, dst + r.x,
                           [](std::uint32_t p) { return p & colour_bits; });
            continue;
        }
        for (int x = r.x; x < r.x + r.w; ++x) {
            std::uint32_t p = src[(x - dest.x) / factor];
            if (!key || p != *key)
                dst[x] = p & colour_bits;
        }
    }
    display_mark_surface_dirty(surface, r);
}

void plat_blit(PlatWindow surface, int width, int lines, const std::uint32_t *pixels) {
    copy_block(surface, width, lines, pixels, 1);
}

void plat_blit_masked(PlatWindow surface, int width, int lines, const std::uint32_t *pixels,
                      std::uint32_t key) {
    copy_block(surface, width, lines, pixels, 1, &key);
}

void plat_stretch(PlatWindow surface, int width, int lines, const std::uint32_t *pixels, int factor) {
    copy_block(surface, width, lines, pixels, factor);
}

// ---- The rubber band ------------------------------------------------------------------------------

// The closed five-point outline of r (surface coordinates) inverted, as a polyline would draw it.
static void xor_outline(PlatWindow surface, PlatRect r) {
    DisplaySurface *s = display_surface(surface);
    if (!s || r.w <= 0 || r.h <= 0)
        return;
    int x1 = r.x + r.w - 1, y1 = r.y + r.h - 1;
    const PlatPoint corners[5] = {{r.x, r.y}, {x1, r.y}, {x1, y1}, {r.x, y1}, {r.x, r.y}};
    PlatRect touched;
    for (int i = 1; i < 5; ++i) {
        touched = rect_union(touched, draw_line(*s, corners[i - 1].x, corners[i - 1].y, corners[i].x,
                                                corners[i].y, PlatRop::xor_pen, colour_bits));
    }
    display_mark_surface_dirty(surface, touched);
}

void plat_xor_rect_everywhere(PlatRect screen_rect) {
    if (!display.up)
        return;
    std::vector<PlatWindow> surfaces{PLAT_FRAME};
    for (const auto &w : display.windows)
        surfaces.push_back(w->id);
    for (PlatWindow surface : surfaces) {
        PlatPoint origin = display_surface_origin(surface);
        xor_outline(surface,
                    {screen_rect.x - origin.x, screen_rect.y - origin.y, screen_rect.w, screen_rect.h});
    }
}
