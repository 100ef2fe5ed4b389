// The run-time clock (see clock.h). No state: the platform clock counts from the program start.
#include "core/clock.h"

#include "platform/clock.h"

long long clock_ms() { return plat_clock_ms(); }
