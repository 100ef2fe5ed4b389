// String helpers (see strings.h). State: the case buffer and the repeat buffer, at the top.
#include "core/strings.h"

#include <iconv.h>
#include <locale.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/memory.h"
#include "core/services.h"
#include "core/utf8.h"

// str_lower, str_upper and str_normalise_decimal all return this one buffer, so two of their
// results cannot be held side by side: comparing str_lower(a) with str_lower(b) compares the
// buffer with itself. Duplicate a result that must outlive the next call.
static char case_buffer[256];
static char repeat_buffer[256];

static bool is_blank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
// Bytes from 0x80 up pass unchanged, so folding leaves multi-byte UTF-8 characters intact and the
// length the same, whatever the locale.
static unsigned char ascii_lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }
static unsigned char ascii_upper(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

void str_copy_bounded(char *buffer, const char *source, std::size_t size) {
    if (!buffer || !source || size < 1)
        return;
    // size - 1 keeps one byte for the terminator; a size of 1 therefore stores just "".
    std::size_t n = utf8_cut(source, size - 1);
    std::memmove(buffer, source, n);
    buffer[n] = '\0';
}

char *str_dup(const char *text) {
    std::size_t n = text ? std::strlen(text) : 0;
    char *copy = (char *)mem_alloc(n + 1);
    if (!copy)
        return nullptr;
    // With a null text n is 0, and memcpy must not be given a null pointer even for zero bytes.
    if (n)
        std::memcpy(copy, text, n);
    copy[n] = '\0';
    return copy;
}

void str_replace_extension(const char *source, const char *extension, char *destination) {
    if (!source || !destination)
        return;
    // The + 1 moves the terminator too, and memmove allows the two texts to overlap. The
    // destination needs room for source plus extension, since no size is passed.
    if (destination != source)
        std::memmove(destination, source, std::strlen(source) + 1);
    if (char *dot = std::strrchr(destination, '.'))
        *dot = '\0';
    // The dot was cut off with the old extension, so extension brings its own: "a.txt" with ".bmp"
    // gives "a.bmp", with "bmp" it gives "abmp".
    if (extension)
        std::strcat(destination, extension);
}

// Copies at most 255 bytes of text into the case buffer through fold.
static char *str_fold_case(const char *text, unsigned char (*fold)(unsigned char)) {
    std::size_t n = text ? utf8_cut(text, sizeof case_buffer - 1) : 0;
    for (std::size_t i = 0; i < n; ++i)
        case_buffer[i] = (char)fold((unsigned char)text[i]);
    case_buffer[n] = '\0';
    return case_buffer;
}

char *str_lower(const char *text) { return str_fold_case(text, ascii_lower); }
char *str_upper(const char *text) { return str_fold_case(text, ascii_upper); }

int str_compare_nocase(const char *a, const char *b) {
    const unsigned char *s = (const unsigned char *)a, *t = (const unsigned char *)b;
    for (;; ++s, ++t) {
        // The terminator is compared like any byte, so the loop stops at the end of the shorter
        // text: "ab" against "ABC" gives 0 - 99 = -99. Both pointers must be non-null.
        int d = ascii_lower(*s) - ascii_lower(*t);
        if (d != 0 || *s == '\0')
            return d;
    }
}

char *str_repeat_char(char character, int n) {
    // A negative n would become a huge size_t in the memset.
    if (n < 0)
        n = 0;
    if (n > 255)
        n = 255;
    std::memset(repeat_buffer, character, (std::size_t)n);
    repeat_buffer[n] = '\0';
    return repeat_buffer;
}

// A second decimal point is dropped and the digits after it are kept ("1.2.3" gives "1.23").
char *str_normalise_decimal(const char *text) {
    std::size_t kept = 0;
    bool point_seen = false;
    // Each pass stores at most one byte, so kept stops at 255 and the terminator still fits. A
    // null text gives "". For example, "-1,250.5 kg" becomes "-1.2505".
    for (const char *p = text; p && *p && kept < sizeof case_buffer - 1; ++p) {
        char c = *p == ',' ? '.' : *p;
        if (c >= '0' && c <= '9') {
            case_buffer[kept++] = c;
        } else if (c == '.') {
            if (!point_seen)
                case_buffer[kept++] = c;
            point_seen = true;
        } else if (c == '-' && kept == 0) {
            case_buffer[kept++] = c;
        }
    }
    case_buffer[kept] = '\0';
    return case_buffer;
}

// Cuts text in place at the first blank that follows a non-blank.
static void str_cut_at_blank(char *text) {
    bool seen = false;
    for (char *p = text; *p; ++p) {
        // Leading blanks are stepped over because strtod_l and strtol_l skip them: "  12 mm" is
        // cut to "  12" and still parses as 12.
        if (!is_blank((unsigned char)*p)) {
            seen = true;
        } else if (seen) {
            *p = '\0';
            return;
        }
    }
}

// The C locale for the conversions, whatever locale the calling thread has.
static locale_t str_c_locale() {
    // Made once, at the first call, and kept for the life of the process. Passing it to the _l
    // functions leaves the thread's own locale alone, so "1.5" parses even where the locale's
    // decimal sign is a comma.
    static locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
    return c_locale;
}

int str_to_double(char *text, double *out) {
    if (!text || !*text)
        return 0;
    str_cut_at_blank(text);
    char *end = nullptr;
    double value = strtod_l(text, &end, str_c_locale());
    // end == text means no number was found ("abc", or blanks alone); a non-zero *end means
    // something follows it ("12abc"). Either way out is left as it was.
    if (end == text || *end != '\0')
        return 0;
    if (out)
        *out = value;
    return 1;
}

// The conversion saturates at the limits of a 32-bit int, as the original platform's 32-bit
// strtol did.
int str_to_int(char *text, int *out) {
    if (!text || !*text)
        return 0;
    str_cut_at_blank(text);
    char *end = nullptr;
    long value = strtol_l(text, &end, 10, str_c_locale());
    if (end == text || *end != '\0')
        return 0;
    // Clamped while still a long, because narrowing first would lose the high bits: with a 64-bit
    // long, "3000000000" gives 2147483647 and still returns 1.
    if (value > INT_MAX)
        value = INT_MAX;
    if (value < INT_MIN)
        value = INT_MIN;
    if (out)
        *out = (int)value;
    return 1;
}

std::uint32_t fill_words(void *destination, std::uint32_t value, int n) {
    if (!destination || n <= 0)
        return value;
    auto *words = (std::uint32_t *)destination;
    for (int i = 0; i < n; ++i)
        words[i] = value;
    return value;
}

void copy_words(void *destination, const void *source, int n) {
    if (!destination || !source || n <= 0)
        return;
    // n counts words, not bytes, and is widened before the multiplication so that the byte count
    // cannot overflow an int. The two ranges may overlap.
    std::memmove(destination, source, (std::size_t)n * 4);
}

void sleep_seconds_pumping(int n) {
    for (int i = 0; i < n; ++i) {
        ::sleep(1);
        pump_message();
    }
}

std::string str_to_utf8(const char *text) { return text ? std::string(text) : std::string(); }
std::string str_from_utf8(const char *text) { return text ? std::string(text) : std::string(); }

// Length of the UTF-8 character that starts at s (1 for a byte that starts none), so that an
// unconvertible character becomes one "?".
static std::size_t utf8_char_length(const unsigned char *s, std::size_t left) {
    std::size_t n = *s >= 0xF0 ? 4 : *s >= 0xE0 ? 3 : *s >= 0xC0 ? 2 : 1;
    // A character cut off by the end of the text counts byte by byte: a final E2 82 becomes two
    // "?".
    if (n > left)
        return 1;
    // A missing continuation byte ends the bad sequence at its first byte, so the next good
    // character is not swallowed: C3 41 gives "?A".
    for (std::size_t k = 1; k < n; ++k)
        if ((s[k] & 0xC0) != 0x80)
            return 1;
    return n;
}

// Converts text with iconv from one encoding to another; each character the target cannot hold,
// and each byte sequence the source does not define, becomes "?".
static std::string str_iconv(const char *text, const char *from, const char *to, bool from_utf8) {
    if (!text)
        return std::string();
    iconv_t cd = iconv_open(to, from);
    if (cd == (iconv_t)-1)
        return std::string();
    std::string result;
    char *in = const_cast<char *>(text);
    std::size_t in_left = std::strlen(text);
    char chunk[1024];
    while (in_left > 0) {
        char *out = chunk;
        std::size_t out_left = sizeof chunk;
        std::size_t r = iconv(cd, &in, &in_left, &out, &out_left);
        // Appended before the result is examined, since iconv may have converted part of the input
        // before it stopped, and in has already moved past that part.
        result.append(chunk, sizeof chunk - out_left);
        // E2BIG only means that chunk is full; the next pass goes on from in with an empty chunk.
        if (r != (std::size_t)-1 || errno == E2BIG)
            continue;
        // EILSEQ or EINVAL: the character at in cannot be converted (or is cut off at the end).
        std::size_t skip = from_utf8 ? utf8_char_length((const unsigned char *)in, in_left) : 1;
        result.push_back('?');
        in += skip;
        in_left -= skip;
    }
    iconv_close(cd);
    return result;
}

static std::string code_page_name(int code_page) { return "CP" + std::to_string(code_page); }

std::string str_codepage_to_utf8(const char *text, int code_page) {
    // The temporary name lives until the whole call has returned, so its c_str() stays valid
    // inside str_iconv.
    return str_iconv(text, code_page_name(code_page).c_str(), "UTF-8", false);
}

std::string str_utf8_to_codepage(const char *text, int code_page) {
    return str_iconv(text, "UTF-8", code_page_name(code_page).c_str(), true);
}

char *str_assign(char *old, const char *text) {
    // The test uses the length of the text now in old, not the size of its block: once "abcdef"
    // has been replaced by "ab", assigning "abc" allocates again. Callers must keep the returned
    // pointer, as old may have been freed.
    if (old && text && std::strlen(old) >= std::strlen(text)) {
        std::strcpy(old, text);
        return old;
    }
    mem_free(old);
    return str_dup(text);
}

static bool str_filter_keeps(unsigned char c, int kind) {
    if (kind == 1)
        return !is_blank(c);
    if (kind == 2)
        return (c >= '0' && c <= '9') || c == ',' || c == '-' || c == '.';
    return true;
}

char *str_filter(char *text, int kind) {
    if (!text)
        return text;
    // to never gets ahead of p, so each byte is read before it can be overwritten. Kind 2 turns "1
    // 250,5 F" into "1250,5"; a kind other than 1 or 2 keeps the text whole.
    char *to = text;
    for (char *p = text; *p; ++p)
        if (str_filter_keeps((unsigned char)*p, kind))
            *to++ = *p;
    *to = '\0';
    return text;
}

void pstr_to_cstr(const unsigned char *pstr, char *cstr) {
    if (!pstr || !cstr)
        return;
    // The first byte holds the length. With the cap at 254, cstr needs at most 255 bytes,
    // terminator included.
    std::size_t n = pstr[0] > 254 ? 254 : pstr[0];
    std::memcpy(cstr, pstr + 1, n);
    cstr[n] = '\0';
    cstr[utf8_cut(cstr, n)] = '\0';
}

void cstr_to_pstr(const char *cstr, unsigned char *pstr) {
    if (!cstr || !pstr)
        return;
    // No terminator is written; pstr needs up to 255 bytes, the length byte and 254 of text.
    std::size_t n = utf8_cut(cstr, 254);
    std::memcpy(pstr + 1, cstr, n);
    pstr[0] = (unsigned char)n;
}
