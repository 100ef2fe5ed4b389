// Building controls on the items of interface windows, as the standard windows need it: a control
// of a kind on an item with the item's styled text cell, a text cell added to a control, and a
// horizontal or vertical slider. Least real: it stands in for the interface window's control
// builders until they land (no pictures, no cadre colours); they then take its callers over and
// this module goes. No state. Called by the error window, the text input and alert, the progress
// window and the status window.
#pragma once

struct Control;

// A control of the kind on item id of open window n, enabled, with one text cell in the item's
// style (text, else the item's message when it has one). Null when the window is closed, the item
// is not described or its resolved width or height is not positive.
Control *interim_item_widget(int n, int id, int kind, const char *text);
// Adds a text cell to control at item id's place (relative to the control), in the item's style;
// a null text takes the item's message. 0 when the item is not described.
int interim_item_styled_text(int n, Control *control, int id, const char *text, int limit, int enabled,
                             int flags);
// A slider on item id: vertical (kind 10) when the item is at least as high as wide, else
// horizontal (kind 11); enabled; null as interim_item_widget.
Control *interim_item_slider(int n, int id);
