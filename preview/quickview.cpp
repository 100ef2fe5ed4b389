// The quick view (see quickview.h). State: the active and shown flags and the blit count.
#include "preview/quickview.h"

#include "preview/preview_refresh.h"

int quickview_shown;
int quickview_active = 0;
long quickview_blits = 0;

void quickview_blit() { quickview_blits++; }

void quickview_size_get(int *width, int *height) {
    *width = preview_width;
    *height = preview_height;
}
void quickview_refresh_if_active() {}
