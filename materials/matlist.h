// The materials palette (interface window 7): the list of the scene's materials, through which a
// material is made current. Least real so far: the palette window does not exist, so making a
// material current selects it in the table, and the palette's open state is a flag that
// suspending and restoring keep. State (matlist.cpp): the open flag and the remembered one.
// Called by the command dispatcher (commands 70 and 800 to 998) and the tool selection.
#pragma once

// Makes material index current (flag 1 after a document load).
void matlist_make_current(int index, int flag);
// Closes the palette for a tool, remembering whether it was open, and disables command 70.
void matlist_suspend();
// Enables command 70 again and reopens the palette when it was open.
void matlist_restore();
int matlist_window_is_open();
// The style of material i's palette row: 0 plain, 1 has a preview mask. Least real: the state is
// kept per row for the palette to draw; refreshing a row draws nothing yet. A bad index does
// nothing; matlist_row_state gives 0 for it.
void matlist_row_set_state(int i, int state);
void matlist_row_refresh(int i);
int matlist_row_state(int i);
void matlist_window_hide();
void matlist_window_show();
