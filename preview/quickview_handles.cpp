// The handle drags (see quickview_handles.h). Least real so far: no guide handle is hit, so
// every press navigates. No state.
#include "preview/quickview_handles.h"

QuickViewDrag quickview_handle_press(int, int) { return QuickViewDrag::none; }
void quickview_handle_drag(QuickViewDrag, int, int) {}
void quickview_handle_release(QuickViewDrag) {}
