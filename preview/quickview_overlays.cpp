// The quick view's panel guides (see quickview_overlays.h): the safe frame of the animation
// panels, the panorama frame and link region of the panorama editor, their outlines, and the
// points the photo-insertion dialog sets. Every coordinate becomes a pixel index only through
// quickview_to_int, and a guide with a non-finite value is not drawn. State: the panorama quad
// and the insertion points, below.
#include "preview/quickview_overlays.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "app/draw.h"
#include "app/window_table.h"
#include "core/color.h"
#include "editors/insertion.h"
#include "preview/preview_window.h"
#include "preview/quickview.h"
#include "preview/quickview_raster.h"
#include "preview/quickview_redraw.h"

// Draws the quick view's guides in two stages: lightening and marks change pixels of the frame
// buffer, while outlines, handles and axes go straight onto the window. The panorama calls fill
// one shared quad and flag it valid, and the window stage then reads that quad, so the outline
// matches the last lightening. The insertion setters only store points; nothing shows until
// quickview_window_overlays runs and finds them finite. The frame stage counts y from the top and
// the insertion points count it from the bottom, so those are flipped on use.
InsertionOverlay insertion_overlay;

namespace {
// Static storage starts at zero, so quad_valid is 0 and no outline appears before the first
// panorama frame or region is drawn.
struct {
    PanoFrameQuad quad;
    int quad_valid; // the last frame or region drawn had finite corners
} ov;

constexpr int safe_margin_percent = 10;
constexpr int safe_lighten = 44;
// Larger than 255, so adding or subtracting it always clamps a channel to 255 or 0: marks are pure
// white or pure black.
constexpr int mark_contrast = 264;
// Compared with the sum of the three channels, at most 765: a grey of 210 (sum 630) gets a white
// mark, a grey of 211 (633) a black one.
constexpr int mark_dark_limit = 630;
constexpr int pano_lighten = 60;
// The same step of 60 as pano_lighten, packed once per channel as the polygon lightening takes it.
constexpr std::uint32_t pano_increment = 60u << 16 | 60u << 8 | 60u;
constexpr int pano_margin = 2;
constexpr double pano_minimum_half = 5;

void frame_lighten_outside_quad();
void region_lighten_inside_quad();

// A pixel scale below 1 counts as 1, so window coordinates never collapse to 0 or change sign.
int scale() { return preview_pixel_scale > 1 ? preview_pixel_scale : 1; }

// Works on each channel separately so that no carry reaches its neighbour; a negative amount
// darkens, and the top byte comes out 0. With 44, 0xF01020 becomes 0xFF3C4C: 240 + 44 stops at
// 255.
std::uint32_t lighter(std::uint32_t p, int by) {
    std::uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        int c = (int)(p >> shift & 0xFF) + by;
        out |= (std::uint32_t)std::clamp(c, 0, 255) << shift;
    }
    return out;
}

// Lightens every frame pixel outside columns x0 .. x1 and lines y0 .. y1 (inclusive, top-down).
void lighten_outside(int x0, int x1, int y0, int y1, int by) {
    QuickViewData &q = quickview_data();
    // One test per pixel, so the corner areas outside both ranges are lightened once, not twice.
    // The frame must exist; the callers check that.
    for (int line = 0; line < q.height; ++line)
        for (int x = 0; x < q.width; ++x)
            if (x < x0 || x > x1 || line < y0 || line > y1)
                q.frame[line * q.width + x] = lighter(q.frame[line * q.width + x], by);
}

// Decides from the pixel as it is now, so it has to be asked before the mark is drawn over that
// pixel.
int contrast_at(int x, int line) {
    QuickViewData &q = quickview_data();
    if (x < 0 || x >= q.width || line < 0 || line >= q.height)
        return mark_contrast;
    std::uint32_t p = q.frame[line * q.width + x];
    int sum = (int)(p >> 16 & 0xFF) + (int)(p >> 8 & 0xFF) + (int)(p & 0xFF);
    return sum <= mark_dark_limit ? mark_contrast : -mark_contrast;
}

// A run of n pixels from (x, line) stepping by (sx, sy), each changed by the contrast value.
void mark_run(int x, int line, int sx, int sy, int n, int contrast) {
    // Each pixel is checked on its own, so a run may start outside the frame or leave it; n of 0
    // draws nothing.
    QuickViewData &q = quickview_data();
    for (int k = 0; k < n; ++k, x += sx, line += sy)
        if (x >= 0 && x < q.width && line >= 0 && line < q.height)
            q.frame[line * q.width + x] = lighter(q.frame[line * q.width + x], contrast);
}

bool finite_quad(const PanoFrameQuad &quad) {
    for (const auto &c : quad.corner)
        if (!std::isfinite(c[0]) || !std::isfinite(c[1]))
            return false;
    return true;
}

// The parameters of the crossing of segments a-b and c-d; false when parallel.
bool crossing(const double *a, const double *b, const double *c, const double *d, double *s, double *t) {
    double rx = b[0] - a[0], ry = b[1] - a[1], ex = d[0] - c[0], ey = d[1] - c[1];
    // Solves a + s(b - a) = c + t(d - c) with cross products. For (0,0)-(4,4) and (0,4)-(4,0), den
    // is -32 and both s and t are -16 / -32 = 0.5. A segment of no length also gives den 0.
    double den = rx * ey - ry * ex;
    if (den == 0)
        return false;
    double wx = c[0] - a[0], wy = c[1] - a[1];
    *s = (wx * ey - wy * ex) / den;
    *t = (wx * ry - wy * rx) / den;
    return true;
}

// The comparisons are strict, so segments that only touch at an end point do not count as
// crossing.
bool segments_cross(const double *a, const double *b, const double *c, const double *d) {
    double s = 0, t = 0;
    return crossing(a, b, c, d, &s, &t) && s > 0 && s < 1 && t > 0 && t < 1;
}

void exchange(PanoFrameQuad &quad, int k) {
    std::swap(quad.corner[0], quad.corner[k]);
    // With k = 3, a dragged index of 0 becomes 3 and 3 becomes 0, while 1 and 2 stay, so a drag
    // keeps hold of the same point.
    if (quad.dragged == 0)
        quad.dragged = k;
    else if (quad.dragged == k)
        quad.dragged = 0;
}

void draw_rect_window(int x, int y, int w, int h) {
    gr_move_to(x, y);
    gr_draw_rect(w, h);
}

// The outline c0 .. c3 back to c0 and the corner squares, white with the exclusive-or pen.
void draw_quad_outline() {
    const PanoFrameQuad &quad = ov.quad;
    gr_set_rop(3);
    gr_set_color(tes_color(0xFFFFFFu));
    // Starting at c3 lets the loop draw c3-c0 first and close the outline with four lines.
    gr_move_to(quickview_window_x(quad.corner[3][0]), quickview_window_y_top_down(quad.corner[3][1]));
    for (const auto &c : quad.corner)
        gr_line_to(quickview_window_x(c[0]), quickview_window_y_top_down(c[1]));
    for (const auto &c : quad.corner)
        draw_rect_window(quickview_window_x(c[0]) - 2, quickview_window_y_top_down(c[1]) - 2, 4, 4);
}

// The bar and the two stubs meet edge to edge instead of overlapping: a pixel drawn twice with the
// exclusive-or pen would return to its old colour.
void draw_region_cross() {
    int cx = quickview_window_x(ov.quad.centre[0]), cy = quickview_window_y_top_down(ov.quad.centre[1]);
    draw_rect_window(cx - 5, cy - 1, 10, 2);
    draw_rect_window(cx - 1, cy - 5, 2, 4);
    draw_rect_window(cx - 1, cy + 1, 2, 4);
}

// ---- The photo-insertion guides and axes ----------------------------------------------------------

constexpr std::uint32_t white = 0xFFFFFFu, red = 0xFF0000u, green = 0x00FF00u, blue = 0x0000FFu;
// The offset of 2 in square_bottom_up is half of this and centres the square on its point; change
// both together.
constexpr int handle_square = 4;

bool finite2(const double *p) { return std::isfinite(p[0]) && std::isfinite(p[1]); }

// Sets the colour but not the pen mode, which the caller chooses: exclusive-or for the guides,
// mode 0 for the axes.
void line_bottom_up(const double *a, const double *b, std::uint32_t colour) {
    gr_set_color(tes_color(colour));
    gr_move_to(quickview_window_x(a[0]), quickview_window_y_bottom_up(a[1]));
    gr_line_to(quickview_window_x(b[0]), quickview_window_y_bottom_up(b[1]));
}

void square_bottom_up(const double *p, std::uint32_t colour) {
    gr_set_color(tes_color(colour));
    draw_rect_window(quickview_window_x(p[0]) - 2, quickview_window_y_bottom_up(p[1]) - 2, handle_square,
                     handle_square);
}

// The line through a and w cut at the picture's edges: drawn when exactly two crossings lie on
// the edges.
void vanishing_line(const double *a, const double *w) {
    const QuickViewData &q = quickview_data();
    const double W = q.width, H = q.height;
    const double corners[5][2] = {{0, 0}, {W, 0}, {W, H}, {0, H}, {0, 0}};
    double hits[4][2];
    int n = 0;
    for (int e = 0; e < 4; ++e) {
        double s = 0, t = 0;
        // Only s is limited, to stay on the picture edge; t is ignored because the line runs on
        // beyond a and w. Both points must be finite, since a NaN s would pass these comparisons.
        // If a equals w, every edge counts as parallel and nothing is drawn.
        if (!crossing(corners[e], corners[e + 1], a, w, &s, &t) || s < 0 || s > 1)
            continue;
        double x = corners[e][0] + s * (corners[e + 1][0] - corners[e][0]);
        double y = corners[e][1] + s * (corners[e + 1][1] - corners[e][1]);
        bool repeated = false;
        for (int k = 0; k < n; ++k)
            repeated = repeated || (hits[k][0] == x && hits[k][1] == y);
        // A line through a picture corner meets two edges there. In a 100 x 100 picture the line
        // through (50,50) and (60,60) hits all four edges, but only (0,0) and (100,100) remain, so
        // n is 2.
        if (!repeated)
            hits[n][0] = x, hits[n][1] = y, ++n;
    }
    if (n == 2)
        line_bottom_up(hits[0], hits[1], white);
}

// Quad a, b, c, d of bottom-up points, top-down, untangled and lightened inside into the frame.
void lighten_plane(const double *a, const double *b, const double *c, const double *d) {
    const QuickViewData &q = quickview_data();
    PanoFrameQuad quad{};
    const double *points[4] = {a, b, c, d};
    for (int k = 0; k < 4; ++k)
        quad.corner[k][0] = points[k][0], quad.corner[k][1] = q.height - points[k][1];
    // Must come before the polygon is built: a quad whose edges cross is not the convex outline
    // the lightening expects.
    quickview_untangle_quad(quad);
    double polygon[12];
    for (int k = 0; k < 4; ++k)
        polygon[3 * k] = quad.corner[k][0], polygon[3 * k + 1] = quad.corner[k][1], polygon[3 * k + 2] = 0;
    // A built table holds 32768 / 1 in this entry, so 0 means the tables have not been filled yet.
    if (quickview_reciprocals.r2[1] == 0)
        quickview_recip_tables();
    quickview_lighten_polygon(4, polygon, pano_increment);
}

// Step 3: the frame from the snapshot when there is one, then the two rectangles lightened.
// Without a snapshot the frame keeps the last lightening; the lightening leaves pixels it marked
// alone, so the rectangles do not whiten over repeated blits and new ground is still lightened.
void lighten_planes() {
    QuickViewData &q = quickview_data();
    const QuickViewOverlays &o = quickview_overlays();
    if (!q.frame)
        return;
    if (o.snapshot)
        std::copy(o.snapshot, o.snapshot + q.pixel_count, q.frame);
    const double(*p)[2] = insertion_overlay.plane;
    // The points are numbered in pairs across the strip, so going round a rectangle takes 0, 2, 3,
    // 1; plain numeric order would cross itself. Both rectangles share the edge 2-3.
    lighten_plane(p[0], p[2], p[3], p[1]);
    lighten_plane(p[2], p[4], p[5], p[3]);
}

void draw_insertion_guides() {
    const InsertionOverlay &v = insertion_overlay;
    gr_set_rop(3);
    // insertion_planes_finite does not look at the vanishing points, so each is tested here and a
    // non-finite one drops only its own line.
    for (int i = 0; i < 3; ++i)
        if ((v.vanishing_mask >> i & 1) && finite2(v.vanishing[i]))
            vanishing_line(v.axis[0], v.vanishing[i]);
    struct Segment {
        int from, to;
        std::uint32_t colour;
    };
    // Seven edges make two rectangles because the shared edge 3-2 is listed once; a second
    // exclusive-or pass would erase it.
    constexpr Segment path[7] = {{2, 0, white}, {0, 1, red},   {1, 3, white}, {3, 2, green},
                                 {2, 4, white}, {4, 5, blue}, {5, 3, white}};
    for (const Segment &g : path)
        line_bottom_up(v.plane[g.from], v.plane[g.to], g.colour);
    // Changes the frame, not the window, so unlike the lines around it this shows only when the
    // frame is next blitted.
    lighten_planes();
    for (int i = 0; i < 6; ++i)
        square_bottom_up(v.handle[i], white);
}

void draw_insertion_axes() {
    const InsertionOverlay &v = insertion_overlay;
    const std::uint32_t colours[4] = {white, red, blue, green};
    for (int i = 1; i < 4; ++i) {
        line_bottom_up(v.axis[0], v.axis[i], colours[i]);
        square_bottom_up(v.axis[i], colours[i]);
    }
    square_bottom_up(v.axis[0], white);
}
} // namespace

// Hands out the live quad: corners written through it are used by the next outline or lightening,
// and quad_valid is not worked out again.
PanoFrameQuad &quickview_pano_quad() { return ov.quad; }

int insertion_axes_finite() {
    for (const auto &a : insertion_overlay.axis)
        if (!finite2(a))
            return 0;
    return 1;
}

int insertion_planes_finite() {
    for (int i = 0; i < 6; ++i)
        if (!finite2(insertion_overlay.plane[i]) || !finite2(insertion_overlay.handle[i]) ||
            !finite2(insertion_overlay.axis[0]))
            return 0;
    return 1;
}
int quickview_pano_quad_valid() { return ov.quad_valid; }

int quickview_window_x(double x) { return quickview_to_int(x) * scale(); }
int quickview_window_y_top_down(double y) { return quickview_to_int(y) * scale(); }
// Scales before converting, unlike the top-down versions, so it can land between multiples of the
// scale: height 100, y 10.5 and scale 2 give 179.
int quickview_window_y_bottom_up(double y) {
    return quickview_to_int((quickview_data().height - y) * scale());
}

void quickview_draw_safe_frame() {
    QuickViewData &q = quickview_data();
    if (!q.frame)
        return;
    int w = q.width, h = q.height;
    int mx = std::max(std::min(w * safe_margin_percent / 100, w / 2), 1);
    int my = std::max(std::min(h * safe_margin_percent / 100, h / 2), 1);
    lighten_outside(mx, w - mx, my, h - my, safe_lighten);
    int l = std::min({w * safe_margin_percent / 100, w / 2, h / 2});
    // Read once for both runs. Asking again after the first run would find its white pixel at the
    // crossing and switch the second run to black.
    int c = contrast_at(w / 2, h / 2);
    mark_run(w / 2 - l / 2, h / 2, 1, 0, 2 * (l / 2), c);
    mark_run(w / 2, h / 2 - l / 2, 0, 1, 2 * (l / 2), c);
    struct Corner {
        int x, line, sx, sy;
    } corners[] = {{mx, my, 1, 1}, {w - mx, my, -1, 1}, {mx, h - my, 1, -1}, {w - mx, h - my, -1, -1}};
    for (const Corner &k : corners) {
        int kc = contrast_at(k.x, k.line);
        mark_run(k.x, k.line, k.sx, 0, l, kc);
        mark_run(k.x, k.line, 0, k.sy, l, kc);
    }
}

void quickview_draw_pano_frame(double a, double b) {
    QuickViewData &q = quickview_data();
    // Cleared before any return, so a frame that cannot be drawn leaves no old outline on the
    // window.
    ov.quad_valid = 0;
    if (!q.frame || !std::isfinite(a) || !std::isfinite(b))
        return;
    // a sets the size about the centre and b shifts the frame up by a share of the top margin. In
    // 400 x 300 with a = 0.5 and b = 0.2, x runs from 100 to 300, top is 75 and y runs from 60 to
    // 210.
    double cx = q.width / 2.0, cy = q.height / 2.0;
    double x0 = (1 - a) * cx, top = (1 - a) * cy;
    // A negative a would put the top edge below the centre and turn the frame over; it becomes 5
    // pixels either side instead. The same holds for x0.
    if (top > cy)
        top = cy - pano_minimum_half;
    if (x0 > cx)
        x0 = cx - pano_minimum_half;
    double x2 = q.width - x0, y0 = top - top * b, y2 = q.height - top - top * b;
    x0 = std::max(x0, (double)pano_margin);
    y0 = std::max(y0, (double)pano_margin);
    x2 = std::min(x2, (double)(q.last_column - pano_margin));
    y2 = std::min(y2, (double)(q.last_line - pano_margin));
    PanoFrameQuad &quad = ov.quad;
    const double corners[4][2] = {{x0, y0}, {x2, y0}, {x2, y2}, {x0, y2}};
    for (int k = 0; k < 4; ++k)
        quad.corner[k][0] = corners[k][0], quad.corner[k][1] = corners[k][1];
    quad.centre[0] = cx, quad.centre[1] = cy;
    // Finite a and b can still overflow in the products above, so the finished corners are tested
    // too.
    ov.quad_valid = finite_quad(quad);
    if (!ov.quad_valid)
        return;
    frame_lighten_outside_quad();
}

namespace {
void frame_lighten_outside_quad() {
    const PanoFrameQuad &quad = ov.quad;
    // Reads only corners 0 and 2, so the quad must stay an upright rectangle with corner 0 at the
    // top left.
    lighten_outside(quickview_to_int(quad.corner[0][0]), quickview_to_int(quad.corner[2][0]) - 1,
                    quickview_to_int(quad.corner[0][1]), quickview_to_int(quad.corner[2][1]), pano_lighten);
}

} // namespace

void quickview_draw_pano_region(const int *corners) {
    QuickViewData &q = quickview_data();
    ov.quad_valid = 0;
    if (!q.frame || !corners)
        return;
    PanoFrameQuad &quad = ov.quad;
    for (int k = 0; k < 4; ++k) {
        // The inner max keeps the upper bound from falling below the lower one in a tiny picture,
        // which std::clamp does not allow: a last_column of 3 would give 1 against 2.
        quad.corner[k][0] = std::clamp(corners[2 * k], pano_margin, std::max(pano_margin, q.last_column - pano_margin));
        quad.corner[k][1] = std::clamp(corners[2 * k + 1], pano_margin, std::max(pano_margin, q.last_line - pano_margin));
    }
    quad.centre[0] = q.width / 2.0, quad.centre[1] = q.height / 2.0;
    ov.quad_valid = 1;
    region_lighten_inside_quad();
}

namespace {
void region_lighten_inside_quad() {
    const PanoFrameQuad &quad = ov.quad;
    // Repeated here because the lighten call can arrive with corners changed through
    // quickview_pano_quad since the last validity check.
    if (!finite_quad(quad))
        return;
    const double(*c)[2] = quad.corner;
    double s = 0, t = 0;
    // True when the line c0-c2 passes between c1 and c3, so the fan may start at c0. For the
    // dented quad (0,0), (5,3), (10,0), (5,10), s is about -0.43, so it starts at c1 and splits
    // along c1-c3.
    bool first = crossing(c[1], c[3], c[0], c[2], &s, &t) && s > 0 && s < 1;
    const int fan[2][4] = {{0, 1, 2, 3}, {1, 2, 3, 0}};
    double polygon[12];
    for (int k = 0; k < 4; ++k) {
        int i = fan[first ? 0 : 1][k];
        polygon[3 * k] = c[i][0], polygon[3 * k + 1] = c[i][1], polygon[3 * k + 2] = 0;
    }
    if (quickview_reciprocals.r2[1] == 0) // the span steps read the tables the face pass builds
        quickview_recip_tables();
    quickview_lighten_polygon(4, polygon, pano_increment);
}
} // namespace

void quickview_untangle_quad(PanoFrameQuad &quad) {
    const double(*c)[2] = quad.corner;
    // For (0,0), (10,10), (10,0), (0,10) the first and third edges cross; exchanging c0 and c3
    // gives a plain square. Only one pair of opposite edges can cross in a quad, so one exchange
    // is enough.
    if (segments_cross(c[0], c[1], c[2], c[3]))
        exchange(quad, 3);
    else if (segments_cross(c[1], c[2], c[3], c[0]))
        exchange(quad, 1); // c0 with c2 would keep the same four edges, and so the crossing
}

void quickview_window_overlays() {
    const QuickViewOverlays &o = quickview_overlays();
    if (!preview_window_record)
        return;
    bool pano = (o.pano_frame_shown || o.pano_region_shown) && ov.quad_valid;
    bool guides = o.insertion_axes_shown && insertion_is_enabled() && insertion_planes_finite();
    bool axes = o.insertion_axes_shown && insertion_is_active() && insertion_axes_finite();
    // Every early return comes before the port is switched, so the previous port is always put
    // back.
    if (!pano && !guides && !axes)
        return;
    WindowRecord *previous = win_current_port();
    win_set_current(preview_window_record);
    if (pano) {
        draw_quad_outline();
        if (o.pano_region_shown)
            draw_region_cross();
    }
    if (guides)
        draw_insertion_guides();
    // Ends the exclusive-or mode set by the outline and the guides, even when no axes follow, so
    // that it does not carry over into later drawing.
    gr_set_rop(0);
    if (axes)
        draw_insertion_axes();
    win_set_current(previous);
}

void quickview_pano_frame_lighten() {
    QuickViewData &q = quickview_data();
    const QuickViewOverlays &o = quickview_overlays();
    // Undoes the previous drag step first, because lighten_outside adds to whatever the frame
    // holds and would build up with each move.
    if (q.frame && o.snapshot)
        std::copy(o.snapshot, o.snapshot + q.pixel_count, q.frame);
    if (q.frame)
        frame_lighten_outside_quad();
    quickview_blit();
}

void quickview_pano_region_lighten() {
    QuickViewData &q = quickview_data();
    const QuickViewOverlays &o = quickview_overlays();
    if (q.frame && o.snapshot)
        std::copy(o.snapshot, o.snapshot + q.pixel_count, q.frame);
    if (q.frame)
        region_lighten_inside_quad();
    quickview_blit();
}

// ---- The photo-insertion points ----------------------------------------------------------------

static void copy_point(double *to, const double *from) {
    to[0] = from[0];
    to[1] = from[1];
}

// An index out of range or a null point is ignored and the old point stays. Nothing is redrawn
// here.
void quickview_set_axis_point(int i, const double *point) {
    if (i >= 0 && i < 4 && point)
        copy_point(insertion_overlay.axis[i], point);
}

void quickview_set_plane_point(int i, const double *point) {
    if (i < 0 || i >= 8 || !point)
        return;
    // Sets the point and its handle to the same place, so a handle position stored separately is
    // lost at the next call.
    copy_point(insertion_overlay.plane[i], point);
    copy_point(insertion_overlay.handle[i], point);
}

void quickview_set_vanishing_points(const double *points, int mask) {
    // points holds three x, y pairs. Null keeps the old points but still applies the mask, so the
    // lines can be switched on or off alone.
    if (points) {
        for (int i = 0; i < 3; ++i)
            copy_point(insertion_overlay.vanishing[i], points + 2 * i);
    }
    insertion_overlay.vanishing_mask = mask & 7;
}
