// The preview's size: the preview box that the preview and the quick views fit their picture
// into (320 × 240 at start), the preview's own ray-tracing depths (reflections 2, refractions 6
// at start), the suspend and restart flags, and the fitting and rounding of an image size into
// the box. The window and its place are in preview_window.h. State (preview_size.cpp): the
// globals below. Called by the preferences, the preferences window and the application start.
#pragma once

#include "preview/preview_window.h" // the window and its placement

extern int preview_box_width;        // 320 at start
extern int preview_box_height;       // 240 at start
extern int preview_reflection_depth; // 2 at start
extern int preview_refraction_depth; // 6 at start
extern int preview_suspended;        // refinement stops while it is set
extern int preview_restart_in_progress;

// Fits the image into the box keeping its proportions (bound by the height when the image is
// taller than wide); each side at most 640. A side below 1 counts as 1.
void quickview_fit_size(int image_width, int image_height, int box_width, int box_height, int *out_width,
                        int *out_height);
// The width to the nearest multiple of 32 (16 rounds up), at least 128; the height to the nearest
// multiple of 8 (4 rounds up), at least 8.
void quickview_round_size(int width, int height, int *out_width, int *out_height);
// Fits the image size into the preview box (each side at least 2), stores it as the quick-view
// size, rounds it into the preview's size and updates the screen buffer geometry.
void quickview_resize(int image_width, int image_height);
