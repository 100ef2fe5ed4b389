// The picture-shaping random generator: the classic linear congruential rand with a 15-bit
// result. Noise tables and every jitter use it, never the C library's rand, so pictures come
// out the same on every system.
#pragma once

void rand15_seed(unsigned seed);
int rand15(); // 0 to 32767
