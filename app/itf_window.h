// Interface windows. Least real so far: the close-and-reopen of every open window after a
// language load.
#pragma once

// Closes every open interface window, oldest first, and lets it reopen with the new texts.
void itf_windows_close_all();
