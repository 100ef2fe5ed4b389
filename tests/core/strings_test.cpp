// String helpers: bounded copies, extensions, case, strict parses, decimal normalisation and the
// code-page conversions.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/memory.h"
#include "core/strings.h"

namespace {

TEST(Strings, BoundedCopyAndExtension) {
    char buffer[8];
    // Filled with a known letter so that a write past the given size would show.
    std::memset(buffer, 'z', sizeof buffer);
    // The size includes the terminator: size 1 leaves room for nothing else, and the byte behind
    // it must stay untouched.
    str_copy_bounded(buffer, "abc", 1);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(buffer[1], 'z');
    str_copy_bounded(buffer, "abcd\xC3\xA9", 6); // "é" would need bytes 4 and 5
    EXPECT_STREQ(buffer, "abcd");
    str_copy_bounded(buffer, "abc\xC3\xA9", 6);
    EXPECT_STREQ(buffer, "abc\xC3\xA9");
    // A null source leaves the destination as it was.
    str_copy_bounded(buffer, nullptr, 6);
    EXPECT_STREQ(buffer, "abc\xC3\xA9");

    char path[64];
    const struct {
        const char *source, *extension, *expected;
    } cases[] = {
        {"dir.v2/file", ".txt", "dir.txt"}, // the last point of the whole path
        {"scene.old.3dm", ".bak", "scene.old.bak"},
        {"scene.3dm", nullptr, "scene"},
        {"noext", ".tga", "noext.tga"},
    };
    for (const auto &c : cases) {
        str_replace_extension(c.source, c.extension, path);
        EXPECT_STREQ(path, c.expected) << c.source;
    }
    std::strcpy(path, "same.abc");
    // Source and destination may be the same buffer.
    str_replace_extension(path, ".x", path);
    EXPECT_STREQ(path, "same.x");

    // Null gives an allocated empty text, so the result is freed with mem_free in either case.
    char *copy = str_dup(nullptr);
    EXPECT_STREQ(copy, "");
    mem_free(copy);
    copy = str_dup("text");
    EXPECT_STREQ(copy, "text");
    mem_free(copy);
}

TEST(Strings, CaseAndCompare) {
    EXPECT_STREQ(str_lower("AbC\xC3\x89Z"), "abc\xC3\x89z"); // bytes of 128 and above are kept
    EXPECT_STREQ(str_upper("abc"), "ABC");
    std::string long_text(300, 'Q');
    // Results are cut to 255 bytes.
    EXPECT_EQ(std::strlen(str_lower(long_text.c_str())), 255u);
    EXPECT_EQ(str_lower(long_text.c_str())[0], 'q');
    // 254 letters and a two-byte character make 256 bytes, so the character is dropped whole and
    // 254 remain.
    std::string cut(254, 'a');
    cut += "\xC3\xA9";
    EXPECT_EQ(std::strlen(str_upper(cut.c_str())), 254u);

    EXPECT_LT(str_compare_nocase("abc", "ABD"), 0);
    EXPECT_EQ(str_compare_nocase("a", "A"), 0);
    EXPECT_GT(str_compare_nocase("ab", "A"), 0);
    // As a signed char 0xE9 would be negative and sort before "e"; as an unsigned byte it is 233
    // against 101.
    EXPECT_GT(str_compare_nocase("\xE9", "e"), 0); // unsigned bytes

    EXPECT_STREQ(str_repeat_char('-', 3), "---");
    EXPECT_EQ(std::strlen(str_repeat_char(' ', 1000)), 255u);
    EXPECT_STREQ(str_repeat_char('x', -2), "");
}

TEST(Strings, StrictNumberParses) {
    // The number must be followed by a blank or the end of the text. On success the text itself is
    // cut after the number, so "12 cm" becomes "12"; on failure it is left alone. The parse
    // therefore needs a writable buffer.
    const struct {
        const char *text;
        int ok;
        int value;
        const char *left;
    } ints[] = {
        {"12 cm", 1, 12, "12"},  {"12cm", 0, 0, "12cm"}, {"   ", 0, 0, "   "},
        {"  42", 1, 42, "  42"}, {"", 0, 0, ""},         {"-7", 1, -7, "-7"},
    };
    for (const auto &c : ints) {
        char text[32];
        std::strcpy(text, c.text);
        int value = 0;
        EXPECT_EQ(str_to_int(text, &value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
        EXPECT_STREQ(text, c.left) << c.text;
    }
    char text[32] = "2.5e1 m";
    double d = 0;
    EXPECT_EQ(str_to_double(text, &d), 1);
    EXPECT_EQ(d, 25.0);
    // A decimal comma is refused here; only str_normalise_decimal accepts one.
    std::strcpy(text, "2,5");
    EXPECT_EQ(str_to_double(text, &d), 0);
}

TEST(Strings, StrictParsesIgnoreTheProcessLocale) {
    // This locale writes the decimal point as a comma, which would make a locale-dependent parse
    // stop after the "1". setlocale returns null if the locale is missing.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    char text[16] = "1.5";
    double d = 0;
    EXPECT_EQ(str_to_double(text, &d), 1);
    // The locale belongs to the whole process, so it is put back before later tests run.
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(d, 1.5);
}

TEST(Strings, DecimalNormalisation) {
    // A comma becomes a point, a second point is dropped, and a minus is kept only once and only
    // before the digits: "1-2" gives "12", "--3" gives "-3". Other characters disappear.
    const struct {
        const char *text, *expected;
    } cases[] = {
        {"-1,5x", "-1.5"}, {"1-2", "12"}, {"1.2.3", "1.23"}, {"", ""}, {"a-3", "-3"}, {"--3", "-3"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(str_normalise_decimal(c.text), c.expected) << c.text;
    EXPECT_STREQ(str_normalise_decimal(nullptr), "");
}

TEST(Strings, WordsFiltersAndLengthPrefixedTexts) {
    std::uint32_t words[4] = {};
    // Fills three of the four words and returns the fill value; the fourth must stay 0.
    EXPECT_EQ(fill_words(words, 0xDEADBEEF, 3), 0xDEADBEEFu);
    EXPECT_EQ(words[2], 0xDEADBEEFu);
    EXPECT_EQ(words[3], 0u);
    std::uint32_t copy[4] = {};
    copy_words(copy, words, 4);
    EXPECT_EQ(std::memcmp(copy, words, sizeof words), 0);
    // Null pointers must be accepted even with a count above zero.
    fill_words(nullptr, 1, 3);
    copy_words(copy, nullptr, 2);

    char text[] = " 1, 2 -x.5 ";
    // Mode 2 keeps digits, commas, signs and points. Mode 1, used below, removes only blanks and
    // tabs.
    EXPECT_STREQ(str_filter(text, 2), "1,2-.5");
    char blanks[] = " a b\tc ";
    EXPECT_STREQ(str_filter(blanks, 1), "abc");

    unsigned char pstr[256];
    cstr_to_pstr(std::string(300, 'p').c_str(), pstr);
    // The first byte holds the length. The text is cut at 254, although a byte could count to 255.
    EXPECT_EQ(pstr[0], 254);
    char back[256];
    pstr_to_cstr(pstr, back);
    EXPECT_EQ(std::strlen(back), 254u);

    char *s = str_dup("longer text");
    // A shorter text reuses the existing block, so the pointer stays the same.
    char *same = str_assign(s, "short");
    EXPECT_EQ(same, s);
    EXPECT_STREQ(same, "short");
    // A longer text may need another block, so it is the returned pointer that must be freed.
    mem_free(str_assign(same, "a text longer than the old one"));
}

TEST(Strings, CodePageConversions) {
    EXPECT_EQ(str_codepage_to_utf8("\xE9t\xE9", 1252), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(str_codepage_to_utf8("\x80", 1252), "\xE2\x82\xAC");
    EXPECT_EQ(str_codepage_to_utf8("a\x81z", 1252), "a?z"); // undefined in the code page
    EXPECT_EQ(str_utf8_to_codepage("\xC3\xA9", 1252), "\xE9");
    // The three bytes form one character that the code page lacks, so they become a single
    // question mark.
    EXPECT_EQ(str_utf8_to_codepage("a\xE6\x97\xA5z", 1252), "a?z"); // not held by the target
    EXPECT_EQ(str_utf8_to_codepage("a\xFFz", 1252), "a?z");         // not UTF-8
    // An unknown code page gives an empty text, not the input unchanged.
    EXPECT_EQ(str_codepage_to_utf8("x", 99999), "");
    EXPECT_EQ(str_to_utf8("\xC3\xA9"), "\xC3\xA9");
    EXPECT_EQ(str_from_utf8(nullptr), "");
}

} // namespace
