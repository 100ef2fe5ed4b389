// The city dialog (interface window 200): edits the city list, with a scrolling list of names and
// the selected city's longitude, latitude, time zone and summer time; closing saves the list and
// hands the city back to the lights editor, or puts back the list as it was at opening. The
// progressive preview is paused while it is open. State (city_dialog.cpp): the current city, the
// modified flag, the rename buffer, the copy of the list taken at opening and the controls.
// Called by the lights editor's sun tab; user-interface thread only.
#pragma once

struct Control;

constexpr int city_dialog_window = 200;

// Opens the window (nothing when it is open already) and selects the city of that index (the
// first city when it is out of range).
void city_dialog_open(int index);
// Closes as the window's close box does: asks to save when the list was changed.
void city_dialog_close();
int city_dialog_is_open();

// For the tests: the selected index, the modified flag, the control of an item (10, 11, 20, 21,
// 130, 131, 200 to 205) and the window's key callback.
int city_dialog_current();
int city_dialog_modified();
Control *city_dialog_control(int item);
int city_dialog_key(int key);
