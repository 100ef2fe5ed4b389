// The quick view: a software picture of the scene that replaces the progressive preview while a
// panel that moves the camera is open. State (quickview.cpp): the active and shown flags and the
// blit count. Called by the preview window's draw callback, the still renderer, the background
// code and the command enable rules.
#pragma once

// The quick view is active (least real: never; its frame does not exist yet).
extern int quickview_active;
extern int quickview_shown; // the quick view is shown: no zoom tool
// Draws the quick view's picture into the preview window (least real: nothing; counted for tests).
void quickview_blit();
extern long quickview_blits;
// The quick view's size: its frame's size when it exists, else the preview's.
void quickview_size_get(int *width, int *height);
// Refreshes the quick view after a final render when it is active (least real: nothing).
void quickview_refresh_if_active();
