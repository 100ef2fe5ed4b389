// Interface windows. Least real so far: the close-and-reopen of every open window after a
// language load, and the live-window lookup, which finds none while no interface window can open.
#pragma once

struct WindowRecord;

// Closes every open interface window, oldest first, and lets it reopen with the new texts.
void itf_windows_close_all();

// The live window record of interface window n, or null while it is closed.
WindowRecord *itf_window_handle(int n);

// Applies the window states saved in the preferences, the first time only. Empty until the saved
// states exist; the interface description's load calls it after every load.
void itf_window_states_apply();
