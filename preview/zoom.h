// The zoom tool: commands 40, 41 and 42. Least real so far: the tools do nothing and the preview
// is never zoomed. State (zoom.cpp): the zoomed flag. Called by the command dispatcher and its
// enable rules.
#pragma once

// The zoom snapshot: shown flag (least real: never set by the zoom tool yet) and its drawing.
extern int zoom_snapshot_shown;
void zoom_snapshot_show();
int zoom_is_zoomed();
void zoom_tool_start();
void zoom_out();
void zoom_full_view_tool();
// Back to the full view when zoomed, without a restart (least real: never zoomed, so nothing).
void zoom_reset();
