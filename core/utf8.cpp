// UTF-8 validation and character-safe cuts (see utf8.h). No state.
#include "core/utf8.h"

#include <cstring>

// Length of the sequence that starts with lead byte c, 0 for a byte that cannot start one.
static int utf8_sequence_length(unsigned char c) {
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) return 2;
    if (c >= 0xE0 && c <= 0xEF) return 3;
    if (c >= 0xF0 && c <= 0xF4) return 4;
    return 0;
}

bool utf8_valid(const char *text, std::size_t len) {
    const unsigned char *s = (const unsigned char *)text;
    std::size_t i = 0;
    while (i < len) {
        int n = utf8_sequence_length(s[i]);
        if (n == 0 || i + n > len) return false;
        for (int k = 1; k < n; ++k)
            if ((s[i + k] & 0xC0) != 0x80) return false;
        if (n == 3 && s[i] == 0xE0 && s[i + 1] < 0xA0) return false; // overlong
        if (n == 3 && s[i] == 0xED && s[i + 1] >= 0xA0) return false; // surrogate
        if (n == 4 && s[i] == 0xF0 && s[i + 1] < 0x90) return false; // overlong
        if (n == 4 && s[i] == 0xF4 && s[i + 1] >= 0x90) return false; // above U+10FFFF
        i += n;
    }
    return true;
}

bool utf8_valid(const char *text) { return utf8_valid(text, std::strlen(text)); }

std::size_t utf8_cut(const char *text, std::size_t max_bytes) {
    std::size_t len = strnlen(text, max_bytes + 1);
    if (len <= max_bytes) return len;
    const unsigned char *s = (const unsigned char *)text;
    // s[cut] is the first byte left out; step back over continuation bytes to the lead byte
    // of the character that straddles the cut.
    std::size_t cut = max_bytes;
    for (int k = 0; k < 3 && cut > 0 && (s[cut] & 0xC0) == 0x80; ++k) --cut;
    if ((s[cut] & 0xC0) == 0x80) return max_bytes; // not UTF-8 here: cut by bytes
    return cut;
}
