// The quick view's face pass of modes 2 and 3 (see quickview_redraw.h). Least real so far: the
// span fillers and the clipped faces come later, so the pass draws nothing and modes 2 and 3
// show the background (blurred when the camera asks for it). No state.
#include "preview/quickview_redraw.h"

void quickview_face_pass() {}
