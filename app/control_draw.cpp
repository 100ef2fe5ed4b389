// Drawing of the controls into their window's port: redraw, erase and the moving parts of
// sliders and pads. Least real so far: nothing is drawn yet, so every operation returns at once;
// the images, frames, slider composition and cross marker join with the module. Called by the
// control library and the interface windows.
#include "app/controls.h"

void ctl_redraw(Control *) {}
void ctl_erase(Control *) {}
void ctl_redraw_values(Control *) {}
