// The menu file reader (see menu_file.h). State: the name of the file being read. The grammar is
// read with the text scanner: blanks separate tokens, "#" starts a comment, a token is a quoted
// string or a word, and a word is a keyword when it begins with one, tried in table order.
#include "app/menu_file.h"

#include <cstdio>
#include <cstring>

#include "app/menu.h"
#include "app/shell_services.h"
#include "app/winproc.h"
#include "core/errors.h"
#include "core/msg.h"
#include "core/scanner.h"
#include "core/strings.h"
#include "core/utf8.h"

// Loading runs top down from menu_load_file: read_file handles the words at file level, read_menu
// fills one menu record and read_item one item, all drawing tokens from the same scanner position.
// A finished menu goes to the menu list, while a finished sub-menu waits in the pending list until
// an item names it, so it must stand in the file before that item. A fault leaves these readers by
// exception, and menu_load_file catches it and closes the source. What was linked before the fault
// stays in place, and on a reload the bar is still built from it.
enum MenuKeyword {
    kw_close,
    kw_open,
    kw_menus_type,
    kw_menu_pomme,
    kw_menu,
    kw_checkable,
    kw_help,
    kw_separating_line,
    kw_select_key,
    kw_function,
    kw_sub_menu,
    kw_stay_open,
    kw_short_cut_name,
    kw_short_cut_key,
    kw_check_mark,
    kw_id,
};

// "menus_type" comes before "menu", which begins it.
constexpr KeywordRow menu_keywords[] = {
    {"}", kw_close},
    {"{", kw_open},
    {"menus_type", kw_menus_type},
    {"menu_pomme", kw_menu_pomme},
    {"menu", kw_menu},
    {"checkable", kw_checkable},
    {"help", kw_help},
    {"separating_line", kw_separating_line},
    {"select_key", kw_select_key},
    {"function", kw_function},
    {"sub_menu", kw_sub_menu},
    {"stay_open", kw_stay_open},
    {"short_cut_name", kw_short_cut_name},
    {"short_cut_key", kw_short_cut_key},
    {"check_mark", kw_check_mark},
    {"id", kw_id},
    {nullptr, -1},
};

constexpr int error_unknown_word = 66;
constexpr int error_quoted_token = 67;
constexpr int error_misplaced_keyword = 68;
constexpr std::size_t token_bytes = 256;
constexpr std::size_t file_name_bytes = 32; // the first 31 characters, for messages

static struct { char file_name[file_name_bytes]; } reader;

// Thrown after a fatal report that came back (a fatal error is reported once per run), so the
// read stops where it is.
struct MenuFileAbort {};

// The message is formatted first, while the scanner still stands on the faulty line. Since this
// never returns, the switch cases that end in a call to it need no break.
[[noreturn]] static void menu_error(int text, const char *token) {
    msg_format_error(text, reader.file_name, token, scan_line_number());
    error_show(1);
    throw MenuFileAbort{};
}

[[noreturn]] static void menu_fatal(const char *text) {
    fatal_error(text);
    throw MenuFileAbort{};
}

// The arena's allocators give null only after its fatal report.
template <typename T> static T *checked(T *record) {
    if (!record)
        throw MenuFileAbort{};
    return record;
}

// ---- Tokens -------------------------------------------------------------------------------------

struct Token {
    char text[token_bytes];
    int quoted;
};

// The token is returned by value, so a caller can keep a title while it reads on. Where the result
// is used directly as an argument, its text lives only until the end of that statement, so
// anything kept must be copied.
static Token read_token() {
    Token t;
    t.quoted = scan_read_token(t.text, sizeof t.text);
    return t;
}

static int keyword_of(const Token &t) { return keyword_lookup(t.text, menu_keywords); }

static void expect_open_brace(const char *title) {
    if (scan_next_nonblank() != '{')
        menu_error(error_misplaced_keyword, title);
}

// At most n characters of text into a buffer, never cut inside a UTF-8 sequence.
static void copy_chars(char *out, std::size_t size, const char *text, int n) {
    std::size_t bytes = 0;
    // Each pass takes one byte and, after a lead byte of 0xC0 or more, the continuation bytes
    // behind it. With n = 2, the bytes C3 A9 41 42 give bytes = 2, then 3, so "éA" is kept. The
    // terminating zero is no continuation byte, so the inner loop stops there too.
    for (int i = 0; i < n && text[bytes]; ++i) {
        unsigned char b = (unsigned char)text[bytes++];
        while (b >= 0xC0 && ((unsigned char)text[bytes] & 0xC0) == 0x80)
            ++bytes;
    }
    // The size limit matters only for malformed text: both shortcut buffers hold four bytes per
    // character plus the zero, 37 bytes for 9 characters.
    std::size_t keep = utf8_cut(text, bytes < size ? bytes : size - 1);
    std::memcpy(out, text, keep);
    out[keep] = '\0';
}

// ---- Items and menus ----------------------------------------------------------------------------

static void attach_sub_menu(MenuItem *item, const char *name) {
    // Taking the sub-menu detaches it, so one definition serves one item. A second item with the
    // same name needs a second definition.
    MenuNode *sub = menu_pending_take(name);
    if (!sub) {
        char text[token_bytes + 128];
        std::snprintf(text, sizeof text, "Sub menu '%s' not found on file '%s',line %d.\n", name,
                      reader.file_name, scan_line_number());
        menu_fatal(text);
    }
    item->sub_menu = sub;
}

static void read_item(MenuNode *node, const char *title) {
    expect_open_brace(title);
    // The item is linked to its menu only after its closing brace, so a fault in the body leaves
    // no half-read item in the menu.
    MenuItem *item = checked(menu_item_new(title));
    for (;;) {
        Token t = read_token();
        if (t.quoted)
            menu_error(error_quoted_token, t.text);
        int kw = keyword_of(t);
        if (kw == kw_close)
            break;
        switch (kw) {
        case kw_checkable:
            item->flags |= menu_flag_checkable;
            break;
        case kw_help:
            item->help = checked(menu_arena_text(read_token().text));
            break;
        case kw_select_key:
            // The file counts characters from 1 and the record from 0: for "Quit", select_key 3
            // stores index 2 and the character 'i'.
            menu_set_mnemonic(item->title, scan_read_int(), &item->mnemonic_index, &item->mnemonic_char);
            break;
        case kw_function:
            item->command = scan_read_int();
            break;
        case kw_sub_menu:
            attach_sub_menu(item, read_token().text);
            break;
        case kw_stay_open:
            break;
        case kw_short_cut_name:
            copy_chars(item->shortcut_name, sizeof item->shortcut_name, read_token().text,
                       menu_shortcut_name_chars);
            break;
        case kw_short_cut_key: {
            Token key = read_token();
            // An empty quoted key leaves the field as menu_item_new set it.
            if (key.text[0])
                copy_chars(item->shortcut_key, sizeof item->shortcut_key, key.text, menu_shortcut_key_chars);
            break;
        }
        // Here -1 is the end row of the table, a word that matches no keyword. The default case
        // takes known keywords that don't belong in an item, such as "menus_type".
        case -1:
            menu_error(error_unknown_word, t.text);
        default:
            menu_error(error_misplaced_keyword, t.text);
        }
    }
    menu_node_add_item(node, item);
}

static void add_separator(MenuNode *node) {
    MenuItem *item = checked(menu_item_new(""));
    // Assigned, not added, so that the separator flag is the only one the record carries.
    item->flags = menu_flag_separator;
    menu_node_add_item(node, item);
}

static void read_menu(bool sub_menu) {
    Token title = read_token();
    if (!title.quoted)
        menu_error(error_quoted_token, title.text);
    expect_open_brace(title.text);
    // The id of -1 holds back the automatic number: one is drawn at the closing brace, and only if
    // the file gave no positive id. Menus with their own id therefore use up no number.
    MenuNode *node = checked(menu_node_new(title.text, -1));
    int id = 0;
    for (;;) {
        Token t = read_token();
        // Inside a menu a quoted token is the title of a new item, while inside an item it is an
        // error.
        if (t.quoted) {
            read_item(node, t.text);
            continue;
        }
        int kw = keyword_of(t);
        if (kw == kw_close)
            break;
        switch (kw) {
        case kw_checkable:
            node->flags |= menu_flag_checkable;
            break;
        case kw_help:
            node->help = checked(menu_arena_text(read_token().text));
            break;
        case kw_separating_line:
            add_separator(node);
            break;
        case kw_select_key:
            menu_set_mnemonic(node->title, scan_read_int(), &node->mnemonic_index, &node->mnemonic_char);
            break;
        case kw_function:
            node->command = scan_read_int();
            break;
        case kw_id:
            id = scan_read_int();
            break;
        case -1:
            menu_error(error_unknown_word, t.text);
        default:
            menu_error(error_misplaced_keyword, t.text);
        }
    }
    node->id = id > 0 ? id : menu_take_automatic_id();
    // A sub-menu becomes available only once its own items are read, so it can't name itself as a
    // sub-menu.
    if (sub_menu)
        menu_pending_push(node);
    else
        menu_list_append(node);
}

// The file level: menus, sub-menus and the three settings, until the end of the source. Only
// here may the source end; an end inside a menu is the scanner's own error.
static void read_file() {
    for (;;) {
        scan_set_end_allowed(1);
        int c = scan_peek_nonblank();
        scan_set_end_allowed(0);
        if (c == -1)
            return;
        Token t = read_token();
        if (t.quoted)
            menu_error(error_quoted_token, t.text);
        switch (keyword_of(t)) {
        case kw_menu:
            read_menu(false);
            break;
        case kw_sub_menu:
            read_menu(true);
            break;
        case kw_menus_type:
            // The value is read and dropped; left unread, it would be taken for the next keyword.
            scan_read_int();
            break;
        case kw_check_mark:
            read_token();
            break;
        case kw_menu_pomme:
            str_copy_bounded(about_item_text, read_token().text, sizeof about_item_text);
            break;
        case -1:
            menu_error(error_unknown_word, t.text);
        default:
            menu_error(error_misplaced_keyword, t.text);
        }
    }
}

static void keep_file_name(const char *path) {
    const char *slash = std::strrchr(path, '/');
    str_copy_bounded(reader.file_name, slash ? slash + 1 : path, sizeof reader.file_name);
}

void menu_load_file(int language) {
    // Must be tested before the reset below, which empties the list. A load that left no menu in
    // the list makes the next one count as a first load again.
    bool first_load = menu_list_first() == nullptr;
    if (first_load)
        cmd_sets_clear();
    const char *path = path_mnu(language);
    // The new file is opened before anything old is discarded, so if that fails the present menus
    // and bar stay as they are.
    if (!path[0] || !scan_open(path)) {
        char text[300];
        std::snprintf(text, sizeof text, "\nSORRY, cannot find or use '%s'!\n", path);
        fatal_error(text);
        return;
    }
    if (!first_load)
        menu_bar_reset(1);
    keep_file_name(path);
    try {
        read_file();
    } catch (const MenuFileAbort &) {
    } catch (const ScanError &e) {
        str_copy_bounded(msg_buffer, e.what(), sizeof msg_buffer);
        error_show(1);
    }
    // An error raised while read_file looks for the end of the source would leave the end allowed,
    // so it is forbidden again here for the scanner's next user.
    scan_set_end_allowed(0);
    scan_close();
    // After a first load the bar is left for the caller to build. On a reload the new records
    // start with default flags, so the command sets, which outlive the records, are applied to
    // them.
    if (!first_load) {
        menu_build_bar();
        menu_reapply_sets();
    }
}
