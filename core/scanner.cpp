// The text scanner (see scanner.h). State: the one global scanner below. Files are read with the
// POSIX calls into a 32,768-byte buffer from mem_alloc; a memory source is read in place. Every
// reader goes through scanner_getc, which takes the pushed-back character or the next byte of the
// buffer without a call to the file system.
#include "core/scanner.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/dirs.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/msg.h"
#include "core/services.h"

constexpr int scan_buffer_bytes = 32768;
constexpr int no_pushback = -2;

static struct {
    std::string name;            // the file name given at open; empty for a memory source
    const unsigned char *memory; // a memory source, or null
    int memory_length;
    int owned_copy; // the memory block came from the packed resources
    int fd = -1;
    unsigned char *buffer; // the read buffer of a file source
    long long base;        // file position of the buffer's first byte
    int last_count;        // bytes of the last block read
    const unsigned char *read, *begin, *end;
    int line;
    int pushback = no_pushback;
    int end_allowed;
    int end_reached;
    int decimal_point;
} scan;

static bool is_blank(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
static bool is_line_end(int c) { return c == '\r' || c == '\n'; }
static bool is_digit(int c) { return c >= '0' && c <= '9'; }

// ---- Sources ----------------------------------------------------------------------------------

// The end of a source that its reader did not allow: the source is malformed for its reader.
[[noreturn]] static void scanner_fail_at_end() {
    std::string name = scan.memory ? std::string("buffer") : scan.name;
    msg_format_error(5, name.c_str());
    std::string text = msg_buffer;
    scan_close();
    throw ScanError(text);
}

// Reads the next block of a file source; a failing read counts as its end.
static int scanner_read_block() {
    ssize_t n;
    do {
        n = ::read(scan.fd, scan.buffer, scan_buffer_bytes);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        n = 0;
    scan.read = scan.begin = scan.buffer;
    scan.end = scan.buffer + n;
    scan.last_count = (int)n;
    return (int)n;
}

// The buffer is used up: the next block, or the end of the source.
static int scanner_refill() {
    if (scan.memory || scan.fd < 0) {
        if (!scan.end_allowed)
            scanner_fail_at_end();
        scan.end_reached = 1;
        return -1;
    }
    scan.base += scan.last_count;
    scan.last_count = 0;
    scan.read = scan.end = scan.begin;
    if (scan.end_reached)
        return -1;
    if (scanner_read_block() == 0) {
        if (!scan.end_allowed)
            scanner_fail_at_end();
        scan.end_reached = 1;
        return -1;
    }
    return *scan.read++;
}

static inline int scanner_getc() {
    int c;
    if (scan.pushback != no_pushback) {
        c = scan.pushback;
        scan.pushback = no_pushback;
    } else if (scan.read < scan.end) {
        c = *scan.read++;
    } else {
        c = scanner_refill();
    }
    if (c == '\r' || c == '\n')
        ++scan.line;
    return c;
}

static void scanner_reset_reading() {
    scan.line = 1;
    scan.pushback = no_pushback;
    scan.end_reached = 0;
}

int scan_open_file(const char *name) {
    if (!name)
        return 0;
    int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    if (!scan.buffer)
        scan.buffer = (unsigned char *)mem_alloc(scan_buffer_bytes);
    if (!scan.buffer) {
        ::close(fd);
        return 0;
    }
    scan.fd = fd;
    scan.memory = nullptr;
    scan.memory_length = 0;
    scan.owned_copy = 0;
    scan.name = name;
    scan.base = 0;
    scanner_read_block();
    scanner_reset_reading();
    return 1;
}

int scan_open_memory(const char *data, int length) {
    if (length < 0 || !data)
        length = 0;
    static const unsigned char empty = 0;
    scan.memory = data ? (const unsigned char *)data : &empty;
    scan.memory_length = length;
    scan.owned_copy = 0;
    scan.name.clear();
    scan.base = 0;
    scan.last_count = length;
    scan.read = scan.begin = scan.memory;
    scan.end = scan.memory + length;
    scanner_reset_reading();
    return 1;
}

int scan_open(const char *name) {
    std::string real;
    if (dirs_find_file(name, &real) && scan_open_file(real.c_str())) {
        scan.name = name;
        return 1;
    }
    int size = 0;
    char *copy = respack_read_text(name, &size);
    if (!copy)
        return 0;
    scan_open_memory(copy, size);
    scan.owned_copy = 1;
    scan.name = name;
    return 1;
}

void scan_close() {
    if (scan.fd >= 0)
        ::close(scan.fd);
    scan.fd = -1;
    scan.buffer = (unsigned char *)mem_free(scan.buffer);
    if (scan.owned_copy)
        mem_free(const_cast<unsigned char *>(scan.memory));
    scan.owned_copy = 0;
    scan.memory = nullptr;
    scan.memory_length = 0;
    scan.name.clear();
    scan.read = scan.begin = scan.end = nullptr;
    scan.base = 0;
    scan.last_count = 0;
    scan.end_reached = 0;
}

void scan_rewind() {
    if (scan.memory) {
        scan.read = scan.begin;
        scan.end = scan.memory + scan.memory_length;
    } else if (scan.fd >= 0) {
        ::lseek(scan.fd, 0, SEEK_SET);
        scan.base = 0;
        scanner_read_block();
    }
    scanner_reset_reading();
}

long long scan_position() { return scan.base + (scan.read - scan.begin); }
void scan_set_end_allowed(int flag) { scan.end_allowed = flag; }
int scan_line_number() { return scan.line; }
int scan_end_reached() { return scan.end_reached; }
int scan_decimal_point() { return scan.decimal_point; }

// ---- Characters -------------------------------------------------------------------------------

int scan_getc() { return scanner_getc(); }

void scan_ungetc(int c) {
    if (c == -1)
        return;
    scan.pushback = c;
    if (is_line_end(c))
        --scan.line;
}

// After a line end, consumes its partner (LF after CR, CR after LF) when it follows. It may meet
// the end of the source whatever the reader allows, so a file may end after its last line end.
static void scanner_swallow_partner(int line_end) {
    int saved_allowed = scan.end_allowed, saved_reached = scan.end_reached;
    scan.end_allowed = 1;
    int c = scanner_getc();
    scan.end_allowed = saved_allowed;
    scan.end_reached = saved_reached;
    int partner = line_end == '\r' ? '\n' : '\r';
    if (c != partner)
        scan_ungetc(c);
}

int scan_skip_line() {
    int c;
    do
        c = scanner_getc();
    while (c != -1 && !is_line_end(c));
    if (c != -1)
        scanner_swallow_partner(c);
    return c;
}

int scan_next_nonblank() {
    for (;;) {
        int c = scanner_getc();
        if (c == '#') {
            scan_skip_line();
        } else if (!is_blank(c)) {
            return c;
        }
    }
}

int scan_peek_nonblank() {
    int c = scan_next_nonblank();
    scan_ungetc(c);
    return c;
}

int scan_peek_after_blanks() {
    int c;
    do
        c = scanner_getc();
    while (is_blank(c));
    scan_ungetc(c);
    return c;
}

int scan_peek_after_spaces() {
    int c;
    do
        c = scanner_getc();
    while (is_blank(c) && !is_line_end(c));
    scan_ungetc(c);
    return c;
}

// ---- Tokens -----------------------------------------------------------------------------------

// A bounded store into a caller's buffer: bytes beyond size - 1 are consumed and dropped, and a
// cut never leaves part of a UTF-8 character behind.
struct ScanStore {
    char *buffer;
    std::size_t size;
    std::size_t length = 0;
    bool cut = false;
    unsigned char first_dropped = 0;

    ScanStore(char *b, std::size_t s) : buffer(b), size(b ? s : 0) {}
    void put(int c) {
        if (length + 1 < size) {
            buffer[length++] = (char)c;
        } else if (!cut) {
            cut = true;
            first_dropped = (unsigned char)c;
        }
    }
    void finish() {
        if (size == 0)
            return;
        if (cut && (first_dropped & 0xC0) == 0x80) {
            while (length > 0 && ((unsigned char)buffer[length - 1] & 0xC0) == 0x80)
                --length;
            if (length > 0 && (unsigned char)buffer[length - 1] >= 0xC0)
                --length;
        }
        buffer[length] = '\0';
    }
};

// The characters of a word or quoted string from its first character c on.
static int scanner_token_from(int c, ScanStore &store) {
    int quoted = 0;
    for (;; c = scanner_getc()) {
        if (c == -1 || is_line_end(c))
            break;
        if (c == '"') {
            if (quoted)
                break;
            quoted = 1;
            continue;
        }
        if (!quoted && is_blank(c))
            break;
        store.put(c);
    }
    store.finish();
    return quoted;
}

int scan_read_token(char *buffer, std::size_t size) {
    ScanStore store(buffer, size);
    int c = scan_next_nonblank();
    if (c == -1) {
        store.finish();
        return 0;
    }
    return scanner_token_from(c, store);
}

int scan_read_quoted_line(char *buffer, std::size_t size) {
    ScanStore store(buffer, size);
    int quotes = 0;
    for (;;) {
        int c = scanner_getc();
        if (c == -1)
            break;
        if (is_line_end(c)) {
            scanner_swallow_partner(c);
            break;
        }
        if (c == '"') {
            if (++quotes == 2)
                break;
        } else if (c >= 32 && c != 127) {
            store.put(c);
        }
    }
    store.finish();
    return quotes > 0;
}

int scan_read_line(char *buffer, int n) {
    int stored = 0, result = 1;
    while (stored < n) {
        int c = scanner_getc();
        if (c == -1) {
            result = 0;
            break;
        }
        if (is_line_end(c)) {
            scanner_swallow_partner(c);
            break;
        }
        buffer[stored++] = (char)c;
    }
    if (buffer && n >= 0)
        buffer[stored] = '\0';
    return result;
}

int scan_read_until(char *buffer, std::size_t size, int delimiter) {
    ScanStore store(buffer, size);
    int result = 1;
    for (int c = scan_next_nonblank();; c = scanner_getc()) {
        if (c == -1) {
            result = 0;
            break;
        }
        if (is_line_end(c))
            break;
        if (c == delimiter) {
            if (c >= 32)
                store.put(c);
            break;
        }
        if (c >= 32)
            store.put(c);
    }
    store.finish();
    return result;
}

int scan_read_file_name(char *buffer, std::size_t size) {
    if (scan_peek_nonblank() == '"') {
        scan_read_token(buffer, size);
        return 1;
    }
    ScanStore store(buffer, size);
    bool point = false;
    for (;;) {
        int c = scanner_getc();
        if (c == -1 || is_line_end(c))
            break;
        if (c == ' ' && point)
            break;
        if (c < 32 || c == 127)
            continue;
        if (c == '.')
            point = true;
        store.put(c);
    }
    store.finish();
    return store.length > 0;
}

int scan_skip_to_char(int target) {
    for (;;) {
        int c = scanner_getc();
        if (c == -1)
            return 0;
        if (c == target)
            return 1;
        if (c == '#')
            scan_skip_line();
    }
}

// The longest prefix of text that ends the characters read so far: the matched prefix of
// length m followed by c. A broken partial match may thus begin a new one ("NNULL" holds "NULL").
static std::size_t scanner_match_step(const char *text, std::size_t m, int c) {
    for (std::size_t k = m + 1; k > 0; --k) {
        if ((unsigned char)text[k - 1] != c)
            continue;
        if (std::memcmp(text, text + (m + 1 - k), k - 1) == 0)
            return k;
    }
    return 0;
}

static int scanner_search(const char *text, bool comments) {
    std::size_t length = text ? std::strlen(text) : 0, matched = 0;
    while (matched < length) {
        int c = scanner_getc();
        if (c == -1)
            return 0;
        if (comments && c == '#') {
            scan_skip_line();
            matched = 0;
            continue;
        }
        matched = scanner_match_step(text, matched, c);
    }
    return 1;
}

int scan_find_text(const char *text) { return scanner_search(text, true); }
int scan_match_text(const char *text) { return scanner_search(text, false); }

// ---- Numbers ----------------------------------------------------------------------------------

// Integers wrap in 32 bits as in the original; the arithmetic is unsigned so that the wrap is
// defined.
static std::uint32_t wrap_digit(std::uint32_t value, int digit) {
    return value * 10u + (std::uint32_t)(digit - '0');
}

int scan_read_int() {
    int c = scan_next_nonblank();
    bool negative = c == '-';
    if (negative)
        c = scanner_getc();
    std::uint32_t value = 0;
    for (; is_digit(c); c = scanner_getc())
        value = wrap_digit(value, c);
    scan_ungetc(c);
    return (int)(negative ? 0u - value : value);
}

int scan_read_int_dup() { return scan_read_int(); }

// Scales value by 10 (or 0.1) n times, one factor at a time as the original did; once the value
// is 0 or infinite further factors change nothing, so the loop stops.
static double apply_exponent(double value, int n, bool negative) {
    double factor = negative ? 0.1 : 10.0;
    for (int i = 0; i < n && value != 0.0 && !std::isinf(value); ++i)
        value *= factor;
    return value;
}

// Case-insensitive: whether the next characters are "nf" after an "i" (the "inf" form after a
// sign). The character that breaks the match is left in *c.
static bool scanner_inf_follows(int *c) {
    if (*c != 'i' && *c != 'I')
        return false;
    *c = scanner_getc();
    if (*c != 'n' && *c != 'N')
        return false;
    *c = scanner_getc();
    if (*c != 'f' && *c != 'F')
        return false;
    return true;
}

// Skips everything that cannot begin a number; "NaN" met on the way gives true.
static bool scanner_skip_to_number(int *out) {
    int c = scanner_getc();
    for (;;) {
        if (c == -1 || is_digit(c) || c == '-' || c == '.')
            break;
        if (c == 'N') {
            c = scanner_getc();
            if (c != 'a')
                continue;
            c = scanner_getc();
            if (c == 'N')
                return true;
            continue;
        }
        c = scanner_getc();
    }
    *out = c;
    return false;
}

double scan_read_double() {
    scan_peek_nonblank();
    scan.decimal_point = 0;
    int c;
    if (scanner_skip_to_number(&c))
        return 1e30;
    if (c == -1)
        return 0.0;
    bool negative = c == '-';
    if (negative) {
        c = scanner_getc();
        if (scanner_inf_follows(&c))
            return 1e30;
    }
    std::uint32_t whole = 0;
    for (; is_digit(c); c = scanner_getc())
        whole = wrap_digit(whole, c);
    std::uint32_t numerator = 0, divisor = 1;
    if (c == '.') {
        scan.decimal_point = 1;
        int digits = 0;
        for (c = scanner_getc(); is_digit(c); c = scanner_getc()) {
            if (digits++ >= 9)
                continue; // later fraction digits are read and ignored
            numerator = wrap_digit(numerator, c);
            divisor *= 10u;
        }
    }
    std::uint32_t exponent = 0;
    bool exponent_negative = false;
    if (c == 'e' || c == 'E') {
        c = scanner_getc();
        if (c == '-' || c == '+') {
            exponent_negative = c == '-';
            c = scanner_getc();
        }
        for (; is_digit(c); c = scanner_getc())
            exponent = wrap_digit(exponent, c);
    }
    scan_ungetc(c);
    double value = (double)numerator / (double)divisor + (double)(std::int32_t)whole;
    if (negative)
        value = -value;
    return apply_exponent(value, (std::int32_t)exponent, exponent_negative);
}

double scan_read_double_range(double min, double max) {
    double value = scan_read_double();
    double bound;
    if (value < min) {
        bound = min;
    } else if (value > max) {
        bound = max;
    } else {
        return value;
    }
    msg_format_error(27, bound, scan_line_number());
    error_show(0);
    return bound;
}

int scan_read_color_component() {
    double value = scan_read_double();
    if (scan.decimal_point && value <= 1.0)
        value *= 255.0;
    value += 0.25;
    if (value >= 256.0)
        return 255;
    if (!(value > -2147483648.0))
        return -2147483647 - 1;
    return (int)value;
}

void scan_read_rgb(int *red, int *green, int *blue) {
    int *parts[3] = {red, green, blue};
    for (int *part : parts) {
        int v = scan_read_color_component();
        if (part)
            *part = v < 0 ? 0 : v;
    }
}

void scan_read_vec3(double *x, double *y, double *z) {
    double *parts[3] = {x, y, z};
    for (double *part : parts) {
        double v = scan_read_double();
        if (part)
            *part = v;
    }
}

// The place after the character that ended a number read from a text, or null when that
// character was the terminator.
static void text_number_end(const char *p, const char **next) {
    if (next)
        *next = *p ? p + 1 : nullptr;
}

static const char *text_skip_to_number(const char *p) {
    while (*p && !is_digit((unsigned char)*p) && *p != '-' && *p != '.')
        ++p;
    return p;
}

int scan_str_int(const char *text, const char **next) {
    if (next)
        *next = nullptr;
    if (!text)
        return 0;
    const char *p = text_skip_to_number(text);
    if (!*p)
        return 0;
    bool negative = *p == '-';
    if (negative)
        ++p;
    std::uint32_t value = 0;
    for (; is_digit((unsigned char)*p); ++p)
        value = wrap_digit(value, *p);
    text_number_end(p, next);
    return (int)(negative ? 0u - value : value);
}

double scan_str_double(const char *text, const char **next) {
    if (next)
        *next = nullptr;
    if (!text)
        return 0.0;
    const char *p = text_skip_to_number(text);
    if (!*p)
        return 0.0;
    bool negative = *p == '-';
    if (negative)
        ++p;
    double value = 0.0;
    for (; is_digit((unsigned char)*p); ++p)
        value = value * 10.0 + (*p - '0');
    if (*p == '.') {
        double divisor = 1.0, numerator = 0.0;
        for (++p; is_digit((unsigned char)*p); ++p) {
            if (divisor > 1e300)
                continue; // beyond any precision; keeps the quotient finite
            numerator = numerator * 10.0 + (*p - '0');
            divisor *= 10.0;
        }
        value += numerator / divisor;
    }
    std::uint32_t exponent = 0;
    bool exponent_negative = false;
    if (*p == 'e' || *p == 'E') {
        ++p;
        if (*p == '-' || *p == '+')
            exponent_negative = *p++ == '-';
        for (; is_digit((unsigned char)*p); ++p)
            exponent = wrap_digit(exponent, *p);
    }
    text_number_end(p, next);
    if (negative)
        value = -value;
    return apply_exponent(value, (std::int32_t)exponent, exponent_negative);
}
