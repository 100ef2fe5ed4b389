// The chooser window (see chooser_window.h). State: the one static struct below: the request of
// the open window, its folder and listing, the page shown, the selection, the filter, the
// controls and the result. The list control holds one page of lines only (two cells a line: the
// name and its size and date), filled from the listing as the page moves, so a folder of any size
// costs one page of cells and the size and date of the lines shown.
#include "app/chooser_window.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <locale.h>

#include "app/controls.h"
#include "app/dlg_text_input.h"
#include "app/draw.h"
#include "app/event_turn.h"
#include "app/itf_builders.h"
#include "app/itf_window.h"
#include "app/menu_rules.h"
#include "app/toggles.h"
#include "app/window_table.h"
#include "app/winproc.h"
#include "core/errors.h"
#include "core/msg.h"
#include "core/utf8.h"
#include "platform/answers.h"
#include "platform/display.h"
#include "platform/message_box.h"

// Lets the user pick a file, a save name or a folder in a modal window and hands back an absolute
// path. chooser_window_run opens the window and turns the event loop until a callback records a
// state with finish, then copies the result and closes. Typed paths and double-clicked files meet
// in take_path, which enters a folder or applies the rules of the request's mode. A new folder
// goes through enter_folder, list_folder and show_page in that order; scrolling and selecting
// change the shared struct first and then call show_page, which rewrites the visible lines from
// it.
constexpr int item_title = 0, item_path = 1, item_list = 2, item_bar = 3, item_filter = 4;
constexpr int item_up = 5, item_home = 6, item_name_label = 7, item_name = 8;
constexpr int item_cancel = 9, item_ok = 10, item_filter_popup = 1004;
constexpr int text_unreadable = 953; // block 0: the one line of a folder that cannot be read
constexpr int text_read_only = 954;  // block 0: the save mode's refusal of a read-only folder
constexpr int info_width = 190;      // the size and date cell at the right of a line
constexpr int name_band = 38;        // the name row's height, given to the list outside save mode
constexpr int wheel_lines = 3;       // lines a wheel step scrolls
constexpr int key_return = 13, key_backspace = 8;
constexpr int track_colour = 0xF0F0F0, track_edge = 0xA0A0A0;

static struct {
    bool open = false;
    int state = 0; // 0 waiting, 1 chosen, 2 cancelled
    ChooserRequest request{};
    std::string start;
    std::string folder;
    bool readable = true;
    std::vector<ChooserEntry> entries;
    // top and selected are indexes into entries, not line numbers; selected is -1 when nothing is
    // selected. rows counts the whole lines that fit the list.
    int top = 0, selected = -1, rows = 0, row_height = 14;
    int filter = 0; // 0-based
    std::string result;
    Control *title = nullptr, *path = nullptr, *list = nullptr, *bar = nullptr, *filter_button = nullptr;
    Control *up = nullptr, *home = nullptr, *name_label = nullptr, *name = nullptr;
    Control *cancel = nullptr, *ok = nullptr;
    std::vector<std::uint32_t> track; // the scroll bar's track, as tall as the bar
} cw;

// ---- Names, patterns and paths --------------------------------------------------------------------

static int fold_ascii(unsigned char c) { return c < 0x80 ? std::tolower(c) : c; }

// "*" and "?" (one byte) against the name, letters folded; backtracks over the last "*" only.
static bool glob_match(const char *p, const char *pe, const char *n) {
    // star is the last "*" passed in the pattern and star_n the place in the name where the text
    // it covers ends. Both stay null until a "*" is passed, and a mismatch before that is final.
    const char *star = nullptr, *star_n = nullptr;
    while (*n) {
        if (p < pe && (*p == '?' || fold_ascii((unsigned char)*p) == fold_ascii((unsigned char)*n))) {
            ++p, ++n;
        } else if (p < pe && *p == '*') {
            star = p++;
            star_n = n;
        } else if (star) {
            // The last "*" takes one more character and the rest is tried again. "*ab" against
            // "aab": "a" fits, "b" fails on the second "a", so the star covers the first "a" and
            // "ab" then fits the remainder.
            p = star + 1;
            n = ++star_n;
        } else {
            return false;
        }
    }
    // The name is used up; stars left in the pattern may stand for nothing, so "a*" fits "a".
    while (p < pe && *p == '*')
        ++p;
    return p == pe;
}

// The pattern is a list parted by ";", with blanks around each part ignored: "*.tga; *.bmp" takes
// either ending. A list with no part in it, such as an empty string or ";", takes every name.
bool chooser_pattern_match(const std::string &pattern, const char *name) {
    bool any = false;
    std::size_t at = 0;
    while (at <= pattern.size()) {
        std::size_t end = pattern.find(';', at);
        if (end == std::string::npos)
            end = pattern.size();
        // For a blank part the search runs on into the next part or gives npos; the test b < e
        // below drops both cases.
        std::size_t b = pattern.find_first_not_of(' ', at), e = end;
        while (e > at && pattern[e - 1] == ' ')
            --e;
        if (b != std::string::npos && b < e) {
            any = true;
            // "*.*" is every file, as the desktop's choosers read it, also a name without a dot.
            if (pattern.compare(b, e - b, "*.*") == 0 || glob_match(pattern.data() + b, pattern.data() + e, name))
                return true;
        }
        at = end + 1;
    }
    return !any;
}

// The user's collation (the environment's LC_COLLATE), with C.UTF-8 or C when it is unknown.
static locale_t collation() {
    // Made on the first call and kept for the rest of the run. collation_key copes with a null
    // result, when not even "C" could be made.
    static locale_t loc = [] {
        locale_t l = newlocale(LC_COLLATE_MASK | LC_CTYPE_MASK, "", (locale_t)0);
        if (!l)
            l = newlocale(LC_COLLATE_MASK | LC_CTYPE_MASK, "C.UTF-8", (locale_t)0);
        if (!l)
            l = newlocale(LC_COLLATE_MASK | LC_CTYPE_MASK, "C", (locale_t)0);
        return l;
    }();
    return loc;
}

// Decodes UTF-8 (a byte of a malformed sequence stands for itself in the private-use area).
static std::wstring decode(const char *s) {
    std::wstring out;
    const unsigned char *p = (const unsigned char *)s;
    while (*p) {
        // The lead byte gives the length of the sequence; 0 marks a byte that cannot start one.
        int len = *p < 0x80 ? 1 : (*p & 0xE0) == 0xC0 ? 2 : (*p & 0xF0) == 0xE0 ? 3 : (*p & 0xF8) == 0xF0 ? 4 : 0;
        if (len == 0 || !utf8_valid((const char *)p, (std::size_t)len)) {
            // Each bad byte gets a value of its own, 0xFF becoming 0xF7FF, so two names that
            // differ only in bad bytes still get different text.
            out += (wchar_t)(0xF700 + *p++);
            continue;
        }
        // The mask keeps the payload bits of the lead byte. For 0xC3 0xA9 the length is 2, 0x7F >>
        // 2 is 0x1F, the lead gives 3, and (3 << 6) | 0x29 is 0xE9.
        std::uint32_t c = len == 1 ? p[0] : p[0] & (0x7F >> len);
        for (int i = 1; i < len; ++i)
            c = (c << 6) | (p[i] & 0x3F);
        out += (wchar_t)c;
        p += len;
    }
    return out;
}

// Builds the sort key of a name once, when the folder is read, so that sorting compares plain
// bytes instead of collating two names at each step. The name is lowered first, which makes the
// order ignore case.
static std::string collation_key(const char *name) {
    locale_t loc = collation();
    std::wstring wide = decode(name);
    for (wchar_t &c : wide)
        c = loc ? (wchar_t)towlower_l((wint_t)c, loc) : (wchar_t)std::towlower((wint_t)c);
    std::wstring key(wide.size() * 4 + 16, L'\0');
    std::size_t n = loc ? wcsxfrm_l(key.data(), wide.c_str(), key.size(), loc) : std::wcslen(wide.c_str());
    // wcsxfrm_l returns the length it needs without the terminator. At or above the buffer's size
    // the content cannot be used, and the call is repeated with exactly enough room.
    if (n >= key.size()) {
        key.assign(n + 1, L'\0');
        n = wcsxfrm_l(key.data(), wide.c_str(), key.size(), loc);
    }
    if (!loc)
        key = wide, n = wide.size();
    // The bytes of the wide key, high byte first, so that a byte compare orders as wcscmp does.
    std::string bytes;
    // Each wide character gives four bytes: 0xE9 becomes 00 00 00 E9. std::string compares its
    // bytes as unsigned, so the high byte decides first.
    bytes.reserve(n * 4);
    for (std::size_t i = 0; i < n; ++i)
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes += (char)(((std::uint32_t)key[i] >> shift) & 0xFF);
    return bytes;
}

// Folders come before files, then the collation key decides. Names within one folder are unique,
// so two entries never tie and the order is the same at each reading.
static bool entry_before(const ChooserEntry &a, const ChooserEntry &b) {
    if (a.folder != b.folder)
        return a.folder;
    if (a.key != b.key)
        return a.key < b.key;
    return a.name < b.name; // names equal but for case keep one order
}

// Follows a link: a folder, a file, or broken (a loop or nothing at its end).
static void classify(const std::string &path, unsigned char type, ChooserEntry *e, bool *keep_file) {
    *keep_file = false;
    // The type from readdir spares a stat for plain folders and files; links and file systems that
    // report no type go on to the stat below.
    if (type == DT_DIR) {
        e->folder = true;
        return;
    }
    if (type == DT_REG) {
        *keep_file = true;
        return;
    }
    if (type != DT_LNK && type != DT_UNKNOWN)
        return; // devices, pipes and sockets are no documents
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        struct stat lst;
        // lstat tells a link that leads nowhere from an entry that has vanished meanwhile. The
        // broken link stays in the list as a file, and choosing it is refused later; the vanished
        // entry is dropped.
        e->broken = ::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
        *keep_file = e->broken;
        return;
    }
    e->folder = S_ISDIR(st.st_mode);
    *keep_file = S_ISREG(st.st_mode);
}

// Returns false, with the list empty, when the folder cannot be opened. Folders are listed
// whatever the pattern says, so the user can still walk through them; the pattern applies to files
// and broken links.
bool chooser_read_folder(const std::string &folder, const std::string &pattern, bool folders_only,
                         std::vector<ChooserEntry> *entries) {
    entries->clear();
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return false;
    std::string prefix = folder == "/" ? folder : folder + "/";
    while (struct dirent *d = ::readdir(dir)) {
        if (d->d_name[0] == '.')
            continue; // ".", ".." and hidden names
        ChooserEntry e;
        bool file = false;
        classify(prefix + d->d_name, d->d_type, &e, &file);
        if (!e.folder && (!file || folders_only || !chooser_pattern_match(pattern, d->d_name)))
            continue;
        e.name = d->d_name;
        e.key = collation_key(d->d_name);
        entries->push_back(std::move(e));
    }
    ::closedir(dir);
    std::sort(entries->begin(), entries->end(), entry_before);
    return true;
}

static std::string home_folder() {
    const char *home = std::getenv("HOME");
    // A HOME that is unset or not absolute gives the root; otherwise the path is normalised like a
    // typed one.
    return home && home[0] == '/' ? chooser_resolve("/", home) : "/";
}

// Turns typed text into an absolute path without "." or ".." parts, doubled slashes or a closing
// slash. It works on the text alone and never asks the disk: folder "/a/b" with "../c//d/" gives
// "/a/c/d". Only "~" and "~/..." are expanded; "~x" is a name in the folder.
std::string chooser_resolve(const std::string &folder, const std::string &typed) {
    std::string path = typed;
    if (path == "~" || path.rfind("~/", 0) == 0) {
        const char *home = std::getenv("HOME");
        path = std::string(home && home[0] == '/' ? home : "/") + path.substr(1);
    } else if (path.empty() || path[0] != '/') {
        path = folder + "/" + path;
    }
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string::npos)
            end = path.size();
        std::string part = path.substr(at, end - at);
        // ".." takes back the part before it, also when that part is a link, and does nothing at
        // the root.
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
    std::string out;
    for (const std::string &p : parts)
        out += "/" + p;
    return out.empty() ? "/" : out;
}

// The folder with a closing slash, so that a name can be appended; the root already ends in one.
static std::string folder_text() { return cw.folder == "/" ? cw.folder : cw.folder + "/"; }
static std::string entry_path(const ChooserEntry &e) { return folder_text() + e.name; }

// ---- Fields ---------------------------------------------------------------------------------------

static ControlItem *cell(Control *c) { return c ? ctl_item_by_index(c, 0) : nullptr; }
static std::string field_text(Control *c) {
    ControlItem *item = cell(c);
    return item ? item->text : "";
}

// Sets a field's text with the caret at its end; a text that does not fit is not cut but left out.
static void set_field(Control *c, const std::string &text) {
    ControlItem *item = cell(c);
    if (!item || text.size() >= DIALOG_PATH_BYTES)
        return;
    ctl_set_item_text(c, 0, text.c_str(), CTL_NEVER);
    item->start_caret = CTL_ITEM_TEXT_SIZE;
    // When this item is the one being edited, the editing is started again so that it goes on with
    // the new text and caret.
    if (ctl_edited_item() == item)
        ctl_text_begin_edit(c, item, 0);
    ctl_item_redraw(c, item);
}

// Gives null when nothing is edited or when the edited control is neither of the window's two
// fields.
static Control *typing_field() {
    Control *edited = nullptr;
    ctl_edit_state(&edited, nullptr, nullptr);
    return edited == cw.name || edited == cw.path ? edited : nullptr;
}

static void edit_field(Control *c) {
    ControlItem *item = cell(c);
    if (!item)
        return;
    item->start_caret = CTL_ITEM_TEXT_SIZE;
    item->flags &= ~CTL_ITEM_SELECTED; // a click on a selected item would not start the editing
    ctl_list_select(c, 0);
}

// ---- The page -------------------------------------------------------------------------------------

static int max_top() { return std::max(0, (int)cw.entries.size() - cw.rows); }

// Steps of 1024 with one decimal from KB upwards: 1000 gives "1000 B" and 1536 gives "1.5 KB".
static std::string size_text(long long size) {
    char text[32];
    if (size < 1024)
        std::snprintf(text, sizeof text, "%lld B", size);
    else if (size < 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f KB", size / 1024.0);
    else if (size < 1024LL * 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f MB", size / (1024.0 * 1024));
    else
        std::snprintf(text, sizeof text, "%.1f GB", size / (1024.0 * 1024 * 1024));
    return text;
}

// Fills in the size and date when a line is first shown, and keeps them in the entry. show_page
// asks for the visible lines alone, which keeps a large folder quick to open.
static std::string info_text(ChooserEntry &e) {
    if (!e.stated) {
        // Set before the stat, so a file whose stat fails is not asked again at each repaint.
        e.stated = true;
        struct stat st;
        if (::stat(entry_path(e).c_str(), &st) == 0) {
            e.size = (long long)st.st_size;
            e.modified = st.st_mtime;
        }
    }
    if (e.broken)
        return "";
    char date[32] = "";
    if (e.modified) {
        struct tm t;
        localtime_r(&e.modified, &t);
        std::strftime(date, sizeof date, "%Y-%m-%d %H:%M", &t);
    }
    return e.folder ? std::string(date) : size_text(e.size) + "   " + date;
}

// Writes one line of the page. Line r owns cells 2r (name) and 2r + 1 (size and date), the order
// in which build_list adds them. Nothing is drawn here; show_page redraws once after the last
// line.
static void set_row(int r, const std::string &name, const std::string &info, bool enabled, bool selected) {
    for (int k = 0; k < 2; ++k) {
        int index = 2 * r + k;
        ControlItem *item = ctl_item_by_index(cw.list, index);
        if (!item)
            return;
        ctl_item_store_text(item, k == 0 ? name.c_str() : info.c_str());
        item->first_shown = 0;
        item->flags = enabled ? item->flags | CTL_ITEM_ENABLED : item->flags & ~CTL_ITEM_ENABLED;
        item->flags = selected ? item->flags | CTL_ITEM_SELECTED : item->flags & ~CTL_ITEM_SELECTED;
    }
}

static void set_bar() {
    if (!cw.bar)
        return;
    int m = max_top();
    // The bar's value is 1 at the top of the listing and 0 at its end. With 50 entries and 20
    // lines the last top is 30, so top 6 gives 0.8. A listing that fits one page avoids the
    // division and stays at 1.
    double v = m == 0 ? 1.0 : 1.0 - (double)cw.top / m;
    ctl_set_y(cw.bar, 0, 1, v, CTL_NEVER);
    ctl_redraw(cw.bar);
}

static void show_page() {
    if (!cw.list)
        return;
    // The listing may have become shorter since top was set, so it is brought back into range
    // before any line is filled.
    cw.top = std::clamp(cw.top, 0, max_top());
    for (int r = 0; r < cw.rows; ++r) {
        int i = cw.top + r;
        if (!cw.readable && r == 0) {
            set_row(r, msg_text(text_unreadable), "", false, false);
        } else if (i < (int)cw.entries.size()) {
            ChooserEntry &e = cw.entries[(std::size_t)i];
            set_row(r, e.folder ? e.name + "/" : e.name, info_text(e), true, i == cw.selected);
        } else {
            set_row(r, "", "", false, false);
        }
    }
    // The control's own selection is dropped: cw.selected is the one that counts, and set_row has
    // already marked it on both cells of the line.
    cw.list->selected_item = nullptr;
    cw.list->selected_index = -1;
    ctl_redraw(cw.list);
    set_bar();
}

// Moves the page just far enough to show entry i. With top 10 and 20 lines, entry 35 moves top to
// 16, which makes it the last line; an entry already visible moves nothing.
static void scroll_to_show(int i) {
    if (i < cw.top)
        cw.top = i;
    else if (i >= cw.top + cw.rows)
        cw.top = i - cw.rows + 1;
}

// The selected name goes into the field: the file's name in save mode, else its path.
static void copy_selection() {
    if (cw.selected < 0 || cw.selected >= (int)cw.entries.size())
        return;
    const ChooserEntry &e = cw.entries[(std::size_t)cw.selected];
    if (cw.request.mode == ChooserMode::save) {
        // Selecting a folder leaves the name alone, so a name typed for saving survives a walk
        // through the folders.
        if (!e.folder)
            set_field(cw.name, e.name);
        return;
    }
    set_field(cw.path, entry_path(e) + (e.folder ? "/" : ""));
}

static void select_entry(int i, bool copy) {
    // Returns before the clamp, whose upper bound would be -1 for an empty listing. Otherwise
    // callers may pass an index beyond either end and get the nearest entry.
    if (cw.entries.empty())
        return;
    cw.selected = std::clamp(i, 0, (int)cw.entries.size() - 1);
    scroll_to_show(cw.selected);
    show_page();
    if (copy)
        copy_selection();
}

// ---- Folders --------------------------------------------------------------------------------------

static const std::string &current_pattern() {
    // With no filters the function returns a reference to this empty text, which
    // chooser_pattern_match takes as every file; it is static so that the reference stays valid.
    static const std::string all;
    const std::vector<ChooserFilter> &f = cw.request.filters;
    return cw.filter >= 0 && cw.filter < (int)f.size() ? f[(std::size_t)cw.filter].pattern : all;
}

// Reads cw.folder again and selects the entry called keep_name. The search goes by name because an
// index may mean another file after the reading; an empty or vanished name leaves nothing
// selected.
static void list_folder(const std::string &keep_name) {
    cw.readable = chooser_read_folder(cw.folder, current_pattern(), cw.request.mode == ChooserMode::folder,
                                      &cw.entries);
    cw.selected = -1;
    for (std::size_t i = 0; i < cw.entries.size(); ++i)
        if (!keep_name.empty() && cw.entries[i].name == keep_name)
            cw.selected = (int)i;
    if (cw.selected >= 0)
        scroll_to_show(cw.selected);
    show_page();
}

// Enters a folder; a path of 256 bytes or more is refused with a beep, never cut.
static bool enter_folder(const std::string &folder, const std::string &select_name = "") {
    if (folder.size() >= DIALOG_PATH_BYTES) {
        plat_beep();
        return false;
    }
    cw.folder = folder;
    cw.top = 0;
    set_field(cw.path, folder_text());
    // A folder that cannot be read is entered all the same: the list then shows the one line of
    // text 953, and the user can go up again.
    list_folder(select_name);
    return true;
}

// Goes to the parent and selects the folder just left: "/a/b" leads to "/a" with "b" selected, and
// "/a" leads to "/" with "a" selected. At the root nothing happens.
static void go_up() {
    if (cw.folder == "/")
        return;
    std::size_t slash = cw.folder.rfind('/');
    std::string name = cw.folder.substr(slash + 1);
    enter_folder(slash == 0 ? "/" : cw.folder.substr(0, slash), name);
}

static void refresh_after_failure() {
    // A copy, not a reference: list_folder empties the entries before it looks for the name.
    std::string keep =
        cw.selected >= 0 && cw.selected < (int)cw.entries.size() ? cw.entries[(std::size_t)cw.selected].name : "";
    list_folder(keep);
}

// ---- Choosing -------------------------------------------------------------------------------------

static void finish(int state, const std::string &path) {
    // Only records the outcome. The window stays until chooser_window_run sees the state, so a
    // control is not destroyed from within its own callback.
    cw.state = state;
    cw.result = path;
}

static bool is_dir(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

static bool is_regular(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

static bool exists_at_all(const std::string &path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

static int replace_answer;
static void replace_end(int answer) { replace_answer = answer; }

// The replace question: a scripted answer first (the platform's test seam), else the alert.
static bool replace_agreed() {
    PlatQuestionAnswer scripted;
    if (plat_question_take(&scripted))
        return scripted == PlatQuestionAnswer::accept;
    // Preset to a refusal: an alert that ends without calling replace_end leaves 1, and only
    // answer 0 agrees to replace.
    replace_answer = 1;
    return dlg_alert(730, replace_end, 1, 731) && replace_answer == 0;
}

// In the window every open mode needs an existing file (the must-exist flag only tells the
// scripted answers apart, whose callers report a file they cannot use).
static void choose_open(const std::string &path) {
    if (!is_regular(path)) {
        // Missing, vanished since the listing, or a link that loops or leads nowhere.
        plat_beep();
        refresh_after_failure();
        return;
    }
    finish(1, path);
}

static void choose_save(const std::string &path) {
    // The path is absolute here, so a slash is always found; "/a.tga" has it at 0 and its folder
    // is the root.
    std::size_t slash = path.rfind('/');
    std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    if (!is_dir(folder)) {
        plat_beep();
        return;
    }
    // Tested while the window is still up, so the user can go to another folder after the message.
    // It comes before the replace question, which would be pointless in such a folder.
    if (::access(folder.c_str(), W_OK) != 0) {
        msg_format(954);
        error_show(0);
        return;
    }
    // lstat sees the link itself and stat what it leads to. A link to a regular file passes and
    // goes on to the replace question.
    if (exists_at_all(path) && !is_regular(path)) {
        plat_beep(); // a broken link or something that is no file
        refresh_after_failure();
        return;
    }
    if (is_regular(path) && !replace_agreed())
        return;
    finish(1, path);
}

// A path the user gave (typed, or a double-clicked line): a folder is entered, anything else is
// chosen by the mode's rules.
static void take_path(const std::string &path, bool choose_folder) {
    if (path.size() >= DIALOG_PATH_BYTES) {
        plat_beep();
        return;
    }
    // The folder test comes first in all modes: in open and save mode a folder's path typed into a
    // field leads into that folder. choose_folder, set by OK in folder mode, makes it the result
    // instead.
    if (is_dir(path)) {
        if (choose_folder)
            finish(1, path);
        else
            enter_folder(path);
        return;
    }
    switch (cw.request.mode) {
    case ChooserMode::open:
        choose_open(path);
        break;
    case ChooserMode::save:
        choose_save(path);
        break;
    case ChooserMode::folder:
        plat_beep();
        refresh_after_failure();
        break;
    }
}

static void on_ok_pressed() {
    // The choice is already made and the window waits to be closed; a further press must not
    // change the result.
    if (cw.state)
        return;
    ChooserMode mode = cw.request.mode;
    // Outside save mode the path field decides. In save mode it does so only while the user is
    // typing in it, otherwise the name field counts.
    if (typing_field() == cw.path || mode != ChooserMode::save) {
        std::string path = chooser_resolve(cw.folder, field_text(cw.path));
        // The field shows "/a/b/" and resolving drops the closing slash, so a path field left as
        // it was compares equal to cw.folder. In folder mode that means the folder shown is the
        // choice.
        if (path != cw.folder || mode == ChooserMode::folder) {
            take_path(path, mode == ChooserMode::folder);
            return;
        }
        if (mode == ChooserMode::open) {
            plat_beep(); // no file named
            return;
        }
    }
    // Save mode arrives here also from the path field when that still names the folder shown. The
    // name may hold a path of its own, since it is resolved against the folder.
    std::string name = field_text(cw.name);
    if (name.empty()) {
        plat_beep();
        return;
    }
    take_path(chooser_resolve(cw.folder, name), false);
}

static void on_double_click(Control *) {
    if (cw.state || cw.selected < 0 || cw.selected >= (int)cw.entries.size())
        return;
    const ChooserEntry &e = cw.entries[(std::size_t)cw.selected];
    // Built before enter_folder, which rereads the listing and so destroys the entry that e refers
    // to.
    std::string path = entry_path(e);
    if (e.folder) {
        enter_folder(path);
        return;
    }
    take_path(path, false);
}

// ---- Controls -------------------------------------------------------------------------------------

static void on_list_change(Control *list) {
    int x = 0, y = 0;
    ctl_mouse_position(&x, &y);
    int index = ctl_item_at_point(list, x, y);
    if (index < 0)
        return;
    int i = cw.top + index / 2;
    if (i != cw.selected)
        select_entry(i, true);
    else
        copy_selection(); // a line already selected by typing is still copied on a click
}

static void on_bar_change(Control *bar) {
    int m = max_top();
    // The reverse of set_bar, rounded to the nearest line: 0.8 with a last top of 30 gives 6. An
    // unchanged top returns early, so small movements of the thumb cause no repaint.
    int top = (int)((1.0 - ctl_get_y(bar)) * m + 0.5);
    if (top == cw.top)
        return;
    cw.top = top;
    show_page();
}

// A press on a button ends the editing of the field; typing goes on in the mode's field.
static void keep_typing() {
    if (cw.open && !cw.state && !typing_field())
        edit_field(cw.request.mode == ChooserMode::save ? cw.name : cw.path);
}

static void on_filter(Control *button) {
    ctl_unpress(button);
    std::vector<const char *> names;
    for (const ChooserFilter &f : cw.request.filters)
        names.push_back(f.name.c_str());
    int chosen = ctl_popup_list(CHOOSER_WINDOW, item_filter_popup, (int)names.size(), names.data(), nullptr,
                                nullptr, cw.filter);
    // The window can be closed while the popup list is up, for instance by close_for_reload, and
    // its controls must not be touched after that.
    if (chosen < 0 || chosen == cw.filter || !cw.open)
        return;
    cw.filter = chosen;
    ctl_set_item_text(cw.filter_button, 0, names[(std::size_t)chosen], CTL_NEVER);
    cw.top = 0;
    list_folder("");
    keep_typing();
}

static void on_up(Control *) {
    go_up();
    keep_typing();
}
static void on_home(Control *) {
    enter_folder(home_folder());
    keep_typing();
}
static void on_ok(Control *) { on_ok_pressed(); }
static void on_cancel(Control *) { finish(2, ""); }

// Up, Down, Page Up, Page Down, Home and End move the selection.
static bool move_key(int key) {
    int last = (int)cw.entries.size() - 1;
    // With nothing selected the keys count from just above the page, so Down selects the first
    // visible line and Page Down the last. Up has its own case and also takes the first visible
    // line.
    int from = cw.selected < 0 ? cw.top - 1 : cw.selected;
    switch (key) {
    case KEY_UP:
        select_entry(cw.selected < 0 ? cw.top : from - 1, true);
        return true;
    case KEY_DOWN:
        select_entry(from + 1, true);
        return true;
    case KEY_PAGE_UP:
        select_entry(from - cw.rows, true);
        return true;
    case KEY_PAGE_DOWN:
        select_entry(from + cw.rows, true);
        return true;
    case CTL_KEY_HOME:
        select_entry(0, true);
        return true;
    case KEY_END:
        select_entry(last, true);
        return true;
    default:
        return false;
    }
}

// What the user typed beyond the folder: the whole name field, or the path field's text after
// the folder shown.
static std::string typed_part(Control *field) {
    std::string text = field_text(field);
    if (field != cw.path)
        return text;
    // With "/a/b/" shown, the field text "/a/b/pi" gives "pi". Text that no longer begins with the
    // folder is returned whole.
    std::string shown = folder_text();
    return text.rfind(shown, 0) == 0 ? text.substr(shown.size()) : text;
}

// Typing letters jumps to the first name with that beginning (letters folded).
static void jump_to_typed(Control *field) {
    std::string typed = typed_part(field);
    // Text with a slash is a path, not the beginning of a name in this listing.
    if (typed.empty() || typed.find('/') != std::string::npos)
        return;
    for (std::size_t i = 0; i < cw.entries.size(); ++i) {
        const std::string &n = cw.entries[i].name;
        if (n.size() < typed.size())
            continue;
        bool same = true;
        for (std::size_t k = 0; k < typed.size() && same; ++k)
            same = fold_ascii((unsigned char)n[k]) == fold_ascii((unsigned char)typed[k]);
        if (same) {
            // The selection moves but is not copied into the field, which would overwrite what the
            // user is typing. Without a match the old selection stays.
            cw.selected = (int)i;
            scroll_to_show(cw.selected);
            show_page();
            return;
        }
    }
}

// Returns 1 for a key that is used up. Keys that the window handles itself are tested before
// ctl_text_key, so that Return and the movement keys do not reach the field being edited.
static int chooser_key(WindowRecord *, int key) {
    if (cw.state)
        return 1;
    if (key == KEY_ESCAPE) {
        finish(2, "");
        return 1;
    }
    if (key == key_return) {
        on_ok_pressed();
        return 1;
    }
    if (move_key(key))
        return 1;
    Control *field = typing_field();
    // Backspace in a path field that shows just the folder goes up a level instead of deleting the
    // slash: "/a/b/" becomes "/a/" with "b" selected.
    if (key == key_backspace && field && typed_part(field).empty() && field_text(field) != "") {
        if (field == cw.path || cw.request.mode != ChooserMode::save)
            go_up();
        return 1;
    }
    // In an empty name field there is nothing left to delete, so Backspace goes up as well.
    if (key == key_backspace && field == cw.name && field_text(field).empty()) {
        go_up();
        return 1;
    }
    if (ctl_text_key(key)) {
        if (field)
            jump_to_typed(field);
        return 1;
    }
    return 0;
}

// The action normally runs when the mouse button is released. With on_press it hangs on the change
// callback instead; the filter button uses this, and on_filter unpresses the button before its
// popup opens.
static Control *push_button(int item, void (*action)(Control *), bool on_press = false,
                            const char *text = nullptr) {
    Control *c = itf_create_item_widget(CHOOSER_WINDOW, item, CTL_PUSH_BUTTON, text);
    if (!c)
        return nullptr;
    ctl_set_release_on_up(c, 1);
    ctl_set_text_over_image(c, 1);
    if (on_press)
        ctl_on_change(c, callback_plain(action));
    else
        ctl_on_mouse_up(c, callback_plain(action));
    ctl_show(c, 1);
    return c;
}

static Control *text_field(int item) {
    Control *c = itf_create_item_widget(CHOOSER_WINDOW, item, CTL_LIST, nullptr);
    if (!c)
        return nullptr;
    // A field is a list control with one editable item, which is why cell() asks for index 0.
    itf_widget_set_styled_text(CHOOSER_WINDOW, c, item, "", DIALOG_PATH_BYTES, 1, CTL_ITEM_EDITABLE);
    ctl_show(c, 1);
    return c;
}

static Control *label(int item, const char *text) {
    Control *c = itf_create_item_widget(CHOOSER_WINDOW, item, CTL_LABEL, text);
    if (c) {
        ctl_set_text_over_image(c, 1);
        ctl_show(c, 1);
    }
    return c;
}

// The list's page of cells: a name cell and a size-and-date cell a line.
static void build_list(int extra_height) {
    cw.list = itf_create_item_widget(CHOOSER_WINDOW, item_list, CTL_LIST, nullptr);
    if (!cw.list)
        return;
    ctl_resize(cw.list, cw.list->w, cw.list->h + extra_height);
    FontEntry *font = nullptr;
    itf_item_font(CHOOSER_WINDOW, item_list, &font);
    tes_color c[6];
    itf_item_colours(CHOOSER_WINDOW, item_list, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5]);
    ctl_set_colour(cw.list, c[1]); // the rest below the last whole line in the list's background
    // Two pixels are added to the font's height. A list 300 high with a 12-pixel font has lines of
    // 14 and shows 21 of them, with 6 pixels left over.
    cw.row_height = (font ? font->line_height : 12) + 2;
    cw.rows = std::max(1, cw.list->h / cw.row_height);
    // The name gets what the size and date leave, but at least 40 pixels; in a list narrower than
    // 230 the second cell shrinks instead.
    int name_w = std::max(40, cw.list->w - info_width);
    for (int r = 0; r < cw.rows; ++r) {
        // The name cell must be added before the size and date cell: set_row and on_list_change
        // work out the line from this order.
        ctl_add_item_full(cw.list, "", 0, r * cw.row_height, name_w, cw.row_height, font, 0, 0, 0, 0, c[0], c[1],
                          c[2], c[3], c[4], c[5], 1);
        ctl_add_item_full(cw.list, "", name_w, r * cw.row_height, cw.list->w - name_w, cw.row_height, font, 0,
                          CTL_ALIGN_RIGHT, 0, 0, c[0], c[1], c[2], c[3], c[4], c[5], 1);
    }
    ctl_on_change(cw.list, callback_plain(on_list_change));
    ctl_on_double_click(cw.list, callback_plain(on_double_click));
    ctl_show(cw.list, 1);
}

// The bar's track is drawn as tall as the bar; the thumb is the look's picture.
static void build_bar(int extra_height) {
    cw.bar = itf_create_item_slider(CHOOSER_WINDOW, item_bar);
    if (!cw.bar)
        return;
    ctl_resize(cw.bar, cw.bar->w, cw.bar->h + extra_height);
    int w = cw.bar->w, h = cw.bar->h;
    // The pixels are held in cw.track, which chooser_window_close clears only after the bar has
    // been destroyed.
    cw.track.assign((std::size_t)w * (std::size_t)h, (std::uint32_t)track_colour);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (x == 0 || x == w - 1 || y == 0 || y == h - 1)
                cw.track[(std::size_t)y * (std::size_t)w + (std::size_t)x] = track_edge;
    ctl_set_image(cw.bar, cw.track.data(), w, h, CTL_IMAGE_TRACK);
    ctl_set_x(cw.bar, 0, 1, 0.5, CTL_NEVER);
    ctl_set_y(cw.bar, 0, 1, 1, CTL_NEVER);
    ctl_show_thumb(cw.bar, 1);
    ctl_on_change(cw.bar, callback_plain(on_bar_change));
    ctl_show(cw.bar, 1);
}

static void build_controls() {
    bool save = cw.request.mode == ChooserMode::save;
    int extra = save ? 0 : name_band;
    cw.title = label(item_title, cw.request.title.c_str());
    cw.path = text_field(item_path);
    cw.up = push_button(item_up, on_up);
    cw.home = push_button(item_home, on_home);
    build_list(extra);
    build_bar(extra);
    if (save) {
        cw.name_label = label(item_name_label, nullptr);
        cw.name = text_field(item_name);
    }
    if (!cw.request.filters.empty()) {
        // The index is in range because chooser_window_open clamped it to the filters of this
        // request.
        const std::string &name = cw.request.filters[(std::size_t)cw.filter].name;
        cw.filter_button = push_button(item_filter, on_filter, true, name.c_str());
    }
    cw.cancel = push_button(item_cancel, on_cancel);
    cw.ok = push_button(item_ok, on_ok);
}

// The window fits the screen class, unless the user's own place and size were kept.
static void fit_window() {
    int w = 0, h = 0;
    itf_window_described_size(CHOOSER_WINDOW, &w, &h);
    int wc = screen_width_class(), hc = screen_height_class();
    if (!itf_window_has_flag(CHOOSER_WINDOW, itf_flag_moved)) {
        // Five eighths of the screen class, with a lower bound: class 1280 gives a width of 800,
        // while class 800 would give 500 and is raised to 600.
        w = std::max(600, wc * 5 / 8);
        h = std::max(420, hc * 5 / 8);
    }
    PlatScreen screen = plat_screen();
    // Applies to a size kept from the user too, which may come from a larger screen. The window
    // stays 20 pixels narrower than the screen unless that would be under 320.
    w = std::min(w, std::max(320, screen.width - 20));
    h = std::min(h, std::max(240, screen.height - PLAT_MENU_STRIP_HEIGHT - 20));
    itf_window_resize(CHOOSER_WINDOW, w, h);
}

static void close_for_reload(WindowRecord *) {
    // Unlike the close box this closes the window at once. The loop in chooser_window_run then
    // ends on cw.open, and its own call of chooser_window_close does nothing.
    finish(2, "");
    chooser_window_close();
}
static void close_box(WindowRecord *) { finish(2, ""); }

static std::string start_folder(const char *start) {
    char cwd[4096];
    std::string base = ::getcwd(cwd, sizeof cwd) ? cwd : "/";
    // A relative start is taken from the current folder; a null or empty one means the current
    // folder itself. A result too long for the path field falls back to the home folder.
    std::string folder = chooser_resolve(base, start && start[0] ? start : base);
    return folder.size() < DIALOG_PATH_BYTES ? folder : home_folder();
}

int chooser_window_open(const ChooserRequest &request) {
    // There is one shared state, so a second chooser is refused while the first is up.
    if (cw.open)
        return 0;
    cw.request = request;
    cw.start = request.start_folder ? request.start_folder : "";
    // The request holds only a pointer to the caller's text; it is turned to the copy in cw.start,
    // which lasts as long as the request does.
    cw.request.start_folder = cw.start.c_str();
    // Callers count filters from 1. With three filters, 2 becomes index 1, 0 becomes 0 and 9
    // becomes 2; without filters the index is 0.
    cw.filter = std::clamp(request.first_filter - 1, 0, std::max(0, (int)request.filters.size() - 1));
    cw.state = 0;
    cw.result.clear();
    cw.top = 0;
    cw.selected = -1;
    fit_window();
    if (!itf_window_open(CHOOSER_WINDOW, itf_window_draw_callback, close_for_reload, close_box, nullptr, nullptr,
                         itf_window_moved_callback, nullptr))
        return 0;
    cw.open = true;
    itf_window_set_callback(CHOOSER_WINDOW, chooser_key);
    win_activate(itf_window_handle(CHOOSER_WINDOW));
    build_controls();
    std::string folder = start_folder(cw.start.c_str());
    if (!is_dir(folder))
        folder = home_folder();
    // Must come after build_controls, which makes the path field and works out how many lines a
    // page has.
    enter_folder(folder);
    if (cw.request.mode == ChooserMode::save) {
        set_field(cw.name, request.default_name);
        edit_field(cw.name);
        ctl_text_select_all(); // a name typed at once replaces the proposed one
    } else {
        edit_field(cw.path);
    }
    return 1;
}

bool chooser_window_is_open() { return cw.open; }
int chooser_window_state() { return cw.state; }
const std::string &chooser_window_result() { return cw.result; }
// Counted from 1 like first_filter in the request; it is 1 when there are no filters.
int chooser_window_filter() { return cw.filter + 1; }

void chooser_window_close() {
    // A second call does nothing, so chooser_window_run can call this without asking whether the
    // window has already gone.
    if (!cw.open)
        return;
    cw.open = false;
    // Erasing is off while the controls go one by one, and the former value is put back rather
    // than a fixed 1.
    int erase = ctl_erase_enabled;
    ctl_erase_enabled = 0;
    for (Control **c : {&cw.title, &cw.path, &cw.list, &cw.bar, &cw.filter_button, &cw.up, &cw.home,
                        &cw.name_label, &cw.name, &cw.cancel, &cw.ok})
        if (*c)
            ctl_destroy(*c);
    ctl_erase_enabled = erase;
    itf_window_close(CHOOSER_WINDOW);
    cw.entries.clear();
    cw.track.clear();
}

const std::string &chooser_window_folder() { return cw.folder; }
const std::vector<ChooserEntry> &chooser_window_entries() { return cw.entries; }
bool chooser_window_readable() { return cw.readable; }
int chooser_window_selected() { return cw.selected; }
int chooser_window_top() { return cw.top; }
int chooser_window_rows() { return cw.rows; }

bool chooser_window_row_point(int r, int *x, int *y) {
    if (!cw.open || !cw.list || r < 0 || r >= cw.rows)
        return false;
    PlatPoint p = plat_client_to_screen(itf_window_handle(CHOOSER_WINDOW)->handle,
                                        {cw.list->x + 20, cw.list->y + r * cw.row_height + cw.row_height / 2});
    *x = p.x;
    *y = p.y;
    return true;
}

void chooser_window_take_wheel() {
    int steps = cw.open ? mouse_wheel_take(itf_window_handle(CHOOSER_WINDOW)) : 0;
    if (steps == 0)
        return;
    // A positive step scrolls towards the start: from top 10 one step leads to 7. The selection
    // stays where it is, even when it leaves the page.
    cw.top = std::clamp(cw.top - steps * wheel_lines, 0, max_top());
    show_page();
}

// The modal loop: the menus are restricted while the window is up.
int chooser_window_run(const ChooserRequest &request, std::string &out_path, int *out_filter_index) {
    if (!chooser_window_open(request))
        return 0;
    menu_modal_state();
    // Both conditions are needed: a choice or a cancel sets the state, while a close from
    // elsewhere clears cw.open.
    while (cw.open && cw.state == 0) {
        modal_loop_turn();
        chooser_window_take_wheel();
    }
    int state = cw.state;
    std::string result = cw.result;
    int filter = chooser_window_filter();
    chooser_window_close();
    menu_update_all();
    // After a cancel the caller's path and filter index are left untouched.
    if (state != 1)
        return 0;
    out_path = result;
    if (out_filter_index)
        *out_filter_index = filter;
    return 1;
}
