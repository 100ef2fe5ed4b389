// The zoom tool and the quick view's shown flag: commands 40, 41 and 42. Least real so far: the
// tools do nothing and the preview is never zoomed; the quick-view flag starts at 0 and tests may
// set it. State (zoom.cpp): the two flags. Called by the command dispatcher and its enable rules.
#pragma once

extern int quickview_shown; // the quick view is shown: no zoom tool
// The quick view is active (least real: never; its frame does not exist yet).
extern int quickview_active;
// Draws the quick view's picture into the preview window (least real: nothing; counted for tests).
void quickview_blit();
extern long quickview_blits;
// The zoom snapshot: shown flag (least real: never set by the zoom tool yet) and its drawing.
extern int zoom_snapshot_shown;
void zoom_snapshot_show();
// The quick view's size: its frame's size when it exists, else the preview's.
void quickview_size_get(int *width, int *height);
int zoom_is_zoomed();
void zoom_tool_start();
void zoom_out();
void zoom_full_view_tool();
// Refreshes the quick view after a final render when it is active (least real: nothing).
void quickview_refresh_if_active();
// Back to the full view when zoomed, without a restart (least real: never zoomed, so nothing).
void zoom_reset();
