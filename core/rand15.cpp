// The picture-shaping generator (see rand15.h). State: the 32-bit seed, 1 at start.
#include "core/rand15.h"

#include <cstdint>

static std::uint32_t rand15_state = 1;

void rand15_seed(unsigned seed) { rand15_state = seed; }

int rand15() {
    rand15_state = rand15_state * 214013u + 2531011u;
    return (int)((rand15_state >> 16) & 0x7FFF);
}
