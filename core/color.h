// The colour value of the interface layer: window, control, item and plan-view handle colours.
// A 24-bit RGB value (0x00RRGGBB) or "transparent"; the drawing functions take its 32-bit integer
// form, in which transparency has the code 0xF0000000. The value is kept exactly as given, never
// masked, so the whole-value and the 24-bit comparisons below can differ. No state of its own.
#pragma once

#include <cstdint>

constexpr std::uint32_t tes_color_transparent_code = 0xF0000000u;

class tes_color {
  public:
    int value = 0;                 // 0x00RRGGBB, stored unmasked
    unsigned char transparent = 1; // a default colour is transparent

    tes_color() = default;
    explicit tes_color(int v) : value(v), transparent(0) {}
    tes_color(int red, int green, int blue)
        : value(((red & 0xFF) << 16) | ((green & 0xFF) << 8) | (blue & 0xFF)), transparent(0) {}
    tes_color(const tes_color &) = default;
    tes_color &operator=(const tes_color &) = default;
    virtual ~tes_color() = default;

    tes_color &tes_color_assign(const tes_color &other) { return *this = other; }
    void tes_color_set_rgb(const int &v);
    std::uint32_t tes_color_to_int() const;
    bool tes_color_equals_rgb(int rgb) const;
    bool tes_color_differs_rgb(int rgb) const;
    bool tes_color_differs(const tes_color &other) const;
    // Throws a plain std::exception when this colour is transparent; the other's flag is ignored.
    bool tes_color_equals(const tes_color &other) const;
    // Each component shifted into the high byte of 16 bits; throws std::runtime_error when
    // transparent.
    void tes_color_to_rgb16(std::uint16_t out[3]) const;
};
