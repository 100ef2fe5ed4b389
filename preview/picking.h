// Picking on the preview and the preview's mouse handlers: the sample under a window point (with
// the walk through transmission or reflection hits under Shift or Alt), the distance to a picked
// hit, the wash-out of the pixels outside a material's mask, the press, drag and release of the
// pixel control (material choice, texture placement, the start of a billboard drag), and the
// placement ray of a dragged billboard. State (picking.cpp): the mouse state of a gesture and
// the behind flag of the last plane hit. Called by the pixel control, the panels, the drop
// target and the tool selection.
#pragma once

#include <cstdint>

#include "core/paged_array.h"

struct PreviewSample;
struct Control;
class billboard;

// The reference of a pixel that no face covers, or of a walk that left the scene.
constexpr PagedRef pick_background_ref = paged_ref_make(896, 14224); // 0x37900380
constexpr PagedRef pick_outside_ref = 0xFFFFFFFFu;                    // -1

// The window point as a preview pixel (x / s, H - 1 - y / s), written back when convert is set;
// then pick_walk_subfaces. Null coordinates: none.
PreviewSample *pick_at(int *x, int *y, PagedRef *reference, int convert, int walk);
// Outside the picture: none and -1. No sample: none and the background reference. Otherwise the
// pixel's sample; with walk, Shift looks through transmissions and Alt along reflections until a
// sample of another material, an escaped ray (background) or a missing hit (-1, none).
PreviewSample *pick_walk_subfaces(int x, int line, PagedRef *reference, int walk);
// The face under the pixel control's pointer for a panel's press: its hit point and material,
// and the pointer's preview column; false over the background, outside the picture or with no
// sample there. Null outputs are not written.
bool pick_face_under_pointer(double *point, int *material, int *column);
// Distance from the point to the hit of the sample under the window point; -1 for none.
double pick_distance(int x, int y, const double *point, int walk);

void preview_default_handlers(); // press, drag and release of the pixel control
void preview_clear_handlers();
// The pixel control's press, change and action callbacks are those of the default handlers.
bool preview_handlers_installed();

// One message pumped; then, with a mask, the display held and every stored line shown with the
// pixels whose mask bit equals state washed out ((c + 600) / 4 per channel) between the hooks.
void preview_draw_mask_lines(int material, const std::uint32_t *mask, int state);
void pick_highlight_material();
// Releases the display and undoes the highlight; then the end callback, when one is set.
void preview_drag_end();
void preview_set_drag_end_callback(void (*callback)());

void preview_on_press(Control *control);
void preview_on_drag(Control *control);
void preview_on_release(Control *control);
void preview_billboard_drag_start(billboard *billboard, const PreviewSample *sample, int near);

// The placement point under preview pixel (x, y) (y counted in window rows from the top, scaled
// by the pixel scale as pick_at converts it) for a dragged billboard: on the horizontal plane
// through point in plane mode, else the first face hit that is not a billboard's. 1 when found.
int preview_pick_ray(int x, int y, const double *point, int plane_mode, double *out_point, double *out_normal);
// The point where the ray O + t d meets the plane through P with normal n; false when parallel.
// The behind flag says t < 0.
bool ray_plane_hit(const double *P, const double *n, const double *O, const double *d, double *out);
int ray_plane_behind();
void ray_plane_behind_clear(); // the drop target clears it once it used it
// The press point forgotten ((-1, -1)), as a drop on the preview does.
void preview_press_point_clear();

// The gesture state, for tests.
struct PreviewMouse {
    int highlighted;     // material index, the material count for the background, -1 none
    int highlight_drawn; // the material whose wash-out is on screen, -1 none
    long long press_time;
    int press_x, press_y; // -1, -1 when none
    int armed;            // 1 after a release
    int bb_drag_allowed;
    int ctrl_mode;
    PreviewSample *ctrl_sample;
    void (*end_callback)();
    billboard *dragged;
    double anchor[3];
    float offset[3];
};
const PreviewMouse &preview_mouse();
void preview_mouse_reset();
