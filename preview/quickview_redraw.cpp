// The quick view's redraw (see quickview_redraw.h). State: the tangent and the count.
#include "preview/quickview_redraw.h"

double quickview_tan_half = 0.4663076581549986; // tan(25 degrees): a 50-degree camera
long quickview_redraws = 0;

void quickview_redraw() { ++quickview_redraws; }
