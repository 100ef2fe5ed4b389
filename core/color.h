// The colour value of the interface layer: a 24-bit RGB value (0x00RRGGBB) or "transparent"; the
// drawing functions take its 32-bit integer form, in which transparency has the code 0xF0000000.
// Least real so far: only what the window layer uses (construction and the integer form); the
// core's colour module completes it. No state of its own.
#pragma once

#include <cstdint>

constexpr std::uint32_t tes_color_transparent_code = 0xF0000000u;

class tes_color {
  public:
    int value = 0;                 // 0x00RRGGBB, stored unmasked
    unsigned char transparent = 1; // a default colour is transparent

    tes_color() = default;
    explicit tes_color(int v) : value(v), transparent(0) {}
    tes_color(const tes_color &) = default;
    tes_color &operator=(const tes_color &) = default;
    virtual ~tes_color() = default;

    std::uint32_t tes_color_to_int() const {
        return transparent ? tes_color_transparent_code : (std::uint32_t)value;
    }
};
