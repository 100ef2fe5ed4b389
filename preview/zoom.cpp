// The zoom tool (see zoom.h). State: the zoomed flag.
#include "preview/zoom.h"

static int zoomed;

int zoom_is_zoomed() { return zoomed; }
void zoom_tool_start() {}
void zoom_out() {}
void zoom_full_view_tool() {}

int zoom_snapshot_shown = 0;

void zoom_snapshot_show() {}

void zoom_reset() {}
