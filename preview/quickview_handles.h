// The handle drags of the quick view's guides: the panorama frame's corners and edges, the link
// region's corners, the insertion axis points and plane handles. A press near a handle starts its
// drag; the drag moves it and redraws only the overlay; the release hands it back to its editor.
// State: quickview_handles.cpp. Called by the quick view's pointer handlers (quickview_nav.cpp).
#pragma once

#include "preview/quickview_nav.h"

// The handle under window pointer (mx, my), tried in order, or none; a hit starts its drag.
QuickViewDrag quickview_handle_press(int mx, int my);
// A drag event at picture position (x, y), y from the bottom.
void quickview_handle_drag(QuickViewDrag kind, int x, int y);
void quickview_handle_release(QuickViewDrag kind);
// Clamps a position into the drag limits taken at the press.
void quickview_drag_clamp(int *x, int *y);
