// The status window (see status.h). State: the memory indicator's mode. No status window is
// drawn yet; the mode is kept for when it is.
#include "app/status.h"

static int status_memory_mode;

void status_set_mode(int mode) { status_memory_mode = mode; }
int status_mode() { return status_memory_mode; }
