// The preview's size and place: the preview box that the preview and the quick views fit their
// picture into (320 × 240 at start), the kept position of the preview window, the preview's own
// ray-tracing depths (reflections 2, refractions 6 at start), the suspend and restart flags, the
// fitting and rounding of an image size into the box, and the preview window (number 106).
// Least real so far: the preview window shows the picture of the Shade store (grey 0xCCCCCC
// while there is no store); while the preferences window shows a proposed size it draws that
// instead. State (preview_size.cpp): the
// globals below and the window record. Called by the preferences, the preferences window and
// the application start.
#pragma once

struct WindowRecord;

extern int preview_box_width;        // 320 at start
extern int preview_box_height;       // 240 at start
extern int preview_reflection_depth; // 2 at start
extern int preview_refraction_depth; // 6 at start
extern int preview_suspended;        // refinement stops while it is set
extern int preview_restart_in_progress;
extern WindowRecord *preview_window_record; // null while the preview window is closed

constexpr int preview_window_id = 106;

void preview_set_position(int x, int y); // kept for the next creation
void preview_get_position(int *x, int *y);
// Keeps the kept position inside the frame for a preview of that size times the pixel scale: at
// least 20 pixels free on the right and bottom, at least 5 on the left and top.
void preview_clamp_position(int width, int height);

// Fits the image into the box keeping its proportions (bound by the height when the image is
// taller than wide); each side at most 640.
void quickview_fit_size(int image_width, int image_height, int box_width, int box_height, int *out_width,
                        int *out_height);
// The width to the nearest multiple of 32 (16 rounds up), at least 128; the height to the nearest
// multiple of 8 (4 rounds up), at least 8.
void quickview_round_size(int width, int height, int *out_width, int *out_height);
// Fits the image size into the preview box (each side at least 2), rounds it into the preview's
// size and updates the screen buffer geometry.
void quickview_resize(int image_width, int image_height);

// Closes and recreates the preview window at the kept position with that size times the pixel
// scale; draws it when asked.
void preview_window_open(int width, int height, int draw);
void preview_window_close();
// The preview window's draw callback.
void preview_window_draw(WindowRecord *record);
long preview_window_opens(); // windows created since the start (tests)
