// Plan view handle drawing (see planview_draw.h). Coordinates here are screen (h, v) pixels of a
// view, v growing upward; every primitive turns them into pixels itself. Buffered drawing goes
// through the view's clipped buffer line; direct drawing uses the window's pen and adds each
// line's end pixel, which the platform's line leaves out, in the current raster mode.
// State: the drawing mode and the path icon table.
#include "editors/planview_draw.h"

#include <algorithm>
#include <cmath>

#include "animation/anim_path.h"
#include "animation/anim_plan.h"
#include "animation/anim_table.h"
#include "app/draw.h"
#include "app/subimage.h"
#include "app/window_table.h"
#include "app/winproc.h"
#include "core/fastmath.h"
#include "editors/planview.h"
#include "editors/planview_input.h"

// Draws the handles, crosshair and highlight line of a plan view, either into the view's pixel
// buffer or straight onto its window. The buffered and direct entry points set the mode flag, run
// draw_handle and put the flag back; the line, rectangle and icon primitives read the flag, so one
// set of per-type routines serves both outputs. draw_handle projects a handle's position and
// target, stores their pixels in the handle, works out a line to its paired partner and then
// switches on the type. The crosshair and the highlight line force direct mode whatever pass is
// running. The path icon table is filled on first use through path_icon.
SubImage *plan_path_icons[PLAN_PATH_ICON_COUNT] = {};

namespace {
bool buffered = false; // the current handle goes into the target buffer

// The order matters, because the code picks icons by number: an even index holds the normal
// picture and the next odd index the selected one, and index 10 is the label at the start of a
// path. draw_timing_key maps key kinds to these even indices, so a moved entry needs icon_of_kind
// changed as well.
constexpr const char *path_icon_names[PLAN_PATH_ICON_COUNT] = {
    "icone_parcours.tga",      "icone_parcours2.tga",      "icone_visee.tga",
    "icone_visee2.tga",        "icone_trav_pano.tga",      "icone_trav_pano2.tga",
    "icone_trav_pano_global.tga", "icone_trav_pano_global2.tga", "icone_timing.tga",
    "icone_timing2.tga",       "t_egal_0.tga",
};
constexpr const char *grab_marker_name = "icone_poignee.tga";
constexpr std::uint32_t red = 0xFF0000, blue = 0x0000FF, green = 0x00FF00, grey = 0xB4B4B4;

// col and row turn screen coordinates into canvas pixels. Only the vertical one flips: with the
// origin at pixel (200, 150), screen (10, 20) becomes column 210, row 130.
int col(const PlanView *v, int h) { return v->origin_x + h; }
int row(const PlanView *v, int vv) { return v->origin_y - vv; }

// Truncation goes toward zero on both sides of the origin, so 0.7 and -0.7 both land on 0.
void screen_of(const PlanView *view, const double *world, int *h, int *v) {
    double sh, sv;
    planview_world_to_screen(view, world, &sh, &sv);
    *h = planview_screen_int(sh);
    *v = planview_screen_int(sv);
}

void direct_segment(PlanView *view, int x0, int y0, int x1, int y1, std::uint32_t colour) {
    win_set_current(view->window);
    gr_set_color(tes_color((int)colour));
    // Kept inside the canvas, as the buffered line is.
    double ax = x0, ay = y0, bx = x1, by = y1;
    // The segment is clipped as doubles and rounded afterwards, so a line with a far end keeps its
    // slope. When it is cut, the end pixel added below belongs to the clipped end.
    if (!planview_clip_segment(view, ax, ay, bx, by))
        return;
    int px = (int)std::lround(ax), py = (int)std::lround(ay), qx = (int)std::lround(bx), qy = (int)std::lround(by);
    gr_move_to(px, py);
    gr_line_to(qx, qy);
    // A one-pixel stroke to the right colours just (qx, qy), since its own end at qx + 1 is left
    // out again.
    gr_move_to(qx, qy);
    gr_line_to(qx + 1, qy);
}
} // namespace

// ---- Primitives -----------------------------------------------------------------------------------

void planview_draw_line(PlanView *view, int ha, int va, int hb, int vb, std::uint32_t colour) {
    if (buffered)
        planview_buffer_line(view, col(view, ha), row(view, va), col(view, hb), row(view, vb), colour);
    else
        direct_segment(view, col(view, ha), row(view, va), col(view, hb), row(view, vb), colour);
}

// Draws the shaft from a to b and two head strokes at b. With d = a - b, (k, g) and (g, -k) are d
// turned by 45 degrees either way and lengthened by the root of 2; dividing by l brings both to
// about 8 pixels whatever the length. From (0, 0) to (40, 0): g = k = -40, the root is 56, l = 7,
// and the strokes end at (35, -5) and (35, 5).
void planview_draw_arrow(PlanView *view, int ha, int va, int hb, int vb, std::uint32_t colour) {
    planview_draw_line(view, ha, va, hb, vb, colour);
    long long g = (long long)(ha + va) - (hb + vb);
    long long k = (long long)(ha - va) - (hb - vb);
    double sq = (double)g * g + (double)k * k;
    // An arrow longer than about 70,700 pixels keeps its shaft but gets no head.
    if (sq > 1e10)
        return;
    long long l = (long long)std::sqrt(sq) / 8;
    // Arrows shorter than about 11 pixels stay plain lines. The test also keeps l = 0 out of the
    // divisions below, as when both ends coincide.
    if (l <= 1)
        return;
    planview_draw_line(view, hb, vb, hb + (int)(k / l), vb + (int)(g / l), colour);
    planview_draw_line(view, hb, vb, hb + (int)(g / l), vb - (int)(k / l), colour);
}

// (h, v) is the upper left corner in screen coordinates, while w runs right and n runs down in
// pixels. The rectangle is cut to the canvas first, which keeps the row writes below within the
// buffer; an empty remainder draws nothing.
void planview_fill_rect(PlanView *view, int h, int v, int w, int n, std::uint32_t colour) {
    int x0 = std::max(0, col(view, h)), y0 = std::max(0, row(view, v));
    int x1 = std::min(view->width, col(view, h) + w), y1 = std::min(view->height, row(view, v) + n);
    if (x1 <= x0 || y1 <= y0)
        return;
    if (buffered) {
        for (int y = y0; y < y1; ++y)
            std::fill(view->target_buffer + y * view->width + x0, view->target_buffer + y * view->width + x1, colour);
        return;
    }
    win_set_current(view->window);
    gr_set_color(tes_color((int)colour));
    gr_move_to(x0, y0);
    gr_draw_rect(x1 - x0, y1 - y0);
}

// Covers s + 1 pixels each way: s = 4 gives 5 by 5, centred exactly on the point. A size of zero
// or less is raised to 1 and still gives 2 by 2.
static void draw_dot(PlanView *view, int h, int v, int s, std::uint32_t colour) {
    s = std::max(s, 1);
    planview_fill_rect(view, h - s / 2, v + s / 2, s + 1, s + 1, colour);
}

// Vertices are rounded: the tables' sine of 90 degrees lies a hair below 1, and truncation would
// pull the top and the left of every circle one pixel in.
void planview_draw_circle(PlanView *view, int h, int v, int r, std::uint32_t colour) {
    // Small circles get 20 chords, those with a radius of 100 or more get 40.
    int step = r < 100 ? 18 : 9;
    int ph = h + r, pv = v;
    for (int d = step; d <= 360; d += step) {
        // At d = 360 the modulo asks the tables for angle 0, which closes the circle and keeps
        // their argument below 360.
        int qh = h + (int)std::lround(r * fast_cos_deg(d % 360)), qv = v + (int)std::lround(r * fast_sin_deg(d % 360));
        planview_draw_line(view, ph, pv, qh, qv, colour);
        ph = qh, pv = qv;
    }
}

// Angles are in radians and grow counterclockwise, since v points up. The chord count starts at 8,
// becomes 16 when the span exceeds 90 degrees or the radius exceeds 100, and 24 when both do: r =
// 150 over a span of 1 radian uses 16.
static void draw_arc(PlanView *view, int h, int v, double r, double a1, double a2, std::uint32_t colour) {
    double span = a2 - a1;
    int segments = 8;
    bool wide = span > M_PI / 2, large = r > 100;
    if (wide && large)
        segments = 24;
    else if (wide || large)
        segments = 16;
    int ph = h + (int)std::lround(r * std::cos(a1)), pv = v + (int)std::lround(r * std::sin(a1));
    for (int i = 1; i <= segments; ++i) {
        double a = a1 + span * i / segments;
        int qh = h + (int)std::lround(r * std::cos(a)), qv = v + (int)std::lround(r * std::sin(a));
        planview_draw_line(view, ph, pv, qh, qv, colour);
        ph = qh, pv = qv;
    }
}

// Centres the picture on the point. An icon is never cut at the canvas edge: if it does not fit it
// is left out entirely, so a marker near the border disappears as a whole. A null icon or one
// without pixels draws nothing.
void planview_draw_icon(PlanView *view, SubImage *icon, int h, int v) {
    int w = 0, n = 0;
    std::uint32_t *pixels = icon ? simage_get_pixels(icon, &w, &n) : nullptr;
    if (!pixels || w <= 0 || n <= 0)
        return;
    int x = col(view, h - w / 2), y = row(view, v + n / 2);
    // Wholly inside, with the right and bottom pixel kept free.
    if (x < 0 || y < 0 || x + w > view->width - 1 || y + n > view->height - 1)
        return;
    if (buffered) {
        // Copies whole rows without blending, so the icon's full rectangle covers what was drawn
        // before it.
        for (int r = 0; r < n; ++r)
            std::copy(pixels + r * w, pixels + (r + 1) * w, view->target_buffer + (y + r) * view->width + x);
        return;
    }
    win_set_current(view->window);
    gr_move_to(x, y);
    gr_blit_dib(w, n, pixels);
}

// Works in buffered mode only; in a direct pass the call has no effect. The bounds test is needed
// because this writes to the buffer without going through the clipped line.
static void draw_pixel(PlanView *view, int h, int v, std::uint32_t colour) {
    int x = col(view, h), y = row(view, v);
    if (!buffered || x < 0 || y < 0 || x >= view->width || y >= view->height)
        return;
    view->target_buffer[y * view->width + x] = colour;
}

static void draw_cross(PlanView *view, int h, int v, int s, std::uint32_t colour) {
    planview_draw_line(view, h - s, v, h + s, v, colour);
    planview_draw_line(view, h, v - s, h, v + s, colour);
}

// Here s is half the side: s = 2 gives an outline 5 pixels wide. centred_square takes the full
// side instead.
static void draw_square_outline(PlanView *view, int h, int v, int s, std::uint32_t colour) {
    planview_draw_line(view, h - s, v - s, h + s, v - s, colour);
    planview_draw_line(view, h + s, v - s, h + s, v + s, colour);
    planview_draw_line(view, h + s, v + s, h - s, v + s, colour);
    planview_draw_line(view, h - s, v + s, h - s, v - s, colour);
}

// A filled square of side s centred on the point.
static void centred_square(PlanView *view, int h, int v, int s, std::uint32_t colour) {
    // An even side cannot be centred exactly and leans one pixel left and up: s = 10 covers h - 5
    // to h + 4, whereas s = 7 covers h - 3 to h + 3.
    planview_fill_rect(view, h - s / 2, v + s / 2, s, s, colour);
}

// ---- Window overlays ------------------------------------------------------------------------------

void planview_draw_crosshair(PlanView *view) {
    // The flag is saved and put back so that a call made during a buffered pass still reaches the
    // window and leaves that pass as it was.
    bool saved = buffered;
    buffered = false;
    int h = view->crosshair_x, v = view->crosshair_y;
    // Long enough to cross a canvas of ordinary size from any point in it; the line clipping trims
    // the rest.
    constexpr int reach = 1200;
    planview_draw_line(view, h, v - reach, h, v + reach, plan_colours.path);
    planview_draw_line(view, h - reach, v, h + reach, v, plan_colours.path);
    planview_draw_line(view, h - reach, v - reach, h + reach, v + reach, plan_colours.path);
    planview_draw_line(view, h - reach, v + reach, h + reach, v - reach, plan_colours.path);
    buffered = saved;
}

// Draws the line from the highlighted handle to the pointer, and draws it again to take it away.
// Erasing relies on repeating exactly the same line, so highlight_x, highlight_y, pointer_x and
// pointer_y must not change between the two calls.
void planview_toggle_highlight_line(PlanView *view) {
    bool saved = buffered;
    buffered = false;
    win_set_current(view->window);
    gr_set_rop(3);
    planview_draw_line(view, view->highlight_x, view->highlight_y, view->pointer_x, view->pointer_y,
                       plan_colours.accent);
    // The raster mode goes back to 0 at once, or later direct drawing would be done in the
    // highlight line's mode.
    gr_set_rop(0);
    view->highlight_line_drawn = !view->highlight_line_drawn;
    buffered = saved;
}

void planview_move_highlight_line(PlanView *view) {
    // The old line has to go before the pointer fields change, because the toggle draws from those
    // fields.
    if (view->highlight_line_drawn)
        planview_toggle_highlight_line(view);
    PlatPoint p = pointer_in_window();
    // The inverse of col and row: window pixels back to screen coordinates around the view's
    // origin.
    view->pointer_x = p.x - view->origin_x;
    view->pointer_y = view->origin_y - p.y;
    planview_toggle_highlight_line(view);
}

// ---- Markers ----------------------------------------------------------------------------------------

bool planview_target_shown(const PlanView *view, const PlanHandle *h) {
    // Decides whether a handle's target part is drawn. Alone, an omni never shows one, and a
    // handle with target_when_selected needs to be the selected one. In a group the handle's own
    // selection does not count: once its group is the selected group, each member with that flag
    // shows its target.
    bool wants_selection = h->flags & PlanHandleFlags::target_when_selected;
    if (!h->group)
        return !((wants_selection && view->selected != h) || h->type == PLAN_OMNI);
    return !(wants_selection && view->selected_group != h->group);
}

// Coinciding points have no direction, so (1, 0) is returned instead of dividing by zero.
static void unit(double dh, double dv, double *uh, double *uv) {
    double len = std::sqrt(dh * dh + dv * dv);
    *uh = len > 0 ? dh / len : 1.0;
    *uv = len > 0 ? dv / len : 0.0;
}

// Finds where the handle for a spot's opening angle sits: the aim is turned by half_angle,
// reversed and followed for 20 pixels. With the light at (0, 0), the target at (100, 0) and
// half_angle 0.5, the turned direction is (0.878, 0.479) and the marker lands at (-17, -9).
bool planview_angle_marker(const PlanView *view, const PlanHandle *h, int *mh, int *mv) {
    int ph, pv, th, tv;
    screen_of(view, h->position, &ph, &pv);
    screen_of(view, h->target, &th, &tv);
    // Without a direction on screen there is no marker. This happens when position and target
    // differ only along the axis the projection drops.
    if (ph == th && pv == tv)
        return false;
    double uh, uv;
    unit(th - ph, tv - pv, &uh, &uv);
    double c = std::cos(h->half_angle), s = std::sin(h->half_angle);
    double rh = uh * c - uv * s, rv = uh * s + uv * c;
    // Behind the light, clear of the radius markers that lie toward the target.
    *mh = ph - (int)(20 * rh);
    *mv = pv - (int)(20 * rv);
    return true;
}

// For a band, half_angle holds the full width in world units, not an angle. The marker sits at the
// target end, half the width to the right of the direction of travel. draw_band puts its icon on
// the same corner, so the two formulas must change together.
bool planview_band_marker(const PlanView *view, const PlanHandle *h, int *mh, int *mv) {
    if (h->half_angle <= 0)
        return false;
    int ph, pv, th, tv;
    screen_of(view, h->position, &ph, &pv);
    screen_of(view, h->target, &th, &tv);
    double a = std::atan2((double)(tv - pv), (double)(th - ph));
    double half = view->scale * h->half_angle / 2;
    *mh = th + (int)(std::sin(a) * half);
    *mv = tv + (int)(-std::cos(a) * half);
    return true;
}

// ---- Handle parts -----------------------------------------------------------------------------------

namespace {
// The position and target of a handle in screen coordinates, projected once by draw_handle and
// handed to the part routines.
struct Points {
    int ph, pv, th, tv;
};

std::uint32_t pick(const PlanView *view, const PlanHandle *h, std::uint32_t other) {
    return view->selected == h ? plan_colours.selection : other;
}

SubImage *grab_marker() { return simage_find(grab_marker_name); }

// Draws the two edges of the opening angle, half_angle radians either side of the aim and 1000
// pixels long. A spot also gets its angle marker, and before the half_angle test, so a spot closed
// to zero still shows one straight behind it.
void draw_cone(PlanView *view, const PlanHandle *h, const Points &p, std::uint32_t colour) {
    if (h->type == PLAN_SPOT) {
        int mh, mv;
        SubImage *marker = grab_marker();
        if (marker && planview_angle_marker(view, h, &mh, &mv)) {
            planview_draw_line(view, p.ph, p.pv, mh, mv, colour);
            planview_draw_icon(view, marker, mh, mv);
        }
    }
    if (h->half_angle <= 0)
        return;
    double dh = p.th - p.ph, dv = p.tv - p.pv;
    // The coordinates are whole numbers, so this only fails when both points fall on the same
    // pixel. The cone is then seen end on, and a circle stands in for its edges.
    if (std::fabs(dh) + std::fabs(dv) >= 1e-6) {
        double a = std::atan2(dv, dh);
        for (double edge : {a - h->half_angle, a + h->half_angle})
            planview_draw_line(view, p.ph, p.pv, p.ph + (int)(1000 * std::cos(edge)),
                               p.pv + (int)(1000 * std::sin(edge)), colour);
    } else {
        planview_draw_circle(view, p.ph, p.pv, 10, colour);
    }
}

// extra1 and extra2 are world radii. On screen they are kept to at least 10 and 17 pixels so that
// their markers stay apart from the light and from each other: at scale 2, an extra1 of 3 would be
// 6 pixels and is drawn at 10.
void draw_radii(PlanView *view, const PlanHandle *h, const Points &p) {
    double r1 = h->extra1 * view->scale, r2 = h->extra2 * view->scale;
    bool draw1 = r1 > 0, draw2 = r2 > 0;
    r1 = draw1 ? std::max(r1, 10.0) : 10.0;
    r2 = draw2 ? std::max(r2, 17.0) : 17.0;
    // Two radii of the same size would hide each other: if both come to 20 pixels, the second is
    // drawn at 21.
    if (draw2 && (int)r2 == (int)r1)
        r2 += 1;
    double a = std::atan2((double)(p.tv - p.pv), (double)(p.th - p.ph));
    std::uint32_t colour = plan_colours.radius;
    for (auto [r, on] : {std::pair{r1, draw1}, std::pair{r2, draw2}}) {
        if (!on)
            continue;
        if (h->type == PLAN_OMNI)
            planview_draw_circle(view, p.ph, p.pv, (int)r, colour);
        else
            draw_arc(view, p.ph, p.pv, (int)r, a - h->half_angle, a + h->half_angle, colour);
    }
    SubImage *marker = grab_marker();
    if (!marker)
        return;
    // Both markers are drawn even when a radius is zero and has no circle or arc; they then rest
    // at the minimum distances of 10 and 17 pixels.
    for (double r : {r1, r2}) {
        if (h->type == PLAN_OMNI)
            planview_draw_icon(view, marker, p.ph + (int)r, p.pv);
        else
            planview_draw_icon(view, marker, p.ph + (int)(r * std::cos(a)), p.pv + (int)(r * std::sin(a)));
    }
}

void draw_light(PlanView *view, PlanHandle *h, const Points &p, bool target_shown) {
    if (!(h->flags & PlanHandleFlags::visible)) {
        // draw_handle has just stored the real pixels. A light switched off replaces them with
        // zeros, as draw_handle does for handles hidden in a projection.
        h->position_px[0] = h->position_px[1] = h->target_px[0] = h->target_px[1] = 0;
        return;
    }
    bool selected = view->selected == h;
    std::uint32_t colour = selected ? plan_colours.selection : plan_colours.accent;
    SubImage *icon = selected ? h->icon_selected : h->icon_normal;
    int w = 0, n = 0;
    // An icon without a usable size is replaced by a small eight-armed star in the same colour.
    if (icon && simage_get_size(icon, &w, &n)) {
        planview_draw_icon(view, icon, p.ph, p.pv);
    } else {
        planview_draw_line(view, p.ph - 5, p.pv, p.ph + 5, p.pv, colour);
        planview_draw_line(view, p.ph, p.pv - 5, p.ph, p.pv + 5, colour);
        planview_draw_line(view, p.ph - 4, p.pv - 4, p.ph + 4, p.pv + 4, colour);
        planview_draw_line(view, p.ph - 4, p.pv + 4, p.ph + 4, p.pv - 4, colour);
    }
    // An unselected light is its icon alone; direction, cone and radii belong to the selected one.
    if (!selected)
        return;
    if (target_shown) {
        planview_draw_arrow(view, p.ph, p.pv, p.th, p.tv, colour);
        draw_cone(view, h, p, colour);
    }
    // Kept apart from target_shown because an ungrouped omni never shows a target yet still needs
    // its radii. Parallel lights have none.
    if (h->type == PLAN_OMNI || h->type == PLAN_SPOT)
        draw_radii(view, h, p);
}

// The position serves as a direction, not a place: light runs from it toward the world origin.
// Parallel arrows in that direction are spread over the canvas, so panning and zooming do not move
// them.
void draw_sun(PlanView *view, PlanHandle *h) {
    if (!(h->flags & PlanHandleFlags::visible))
        return;
    const PlanProjection &pr = plan_projections[view->projection];
    double ch = h->position[pr.h_axis], cv = h->position[pr.v_axis];
    double r = fast_rsqrt((float)(ch * ch + cv * cv));
    double dh = -ch * r, dv = -cv * r;
    double ph = -dv, pv = dh; // the perpendicular
    std::uint32_t colour = pick(view, h, plan_colours.accent);
    double diagonal = std::sqrt((double)view->width * view->width + (double)view->height * view->height);
    // Selecting the sun doubles the number of arrows and halves their spacing. On an 800 by 600
    // canvas the diagonal is 1000, giving 3 arrows about 333 pixels apart or 6 about 167 apart.
    int n = view->selected == h ? 6 : 3;
    double spacing = diagonal / n;
    // The middle of the canvas in screen coordinates, found by undoing col and row.
    double centre_h = view->width / 2.0 - view->origin_x, centre_v = view->origin_y - view->height / 2.0;
    double wing = 500 * (0.00625 * diagonal + 2) * 0.002;
    for (int i = 0; i < n; ++i) {
        // Integer division gives the steps 1, 0, -1 for three arrows and 3 down to -2 for six, so
        // one line passes through the middle in both cases.
        double k = (n / 2) - i;
        double mh = centre_h + ph * spacing * k, mv = centre_v + pv * spacing * k;
        planview_draw_line(view, (int)(mh - 500 * dh), (int)(mv - 500 * dv), (int)(mh + 500 * dh),
                           (int)(mv + 500 * dv), colour);
        // The head sits at the middle of each line, not at its end, because the ends usually lie
        // off the canvas.
        for (double s : {1.0, -1.0})
            planview_draw_line(view, (int)mh, (int)mv, (int)(mh - (dh + s * ph) * wing),
                               (int)(mv - (dv + s * pv) * wing), colour);
    }
    if (view->projection != PLAN_TOP)
        return;
    // The compass takes 30 percent of the shorter side plus 10 pixels: for 800 by 600, c = 183 and
    // its centre lies 91 pixels from the left and the top.
    int c = (int)((std::min(view->width, view->height) + 10) * 0.3);
    int cx = c / 2 - view->origin_x, cy = view->origin_y - c / 2; // upper left corner
    // For a sun, target[0] is an angle in degrees. Zero points the needle up, and positive values
    // turn it counterclockwise: 90 points left.
    double theta = -h->target[0] * M_PI / 180.0;
    double nh = std::sin(theta) * c * 0.26, nv = std::cos(theta) * c * 0.26;
    int th = cx + (int)nh, tv = cy + (int)nv;
    planview_draw_line(view, cx - (int)nh, cy - (int)nv, th, tv, colour);
    planview_draw_line(view, th, tv, th - (int)(nh / 2 + nv / 4), tv - (int)(nv / 2 - nh / 4), colour);
    planview_draw_line(view, th, tv, th - (int)(nh / 2 - nv / 4), tv - (int)(nv / 2 + nh / 4), colour);
    planview_draw_line(view, cx - (int)(nv / 4), cy + (int)(nh / 4), cx + (int)(nv / 4), cy - (int)(nh / 4), colour);
    // The letter N beyond the tip: two uprights and the diagonal.
    double len = c * 0.26;
    double uh = len > 0 ? nh / len : 0, uv = len > 0 ? nv / len : 1;
    double bh = cx + uh * c * 0.3722, bv = cy + uv * c * 0.3722;
    double wh = -uv * 0.03575 * c, wv = uh * 0.03575 * c, hh = uh * 0.055 * c, hv = uv * 0.055 * c;
    int l0h = (int)(bh - wh), l0v = (int)(bv - wv), l1h = (int)(bh - wh + hh), l1v = (int)(bv - wv + hv);
    int r0h = (int)(bh + wh), r0v = (int)(bv + wv), r1h = (int)(bh + wh + hh), r1v = (int)(bv + wv + hv);
    planview_draw_line(view, l0h, l0v, l1h, l1v, colour);
    planview_draw_line(view, l1h, l1v, r0h, r0v, colour);
    planview_draw_line(view, r0h, r0v, r1h, r1v, colour);
}

// Draws a rectangle along the line from position to target, with (oh, ov) as the offset to its
// right-hand side. From (0, 0) to (100, 0) with half_angle 6 and scale 5, w is 30 and the offset
// (0, -15), so the sides run at v = -15 and v = 15 and the marker sits at (100, -15).
void draw_band(PlanView *view, const PlanHandle *h, const Points &p, std::uint32_t colour) {
    double a = std::atan2((double)(p.tv - p.pv), (double)(p.th - p.ph));
    double w = view->scale * h->half_angle;
    int oh = (int)(std::sin(a) * w / 2), ov = (int)(-std::cos(a) * w / 2);
    planview_draw_line(view, p.ph + oh, p.pv + ov, p.th + oh, p.tv + ov, colour);
    planview_draw_line(view, p.th + oh, p.tv + ov, p.th - oh, p.tv - ov, colour);
    planview_draw_line(view, p.th - oh, p.tv - ov, p.ph - oh, p.pv - ov, colour);
    planview_draw_line(view, p.ph - oh, p.pv - ov, p.ph + oh, p.pv + ov, colour);
    if (SubImage *marker = grab_marker())
        planview_draw_icon(view, marker, p.th + oh, p.tv + ov);
}

// ---- Animation handles ------------------------------------------------------------------------

// The handle's animation is the one the editor shows.
bool of_current_animation(const PlanHandle *h) { return h->owner && h->owner == anim_current; }

// A key lies within the path when its segment and fraction do not pass the last segment.
bool key_within_path(const Animation *anim, int index) {
    if (!anim->keys || index < 0 || index >= anim->key_count)
        return false;
    const AnimationKey &key = anim->keys[index];
    // The very end of the path still counts: with 3 segments, segment 2 with fraction 1 passes and
    // segment 3 with fraction 0.5 does not.
    return key.segment + key.fraction <= anim_path_segment_count(anim->path);
}

// Types 5 and 7 show only in the editor's key mode, for the current animation's keys.
bool timing_key_drawn(const PlanHandle *h) {
    // The order of the tests matters: owner is an untyped pointer and is read as an Animation only
    // after it has proved equal to anim_current.
    return anim_editor_mode == 1 && of_current_animation(h) && key_within_path((const Animation *)h->owner, h->key_index);
}

SubImage *path_icon(int index) {
    // An empty slot triggers a load of the whole table. An icon that cannot be found stays null
    // and is tried again at the next draw, so callers must test the result.
    if (!plan_path_icons[index])
        planview_load_path_icons();
    return plan_path_icons[index];
}

// The start of the path: a bar across the first key's direction with "t=0" at its end and an
// arrow along the path from the bar's middle.
void draw_start_marker(PlanView *view, const Points &p, std::uint32_t colour) {
    double dh = p.th - p.ph, dv = p.tv - p.pv;
    double len = std::sqrt(dh * dh + dv * dv);
    // These directions stand when both points share a pixel and the path has no direction on
    // screen.
    double ah = 1, av = 0; // along the path
    double nh = 0, nv = 1; // across it: (-dv, dh)
    if (len > 0) {
        ah = dh / len, av = dv / len;
        nh = -av, nv = ah;
    }
    // The bar starts 4.5 pixels out, clear of the key's own square, and ends at 34. For a key at
    // (0, 0) aiming at (50, 0) it runs from (0, 4) to (0, 34), and the arrow from its middle goes
    // from (0, 19) to (15, 19).
    int sh = p.ph + (int)(nh * 4.5), sv = p.pv + (int)(nv * 4.5);
    int eh = p.ph + (int)(nh * 34), ev = p.pv + (int)(nv * 34);
    planview_draw_line(view, sh, sv, eh, ev, colour);
    if (SubImage *icon = path_icon(10))
        planview_draw_icon(view, icon, eh, ev);
    double arrow = std::sqrt((double)(eh - sh) * (eh - sh) + (double)(ev - sv) * (ev - sv)) / 2;
    int mh = (sh + eh) / 2, mv = (sv + ev) / 2;
    int th = mh + (int)(ah * arrow), tv = mv + (int)(av * arrow);
    planview_draw_line(view, mh, mv, th, tv, colour);
    double wing = arrow / 5;
    for (double side : {1.0, -1.0})
        planview_draw_line(view, th, tv, th - (int)((ah + side * nh) * wing), tv - (int)((av + side * nv) * wing), colour);
}

void draw_path_key(PlanView *view, PlanHandle *h, const Points &p, bool shown) {
    const auto *anim = (const Animation *)h->owner;
    std::uint32_t colour = pick(view, h, plan_colours.path);
    // The start is marked only if the next handle in the list is a path key with another index, so
    // the marker depends on the list order. It is drawn before the mode test below and therefore
    // also appears in key mode.
    PlanHandle *older = h->next;
    if (anim && anim == anim_current && h->key_index == 0 && older && older->type == PLAN_PATH_KEY &&
        older->key_index != h->key_index)
        draw_start_marker(view, p, colour);
    // An index equal to the segment count is allowed, because a path of 3 segments has keys 0 to
    // 3.
    if (anim_editor_mode == 1 || !of_current_animation(h) || h->key_index < 0 ||
        h->key_index > anim_path_segment_count(anim->path))
        return;
    if (shown) {
        draw_cone(view, h, p, colour);
        planview_draw_line(view, p.ph, p.pv, p.th, p.tv, colour);
        centred_square(view, p.th, p.tv, 3, colour);
        draw_cross(view, p.th, p.tv, 2, colour);
    }
    // Drawn last so that the square covers the lines starting at the key.
    centred_square(view, p.ph, p.pv, 6, 0x000000);
    draw_square_outline(view, p.ph, p.pv, 2, pick(view, h, plan_colours.handle));
}

void draw_timing_key(PlanView *view, PlanHandle *h, const Points &p, bool shown) {
    if (!timing_key_drawn(h))
        return;
    const AnimationKey &key = ((const Animation *)h->owner)->keys[h->key_index];
    // A key of kind 0 shows its icon without any direction.
    if (shown && key.kind != 0) {
        std::uint32_t colour = pick(view, h, plan_colours.path);
        draw_cone(view, h, p, colour);
        planview_draw_arrow(view, p.ph, p.pv, p.th, p.tv, colour);
    }
    // Gives the index of the normal icon for each kind, and adding 1 gives the selected one: a
    // selected key of kind 2 uses 4 + 1 = 5. The range test below must come before the table is
    // read.
    static constexpr int icon_of_kind[5] = {8, 0, 4, 6, 2};
    if (key.kind < 0 || key.kind > 4)
        return;
    if (SubImage *icon = path_icon(icon_of_kind[key.kind] + (view->selected == h ? 1 : 0)))
        planview_draw_icon(view, icon, p.ph, p.pv);
}

void draw_by_type(PlanView *view, PlanHandle *h, const Points &p, bool shown, const int *pair_line) {
    switch (h->type) {
    case PLAN_OMNI:
    case PLAN_SPOT:
    case PLAN_PARALLEL:
        draw_light(view, h, p, shown);
        break;
    case PLAN_PATH_KEY:
        draw_path_key(view, h, p, shown);
        break;
    case PLAN_TIMING_KEY:
        draw_timing_key(view, h, p, shown);
        break;
    case PLAN_TIMING_CROSS:
        // Unlike the timing key above, the cross also needs the visible flag, a kind other than 0
        // and a start segment that lies before the end of the path.
        if ((h->flags & PlanHandleFlags::visible) && timing_key_drawn(h)) {
            const AnimationKey &key = ((const Animation *)h->owner)->keys[h->key_index];
            const Animation *anim = (const Animation *)h->owner;
            if (key.start_segment < anim_path_segment_count(anim->path) && key.kind != 0)
                draw_cross(view, p.ph, p.pv, 10, pick(view, h, plan_colours.path));
        }
        break;
    case PLAN_GREY_SQUARE: {
        draw_square_outline(view, p.ph, p.pv, 4, grey);
        // This is the axis the projection does not show: x from the side, y from the top, z from
        // the front. The square is filled when the target lies on the lower side of the position
        // along it, or on the higher side for z. From the top, a position at y = 5 with its target
        // at y = 2 is filled.
        int axis = view->projection == PLAN_SIDE ? 0 : view->projection == PLAN_TOP ? 1 : 2;
        bool behind = axis == 2 ? h->target[2] > h->position[2] : h->target[axis] < h->position[axis];
        if (behind)
            centred_square(view, p.ph, p.pv, 7, grey);
        if (shown) {
            draw_cone(view, h, p, grey);
            planview_draw_line(view, p.ph, p.pv, p.th, p.tv, grey);
        }
        break;
    }
    case PLAN_EYE:
        if (shown) {
            std::uint32_t colour = pick(view, h, plan_colours.handle);
            draw_cone(view, h, p, colour);
            planview_draw_arrow(view, p.ph, p.pv, p.th, p.tv, colour);
        }
        centred_square(view, p.ph, p.pv, 10, plan_colours.handle);
        break;
    case PLAN_SUN:
        draw_sun(view, h);
        break;
    case PLAN_CROSS:
        draw_cross(view, p.ph, p.pv, 5, plan_colours.accent);
        break;
    case PLAN_POLYLINE:
        // Each point is three doubles, hence the steps of 3. Fewer than two points give no line.
        for (int i = 0; i + 1 < h->point_count; ++i) {
            int ah, av, bh, bv;
            screen_of(view, h->points + 3 * i, &ah, &av);
            screen_of(view, h->points + 3 * (i + 1), &bh, &bv);
            planview_draw_line(view, ah, av, bh, bv, plan_colours.path);
        }
        // The points come after the lines so that they stay visible on top of them. draw_pixel
        // ignores direct mode, so they appear in buffered drawing only.
        if (h->show_points)
            for (int i = 0; i < h->point_count; ++i) {
                int ah, av;
                screen_of(view, h->points + 3 * i, &ah, &av);
                draw_pixel(view, ah, av, plan_colours.selection);
            }
        break;
    case PLAN_AXIS_X:
    case PLAN_AXIS_Y:
    case PLAN_AXIS_Z: {
        std::uint32_t colour = h->type == PLAN_AXIS_X ? red : h->type == PLAN_AXIS_Y ? blue : green;
        planview_draw_arrow(view, p.ph, p.pv, p.th, p.tv, colour);
        break;
    }
    case PLAN_SQUARE:
    case PLAN_SQUARE_DOT:
        centred_square(view, p.ph, p.pv, 10, pick(view, h, plan_colours.handle));
        // Each member of the selected group is marked, not just the selected handle: with a ring
        // from the top and with a horizontal bar in the other projections.
        if (h->group && h->group == view->selected_group) {
            if (view->projection == PLAN_TOP)
                planview_draw_circle(view, p.ph, p.pv, 30, plan_colours.handle);
            else
                planview_draw_line(view, p.ph - 20, p.pv, p.ph + 20, p.pv, plan_colours.handle);
        }
        if (h->type == PLAN_SQUARE_DOT)
            draw_dot(view, p.ph, p.pv, 4, plan_colours.background);
        break;
    case PLAN_BAND:
        if (shown) {
            std::uint32_t colour = pick(view, h, plan_colours.handle);
            draw_band(view, h, p, colour);
            planview_draw_arrow(view, p.ph, p.pv, p.th, p.tv, colour);
        }
        centred_square(view, p.ph, p.pv, 10, plan_colours.handle);
        break;
    case PLAN_DIRECTION:
        if (shown) {
            planview_draw_arrow(view, p.ph, p.pv, p.th, p.tv, pick(view, h, plan_colours.handle));
            // A direction and a segment next to each other in the list act as one item: selecting
            // the segment also colours the direction directly after it. The segment case below
            // does the reverse through next, so an insertion between the two breaks the link.
            // While a grouped handle is held, the direction stays in its normal colour.
            PlanHandle *newer = h->prev;
            PlanHandle *grabbed = planview_grabbed();
            if (newer && newer == view->selected && newer->type == PLAN_SEGMENT && !(grabbed && grabbed->group))
                planview_draw_arrow(view, p.ph, p.pv, p.th, p.tv, plan_colours.selection);
        }
        break;
    case PLAN_SEGMENT: {
        std::uint32_t colour = pick(view, h, plan_colours.handle);
        if (shown) {
            draw_dot(view, p.th, p.tv, 3, colour);
            PlanHandle *older = h->next;
            if (older && older == view->selected && older->type == PLAN_DIRECTION)
                colour = plan_colours.selection;
        }
        planview_draw_line(view, p.ph, p.pv, p.th, p.tv, colour);
        if (pair_line)
            planview_draw_line(view, pair_line[0], pair_line[1], pair_line[2], pair_line[3], plan_colours.handle);
        break;
    }
    default:
        break;
    }
}

// Projects one handle, records its pixels and draws it. The order is fixed: the highlight line
// goes away first, the coordinates are stored next, and the type routine runs last because a light
// switched off overwrites them.
void draw_handle(PlanView *view, PlanHandle *h) {
    if (!view->ready || !view->window)
        return;
    bool line_erased = false;
    // The highlight line is removed here because its start may be changed below; toggling it
    // afterwards from the new start would leave the old line on the window.
    if (buffered && view->highlight_line_drawn) {
        planview_toggle_highlight_line(view);
        line_erased = true;
    }
    int p = view->projection;
    // A projection outside 0 to 2 counts as hidden, which keeps the index into plan_projections
    // within its three entries.
    bool hidden = ((h->flags & PlanHandleFlags::hidden_side_front) && (p == PLAN_SIDE || p == PLAN_FRONT)) ||
                  ((h->flags & PlanHandleFlags::hidden_top) && p == PLAN_TOP) || p < 0 || p > 2;
    if (hidden) {
        h->position_px[0] = h->position_px[1] = h->target_px[0] = h->target_px[1] = 0;
    } else {
        Points pts;
        screen_of(view, h->position, &pts.ph, &pts.pv);
        // With this flag the target is a direction and not a point. It is drawn at 40 pixels per
        // unit whatever the zoom: from the side, a target of (0, 0, 1) ends 40 pixels to the right
        // of the position.
        if (h->flags & PlanHandleFlags::target_direction) {
            double sh, sv;
            planview_world_to_screen(view, h->position, &sh, &sv);
            const PlanProjection &pr = plan_projections[p];
            pts.th = planview_screen_int(sh + 40 * h->target[pr.h_axis]);
            pts.tv = planview_screen_int(sv + 40 * h->target[pr.v_axis]);
        } else {
            screen_of(view, h->target, &pts.th, &pts.tv);
        }
        if (h->flags & PlanHandleFlags::highlighted) {
            view->highlight_x = pts.ph;
            view->highlight_y = pts.pv;
        }
        int pair_line[4];
        bool has_pair_line = false;
        if (h->flags & PlanHandleFlags::paired) {
            for (PlanHandlePair *pair = view->pairs; pair; pair = pair->next) {
                // The line is drawn from the first handle of a pair only, so it does not appear
                // twice. The first matching pair decides; if its partner no longer exists there is
                // no line.
                if (pair->first_id != h->id)
                    continue;
                PlanHandle *partner = planview_find_handle(view, pair->second_id);
                if (!partner)
                    break;
                int a[2], b[2];
                // A nonzero mode joins the two targets, zero joins the two positions.
                if (pair->line_mode) {
                    a[0] = pts.th, a[1] = pts.tv;
                    screen_of(view, partner->target, &b[0], &b[1]);
                } else {
                    screen_of(view, partner->position, &a[0], &a[1]);
                    b[0] = pts.ph, b[1] = pts.pv;
                }
                pair_line[0] = a[0], pair_line[1] = a[1], pair_line[2] = b[0], pair_line[3] = b[1];
                has_pair_line = true;
                break;
            }
        }
        // Stored even when the point lies outside the canvas, so these values may be negative or
        // exceed its size.
        h->position_px[0] = col(view, pts.ph), h->position_px[1] = row(view, pts.pv);
        h->target_px[0] = col(view, pts.th), h->target_px[1] = row(view, pts.tv);
        draw_by_type(view, h, pts, planview_target_shown(view, h), has_pair_line ? pair_line : nullptr);
    }
    if (line_erased)
        planview_toggle_highlight_line(view);
}
} // namespace

// ---- Entry points -----------------------------------------------------------------------------------

void planview_draw_handle_buffered(PlanView *view, PlanHandle *handle) {
    if (!view || !handle || !view->target_buffer)
        return;
    // The previous mode is restored rather than cleared, so a nested call leaves an outer pass
    // unchanged.
    bool saved = buffered;
    buffered = true;
    draw_handle(view, handle);
    buffered = saved;
}

void planview_draw_handle_direct(PlanView *view, PlanHandle *handle) {
    if (!view || !handle || !view->drawing_enabled)
        return;
    bool saved = buffered;
    buffered = false;
    draw_handle(view, handle);
    // Leaves the window in the ordinary raster mode for whatever is drawn next.
    gr_set_rop(0);
    buffered = saved;
}

void planview_draw_handle(PlanView *view, PlanHandle *handle) {
    // Follows the mode already in force: outside a buffered pass the flag is false and the handle
    // goes to the window.
    if (buffered)
        planview_draw_handle_buffered(view, handle);
    else
        planview_draw_handle_direct(view, handle);
}

void planview_load_path_icons() {
    for (int i = 0; i < PLAN_PATH_ICON_COUNT; ++i) {
        // A picture already defined under this name is reused, and the file is read in only when
        // there is none. The function can therefore be called repeatedly, as path_icon does while
        // a slot is empty.
        SubImage *icon = simage_find(path_icon_names[i]);
        if (!icon)
            icon = simage_define_file(path_icon_names[i], path_icon_names[i], -1, -1, 1);
        plan_path_icons[i] = icon;
    }
}
