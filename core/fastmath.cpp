// Fast math (see fastmath.h). State: the 128-byte seed table of the inverse square root.
#include "core/fastmath.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "core/memory.h"

static unsigned char *rsqrt_table = nullptr;

// Entry i seeds the mantissa for the 7 bits (lowest exponent bit and 6 mantissa bits) of i.
void rsqrt_table_init() {
    if (rsqrt_table) return;
    rsqrt_table = (unsigned char *)mem_alloc(128);
    if (!rsqrt_table) return;
    for (std::uint32_t i = 0; i < 128; ++i) {
        float v = std::bit_cast<float>((i | 0x1F80u) << 17);
        std::uint32_t r = std::bit_cast<std::uint32_t>(1.0f / std::sqrt(v));
        rsqrt_table[i] = (unsigned char)((r + 0x2000u) >> 15);
    }
    rsqrt_table[64] = 255;
}

double fast_rsqrt(float x) {
    if (x == 0.0f) return 1.0;
    std::uint32_t b = std::bit_cast<std::uint32_t>(x);
    std::uint32_t exponent = (b >> 23) & 0xFF;
    std::uint32_t seed = ((0x5F000000u - (exponent << 22)) & 0xFF800000u) |
                         ((std::uint32_t)rsqrt_table[(b >> 17) & 0x7F] << 15);
    double y = std::bit_cast<float>(seed);
    double xd = x;
    y = y * (3.0 - xd * y * y) * 0.5;
    y = y * (3.0 - xd * y * y) * 0.5;
    return y;
}
