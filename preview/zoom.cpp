// The zoom tool (see zoom.h). State: the quick-view flag and the zoomed flag.
#include "preview/zoom.h"

#include "preview/preview_refresh.h"

int quickview_shown;
static int zoomed;

int zoom_is_zoomed() { return zoomed; }
void zoom_tool_start() {}
void zoom_out() {}
void zoom_full_view_tool() {}

int quickview_active = 0;
long quickview_blits = 0;
int zoom_snapshot_shown = 0;

void quickview_blit() { quickview_blits++; }
void zoom_snapshot_show() {}

void quickview_size_get(int *width, int *height) {
    *width = preview_width;
    *height = preview_height;
}
void quickview_refresh_if_active() {}
void zoom_reset() {}
