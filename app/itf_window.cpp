// Interface windows (see itf_window.h). No interface window can be opened yet, so there is none
// to close.
#include "app/itf_window.h"

void itf_windows_close_all() {}
