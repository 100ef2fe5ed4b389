// The quick view's redraw and its tangent of the half field of view, which real-time play writes
// and the projections read. Least real so far: the redraw draws nothing and only counts its calls.
// State (quickview_redraw.cpp): the tangent and the count. Called by the animation play, the
// editors.
#pragma once

extern double quickview_tan_half; // tan(field of view / 2) of the quick view's camera
extern long quickview_redraws;    // redraws so far (for the callers' tests)
void quickview_redraw();
