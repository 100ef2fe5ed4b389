// The run-time clock of the program's own code: milliseconds since the program started, read
// for double clicks, key repeat and refresh timing. Wall time from the platform clock, never
// clock(), which counts CPU time on Linux. Any thread.
#pragma once

long long clock_ms();
