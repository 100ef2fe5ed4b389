// The quick view's pointer handlers on the preview's pixel control (see quickview.h). Least real
// so far: the camera navigation by mouse drags comes later, so a press, drag or release does
// nothing. No state.
#include "preview/quickview.h"

void quickview_on_press(Control *) {}
void quickview_on_drag(Control *) {}
void quickview_on_release(Control *) {}

void quickview_zoom_step(int) {}
void quickview_update_view_axis() {}
void quickview_rotate(int, int, int) {}
