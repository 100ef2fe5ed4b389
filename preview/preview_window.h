// The preview window: its pixel scale and the size of the rectangle marker that panels draw over
// it. Least real so far: only those globals (scale 1, marker 0 × 0 until a panel sets it).
// Called by the shell's services (the preview geometry and the box marker).
#pragma once

extern int preview_pixel_scale;  // 1 or 2: each preview pixel is a scale × scale block
extern int preview_marker_width; // the rectangle marker, set by its users
extern int preview_marker_height;
