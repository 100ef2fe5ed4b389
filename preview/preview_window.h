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
