// Panoramas: the panorama panel (panel 37), what command 156 reads of the panorama's render, and
// the panorama picture size; the render window (panel 50) is pano_render_dialog's. Least real so
// far: there are no panorama nodes; the panel opens (making panel 37 current) only on a scene
// with faces; undos and snapshots do nothing; the editor's window aspect is the settings'. State (panorama.cpp): the render
// record. Called by the tool and panel dispatch and the command dispatcher.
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

// The panorama editor's edit mode and what the quick view's overlays read of it. Least real: the
// editor does not exist yet, so the mode is 0 and the values are the stored ones that tests set.
extern int pano_edit_mode_value;
extern double pano_edit_fov_value[2];  // field-of-view fraction, vertical offset
extern int pano_region_pixels[8];      // the link region's four corners, x and y
int pano_edit_mode();
void pano_edit_fov_get(double *fov_fraction, double *vertical_offset);
void pano_region_to_pixels(int *corners);

// The panorama editor's viewer window: its width / height. Least real until the editor exists:
// the settings' window size.
double pano_editor_window_aspect();
// What the quick view hands back and tells. Least real: the fraction and offset and the region's
// corners are stored beside the values read above; the view write-back and the plan handle's
// grab and release are counted.
void pano_edit_fov_set(double fov_fraction, double vertical_offset);
void pano_region_from_pixels(const int *corners); // 8 numbers: x and y of four corners
void pano_update_temp_view();
void pano_highlight_camera();
void pano_highlight_camera_clear();
struct PanoQuickViewCalls {
    long fov_sets, region_sets, temp_view_updates, highlights, highlight_clears;
};
extern PanoQuickViewCalls pano_quickview_calls;
