// Display units: length texts in every unit, parsing typed lengths, the typed-character filter
// and plain numbers, also under a decimal-comma process locale.
#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalogue_fixture.h"
#include "core/msg.h"
#include "core/units.h"
#include "platform/locale.h"

namespace {

// Pins how centimetre lengths turn into text and back under a current unit and decimal count that
// later calls read. Tests first set that state with units_set and units_set_second, then format,
// parse or filter, so the setters must run before the call they affect. Most checks are tables
// walked by a loop. The fixture puts the state back after each test, and the last test repeats a
// few conversions under a decimal-comma locale.
class Units : public ::testing::Test {
  protected:
    // The loops end on whatever unit their last row used, so without this reset the next test
    // would inherit it. It also runs after a failed ASSERT or a skip.
    void TearDown() override {
        units_set(unit_cm);
        units_set_second(2);
    }
};

TEST_F(Units, LengthTexts) {
    const struct {
        int unit, decimals;
        // Input is in centimetres whatever the unit: 161.29 / 2.54 is 63.5 inches, hence 5 feet 3
        // 1/2, and 1.26 in millimetres with no decimals rounds 12.6 to 13.
        double cm;
        const char *text;
    } cases[] = {
        {unit_feet_inches, 2, 161.29, "5' 3 1/2\""},
        {unit_feet_inches, 2, 0, "0\""},
        {unit_feet_inches, 2, -30.48, "-1' 0\""},
        {unit_feet_inches, 2, 30.48 - 0.001, "1' 0\""}, // 63.98 sixty-fourths carry into the foot
        {unit_feet_inches, 2, 2.54 * 2.999, "3\""},     // carry into the next inch
        {unit_feet_inches, 2, 2.54 * 1.25, "1 1/4\""},
        {unit_feet_inches, 2, 2.54 * (0.5 / 64), "0 1/64\""},
        {unit_inch, 2, 254, "100.00\""},
        {unit_m, 2, 254, "2.54"},
        {unit_foot, 1, 45.72, "1.5'"},
        {unit_mm, 0, 1.26, "13"},
        {unit_none, 3, 1.5, "1.500"},
    };
    for (const auto &c : cases) {
        units_set(c.unit);
        units_set_second(c.decimals);
        EXPECT_STREQ(length_to_text(c.cm), c.text) << c.cm << " in unit " << c.unit;
    }
    units_set(unit_feet_inches);
    EXPECT_LE(std::string(length_to_text(1e300)).size(), 255u);
    units_set(unit_m);
    units_set_second(6);
    // 1e300 cm in metres needs about 299 digits before the point, so the text must be cut at
    // exactly 255 characters.
    EXPECT_EQ(std::string(length_to_text(1e300)).size(), 255u);
}

TEST_F(Units, ParsingTypedLengths) {
    const struct {
        int unit;
        const char *text;
        bool ok;
        // The row with 99999999999 keeps the low 32 bits, 1215752191, and converts that many
        // inches.
        double cm;
    } cases[] = {
        {unit_foot, "5'6", true, 5.6 * 30.48},
        {unit_foot, "5.5", true, 5.5 * 30.48},
        {unit_foot, "5,5", true, 5.5 * 30.48},
        {unit_inch, "3\"", true, 3 * 2.54},
        {unit_m, "1,25 m", true, 125},
        {unit_cm, "abc", false, 0},
        {unit_cm, "", true, 0},
        {unit_feet_inches, "5' 3 1/2\"", true, 161.29},
        {unit_feet_inches, "3/4", true, 1.905},
        {unit_feet_inches, "-1'", true, -30.48},
        {unit_feet_inches, "3 /4", true, 1.905},
        {unit_feet_inches, "7\"", true, 7 * 2.54},
        {unit_feet_inches, "1/0", false, 0},
        {unit_feet_inches, "3 4", false, 0},
        {unit_feet_inches, "1-", true, -2.54}, // the sign is taken in state 0, even after digits
        {unit_feet_inches, "1/\"", false, 0},
        {unit_feet_inches, "2'3'", false, 0},
        {unit_feet_inches, "99999999999\"", true, (double)(int)(99999999999ll & 0xFFFFFFFF) * 2.54},
    };
    for (const auto &c : cases) {
        units_set(c.unit);
        // The sentinel shows that the output is written in every row: the refused texts expect 0,
        // so leaving -99 in place would fail.
        double cm = -99;
        EXPECT_EQ(length_from_text(c.text, &cm), c.ok) << c.text;
        EXPECT_NEAR(cm, c.cm, 1e-9) << c.text;
    }
    double cm;
    EXPECT_THROW(length_from_text(nullptr, &cm), std::exception);
    EXPECT_THROW(length_from_text("1", nullptr), std::exception);
}

TEST_F(Units, TypedCharacters) {
    const struct {
        int unit;
        int character;
        // What the field already holds decides the answer: a second inch mark after 3" is refused,
        // while the first one after 3 is accepted.
        const char *field;
        bool ok;
    } cases[] = {
        {unit_m, '.', "1.5", true},
        {unit_m, ',', "", true},
        {unit_m, 'x', "", false},
        {unit_inch, '"', "3", true},
        {unit_inch, '"', "3\"", false},
        {unit_inch, '.', "1.", false},
        {unit_foot, '\'', "3", true},
        {unit_foot, '"', "3", false},
        {unit_feet_inches, '/', "1 1", true},
        {unit_feet_inches, '/', "1/", false},
        {unit_feet_inches, '.', "", false},
        {unit_feet_inches, 8, "x", true},
        {unit_feet_inches, '7', "", true},
    };
    for (const auto &c : cases) {
        units_set(c.unit);
        // The cast prints the character itself; the int would appear as its code.
        EXPECT_EQ(length_char_ok(c.character, c.field), c.ok) << (char)c.character << " in " << c.field;
    }
}

TEST_F(Units, PlainNumbers) {
    const struct {
        double x;
        const char *text;
    } cases[] = {{2.0, "2"},         {0.05, "0.05000"},      {12.5, "12.50"},
                 {1234.5, "1234.5"}, {-0.0005, "-0.000500"}, {0.5, "0.5000"},
                 {5.25, "5.250"},    {1e10, "10000000000.0"}};
    // Index -1 gives the number without a catalogue text. Decimals shrink as the value grows, from
    // 0.05000 through 5.250 to 1234.5, and 2.0 loses them altogether.
    for (const auto &c : cases)
        EXPECT_STREQ(units_format_number(-1, c.x), c.text) << c.x;

    std::vector<std::vector<std::string>> blocks(1);
    blocks[0] = {"\"Width %d: \"", "\"" + std::string(250, 'w') + "\""};
    std::string folder = catalogue_fixture::temp_folder();
    std::string path = catalogue_fixture::write_file(folder, "u.mes", catalogue_fixture::catalogue(blocks));
    // An ASSERT, because the lookups of texts 0 and 1 below mean nothing unless the catalogue
    // loaded.
    ASSERT_TRUE(msg_load_catalogue(path.c_str(), nullptr));
    EXPECT_STREQ(units_format_number(0, 3), "Width %d: 3"); // the text is a prefix, never a format
    // 250 letters plus the seven characters of 12345.5 would make 257, so the number is dropped
    // whole, not cut. The single digit below still fits.
    EXPECT_EQ(std::string(units_format_number(1, 12345.5)), std::string(250, 'w'));
    EXPECT_EQ(std::string(units_format_number(1, 3)), std::string(250, 'w') + "3");
}

TEST_F(Units, CodesAndDecimals) {
    units_set(-1);
    EXPECT_EQ(units_get(), -1);
    for (int code = 0; code <= 5; ++code) {
        units_set(code);
        EXPECT_EQ(units_get(), code);
    }
    try {
        units_set(9);
        // Reached only when units_set(9) does not throw; it leaves the test at once.
        FAIL();
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "Invalid Unit");
    }
    EXPECT_THROW(units_set_second(7), std::exception);
    EXPECT_THROW(UnitConverter(7, 2), std::exception);
    EXPECT_THROW(UnitConverter(2, -1), std::exception);
    units_set_second(4);
    EXPECT_EQ(units_get_second(), 4);
}

TEST_F(Units, DecimalCommaLocaleChangesNothing) {
    // The call both probes for the locale and switches to it; null means that it is missing.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    std::locale::global(std::locale("de_DE.UTF-8"));
    plat_pin_c_locale(); // this thread keeps the C locale
    // The process locale is set again after the pin, so the checks prove that the pin withstands a
    // later change. Otherwise 125 cm could come out as 1,25.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    std::locale::global(std::locale("de_DE.UTF-8"));
    units_set(unit_foot);
    double cm = 0;
    EXPECT_TRUE(length_from_text("5,5", &cm));
    EXPECT_NEAR(cm, 167.64, 1e-9);
    units_set(unit_m);
    EXPECT_STREQ(length_to_text(125), "1.25");
    EXPECT_STREQ(units_format_number(-1, 12.5), "12.50");
    plat_pin_c_locale();
}

} // namespace
