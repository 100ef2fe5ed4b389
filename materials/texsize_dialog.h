// The texture size dialog (window 11): the picture's name and pixel size, the map's width and
// height in the display unit with or without the picture's proportions or fitted to the material,
// and the gaps between repeated copies. It edits the placement dialog's pending values
// (texmap_pending); OK hands them to texmap_apply_size, Cancel drops them. State
// (texsize_dialog.cpp): the open flag, the aspect ratio and the controls. Opened by the placement
// dialog after a picture is chosen and on a double click in its list; interface thread only.
#pragma once

struct Control;

// Opens window 11 filled from the pending values, unless it is open already or cannot open;
// every menu command is disabled while it is open.
void texsize_dialog_open();
void texsize_dialog_close();
// The toggles and fields from the pending values, the handlers muted.
void texsize_dialog_fill();
int texsize_dialog_is_open();
// OK and Cancel, as the buttons, Enter and Escape give them.
void texsize_dialog_ok();
void texsize_dialog_cancel();
// The control on an item of window 11 (tests), or null.
Control *texsize_dialog_control(int item);
