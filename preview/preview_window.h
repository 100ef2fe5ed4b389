// The preview window: its pixel scale and the size of the rectangle marker that panels draw over
// it, the drawing defaults of the application start and the key hook that every window's key
// callback calls first. Least real so far: those globals (scale 1, marker 0 × 0 until a panel sets
// it); the drawing reset only sets the text fields' colours and caret; the key hook has no hidden
// key sequence yet and gives every key to the edited text. Called by the shell's services (the
// preview geometry and the box marker), the application start and the windows' key callbacks.
#pragma once

extern int preview_pixel_scale;  // 1 or 2: each preview pixel is a scale × scale block
extern int preview_marker_width; // the rectangle marker, set by its users
extern int preview_marker_height;

// Application start: the text fields' selection colours and their white caret blinking every
// 500 ms, switched on; until then no caret is drawn and no key reaches a text field.
void preview_draw_reset();
// The preview window's title: the document's file name, empty for none. Least real: the title is
// kept for the window that comes with the preview's module.
void preview_set_title(const char *text);
const char *preview_title();

// Non-zero when the key was taken (by the edited text field).
int key_sequence_hook(int key);

// The overlay hooks around every blit of preview lines: a before hook that erases an overlay drawn
// in the inverting mode and an after hook that draws it again; each a plain function or null.
// Least real: nothing installs them yet, so both pairs stay null. Windows that cover the preview
// (the error window) call them around their own drawing.
struct DrawHooks {
    void (*before)() = nullptr;
    void (*after)() = nullptr;
};
extern DrawHooks preview_draw_hooks; // the overlays of the preview
extern DrawHooks preview_drag_hooks; // the drag feedback drawn over it

struct Control;
// The preview window's pixel control, which receives the mouse; null until the window makes it.
extern Control *preview_pixel_control;
