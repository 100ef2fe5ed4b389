// The quick view's overlays (see quickview_redraw.h): the safe frame, the panorama frame and
// region drawn into the frame, and the window overlays drawn after each blit. Least real so far:
// the drawings come with the panels' overlay work, so each draws nothing. No state.
#include "preview/quickview_redraw.h"

void quickview_draw_safe_frame() {}
void quickview_draw_pano_frame(double, double) {}
void quickview_draw_pano_region(const int *) {}
void quickview_window_overlays() {}
