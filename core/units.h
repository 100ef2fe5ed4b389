// Display units and length texts. Every length of the scene is stored in centimetres and
// converted only when shown or typed: the one unit converter holds the display unit chosen in
// the preferences and the number of decimals. State (units.cpp): the converter and the 256-byte
// text buffer that length_to_text and units_format_number return; a result must be copied before
// the next call. Called by the preferences, the preferences window and the length text fields.
#pragma once

// The display unit as the preferences see it.
enum UnitCode {
    unit_none = -1,
    unit_m = 0,
    unit_cm = 1,
    unit_mm = 2,
    unit_inch = 3,
    unit_foot = 4,
    unit_feet_inches = 5
};

// {unit index 0 to 6, decimals 0 to 6}; the constructor throws std::invalid_argument outside.
struct UnitConverter {
    int unit_index;
    int decimals;
    UnitConverter(int unit_index, int decimals);
};

extern UnitConverter unit_converter;

void units_set(int code); // runtime_error "Invalid Unit" for an unknown code
int units_get();
void units_set_second(int decimals); // std::invalid_argument outside 0 to 6
int units_get_second();

// The length in the current unit, in the shared buffer.
const char *length_to_text(double cm);
// Parses a length typed in the current unit into centimetres; false, with 0 stored, when the
// text is not one. A null text or result throws std::invalid_argument.
bool length_from_text(const char *text, double *cm);
// Whether character may be typed into a length field that holds field_text.
bool length_char_ok(int character, const char *field_text);
// x as a plain number with a precision that follows its magnitude, after text number message of
// block 0 when message is 0 or more (the text is copied, never used as a format).
const char *units_format_number(int message, double x);
