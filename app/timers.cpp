// Timers (see timers.h). No timer slot can be armed yet, so a pass finds nothing due.
#include "app/timers.h"

void timer_run_due() {}
