// Interface windows (see itf_window.h). No interface window can be opened yet, so there is none
// to close or to find.
#include "app/itf_window.h"

void itf_windows_close_all() {}

WindowRecord *itf_window_handle(int) { return nullptr; }

void itf_window_states_apply() {}
