// Drawing of the controls into their window's port: the whole control (frames, fill, body by kind
// and the draw callbacks), erasing, the moving parts of sliders and pads, the images prepared with
// their colour replacement, grey and tint, the composed sliders and the pads' cross marker. The
// bevel routine is shared with the interface windows' frames. State: none of its own; the prepared
// images and the composed slider live in the control library's two scratch pixel buffers. Called by
// the control library, the items, the interface windows and the panels; main thread only.
#pragma once

#include "core/color.h"

struct Control;

// Only shown controls are drawn.
void ctl_redraw(Control *control);
// Only shown controls, and only while the erase switch is on.
void ctl_erase(Control *control);
void ctl_redraw_values(Control *control); // only the moving part: sliders whole, pads' cross marker
// From the bottom-left corner (x, y): up by d, then right by c in the first colour; from one
// pixel to the right, right by c - 1, then up by d in the second. Lines leave their end pixel, so
// the top-right corner stays untouched. A colour of none skips its two lines.
void ctl_draw_bevel(int x, int y, int c, int d, const tes_color &first, const tes_color &second);
