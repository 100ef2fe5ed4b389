// Plan view handle drawing: the primitives (line, arrow, rectangle, dot, circle, arc, icon,
// pixel) in screen coordinates of a view, buffered into its target buffer or direct onto its
// window, and the drawing of one handle by its type with cones, markers, radius circles, bands,
// sun arrows and the north arrow. State: the drawing mode (buffered or direct) and the path icon
// table, at the top of planview_draw.cpp. Called by planview.cpp (redraw, blit, adding) and by
// the interaction module (marker positions).
#pragma once

#include <cstdint>

struct PlanView;
struct PlanHandle;
struct SubImage;

constexpr int PLAN_PATH_ICON_COUNT = 11;
extern SubImage *plan_path_icons[PLAN_PATH_ICON_COUNT];

// One handle into the view's target buffer, or onto its window.
void planview_draw_handle_buffered(PlanView *view, PlanHandle *handle);
void planview_draw_handle_direct(PlanView *view, PlanHandle *handle);
// Draws one handle by its type: buffered while a redraw fills the work buffer, else direct.
void planview_draw_handle(PlanView *view, PlanHandle *handle);

// The line primitive in screen (h, v) pixels: buffered while a redraw fills the work buffer,
// direct otherwise; both end pixels set.
void planview_draw_line(PlanView *view, int ha, int va, int hb, int vb, std::uint32_t colour);
void planview_draw_arrow(PlanView *view, int ha, int va, int hb, int vb, std::uint32_t colour);
void planview_draw_circle(PlanView *view, int h, int v, int r, std::uint32_t colour);
void planview_draw_icon(PlanView *view, SubImage *icon, int h, int v);
void planview_fill_rect(PlanView *view, int h, int v, int w, int n, std::uint32_t colour);

// The constraint crosshair, on the window.
void planview_draw_crosshair(PlanView *view);
// Erases the XOR highlight line when drawn, takes the pointer as its end and draws it again.
void planview_move_highlight_line(PlanView *view);
void planview_toggle_highlight_line(PlanView *view);

// Marker points in screen coordinates: the spot's angle marker, the band marker of type 20.
// False when the handle has none.
bool planview_angle_marker(const PlanView *view, const PlanHandle *handle, int *h, int *v);
bool planview_band_marker(const PlanView *view, const PlanHandle *handle, int *h, int *v);
// Whether the target parts of a handle are shown.
bool planview_target_shown(const PlanView *view, const PlanHandle *handle);
