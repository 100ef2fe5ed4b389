// The zoom tool and the quick view's shown flag: commands 40, 41 and 42. Least real so far: the
// tools do nothing and the preview is never zoomed; the quick-view flag starts at 0 and tests may
// set it. State (zoom.cpp): the two flags. Called by the command dispatcher and its enable rules.
#pragma once

extern int quickview_shown; // the quick view is shown: no zoom tool
int zoom_is_zoomed();
void zoom_tool_start();
void zoom_out();
void zoom_full_view_tool();

// The quick view as the final renders see it. Least real: the quick view never runs, so it is
// never active and a refresh does nothing.
extern int quickview_active;
void quickview_refresh_if_active();
