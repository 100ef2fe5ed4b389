// Display units and length texts (see units.h). State: the unit converter and the text buffer.
#include "core/units.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <string>

#include "core/msg.h"
#include "core/strings.h"
#include "core/utf8.h"

// Turns centimetres into text in the display unit and typed text back into centimetres. Both
// directions consult the one unit_converter, whose unit_index selects a row of unit_table; the
// feet-and-inches index leaves that path for a formatter and a state-machine parser of its own.
// units_set and units_set_second change the converter and so affect the conversions that follow.
// length_to_text and units_format_number write the same static buffer, so a result lasts only
// until the next call of either.
constexpr char inch_mark = '"';
constexpr char foot_mark = '\'';
constexpr double cm_per_inch = 2.54;
// Position of the unit_feet_inches row in unit_table; the two must move together, because
// length_to_text and length_from_text branch on the index and not on the code.
constexpr int feet_inches_index = 6;

// The index of a row is not its code: code 3 (unit_inch) sits at index 4, so units_set searches
// the table and units_get reads the code back from it.
struct UnitRow {
    int code; // UnitCode
    double cm_per_unit;
    const char *suffix; // only the inch and foot marks are ever printed
};

// By unit index.
constexpr UnitRow unit_table[7] = {
    {unit_none, 1.0, ""},
    {unit_mm, 0.1, " mm"},
    {unit_cm, 1.0, " cm"},
    {unit_m, 100.0, " m"},
    {unit_inch, cm_per_inch, "\""},
    {unit_foot, cm_per_inch * 12, "'"},
    {unit_feet_inches, cm_per_inch, ""},
};

constexpr const char *decimal_formats[7] = {"%.0f%s", "%.1f%s", "%.2f%s", "%.3f%s",
                                            "%.4f%s", "%.5f%s", "%.6f%s"};

UnitConverter unit_converter(2, 2);
static char units_text[256];

static void units_check_range(int value, const char *what) {
    if (value < 0 || value > 6)
        throw std::invalid_argument(std::string("UnitConverter: ") + what + " outside 0 to 6");
}

UnitConverter::UnitConverter(int unit, int decimal_count) : unit_index(unit), decimals(decimal_count) {
    units_check_range(unit, "unit index");
    units_check_range(decimal_count, "decimals");
}

void units_set(int code) {
    for (int index = 0; index < 7; ++index) {
        if (unit_table[index].code == code) {
            unit_converter.unit_index = index;
            return;
        }
    }
    throw std::runtime_error("Invalid Unit");
}

int units_get() { return unit_table[unit_converter.unit_index].code; }

void units_set_second(int decimals) {
    units_check_range(decimals, "decimals");
    unit_converter.decimals = decimals;
}

int units_get_second() { return unit_converter.decimals; }

// ---- Formatting -------------------------------------------------------------------------------

// Appends printed text to the buffer while it fits; ASCII only, so any cut is a character cut.
static void units_append(std::size_t *length, const char *text) {
    std::size_t n = std::strlen(text);
    if (n > sizeof units_text - 1 - *length)
        n = sizeof units_text - 1 - *length;
    std::memcpy(units_text + *length, text, n);
    *length += n;
    units_text[*length] = '\0';
}

// Feet, whole inches and sixty-fourths. The counts are kept as doubles so that any length,
// however large, prints without an overflowing conversion.
static void length_to_feet_inches(double cm) {
    std::size_t length = 0;
    units_text[0] = '\0';
    if (cm < 0) {
        units_append(&length, "-");
        cm = -cm;
    }
    // Example: 100 cm is 39.37 inches, so whole is 39 and f is 0.37 x 64 rounded, 24. That reduces
    // to 3/8, and 39 inches split into 3 feet and 3 inches, which prints 3' 3 3/8".
    double inches = cm / cm_per_inch;
    double whole = std::floor(inches);
    int f = (int)((inches - whole) * 64 + 0.5);
    // Rounding can fill the last sixty-fourth. The carry must come before the split into feet:
    // 11.995 inches becomes 12 and prints as 1' 0", not as 12".
    if (f == 64) {
        f = 0;
        whole += 1;
    }
    double feet = std::floor(whole * 0.08333333333333333);
    whole -= feet * 12;
    char part[400];
    if (feet > 0) {
        std::snprintf(part, sizeof part, "%.0f' ", feet);
        units_append(&length, part);
    }
    if (f != 0) {
        int numerator = f, denominator = 64;
        // Ends because f is 1 to 63 here; a zero would stay even for ever.
        while (numerator % 2 == 0) {
            numerator /= 2;
            denominator /= 2;
        }
        std::snprintf(part, sizeof part, "%.0f %d/%d\"", whole, numerator, denominator);
    } else {
        std::snprintf(part, sizeof part, "%.0f\"", whole);
    }
    units_append(&length, part);
}

const char *length_to_text(double cm) {
    int index = unit_converter.unit_index;
    if (index == feet_inches_index) {
        length_to_feet_inches(cm);
        return units_text;
    }
    const UnitRow &unit = unit_table[index];
    const char *suffix = unit.code == unit_inch || unit.code == unit_foot ? unit.suffix : "";
    // With two decimals and inches, 100 cm prints as 39.37". A text too long for the buffer is cut
    // by snprintf and still terminated.
    std::snprintf(units_text, sizeof units_text, decimal_formats[unit_converter.decimals],
                  cm / unit.cm_per_unit, suffix);
    return units_text;
}

// ---- Parsing ----------------------------------------------------------------------------------

// The feet-and-inches grammar, character by character. The digit buffer wraps in 32 bits in
// unsigned arithmetic, so that the wrap is defined.
struct FeetInchesParse {
    // The values rise with progress through the text, because step uses >= comparisons to refuse
    // parts that come too late; a new state must fit into that order.
    enum State {
        start = 0,
        after_sign = 1,
        after_feet = 2,
        after_inches = 3,
        after_slash = 4,
        after_inch_mark = 6
    };
    int state = start;
    bool has_digits = false;
    std::uint32_t digits = 0;
    double feet = 0, inches = 0, numerator = 0, denominator = 1, sign = 1;

    // Clears the digit buffer as it hands the number over, so has_digits tells whether a number is
    // still waiting for the mark that gives it a meaning.
    double take() {
        double value = (double)(std::int32_t)digits;
        digits = 0;
        has_digits = false;
        return value;
    }
    // Refusing zero here protects the division in length_from_feet_inches.
    bool take_denominator() {
        denominator = take();
        return denominator != 0;
    }
    bool step(char c);
    bool finish();
};

// Digits only collect; the character after them decides what they were. In 3' 3 3/8" the foot mark
// takes 3 feet, the space 3 inches, the slash numerator 3 and the inch mark denominator 8.
bool FeetInchesParse::step(char c) {
    if (c >= '0' && c <= '9') {
        digits = digits * 10u + (std::uint32_t)(c - '0');
        has_digits = true;
        return true;
    }
    switch (c) {
    case '-':
        if (state != start)
            return false;
        sign = -1;
        state = after_sign;
        return true;
    case foot_mark:
        if (!has_digits || state >= after_feet)
            return false;
        feet = take();
        state = after_feet;
        return true;
    case ' ':
        if (!has_digits)
            return true;
        if (state >= after_inches)
            return false;
        inches = take();
        state = after_inches;
        return true;
    case '/':
        if (state >= after_slash)
            return false;
        if (has_digits) {
            numerator = take();
        } else {
            if (state != after_inches)
                return false;
            // In 3 /8 the space has already stored the 3 as inches, so it is moved to the
            // numerator.
            numerator = inches;
            inches = 0;
        }
        state = after_slash;
        return true;
    case inch_mark:
        if (!has_digits)
            return state != after_slash;
        if (state == after_slash) {
            if (!take_denominator())
                return false;
        } else {
            if (state >= after_inches)
                return false;
            inches = take();
        }
        state = after_inch_mark;
        return true;
    default:
        return false;
    }
}

// The end of the text acts like a missing inch mark: 5 is five inches and 3/8 a fraction, but 3 5
// is refused because the inches are already taken.
bool FeetInchesParse::finish() {
    if (!has_digits)
        return state != after_slash;
    if (state == after_slash)
        return take_denominator();
    if (state >= after_inches)
        return false;
    inches = take();
    return true;
}

// Writes *cm only on success. For -1' 6" the sum is (0 + 12 + 6) x 2.54 x -1 = -45.72.
static bool length_from_feet_inches(const char *text, double *cm) {
    FeetInchesParse parse;
    for (const char *p = text; *p; ++p)
        if (!parse.step(*p))
            return false;
    if (!parse.finish())
        return false;
    *cm = ((parse.numerator / parse.denominator) + parse.feet * 12 + parse.inches) * cm_per_inch * parse.sign;
    return true;
}

// Other units: "," is a decimal point, and in inches or feet the unit mark is one when the text
// has no "."; the number is read in the classic locale, whatever the user's locale.
static bool length_from_decimal(const char *text, double *cm) {
    const UnitRow &unit = unit_table[unit_converter.unit_index];
    std::string copy(text);
    for (char &c : copy)
        if (c == ',')
            c = '.';
    char mark = unit.code == unit_inch ? inch_mark : unit.code == unit_foot ? foot_mark : 0;
    // In feet, 5'25 becomes 5.25 and yields 160.02 cm. When a point is present the mark is left
    // alone and ends the number.
    if (mark && copy.find('.') == std::string::npos) {
        std::size_t at = copy.find(mark);
        if (at != std::string::npos)
            copy[at] = '.';
    }
    std::istringstream in(copy);
    in.imbue(std::locale::classic());
    double value = 0;
    // Only the leading number has to be readable; what follows it is not examined.
    if (!(in >> value))
        return false;
    *cm = value * unit.cm_per_unit;
    return true;
}

bool length_from_text(const char *text, double *cm) {
    if (!text || !cm)
        throw std::invalid_argument("length_from_text: null argument");
    *cm = 0;
    if (!*text)
        return true;
    double value = 0;
    bool ok = unit_converter.unit_index == feet_inches_index ? length_from_feet_inches(text, &value)
                                                             : length_from_decimal(text, &value);
    *cm = ok ? value : 0;
    return ok;
}

// A character that the field may hold once only.
static bool once(int character, const char *field_text) {
    return !field_text || !std::strchr(field_text, character);
}

bool length_char_ok(int character, const char *field_text) {
    if (character == 8 || character == ' ' || character == '-' || (character >= '0' && character <= '9'))
        return true;
    switch (units_get()) {
    case unit_none:
    case unit_m:
    case unit_cm:
    case unit_mm:
        return character == ',' || character == '.';
    case unit_inch:
        return (character == inch_mark || character == ',' || character == '.') &&
               once(character, field_text);
    case unit_foot:
        return (character == foot_mark || character == ',' || character == '.') &&
               once(character, field_text);
    case unit_feet_inches:
        return (character == inch_mark || character == foot_mark || character == '/') &&
               once(character, field_text);
    default:
        return false;
    }
}

// ---- Plain numbers ----------------------------------------------------------------------------

static const char *number_format(double x) {
    double a = std::fabs(x);
    // Whole numbers within the int range print without decimals; a larger whole number falls
    // through to one decimal. The later tests rely on their ascending order: 0.05 prints as
    // 0.05000 and 12.5 as 12.50.
    if (a == std::floor(a) && x >= INT_MIN && x <= INT_MAX)
        return "%.0f";
    if (a < 0.001)
        return "%.6f";
    if (a < 0.1)
        return "%.5f";
    if (a < 1)
        return "%.4f";
    if (a < 10)
        return "%.3f";
    if (a < 1000)
        return "%.2f";
    return "%.1f";
}

const char *units_format_number(int message, double x) {
    const char *prefix = message >= 0 ? msg_text(message) : "";
    str_copy_bounded(units_text, prefix, sizeof units_text);
    char number[512];
    std::snprintf(number, sizeof number, number_format(x), x);
    std::size_t length = std::strlen(units_text);
    // The number is appended whole or not at all, since a cut number would read as a different
    // value; the strict comparison leaves room for the terminator.
    if (length + std::strlen(number) < sizeof units_text)
        std::memcpy(units_text + length, number, std::strlen(number) + 1);
    return units_text;
}
