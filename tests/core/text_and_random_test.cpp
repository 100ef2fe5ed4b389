// The picture-shaping generator and character-safe UTF-8 cuts.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/rand15.h"
#include "core/utf8.h"

namespace {

// Checks the number sequence that follows a given seed, the byte length at which a string can be
// cut, and which byte strings count as well-formed UTF-8. Table rows are independent, and a
// failure names the row's seed or text.
TEST(Rand15, ClassicSequences) {
    struct Case {
        unsigned seed;
        std::vector<int> expected;
    } cases[] = {
        {1, {41, 18467, 6334, 26500, 19169}},
        {27, {126, 3014, 12050, 29554, 25204, 19515, 26865, 18785}},
    };
    for (const Case &c : cases) {
        // Reseeding restarts the sequence, so the second row does not depend on how many numbers
        // the first one drew.
        rand15_seed(c.seed);
        for (int want : c.expected) EXPECT_EQ(rand15(), want) << "seed " << c.seed;
    }
}

TEST(Utf8, CutNeverSplitsACharacter) {
    struct Case {
        const char *text;
        std::size_t max;
        std::size_t expected;
    } cases[] = {
        {"abc", 10, 3},
        {"abc", 2, 2},
        {"a\xC3\xA9", 2, 1},               // é would be split
        {"a\xC3\xA9", 3, 3},
        {"ab\xE2\x82\xAC", 3, 2},          // € split after its first byte
        {"ab\xE2\x82\xAC", 4, 2},          // and after its second
        {"ab\xE2\x82\xAC", 5, 5},
        {"\xF0\x9F\x98\x80z", 1, 0},       // a 4-byte emoji
        {"\xF0\x9F\x98\x80z", 3, 0},
        {"\xF0\x9F\x98\x80z", 4, 4},
        {"", 0, 0},
    };
    // The result counts bytes: for "ab€" with a limit of 4, the last character needs bytes 2 to 4
    // and does not fit, so the cut falls back to 2.
    for (const Case &c : cases) EXPECT_EQ(utf8_cut(c.text, c.max), c.expected) << c.text << " / " << c.max;
}

TEST(Utf8, Validation) {
    EXPECT_TRUE(utf8_valid("plain"));
    EXPECT_TRUE(utf8_valid("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"));
    EXPECT_FALSE(utf8_valid("\xC3"));             // truncated
    EXPECT_FALSE(utf8_valid("\xC0\xAF"));         // overlong
    EXPECT_FALSE(utf8_valid("\xED\xA0\x80"));     // surrogate
    EXPECT_FALSE(utf8_valid("\xF4\x90\x80\x80")); // above U+10FFFF
    EXPECT_FALSE(utf8_valid("\x80"));
}

} // namespace
