// Fast math: the table-driven inverse square root. The table is filled once at module set-up
// (rsqrt_table_init) and never freed; fast_rsqrt must not be called before.
#pragma once

void rsqrt_table_init();
// About 1 / sqrt(x) from a 128-entry seed and two Newton steps in double; exactly 1 for x = 0.
double fast_rsqrt(float x);
