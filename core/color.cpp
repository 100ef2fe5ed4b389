// The colour value (see color.h). No module state.
#include "core/color.h"

#include <exception>
#include <stdexcept>

// Converts and compares colours with transparency kept apart from the number: setting an RGB value
// clears the flag, and the readers test it before they use the value.
constexpr int rgb_mask = 0xFFFFFF;

void tes_color::tes_color_set_rgb(const int &v) {
    value = v;
    transparent = 0;
}

std::uint32_t tes_color::tes_color_to_int() const {
    return transparent ? tes_color_transparent_code : (std::uint32_t)value;
}

bool tes_color::tes_color_equals_rgb(int rgb) const {
    return !transparent && (value & rgb_mask) == (rgb & rgb_mask);
}

// A transparent colour is neither equal to nor different from any integer.
bool tes_color::tes_color_differs_rgb(int rgb) const {
    return !transparent && (value & rgb_mask) != (rgb & rgb_mask);
}

bool tes_color::tes_color_differs(const tes_color &other) const {
    // Two transparent colours do not differ, whatever values they hold.
    if (transparent || other.transparent)
        return transparent != other.transparent;
    // The whole value counts here: 0x01FF0000 differs from 0x00FF0000, although tes_color_equals
    // finds them equal.
    return value != other.value;
}

bool tes_color::tes_color_equals(const tes_color &other) const {
    if (transparent)
        throw std::exception();
    return (value & rgb_mask) == (other.value & rgb_mask);
}

void tes_color::tes_color_to_rgb16(std::uint16_t out[3]) const {
    if (transparent)
        throw std::runtime_error("On ne peut pas transformer la transparence en RGB");
    // 0x80 becomes 0x8000 and 0xFF becomes 0xFF00, not 0xFFFF.
    out[0] = (std::uint16_t)(((value >> 16) & 0xFF) << 8);
    out[1] = (std::uint16_t)(((value >> 8) & 0xFF) << 8);
    out[2] = (std::uint16_t)((value & 0xFF) << 8);
}
