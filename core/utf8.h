// UTF-8 helpers: text is UTF-8 everywhere in the program, and no bounded copy or line cut may fall
// inside a character. Every bounded copy and every line cut uses utf8_cut.
#pragma once

#include <cstddef>

// True when the first len bytes of text are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool utf8_valid(const char *text, std::size_t len);
bool utf8_valid(const char *text); // up to the terminator

// The length of the longest prefix of text (up to its terminator) of at most max_bytes bytes
// that ends on a character boundary.
std::size_t utf8_cut(const char *text, std::size_t max_bytes);
