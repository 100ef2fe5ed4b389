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
void matlist_window_hide();
void matlist_window_show();
