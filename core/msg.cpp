// The message catalogue (see msg.h). State: the catalogue below, msg_buffer and msg_language.
// A language load reads the new file into new storage and replaces the catalogue only once the
// file has been read whole and holds its 33 blocks, so a broken file leaves the previous
// catalogue as it was.
#include "core/msg.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "core/errors.h"
#include "core/memory.h"
#include "core/scanner.h"
#include "core/services.h"
#include "core/strings.h"
#include "core/utf8.h"

char msg_buffer[256];
int msg_language;

static struct {
    MsgTextSet texts;                  // the catalogue: every text of the message file
    MsgTextSet overrides;              // the override set, linked into the blocks
    MsgTextSet pending;                // a message file being read
    int block_start[msg_block_count];  // position in texts.list of each block's first text
    int largest[4] = {-1, -1, -1, -1}; // largest index of blocks 0 to 3
    bool loaded;
} msg;

static const char *empty_block[1] = {nullptr}; // every block before the first load

static bool is_separator(const char *text) { return text && str_compare_nocase(text, "NULL") == 0; }

// ---- Checked formatting -----------------------------------------------------------------------

// One conversion of a format: flags, width, precision, length modifiers and its letter.
struct MsgConversion {
    char flags[8];
    int width = -1, precision = -1;
    bool star = false;
    char letter = 0; // 0 when the text ends inside the conversion
};

static bool is_integer_letter(char c) { return c && std::strchr("diouxXc", c); }
static bool is_floating_letter(char c) { return c && std::strchr("fFeEgGaA", c); }
static bool is_known_letter(char c) { return c && std::strchr("diouxXcfFeEgGaAsnp", c); }

static int read_count(const char **p) {
    int n = 0;
    for (; **p >= '0' && **p <= '9'; ++*p)
        if (n < 1000)
            n = n * 10 + (**p - '0');
    return n;
}

// Parses the conversion that starts after a "%"; returns the place after it.
static const char *msg_parse_conversion(const char *p, MsgConversion *conv) {
    int nflags = 0;
    for (; *p && std::strchr("-+ #0'", *p); ++p)
        if (nflags < 6)
            conv->flags[nflags++] = *p;
    conv->flags[nflags] = '\0';
    if (*p == '*') {
        conv->star = true;
        ++p;
    } else {
        conv->width = read_count(&p);
    }
    if (*p == '.') {
        ++p;
        if (*p == '*') {
            conv->star = true;
            ++p;
        } else {
            conv->precision = read_count(&p);
        }
    }
    while (*p && std::strchr("hlLqjzt", *p))
        ++p;
    conv->letter = *p;
    return *p ? p + 1 : p;
}

// The printf format of one matching conversion, rebuilt from its parts with bounded numbers.
static void msg_conversion_format(const MsgConversion &conv, const char *length, char letter, char *out,
                                  std::size_t size) {
    char width[16] = "", precision[16] = "";
    if (conv.width > 0)
        std::snprintf(width, sizeof width, "%d", conv.width > 300 ? 300 : conv.width);
    if (conv.precision >= 0)
        std::snprintf(precision, sizeof precision, ".%d", conv.precision > 300 ? 300 : conv.precision);
    std::snprintf(out, size, "%%%s%s%s%s%c", conv.flags, width, precision, length, letter);
}

// Prints one argument through a conversion of its kind; false when the kinds do not match.
static bool msg_print_arg(const MsgConversion &conv, const MsgArg &arg, char *out, std::size_t size) {
    char format[48];
    char letter = conv.letter;
    if (is_integer_letter(letter) && arg.kind == MsgArg::integer) {
        if (letter == 'c') {
            msg_conversion_format(conv, "", 'c', format, sizeof format);
            std::snprintf(out, size, format, (int)arg.i);
        } else if ((letter == 'd' || letter == 'i') && arg.is_signed) {
            msg_conversion_format(conv, "ll", letter, format, sizeof format);
            std::snprintf(out, size, format, arg.i);
        } else {
            // The argument's own type decides: an unsigned one prints as unsigned, a signed one
            // through an unsigned conversion keeps only its own width.
            unsigned long long u = arg.u;
            if (arg.is_signed && arg.bytes < 8)
                u &= (1ull << (arg.bytes * 8)) - 1;
            msg_conversion_format(conv, "ll", letter == 'd' || letter == 'i' ? 'u' : letter, format,
                                  sizeof format);
            std::snprintf(out, size, format, u);
        }
        return true;
    }
    if (is_floating_letter(letter) && arg.kind == MsgArg::floating) {
        msg_conversion_format(conv, "", letter, format, sizeof format);
        std::snprintf(out, size, format, arg.d);
        return true;
    }
    if (letter == 's' && arg.kind == MsgArg::text) {
        msg_conversion_format(conv, "", 's', format, sizeof format);
        std::snprintf(out, size, format, arg.s ? arg.s : "(null)");
        return true;
    }
    return false;
}

// A growing result that stops taking bytes once it holds more than any buffer it is cut for.
struct MsgOut {
    char text[600];
    std::size_t length = 0;
    void append(const char *s, std::size_t n) {
        if (n > sizeof text - 1 - length)
            n = sizeof text - 1 - length;
        std::memcpy(text + length, s, n);
        length += n;
        text[length] = '\0';
    }
};

char *msg_format_args(char *out, std::size_t size, const char *format, const MsgArg *args, int n_args) {
    MsgOut result;
    result.text[0] = '\0';
    int next = 0;
    for (const char *p = format ? format : ""; *p;) {
        if (*p != '%') {
            const char *run = std::strchr(p, '%');
            std::size_t n = run ? (std::size_t)(run - p) : std::strlen(p);
            result.append(p, n);
            p += n;
            continue;
        }
        if (p[1] == '%') {
            result.append("%", 1);
            p += 2;
            continue;
        }
        MsgConversion conv;
        const char *after = msg_parse_conversion(p + 1, &conv);
        char printed[400];
        bool done = false;
        if (is_known_letter(conv.letter)) {
            const MsgArg *arg = next < n_args ? &args[next] : nullptr;
            ++next;
            done = arg && !conv.star && msg_print_arg(conv, *arg, printed, sizeof printed);
        }
        if (done) {
            result.append(printed, std::strlen(printed));
        } else {
            result.append(p, (std::size_t)(after - p));
        }
        p = after;
    }
    if (!out || size == 0)
        return out;
    std::size_t n = utf8_cut(result.text, size - 1);
    std::memcpy(out, result.text, n);
    out[n] = '\0';
    return out;
}

int msg_conversions(const char *text, char *letters, int max) {
    int count = 0;
    for (const char *p = text ? std::strchr(text, '%') : nullptr; p; p = std::strchr(p, '%')) {
        if (p[1] == '%') {
            p += 2;
            continue;
        }
        MsgConversion conv;
        p = msg_parse_conversion(p + 1, &conv);
        if (!is_known_letter(conv.letter))
            continue;
        if (letters && count < max - 1)
            letters[count] = conv.star ? '*' : conv.letter;
        ++count;
    }
    if (letters && max > 0)
        letters[count < max - 1 ? count : max - 1] = '\0';
    return count;
}

// ---- Accessors --------------------------------------------------------------------------------

static const char *msg_text_of(int block, int i) {
    if (i < 0 || i > msg.largest[block])
        return "";
    const char *text = msg.texts.list[msg.block_start[block] + i];
    return text ? text : "";
}

const char *msg_text(int i) { return msg_text_of(0, i); }
const char *msg_text_hint(int i) { return msg_text_of(1, i); }
const char *msg_text_b2(int i) { return msg_text_of(2, i); }

const char *msg_text_error(int i) {
    if (i == 10 && msg.largest[3] < 1)
        return "Cannot find '%s' file!";
    return msg_text_of(3, i);
}

const char **msg_block(int k) {
    if (k < 0 || k >= msg_block_count)
        return nullptr;
    if (!msg.loaded)
        return empty_block;
    if (msg_block_routes[k].kept)
        return msg.texts.list + msg.block_start[k];
    return msg_block_routes[k].getter ? msg_block_routes[k].getter() : nullptr;
}

int msg_list_count(const char *const *list) {
    int n = 0;
    while (list && list[n] && std::strcmp(list[n], "NULL") != 0)
        ++n;
    return n;
}

std::vector<const char *> msg_list_until_separator(const char *const *list) {
    std::vector<const char *> v(list, list + msg_list_count(list));
    v.push_back(nullptr);
    return v;
}

// ---- Reading ----------------------------------------------------------------------------------

void msg_free_text_set(MsgTextSet *set) {
    set->pool = (char *)mem_free(set->pool);
    set->list = (const char **)mem_free(set->list);
    set->numbers = (int *)mem_free(set->numbers);
    set->count = 0;
}

void msg_read_header() {
    scan_find_text("NULL");
    scan_getc();
}

// The counting pass: the number of texts and the bytes they need with their terminators. The end
// of the source is allowed here and counts as a closing quote.
static void msg_count_texts(int *texts, std::size_t *bytes) {
    *texts = 0;
    *bytes = 0;
    scan_set_end_allowed(1);
    while (scan_skip_to_char('"')) {
        ++*texts;
        int c;
        while ((c = scan_getc()) != '"' && c != -1)
            ++*bytes;
        ++*bytes;
        if (c == -1)
            break;
    }
    scan_set_end_allowed(0);
}

// Allocates a set for count texts and bytes of text; the pool keeps one more byte, always zero,
// for texts that a malformed file gives more room than its counting pass found.
static void msg_allocate(MsgTextSet *set, int count, std::size_t bytes, bool numbered) {
    set->list = (const char **)mem_alloc(sizeof(char *) * ((std::size_t)count + 1));
    set->pool = (char *)mem_alloc(bytes + 1);
    if (numbered)
        set->numbers = (int *)mem_alloc(sizeof(int) * ((std::size_t)count + 1));
    if (!set->list || !set->pool || (numbered && !set->numbers))
        throw std::bad_alloc();
    std::memset(set->pool, 0, bytes + 1);
    set->list[count] = nullptr;
    set->count = count;
}

// Reads the quoted text that follows into the pool; never past the pool's counted bytes.
static const char *msg_store_text(MsgTextSet *set, std::size_t bytes, std::size_t *used) {
    scan_skip_to_char('"');
    scan_ungetc('"');
    std::size_t room = bytes - *used;
    if (room == 0) {
        scan_read_token(nullptr, 0);
        return set->pool + bytes;
    }
    char *text = set->pool + *used;
    scan_read_token(text, room);
    *used += std::strlen(text) + 1;
    return text;
}

void msg_read_catalogue(MsgTextSet *into) {
    msg_read_header();
    int count;
    std::size_t bytes;
    msg_count_texts(&count, &bytes);
    msg_allocate(into, count, bytes, false);
    scan_rewind();
    msg_read_header();
    std::size_t used = 0;
    for (int t = 0, k = 0; t < count; ++t, ++k) {
        int c = scan_peek_nonblank();
        if (c >= '0' && c <= '9') {
            int number = scan_read_int();
            if (number != k) {
                char text[80];
                std::snprintf(text, sizeof text, "Bad error message %d,line %d", number, scan_line_number());
                fatal_error(text);
            }
        }
        const char *text = msg_store_text(into, bytes, &used);
        into->list[t] = text;
        if (is_separator(text))
            k = -1;
    }
}

void msg_read_overrides(MsgTextSet *into) {
    int count;
    std::size_t bytes;
    msg_count_texts(&count, &bytes);
    msg_allocate(into, count, bytes, true);
    scan_rewind();
    std::size_t used = 0;
    for (int t = 0; t < count; ++t) {
        int c = scan_peek_nonblank();
        into->numbers[t] = c >= '0' && c <= '9' ? scan_read_int() : -1;
        into->list[t] = msg_store_text(into, bytes, &used);
    }
}

static int msg_count_separators(const char *const *list) {
    int n = 0;
    for (; list && *list; ++list)
        if (is_separator(*list))
            ++n;
    return n;
}

[[noreturn]] static void msg_throw_block_count() {
    throw std::out_of_range("Number of messages blocks is wrong");
}

void msg_split_blocks() {
    const char **list = msg.texts.list;
    int pos = 0;
    msg.block_start[0] = 0;
    for (int block = 0; block < msg_block_count; ++block) {
        int start = pos;
        while (list[pos] && !is_separator(list[pos]))
            ++pos;
        if (!list[pos])
            msg_throw_block_count();
        list[pos++] = nullptr;
        if (block < 4)
            msg.largest[block] = pos - start - 2;
        if (block + 1 == msg_block_count)
            break;
        if (!list[pos])
            msg_throw_block_count();
        msg.block_start[block + 1] = pos;
        // The receiver gets the block while its own separator is still in place.
        if (msg_block_routes[block + 1].setter)
            msg_block_routes[block + 1].setter(list + pos);
    }
}

void msg_apply_overrides() {
    int block = 0;
    const char **list = msg_block(0);
    int largest = msg.largest[0];
    for (int t = 0; t < msg.overrides.count; ++t) {
        const char *text = msg.overrides.list[t];
        if (is_separator(text)) {
            if (++block == msg_block_count)
                return;
            list = msg_block(block);
            largest = block < 4 ? msg.largest[block] : msg_list_count(list) - 1;
            continue;
        }
        int n = msg.overrides.numbers[t];
        if (list && n >= 0 && n <= largest)
            list[n] = text;
    }
}

// ---- Loading ----------------------------------------------------------------------------------

// Reads the open message file into the pending set and checks its blocks; the scanner is closed
// either way, and on a failure the pending set is freed before the exception goes on.
static void msg_read_pending() {
    try {
        msg_read_catalogue(&msg.pending);
        scan_close();
        if (msg_count_separators(msg.pending.list) < msg_block_count)
            msg_throw_block_count();
    } catch (...) {
        scan_close();
        msg_free_text_set(&msg.pending);
        throw;
    }
}

static void msg_load_overrides(const char *ovm_path) {
    msg_free_text_set(&msg.overrides);
    if (!ovm_path || !scan_open(ovm_path))
        return;
    try {
        msg_read_overrides(&msg.overrides);
    } catch (...) {
        scan_close();
        msg_free_text_set(&msg.overrides);
        throw;
    }
    scan_close();
    msg_apply_overrides();
}

// Reads the message file and, once it is whole, makes it the catalogue and splits its blocks.
// False when the file cannot be opened.
static bool msg_load_messages(const char *mes_path) {
    if (!mes_path || !scan_open(mes_path))
        return false;
    msg_read_pending();
    msg_free_text_set(&msg.texts);
    msg.texts = msg.pending;
    msg.pending = MsgTextSet();
    msg.loaded = true;
    msg_split_blocks();
    return true;
}

bool msg_load_catalogue(const char *mes_path, const char *ovm_path) {
    if (!msg_load_messages(mes_path))
        return false;
    msg_load_overrides(ovm_path);
    return true;
}

void msg_load_language(int language) {
    std::string mes = path_mes(language);
    if (!msg_load_messages(mes.c_str())) {
        char text[600];
        std::snprintf(text, sizeof text, "\nSORRY, cannot find or use '%s'!\n", mes.c_str());
        fatal_error(text);
        // The status line is reset here once the status window exists.
        return;
    }
    msg_language = language;
    msg_load_overrides(path_ovm(language));
    // The menus and the window texts of the language (app/).
    app_language_changed(language);
}

void msg_load_language_and_redraw(int language) {
    bool had_catalogue = msg.loaded;
    msg_load_language(language);
    if (had_catalogue)
        itf_windows_close_all();
}
