// The message catalogue: every text the user reads, addressed by block and number, loaded from
// the language's message file "%d.mes" and patched by its override file "%d.ovm". Texts are
// formatted into the one shared 256-byte message buffer that the error window and the status
// line show. State (msg.cpp): the language number, the text pool and text list, the 33 block
// starts, the largest indexes of blocks 0 to 3, the override set and msg_buffer. Loaded at
// start-up and at every change of language; read by every subsystem.
//
// A catalogue text is data, so it is never handed to printf as a format: msg_format and its
// siblings print it with the checked formatter below, which honours a conversion only when the
// caller's argument has the matching kind.
#pragma once

#include <vector>

#include <cstddef>
#include <string>
#include <type_traits>

extern char msg_buffer[256];
extern int msg_language; // the language number of the loaded catalogue

constexpr int msg_block_count = 33;

// ---- Loading ----------------------------------------------------------------------------------

// Loads the catalogue of a language: its message file, then its override file when there is one.
// A missing message file is fatal (fatal_error). A malformed file throws: ScanError for a file
// that ends where it may not, std::out_of_range "Number of messages blocks is wrong" for fewer
// than 33 blocks; the previous catalogue then stays whole.
void msg_load_language(int language);
// The same, then every open interface window is closed and reopened with the new texts when a
// catalogue had been loaded before.
void msg_load_language_and_redraw(int language);
// The load road on two given files (ovm_path may be null or missing). Returns false, with the
// previous catalogue kept, when the message file cannot be opened; throws as msg_load_language.
bool msg_load_catalogue(const char *mes_path, const char *ovm_path);

// One set of texts read from a file: the pool, the list of text addresses into it and, for an
// override file, the number written before each text (-1 where there was none).
struct MsgTextSet {
    char *pool = nullptr;
    const char **list = nullptr; // count + 1 entries, the last null
    int *numbers = nullptr;      // override files only
    int count = 0;
};

// The steps of the load road, on the scanner's current source.
void msg_read_header();
void msg_read_catalogue(MsgTextSet *into);
void msg_split_blocks();
void msg_read_overrides(MsgTextSet *into);
void msg_apply_overrides();
void msg_free_text_set(MsgTextSet *set);

// ---- Accessors --------------------------------------------------------------------------------

// Text i of block 0, 1, 2, 3; "" for an index outside the block. While block 3's largest index is
// below 1, index 10 of block 3 gives "Cannot find '%s' file!".
const char *msg_text(int i);
const char *msg_text_hint(int i);
const char *msg_text_b2(int i);
const char *msg_text_error(int i);

// The null-terminated text list of block k: the catalogue's own list for a kept block, else the
// list its receiver holds. Null for k outside 0 to 32 or a receiver that holds none.
const char **msg_block(int k);
// Number of texts of a block's list: up to its null or to a text "NULL", whichever comes first.
int msg_list_count(const char *const *list);
// The texts of a list that msg_list_count counts, followed by a null: a popup's own list.
std::vector<const char *> msg_list_until_separator(const char *const *list);

// ---- Checked formatting -----------------------------------------------------------------------

// One argument of a checked format: its kind decides which conversions may print it.
struct MsgArg {
    enum Kind { integer, floating, text, other } kind = other;
    bool is_signed = true;
    int bytes = 0; // the integer's size, for the unsigned conversions
    long long i = 0;
    unsigned long long u = 0;
    double d = 0;
    const char *s = nullptr;
};

template <typename T> MsgArg msg_arg(const T &value) {
    MsgArg a;
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, std::nullptr_t>) {
        a.kind = MsgArg::text;
    } else if constexpr (std::is_same_v<D, bool> || std::is_integral_v<D> || std::is_enum_v<D>) {
        a.kind = MsgArg::integer;
        a.bytes = (int)sizeof(D);
        if constexpr (std::is_enum_v<D>) {
            a.i = (long long)value;
            a.u = (unsigned long long)value;
        } else {
            a.is_signed = std::is_signed_v<D>;
            a.i = (long long)value;
            a.u = (unsigned long long)value;
        }
    } else if constexpr (std::is_floating_point_v<D>) {
        a.kind = MsgArg::floating;
        a.d = (double)value;
    } else if constexpr (std::is_convertible_v<D, const char *>) {
        a.kind = MsgArg::text;
        a.s = value;
    } else if constexpr (std::is_same_v<D, std::string>) {
        a.kind = MsgArg::text;
        a.s = value.c_str();
    }
    return a;
}

// Prints format into out (size bytes, size >= 1) with args: each conversion takes the next
// argument and prints it only when its kind matches (d i u x X o c an integer, f F e E g G a A a
// floating value, s a text, a null text printing "(null)"); length modifiers are ignored. "%%"
// gives "%". A conversion that does not match, has no argument left, asks for "*", or is "%n",
// "%p" or unknown is copied as it stands. The result is cut by utf8_cut to fit. Returns out.
char *msg_format_args(char *out, std::size_t size, const char *format, const MsgArg *args, int n_args);

template <typename... Args>
char *msg_format_checked(char *out, std::size_t size, const char *format, const Args &...args) {
    const MsgArg list[sizeof...(Args) + 1] = {msg_arg(args)...};
    return msg_format_args(out, size, format, list, (int)sizeof...(Args));
}

// Text i of block 0, 1, 2, 3 printed with the arguments into msg_buffer; return msg_buffer.
template <typename... Args> char *msg_format(int i, const Args &...args) {
    return msg_format_checked(msg_buffer, sizeof msg_buffer, msg_text(i), args...);
}
template <typename... Args> char *msg_format_hint(int i, const Args &...args) {
    return msg_format_checked(msg_buffer, sizeof msg_buffer, msg_text_hint(i), args...);
}
template <typename... Args> char *msg_format_b2(int i, const Args &...args) {
    return msg_format_checked(msg_buffer, sizeof msg_buffer, msg_text_b2(i), args...);
}
template <typename... Args> char *msg_format_error(int i, const Args &...args) {
    return msg_format_checked(msg_buffer, sizeof msg_buffer, msg_text_error(i), args...);
}

// The conversion letters of a text in order ("%%" left out), at most max - 1 of them, written
// into letters and terminated; returns how many the text holds. A "*" width or precision gives
// the letter "*". Used to check the catalogue against the arguments its callers pass.
int msg_conversions(const char *text, char *letters, int max);
