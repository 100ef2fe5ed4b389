// Panoramas: the panorama panel's entry points (panel 37, built in pano_editor.cpp), what command
// 156 reads of the panorama's render, and the panorama picture size; the render window (panel 50)
// is pano_render_dialog's. State (panorama.cpp): the render record and the render flag. Called by
// the tool and panel dispatch, the quick view and the command dispatcher.
#pragma once

#include "animation/animation.h"
#include "animation/pano_render_dialog.h" // the render window's open, close and undo

extern CameraModeRender pano_render_mode;

void pano_panel_open();
void pano_panel_close();
void pano_panel_undo();
void pano_snapshot();

// The panorama render flag: set by pano_render_picture for its length.
extern int pano_render_active;
// The two dimensions of a panorama picture by the settings' resolution: (384, 1248), (768, 2496),
// (1536, 4992); any other setting gives the first pair. The first is the pixels of a rendered
// line (the picture's height once turned), the second the lines of one full turn.
void pano_image_size(int *first, int *second);
// The vertical field of view of every panorama camera, in degrees.
double pano_vertical_fov();

// The panorama editor's edit mode (-1 none, 0 to 4) and what the quick view's overlays read of
// it (pano_editor.cpp): the zoom and offset of the node or, in mode 3, of the link end; the link
// end's region in preview pixels in mode 4 (eight numbers, zeros otherwise).
int pano_edit_mode();
void pano_edit_fov_get(double *fov_fraction, double *vertical_offset);
void pano_region_to_pixels(int *corners);

// The panorama editor's viewer window: its width / height (the render settings' window size).
double pano_editor_window_aspect();
// While the editor is open: the quick view left and entered again at the render settings' window
// size when that size is not the one it shows (the render dialog's new size); else nothing.
void pano_quickview_reenter();
// What the quick view hands back and tells: the zoom and offset (modes 2 and 3), the region's
// corners (mode 4), the turned view written back into the node or link end, and the plan
// handle of the current node grabbed and released.
void pano_edit_fov_set(double fov_fraction, double vertical_offset);
void pano_region_from_pixels(const int *corners); // 8 numbers: x and y of four corners
void pano_update_temp_view();
void pano_highlight_camera();
void pano_highlight_camera_clear();
// How often the quick view handed back and told, for the quick view's own tests.
struct PanoQuickViewCalls {
    long fov_sets, region_sets, temp_view_updates, highlights, highlight_clears;
};
extern PanoQuickViewCalls pano_quickview_calls;
