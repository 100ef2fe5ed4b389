// The preview window (see preview_window.h). State: the pixel scale and the marker size.
#include "preview/preview_window.h"

int preview_pixel_scale = 1;
int preview_marker_width = 0;
int preview_marker_height = 0;
