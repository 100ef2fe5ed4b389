// String helpers shared by the whole program: bounded copies, duplicates, extensions, case
// folding, a case-insensitive compare, strict number parses of typed fields, the normalisation of
// a typed decimal number, word fills and copies, a paced wait that keeps pumping, and the
// conversion of text between code pages and UTF-8. State: the 256-byte case buffer (str_lower,
// str_upper, str_normalise_decimal) and the 256-byte repeat buffer (str_repeat_char); each call
// overwrites its buffer. Main thread only for those; the rest keeps no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Copies at most size - 1 bytes and always terminates; never cuts inside a UTF-8 character.
// Nothing when buffer or source is null or size is 0.
void str_copy_bounded(char *buffer, const char *source, std::size_t size);

// A copy from mem_alloc that the caller frees with mem_free; a null or empty text gives "".
char *str_dup(const char *text);

// Copies source to destination (unless they are the same), cuts the copy at the last "." of the
// whole path and appends extension when given. Nothing when source or destination is null.
void str_replace_extension(const char *source, const char *extension, char *destination);

// At most 255 bytes of text in the case buffer, ASCII letters lowered (raised); other bytes kept.
char *str_lower(const char *text);
char *str_upper(const char *text);

// Difference of the first differing bytes (unsigned, ASCII letters folded to lower case); 0 when
// the texts are equal without regard to case.
int str_compare_nocase(const char *a, const char *b);

// The repeat buffer holding n copies of character (n at most 255).
char *str_repeat_char(char character, int n);

// The case buffer holding text as a decimal number: "," becomes ".", digits and the first "."
// are kept, a "-" only before anything kept; everything else is dropped.
char *str_normalise_decimal(const char *text);

// Strict parses of a typed number: the text is cut in place at the first blank after a non-blank,
// then converted in the C locale; 1 with the value stored when the conversion used the whole
// (cut) text, else 0.
int str_to_double(char *text, double *out);
int str_to_int(char *text, int *out);

// Writes n 32-bit words of value and returns value; nothing when destination is null or n <= 0.
std::uint32_t fill_words(void *destination, std::uint32_t value, int n);
// Copies n 32-bit words; nothing when a pointer is null or n <= 0.
void copy_words(void *destination, const void *source, int n);

// n times: sleep one second, then pump one window message.
void sleep_seconds_pumping(int n);

// The system code page is UTF-8: these return copies (a null text gives "").
std::string str_to_utf8(const char *text);
std::string str_from_utf8(const char *text);

// Conversions with the code page numbered code_page ("CP1252" for 1252). A character that the
// target cannot hold becomes "?". An unknown code page gives "". A failed allocation throws.
std::string str_codepage_to_utf8(const char *text, int code_page);
std::string str_utf8_to_codepage(const char *text, int code_page);

// Kept for completeness; nothing in the program calls them.
// Reuses old when it is long enough for text, else frees it and duplicates text.
char *str_assign(char *old, const char *text);
// In place: kind 1 drops blanks, kind 2 keeps digits, ",", "-" and ".". Returns text.
char *str_filter(char *text, int kind);
// Between length-prefixed texts and C strings, at most 254 characters.
void pstr_to_cstr(const unsigned char *pstr, char *cstr);
void cstr_to_pstr(const char *cstr, unsigned char *pstr);
