// The interface description reader (see itf_reader.h). State: the description below, in one
// struct. The named tables keep their records at fixed addresses (each growth adds a chunk), since
// static texts hold style pointers and a style may be declared after the windows that use it.
// Windows and items come from pools whose blocks are never returned.
#include "app/itf_reader.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/draw.h"
#include "app/itf_window.h"
#include "app/shell_services.h"
#include "app/subimage.h"
#include "core/dirs.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/msg.h"
#include "core/scanner.h"
#include "core/strings.h"

// Keyword tokens, as the description's language numbers them.
enum ItfToken {
    tok_name = 0,
    tok_begin = 1,
    tok_type = 2,
    tok_window = 4,
    tok_image = 5,
    tok_background = 7,
    tok_position = 8,
    tok_size = 9,
    tok_resizeable = 10,
    tok_closeable = 11,
    tok_zoomable = 12,
    tok_modale = 13,
    tok_font = 14,
    tok_item = 16,
    tok_end = 17,
    tok_widget = 18,
    tok_color = 19,
    tok_style = 20,
    tok_pict = 21,
    tok_cadre = 22,
    tok_message = 23,
    tok_title = 24,
};

constexpr int tok_undefined = -1;
constexpr int tok_end_of_file = -2;

// Matched by prefix in this order; the menu files share the lookup.
constexpr KeywordRow itf_keyword_table[] = {
    {"name", tok_name},
    {"begin", tok_begin},
    {"type", tok_type},
    {"window", tok_window},
    {"image", tok_image},
    {"background", tok_background},
    {"position", tok_position},
    {"size", tok_size},
    {"resizeable", tok_resizeable},
    {"closeable", tok_closeable},
    {"zoomable", tok_zoomable},
    {"modale", tok_modale},
    {"font", tok_font},
    {"item", tok_item},
    {"end", tok_end},
    {"widget", tok_widget},
    {"color", tok_color},
    {"style", tok_style},
    {"cadre", tok_cadre},
    {"pict", tok_pict},
    {"message", tok_message},
    {"title", tok_title},
    {nullptr, -1},
};

// Error texts of block 3.
constexpr int error_short_file = 5;
constexpr int error_file_missing = 10;
constexpr int error_keyword = 42;
constexpr int error_keyword_in_block = 44;
constexpr int error_colour_or_font = 56;
constexpr int error_widget_picture = 57;
constexpr int error_style = 58;
constexpr int error_widget = 59;
constexpr int error_alignment = 62;
constexpr int error_cadre = 63;

constexpr int itf_token_bytes = 256;
constexpr int itf_window_block = 50;
constexpr int itf_item_block = 300;

// A table of named records that grows by Step records at a time without moving the ones it holds.
template <typename T, int Step> struct ItfTable {
    std::vector<std::unique_ptr<T[]>> chunks;
    int count = 0;

    T *add() {
        if (count == (int)chunks.size() * Step)
            chunks.push_back(std::make_unique<T[]>(Step));
        T *r = &chunks[count / Step][count % Step];
        *r = T{};
        ++count;
        return r;
    }
    T *get(int i) { return i >= 0 && i < count ? &chunks[i / Step][i % Step] : nullptr; }
    void clear() {
        chunks.clear();
        count = 0;
    }
    int find(const char *name) {
        for (int i = 0; i < count; ++i) {
            if (str_compare_nocase(get(i)->name, name) == 0)
                return i;
        }
        return -1;
    }
};

struct ItfWindowBlock {
    ItfWindowBlock *next;
    ItfWindow records[itf_window_block];
};

struct ItfItemBlock {
    ItfItemBlock *next;
    ItfItem records[itf_item_block];
};

static struct {
    ItfTable<ItfColour, 30> colours;
    ItfTable<ItfFont, 10> fonts;
    ItfTable<ItfStyle, 40> styles;
    ItfTable<ItfCadre, 20> cadres;
    ItfTable<ItfWidgetLook, 50> widgets;
    ItfWindow *windows; // the window list, newest first
    ItfWindow *by_number[itf_table_size];
    int number = -1;           // the interface number last loaded
    std::string path;          // its file
    char name[itf_name_bytes]; // the description's name
    int word_line;             // the line of the word or keyword read last
    ItfWindow *free_windows;
    ItfWindowBlock *window_blocks;
    ItfItem *free_items;
    ItfItemBlock *item_blocks;
} itf;

// ---- The pools ----------------------------------------------------------------------------------

static ItfWindow *itf_window_take() {
    if (!itf.free_windows) {
        auto *block = new (mem_alloc(sizeof(ItfWindowBlock))) ItfWindowBlock;
        block->next = itf.window_blocks;
        itf.window_blocks = block;
        for (ItfWindow &w : block->records) {
            w.next = itf.free_windows;
            itf.free_windows = &w;
        }
    }
    ItfWindow *w = itf.free_windows;
    itf.free_windows = w->next;
    *w = ItfWindow{};
    return w;
}

static ItfItem *itf_item_take() {
    if (!itf.free_items) {
        auto *block = new (mem_alloc(sizeof(ItfItemBlock))) ItfItemBlock;
        block->next = itf.item_blocks;
        itf.item_blocks = block;
        for (ItfItem &item : block->records) {
            item.next = itf.free_items;
            itf.free_items = &item;
        }
    }
    ItfItem *item = itf.free_items;
    itf.free_items = item->next;
    *item = ItfItem{};
    item->widget = item->style = item->cadre = -1;
    item->message = -1;
    return item;
}

static void itf_window_give_back(ItfWindow *w) {
    while (ItfItem *item = w->items) {
        w->items = item->next;
        item->next = itf.free_items;
        itf.free_items = item;
    }
    w->next = itf.free_windows;
    itf.free_windows = w;
}

// ---- Reporting ----------------------------------------------------------------------------------

// Reports name the line where the offending word stands: reading a word consumes the line end
// after it, so the scanner's own count is already on the next line.
static void itf_report(int error, const char *word) {
    msg_format_error(error, word ? word : "", itf.word_line);
    error_show(0);
}

// ---- Words, numbers and references --------------------------------------------------------------

static void itf_read_word(char *token) {
    scan_peek_nonblank();
    itf.word_line = scan_line_number();
    scan_read_token(token, itf_token_bytes);
}

static void itf_copy_name(char *name, const char *word) { str_copy_bounded(name, word, itf_name_bytes); }

// The line of the number about to be read (entries may go on over several lines).
static int itf_number_line() {
    scan_peek_nonblank();
    return scan_line_number();
}

// An item's number in 16 bits: a value outside the range would wrap into another meaning (40000
// into -25536, "from the right edge"), so it is clamped and the clamp logged.
static std::int16_t itf_read_int16() {
    int line = itf_number_line();
    int v = scan_read_int();
    int kept = v < -32768 ? -32768 : v > 32767 ? 32767 : v;
    if (kept != v)
        error_log_printf("%s, line %d: the item value %d does not fit 16 bits; %d is kept", itf.path.c_str(),
                         line, v, kept);
    return (std::int16_t)kept;
}

static tes_color itf_read_colour() {
    char token[itf_token_bytes];
    itf_read_word(token);
    int i = is_null_word(token) ? -1 : itf_colour_find(token);
    if (i < 0) {
        itf_report(error_colour_or_font, token);
        return tes_color();
    }
    return itf.colours.get(i)->colour;
}

static FontEntry *itf_read_font() {
    char token[itf_token_bytes];
    itf_read_word(token);
    int i = itf.fonts.find(token);
    if (i < 0) {
        itf_report(error_colour_or_font, token);
        return nullptr;
    }
    return itf.fonts.get(i)->font;
}

// A style, cadre or widget look by name: a null word is none, an undefined name is reported.
template <typename Table> static int itf_read_reference(Table &table, int error) {
    char token[itf_token_bytes];
    itf_read_word(token);
    if (is_null_word(token))
        return -1;
    int i = table.find(token);
    if (i < 0)
        itf_report(error, token);
    return i;
}

// Judged by the first letter: m centred, l or g left, d or r right.
static int itf_read_alignment() {
    char token[itf_token_bytes];
    itf_read_word(token);
    switch (token[0] | 0x20) {
    case 'm':
        return 1;
    case 'l':
    case 'g':
        return 2;
    case 'd':
    case 'r':
        return 3;
    default:
        itf_report(error_alignment, token);
        return 0;
    }
}

static SubImage *itf_read_widget_picture() {
    char token[itf_token_bytes];
    itf_read_word(token);
    if (is_null_word(token))
        return nullptr;
    SubImage *p = simage_find(token);
    if (!p)
        itf_report(error_widget_picture, token);
    return p;
}

// ---- Keywords -----------------------------------------------------------------------------------

// The next keyword's token: its text runs to the first ":" or to the line end, whichever comes
// first. The end of the file gives tok_end_of_file; an unknown text is reported at once.
static int itf_read_keyword(char *text) {
    if (scan_peek_nonblank() == -1)
        return tok_end_of_file;
    itf.word_line = scan_line_number();
    scan_read_until(text, itf_token_bytes, ':');
    int token = keyword_lookup(text, itf_keyword_table);
    if (token == tok_undefined)
        itf_report(error_keyword, text);
    return token;
}

static bool itf_is_top_level(int token) {
    switch (token) {
    case tok_name:
    case tok_begin:
    case tok_font:
    case tok_widget:
    case tok_color:
    case tok_style:
    case tok_pict:
        return true;
    default:
        return false;
    }
}

// ---- Top-level entries --------------------------------------------------------------------------

static void itf_add_colour(const char *name, tes_color colour) {
    ItfColour *c = itf.colours.add();
    itf_copy_name(c->name, name);
    c->colour = colour;
}

static void itf_entry_name() {
    char token[itf_token_bytes];
    itf_read_word(token);
    if (!is_null_word(token))
        itf_copy_name(itf.name, token);
}

// Components are not checked: a red of 300 reaches bit 24, as the description's authors expect.
static void itf_entry_colour() {
    char name[itf_token_bytes];
    itf_read_word(name);
    unsigned r = (unsigned)scan_read_int(), g = (unsigned)scan_read_int(), b = (unsigned)scan_read_int();
    itf_add_colour(name, tes_color((int)(r * 65536u + g * 256u + b)));
}

static void itf_entry_font() {
    char name[itf_token_bytes], face[itf_token_bytes];
    itf_read_word(name);
    itf_read_word(face);
    int kind = scan_read_int();
    int height = scan_read_int();
    int width = scan_read_int();
    ItfFont *f = itf.fonts.add();
    itf_copy_name(f->name, name);
    f->font = font_define(f->name, face, kind, height, width);
}

static void itf_entry_style() {
    char name[itf_token_bytes];
    itf_read_word(name);
    FontEntry *font = itf_read_font();
    int alignment = itf_read_alignment();
    tes_color colours[6];
    for (tes_color &c : colours)
        c = itf_read_colour();
    ItfStyle *s = itf.styles.add();
    itf_copy_name(s->name, name);
    s->font = font;
    s->alignment = alignment;
    for (int k = 0; k < 6; ++k)
        s->colours[k] = colours[k];
}

static void itf_entry_cadre() {
    char name[itf_token_bytes];
    itf_read_word(name);
    tes_color frame = itf_read_colour();
    tes_color bevel[6];
    for (tes_color &c : bevel)
        c = itf_read_colour();
    ItfCadre *c = itf.cadres.add();
    itf_copy_name(c->name, name);
    c->frame = frame;
    for (int k = 0; k < 6; ++k)
        c->bevel[k] = bevel[k];
}

static void itf_entry_pict() {
    char name[itf_token_bytes], file[itf_token_bytes];
    itf_read_word(name);
    itf_read_word(file);
    int key = (int)itf_read_colour().tes_color_to_int();
    int thumb = (int)itf_read_colour().tes_color_to_int();
    int keep = scan_read_int();
    simage_define_file(name, file, thumb, key, keep);
}

static void itf_entry_widget() {
    char name[itf_token_bytes], second[itf_token_bytes];
    itf_read_word(name);
    SubImage *a = itf_read_widget_picture();
    SubImage *b = itf_read_widget_picture();
    SubImage *c = itf_read_widget_picture();
    int value = scan_read_int();
    itf_read_word(second);
    ItfWidgetLook *look = itf.widgets.add();
    itf_copy_name(look->name, name);
    look->width = look->height = -1;
    look->unused[0] = look->unused[1] = -1;
    look->picture_a = a;
    look->picture_b = b;
    look->picture_c = c;
    look->value = value;
    if (!is_null_word(second))
        itf_copy_name(look->second_name, second);
}

// ---- Window blocks ------------------------------------------------------------------------------

static void itf_block_number(ItfWindow *w) {
    int line = itf_number_line();
    int n = scan_read_int();
    w->number = n;
    if (n < 0) {
        // Such a window cannot be looked up; it is kept out of the number table.
        error_log_printf("%s, line %d: window number %d is negative; no lookup will find it",
                         itf.path.c_str(), line, n);
        return;
    }
    if (n < itf_table_size)
        itf.by_number[n] = w;
}

// The picture slot an entry goes to: the next one while fewer than max - 1 are counted, else the
// last slot, which is never counted.
static int itf_slot(std::int32_t *count, int max) {
    int slot = *count < max - 1 ? *count : max - 1;
    if (*count < max - 1)
        ++*count;
    return slot;
}

static void itf_block_image(ItfWindow *w) {
    char token[itf_token_bytes];
    itf_read_word(token);
    if (is_null_word(token))
        return;
    SubImage *p = simage_find(token);
    if (!p)
        p = simage_define_file(token, token, -1, -1, 0);
    ItfPicture &slot = w->pictures[itf_slot(&w->picture_count, itf_max_pictures)];
    slot.picture = p;
    slot.x = scan_read_int();
    slot.y = scan_read_int();
}

static void itf_block_frame(ItfWindow *w) {
    ItfFrame f;
    f.cadre = itf_read_reference(itf.cadres, error_cadre);
    f.x = scan_read_int();
    f.y = scan_read_int();
    f.w = scan_read_int();
    f.h = scan_read_int();
    w->frames[itf_slot(&w->frame_count, itf_max_frames)] = f;
}

static void itf_block_text(ItfWindow *w) {
    ItfText t;
    t.message = scan_read_int();
    t.x = scan_read_int();
    t.y = scan_read_int();
    t.w = scan_read_int();
    t.h = scan_read_int();
    t.style = itf_style_get(itf_read_reference(itf.styles, error_style));
    w->texts[itf_slot(&w->text_count, itf_max_texts)] = t;
}

static void itf_block_item(ItfWindow *w) {
    ItfItem *item = itf_item_take();
    item->id = itf_read_int16();
    item->widget = (std::int16_t)itf_read_reference(itf.widgets, error_widget);
    item->x = item->x0 = itf_read_int16();
    item->y = item->y0 = itf_read_int16();
    item->w = item->w0 = itf_read_int16();
    item->h = item->h0 = itf_read_int16();
    item->message = itf_read_int16();
    item->style = (std::int16_t)itf_read_reference(itf.styles, error_style);
    item->cadre = (std::int16_t)itf_read_reference(itf.cadres, error_cadre);
    char name[itf_token_bytes];
    itf_read_word(name);
    if (!is_null_word(name))
        itf_copy_name(item->name, name);
    item->next = w->items;
    w->items = item;
}

// The end of the file inside a window block. The scanner throws when it meets the end there,
// but not when an earlier read at the top level already reached it ("begin:" as the last word).
[[noreturn]] static void itf_end_in_block() {
    msg_format_error(error_short_file, itf.path.c_str());
    throw ScanError(msg_buffer);
}

// One entry of a window block; false at its "end".
static bool itf_block_entry(ItfWindow *w) {
    char text[itf_token_bytes];
    int token = itf_read_keyword(text);
    switch (token) {
    case tok_window:
        itf_block_number(w);
        break;
    case tok_type:
        w->type = scan_read_int();
        break;
    case tok_position:
        w->x = w->x0 = scan_read_int();
        w->y = w->y0 = scan_read_int();
        break;
    case tok_size:
        w->w = w->w0 = scan_read_int();
        w->h = w->h0 = scan_read_int();
        break;
    case tok_title:
        w->title = scan_read_int();
        break;
    case tok_background:
        w->background = itf_read_colour();
        break;
    case tok_resizeable:
        w->resizeable = scan_read_int();
        break;
    case tok_closeable:
        w->closeable = scan_read_int();
        break;
    case tok_zoomable:
        w->zoomable = scan_read_int();
        break;
    case tok_modale:
        w->modale = scan_read_int();
        break;
    case tok_image:
        itf_block_image(w);
        break;
    case tok_cadre:
        itf_block_frame(w);
        break;
    case tok_message:
        itf_block_text(w);
        break;
    case tok_item:
        itf_block_item(w);
        break;
    case tok_end:
        return false;
    case tok_end_of_file:
        itf_end_in_block();
    case tok_undefined:
        scan_skip_line();
        break; // reported by the keyword reading
    default:
        if (itf_is_top_level(token)) {
            itf_report(error_keyword_in_block, text);
            scan_skip_line();
        }
        break;
    }
    return true;
}

// "begin": the window's name on the begin line, then its entries up to "end". The end of the
// file inside the block is a malformed file: the scanner throws.
static void itf_entry_begin() {
    ItfWindow *w = itf_window_take();
    char name[itf_token_bytes];
    itf_read_word(name);
    if (!is_null_word(name))
        itf_copy_name(w->name, name);
    scan_set_end_allowed(0);
    try {
        while (itf_block_entry(w)) {
        }
    } catch (...) {
        for (ItfWindow *&entry : itf.by_number) {
            if (entry == w)
                entry = nullptr;
        }
        itf_window_give_back(w);
        scan_set_end_allowed(1);
        throw;
    }
    scan_set_end_allowed(1);
    w->next = itf.windows;
    itf.windows = w;
}

// The top-level entries up to the end of the file or the first keyword that does not belong here.
static void itf_read_top_level() {
    for (;;) {
        char text[itf_token_bytes];
        int token = itf_read_keyword(text);
        switch (token) {
        case tok_name:
            itf_entry_name();
            break;
        case tok_color:
            itf_entry_colour();
            break;
        case tok_font:
            itf_entry_font();
            break;
        case tok_style:
            itf_entry_style();
            break;
        case tok_cadre:
            itf_entry_cadre();
            break;
        case tok_pict:
            itf_entry_pict();
            break;
        case tok_widget:
            itf_entry_widget();
            break;
        case tok_begin:
            itf_entry_begin();
            break;
        case tok_end_of_file:
        case tok_undefined:
            return; // an undefined keyword was reported by the keyword reading
        default:
            itf_report(error_keyword, text);
            return;
        }
    }
}

// ---- Loading ------------------------------------------------------------------------------------

struct ItfRemembered {
    int number;
    ItfReopenCallback reopen;
};

// Step 3: the open windows in list order, each closed through its close-for-reload callback.
static int itf_close_open_windows(ItfRemembered *remembered) {
    struct Closing {
        WinCallback close;
        WindowRecord *live;
    } closing[itf_max_remembered];
    int n = 0;
    for (ItfWindow *w = itf.windows; w && n < itf_max_remembered; w = w->next) {
        if (!w->live)
            continue;
        remembered[n] = {w->number, w->reopen};
        closing[n++] = {w->close_for_reload, w->live};
    }
    for (int i = 0; i < n; ++i) {
        if (closing[i].close)
            closing[i].close(closing[i].live);
    }
    return n;
}

static void itf_forget() {
    while (ItfWindow *w = itf.windows) {
        itf.windows = w->next;
        itf_window_give_back(w);
    }
    std::memset(itf.by_number, 0, sizeof itf.by_number);
    itf.colours.clear();
    itf.fonts.clear();
    itf.styles.clear();
    itf.cadres.clear();
    itf.widgets.clear();
    itf.name[0] = '\0';
}

// Step 5: the previous description forgotten, the built-in colours, then the file.
static void itf_parse() {
    itf_forget();
    font_table_clear();
    simage_destroy_all();
    itf_add_colour("transparent", tes_color());
    itf_add_colour("aqua", tes_color());
    scan_set_end_allowed(1);
    try {
        itf_read_top_level();
    } catch (const ScanError &e) {
        // The end of the file inside a window block: the description cannot be trusted.
        fatal_error(e.what());
    }
    scan_set_end_allowed(0);
}

// Step 6: the remembered windows from the last to the first, so that they reopen in the order in
// which they had been opened.
static void itf_reopen(const ItfRemembered *remembered, int n) {
    for (int i = n - 1; i >= 0; --i) {
        ItfWindow *w = itf_window_find(remembered[i].number);
        if (!w)
            continue;
        w->reopen = remembered[i].reopen;
        if (!w->live && w->reopen)
            w->reopen(w->number);
    }
}

int itf_load_file(int n, const char *path) {
    if (!path || !scan_open(path)) {
        msg_format_error(error_file_missing, path ? path : "");
        error_show(0);
        return 0;
    }
    ItfRemembered remembered[itf_max_remembered];
    int count = itf_close_open_windows(remembered);
    itf.number = n;
    itf.path = path;
    std::memset(itf.by_number, 0, sizeof itf.by_number);
    itf_parse();
    itf_reopen(remembered, count);
    scan_close();
    itf_window_states_apply();
    return 1;
}

int itf_load(int n) {
    dirs_chdir_library();
    std::string path = path_itf(n);
    return itf_load_file(n, path.c_str());
}

int itf_interface_number() { return itf.number; }
const char *itf_file_path() { return itf.path.c_str(); }
const char *itf_description_name() { return itf.name; }

// ---- Lookups ------------------------------------------------------------------------------------

int itf_colour_find(const char *name) { return is_null_word(name) ? -1 : itf.colours.find(name); }
int itf_style_find(const char *name) { return is_null_word(name) ? -1 : itf.styles.find(name); }
int itf_cadre_find(const char *name) { return is_null_word(name) ? -1 : itf.cadres.find(name); }
int itf_widget_find(const char *name) { return is_null_word(name) ? -1 : itf.widgets.find(name); }

ItfColour *itf_colour_get(int i) { return itf.colours.get(i); }
ItfStyle *itf_style_get(int i) { return itf.styles.get(i); }
ItfCadre *itf_cadre_get(int i) { return itf.cadres.get(i); }
ItfWidgetLook *itf_widget_get(int i) { return itf.widgets.get(i); }

FontEntry *itf_font_get(int i) {
    ItfFont *f = itf.fonts.get(i);
    return f ? f->font : nullptr;
}

FontEntry *itf_font_find(const char *name) {
    if (!name)
        return nullptr;
    return itf_font_get(itf.fonts.find(name));
}

int itf_colour_count() { return itf.colours.count; }
int itf_widget_count() { return itf.widgets.count; }

void itf_widget_looks_reset() {
    for (int i = 0; i < itf.widgets.count; ++i)
        itf.widgets.get(i)->measured = 0;
}

ItfWindow *itf_window_find(int n) {
    if (n < 0)
        return nullptr;
    if (n < itf_table_size && itf.by_number[n] && itf.by_number[n]->number == n)
        return itf.by_number[n];
    for (ItfWindow *w = itf.windows; w; w = w->next) {
        if (w->number == n)
            return w;
    }
    return nullptr;
}

ItfWindow *itf_window_first() { return itf.windows; }

void itf_window_set_first(ItfWindow *window) { itf.windows = window; }

ItfItem *itf_item_new(ItfWindow *window) {
    if (!window)
        return nullptr;
    ItfItem *item = itf_item_take();
    item->next = window->items;
    window->items = item;
    return item;
}

ItfItem *itf_item_find(ItfWindow *window, int id) {
    if (!window)
        return nullptr;
    for (ItfItem *item = window->items; item; item = item->next) {
        if (item->id == id)
            return item;
    }
    return nullptr;
}
