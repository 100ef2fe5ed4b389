// The preview window (number 106): its record, its pixel control (which receives the mouse) and
// its drop-target slot, created and replaced together; the pixel scale and the two window
// positions (the current one, which the moved callback updates, and the one kept while the scale
// is 2); the title; the draw and zoom-box callbacks; the conversion of world points to preview
// pixels; the rectangle marker that panels draw over the preview; the overlay hooks around every
// blit; the copy of the preview to the clipboard; and the points of the photo-insertion overlay.
// State (preview_window.cpp): everything above. Called by the application start, the
// preferences, the document opener (title), the panels and the command dispatcher.
#pragma once

#include "preview/preview_keys.h"

struct WindowRecord;
struct Control;

constexpr int preview_window_id = 106;

extern int preview_pixel_scale;  // 1 or 2: each preview pixel is a scale × scale block
extern int preview_marker_width; // the rectangle marker, set by its users
extern int preview_marker_height;
extern WindowRecord *preview_window_record; // null while the preview window is closed
// The preview window's pixel control, which receives the mouse; null until the window makes it.
extern Control *preview_pixel_control;
// The drop target of dragged shaders and billboards on the window (the creator's reference);
// null while the window is closed.
class CPreviewRecepteur;
extern CPreviewRecepteur *preview_drop_target;

// Application start: the text fields' selection colours and their white caret blinking every
// 500 ms, switched on; until then no caret is drawn and no key reaches a text field.
void preview_draw_reset();

// ---- The window ------------------------------------------------------------------------------------

// Closes the old window and its control, opens window 106 at the current position with the size
// times the pixel scale, its drop target, the default key callback, a pixel control as large as the
// window, window flag 1, the title and its double-click callback (the library browser); fills it
// with grey and draws it when asked. The old drop target is revoked and released, never deleted:
// a drag or a queued drop that still holds it keeps it until they let go.
void preview_window_open(int width, int height, int draw);
void preview_window_close();
// The draw callback: the preferences' live size fields while they show, else the quick view,
// the zoom snapshot or the preview picture.
void preview_window_draw(WindowRecord *record);
// The zoom box: the pixel scale 1 <-> 2, the position kept across it, the window made again with
// the old control's press, change and action callbacks.
void preview_toggle_scale(WindowRecord *record);
void preview_window_moved(int x, int y);
long preview_window_opens(); // windows created since the start (tests)

// The current position; at scale 2 the getter gives the position kept from scale 1, which the
// preferences store. (0, 0) means "not placed".
void preview_set_position(int x, int y);
void preview_get_position(int *x, int *y);
// Beside the panels on the standard desktop size: 20 pixels free on the right, 50 from the top
// (or 20 free below, at least 30 from the top, when the window is too tall).
void preview_place_default(int width, int height);
// Not placed: the default place. Otherwise 20 pixels free on the right and below the window, at
// least 5 from the desktop's left edge.
void preview_clamp_position(int width, int height);

// The title: at most 255 bytes, cut at a character boundary; null gives an empty title.
void preview_set_title(const char *text);
const char *preview_title();
// Null installs preview_key_default.
void preview_set_key_callback(int (*callback)(WindowRecord *, int));
using PreviewKeyCallback = int (*)(WindowRecord *, int key);
PreviewKeyCallback preview_key_callback(); // the window's key callback now

// ---- Coordinates and the rectangle marker ----------------------------------------------------------

// The preview pixel of a world point, clamped to the picture; 1 when it lies outside, else 0.
int project_to_preview(const double *point, int *x, int *y);
// The rectangle outline of the marker size centred on (x, y) in the inverting mode: the old one
// erased, the new one drawn when show is set (x -1: at its last place).
void preview_draw_marker(WindowRecord *window, int x, int y, int show);

// Copies the preview window's picture to the program's clipboard (command 25); a beep when the
// window is closed.
void clipboard_copy_preview();

// ---- The photo-insertion overlay -------------------------------------------------------------------

// The record and its setters live beside the drawing that reads them.
#include "preview/quickview_overlays.h"

// ---- Overlay hooks ---------------------------------------------------------------------------------

// The overlay hooks around every blit of preview lines: a before hook that erases an overlay drawn
// in the inverting mode and an after hook that draws it again; each a plain function or null.
// Windows that cover the preview (the error window) call them around their own drawing.
struct DrawHooks {
    void (*before)() = nullptr;
    void (*after)() = nullptr;
};
extern DrawHooks preview_draw_hooks; // the overlays of the preview
extern DrawHooks preview_drag_hooks; // the drag feedback drawn over it
