// The library browser, window 6 (see browser.h): layout, opening and closing, the cells' pictures,
// paging, the family button, the family-browser toggle, keys with type-ahead, grow and zoom, and
// the freeze. State: the LibraryBrowser record (shared with browser_select.cpp, which builds on
// the same cells) and the three flags the dispatcher reads.
#include "library/browser.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/controls.h"
#include "app/draw.h"
#include "app/event_turn.h"
#include "app/itf_builders.h"
#include "app/itf_window.h"
#include "app/menu.h"
#include "app/app.h"
#include "app/shell_services.h"
#include "app/toggles.h"
#include "app/subimage.h"
#include "app/window_table.h"
#include "app/winproc.h"
#include "core/clock.h"
#include "core/dirs.h"
#include "core/paths.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/strings.h"
#include "library/bb_reader.h"
#include "library/browser_select.h"
#include "library/family_browser.h"
#include "library/prw.h"
#include "library/shaderlib.h"
#include "materials/texture.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "preview/preview_keys.h"
#include "preview/picking.h"
#include "preview/preview_window.h"

// browser_open goes to 1 at the end of build_window, once cells and buttons exist, and back to 0
// in browser_close and browser_freeze. browser_frozen stays 1 as long as at least one freeze has
// not been thawed.
int browser_open;
int browser_frozen;
int shaderlib_applying;
LibraryBrowser browser_state;

constexpr int command_library_browser = 51;
constexpr int picture_least = 80;        // pictures of the description are raised to this side
constexpr int columns_least = 4;
constexpr int grow_slack = 40;           // a proposed size of the grow box gets this much more
constexpr const char *no_picture = "rien.tga";

// A short name for the shared record, not a copy: what is written through lb is what
// browser_select.cpp sees in browser_state.
static LibraryBrowser &lb = browser_state;

// ---- layout ----

static void read_geometry() {
    int w = 0, h = 0;
    itf_item_size(browser_window_number, browser_item_picture, &w, &h);
    lb.picture_w = std::max(w, picture_least);
    lb.picture_h = std::max(h, picture_least);
    lb.label_w = lb.label_h = 0;
    itf_item_size(browser_window_number, browser_item_label, &lb.label_w, &lb.label_h);
    lb.origin_x = lb.origin_y = lb.margin_right = lb.margin_bottom = 0;
    // The grid item of the description is read in an unusual way: its position is the left and top
    // margin of the cells, and its size is the right and bottom margin, not the extent of the
    // grid.
    itf_item_position(browser_window_number, browser_item_grid, &lb.origin_x, &lb.origin_y);
    itf_item_size(browser_window_number, browser_item_grid, &lb.margin_right, &lb.margin_bottom);
}

// Distance from one cell to the next: a picture 80 wide gives 82. The vertical pitch also holds
// the label, with 4 pixels of gaps in all.
static int pitch_x() { return lb.picture_w + 2; }
static int pitch_y() { return lb.picture_h + lb.label_h + 4; }

// Snaps a window size to whole cells; a negative width or height stands for the described one.
// With pitch 82 and margins of 10 on both sides, a width of 500 leaves 480, so 5 columns and a
// snapped width of 430. Even a mere measurement rereads the geometry in lb.
BrowserLayout browser_layout(int width, int height) {
    read_geometry();
    int dw = 0, dh = 0;
    itf_window_described_size(browser_window_number, &dw, &dh);
    if (width < 0)
        width = dw;
    if (height < 0)
        height = dh;
    BrowserLayout out{};
    // A narrow request still gets four columns, so the snapped width can be larger than the one
    // asked for.
    out.columns = std::max(columns_least, (width - lb.margin_right - lb.origin_x) / pitch_x());
    int rows = std::max(1, (height - lb.margin_bottom - lb.origin_y) / pitch_y());
    out.rows = rows;
    // The cell count must not pass browser_cells_most, the bound destroy_controls walks the
    // control arrays with. Whole rows go first; if a single row is still too long, the minimum
    // below cuts it.
    while (out.columns * out.rows > browser_cells_most && out.rows > 1)
        --out.rows;
    out.cells = std::min(browser_cells_most, out.columns * out.rows);
    out.width = lb.margin_right + out.columns * pitch_x() + lb.origin_x;
    out.height = lb.margin_bottom + rows * pitch_y() + lb.origin_y;
    return out;
}

void browser_cell_picture_place(int cell, int *x, int *y) {
    // Cells are numbered row by row: with 4 columns, cell 5 is column 1, row 1. Without a layout
    // (columns 0) the test avoids a division by zero and every cell falls on the first place.
    int column = lb.columns > 0 ? cell % lb.columns : 0, row = lb.columns > 0 ? cell / lb.columns : 0;
    *x = lb.origin_x + 1 + column * pitch_x();
    *y = lb.origin_y + 1 + row * pitch_y();
}

// ---- hooks ----

void browser_set_close_hook(void (*hook)()) { lb.close_hook = hook; }
void browser_set_folder_hook(int (*hook)()) { lb.folder_hook = hook; }
void browser_set_drag_hook(void (*hook)()) { lb.drag_hook = hook; }
void browser_set_drop_hook(void (*hook)()) { lb.drop_hook = hook; }
void browser_set_option(int option) { lb.option = option; }

// The family's folder as the current one; the hook answers 1 when it could enter it.
static int enter_family_folder() {
    // An installed hook replaces the default completely, its refusal included. An answer of 0
    // makes browser_redraw leave the cells as they are.
    if (lb.folder_hook)
        return lb.folder_hook();
    int f = family_current();
    if (f < 0)
        return 0;
    return dirs_chdir(dirs_folders.user.volume, shaderlib_family_folder(f).c_str()) == 1 ? 1 : 0;
}

// ---- pictures ----

static SubImage *named_picture(const char *name) {
    // The name is looked up first, so the file is touched only while no picture of that name is
    // defined. Null tells the caller to do without it: no badge, or a plain square instead of the
    // placeholder.
    if (SubImage *known = simage_find(name))
        return known;
    std::string file = dirs_app_folder() + "/pictures/" + name;
    if (!file_exists(file.c_str()))
        return nullptr;
    return simage_define_file(name, file.c_str(), -1, -1, 1);
}

static void fill_square(int x, int y) {
    gr_set_color(lb.background);
    gr_move_to(x, y);
    gr_draw_rect(browser_picture_side, browser_picture_side);
}

// ---- billboard pictures ----

constexpr const char *badges[] = {"bb_plat.tga", "bb_uniface.tga", "bb_multiface.tga"}; // by behaviour

// The billboard's preview picture as a named picture of its path, made 80 x 80 at most.
static SubImage *billboard_picture(const std::string &path) {
    // The full path serves as the picture's name, so equal file names in two families stay apart,
    // and a known path returns without reading the file.
    if (SubImage *known = simage_find(path.c_str()))
        return known;
    int w = 0, h = 0, error = 0;
    std::uint32_t *pixels = nullptr;
    if (!simage_read_image_file(path.c_str(), prw_largest_side, &w, &h, &pixels, &error) || !pixels)
        return nullptr;
    if (w > browser_picture_side || h > browser_picture_side) {
        int fit_w = browser_picture_side, fit_h = browser_picture_side;
        // fit_w and fit_h go in as the largest size allowed and come back as the size reached,
        // which is checked before it is used for the copy.
        std::uint32_t *scaled = image_resample(pixels, w, h, &fit_w, &fit_h);
        if (!scaled || fit_w < 1 || fit_h < 1 || fit_w > browser_picture_side || fit_h > browser_picture_side) {
            mem_free(pixels);
            return nullptr;
        }
        // The scaled pixels are copied into a block from mem_alloc, so that pixels is again a
        // block of the kind mem_free takes. The full-size block is freed on every way out of this
        // branch.
        std::uint32_t *kept = (std::uint32_t *)mem_alloc(sizeof(std::uint32_t) * (std::size_t)fit_w * fit_h);
        if (!kept) {
            mem_free(pixels);
            return nullptr;
        }
        std::memcpy(kept, scaled, sizeof(std::uint32_t) * (std::size_t)fit_w * fit_h);
        mem_free(pixels);
        pixels = kept, w = fit_w, h = fit_h;
    }
    return simage_define(path.c_str(), pixels, w, h, -1, -1, 1);
}

// Draws one billboard item with its top left corner at x, y in the current port. Every false comes
// before the first drawing call, so the caller can put the placeholder there instead.
bool browser_draw_billboard(int x, int y, const char *item_file) {
    int f = family_current();
    if (f < 0 || !item_file)
        return false;
    std::string folder = shaderlib_family_folder(f), path = folder + "/" + item_file;
    if (!file_exists(path.c_str()))
        return false;
    std::string preview;
    int behaviour = -1;
    // The reader may throw on a file it cannot take; turning that into false lets the redraw go on
    // with the other cells.
    try {
        bb_reader reader(path.c_str());
        preview = reader.preview();
        behaviour = reader.behaviour();
    } catch (...) {
        return false;
    }
    // The picture is looked up inside the family's folder only.
    if (preview.empty() || preview.find('\\') != std::string::npos || !path_is_inside(folder, preview))
        return false;
    std::string picture_path = folder + "/" + preview;
    if (!file_exists(picture_path.c_str()))
        return false;
    SubImage *picture = billboard_picture(picture_path);
    int w = 0, h = 0;
    if (!picture || !simage_get_size(picture, &w, &h))
        return false;
    // A picture smaller than the square does not cover what the cell showed before, so the
    // background is laid first. The picture is then centred: one 60 wide in a square of 80 starts
    // 10 pixels in.
    if (w < browser_picture_side || h < browser_picture_side)
        fill_square(x, y);
    simage_draw(picture, x + (browser_picture_side - w) / 2, y + (browser_picture_side - h) / 2);
    // The behaviour picks the badge by its place in the table; -1 or a number past the end draws
    // none. The badge sits in the top right corner of the square, over the picture.
    if (behaviour >= 0 && behaviour < (int)(sizeof badges / sizeof badges[0]))
        if (SubImage *badge = named_picture(badges[behaviour])) {
            int bw = 0, bh = 0;
            if (simage_get_size(badge, &bw, &bh))
                simage_draw(badge, x + browser_picture_side - bw, y);
        }
    return true;
}

static bool item_is_billboard(int family, int item) {
    // lb.kinds remembers the answer per item: 0 not asked yet, 1 no billboard, 2 billboard.
    // take_family sets all back to 0. An index outside the table is asked directly and not
    // remembered.
    if (item < 0 || item >= (int)lb.kinds.size())
        return shaderlib_is_billboard(family, item) != 0;
    if (lb.kinds[item] == 0)
        lb.kinds[item] = shaderlib_is_billboard(family, item) ? 2 : 1;
    return lb.kinds[item] == 2;
}

static void draw_item_picture(int x, int y, int family, int item) {
    const char *file = item_file(family, item);
    // The kind decides the reader: a billboard whose picture cannot be drawn goes straight to the
    // placeholder and is not tried as a thumbnail.
    bool billboard = item_is_billboard(family, item);
    if (file && billboard && browser_draw_billboard(x, y, file))
        return;
    if (file && !billboard) {
        std::string path = shaderlib_family_folder(family) + "/" + file;
        // Buffer and capacity are passed by address and kept in lb, so the cells of one page can
        // share one block; browser_redraw frees it after the last cell.
        if (std::uint32_t *pixels = prw_read_thumbnail(path.c_str(), &lb.preview_capacity, &lb.preview_buffer)) {
            gr_move_to(x, y);
            gr_blit_dib(prw_side, prw_side, pixels);
            return;
        }
    }
    if (SubImage *none = named_picture(no_picture))
        simage_draw(none, x, y);
    else
        fill_square(x, y);
}

void browser_draw_cell(int cell) {
    if (!lb.window || cell < 0 || cell >= lb.cells)
        return;
    // Cells are also drawn from control callbacks, when another port may be current, so the port
    // is switched here and put back at the end.
    WindowRecord *previous = win_current_port();
    win_set_current(lb.window);
    int x = 0, y = 0;
    browser_cell_picture_place(cell, &x, &y);
    x += (lb.picture_w - browser_picture_side) / 2;
    y += (lb.picture_h - browser_picture_side) / 2;
    int j = lb.first + cell, f = family_current();
    // Cells after the last item are filled with the background, otherwise a short last page would
    // keep pictures of the page before.
    if (j >= lb.count || f < 0)
        fill_square(x, y);
    else
        draw_item_picture(x, y, f, j);
    win_set_current(previous);
}

static void set_label(int cell) {
    Control *label = lb.labels[cell];
    if (!label)
        return;
    int j = lb.first + cell, f = family_current();
    // A cell past the last item gets no name and so a single space, which wipes the name left from
    // the previous page.
    const char *name = j < lb.count ? item_name(f, j, shaderlib_language_index) : nullptr;
    // Stored without drawing: the marks' look draws every label once.
    if (ControlItem *item = ctl_item_by_index(label, 0))
        ctl_item_store_text(item, name && *name ? name : " ");
}

static void drag_hook_before() {
    if (preview_drag_hooks.before)
        preview_drag_hooks.before();
}
static void drag_hook_after() {
    if (preview_drag_hooks.after)
        preview_drag_hooks.after();
}

void browser_redraw() {
    drag_hook_before();
    // Entering the folder comes last in the test, so the current folder is not changed when there
    // is no window or redrawing is suppressed. The after hook runs on this way out too, keeping
    // the pair of hooks balanced.
    if (!lb.window || lb.redraw_suppressed || !enter_family_folder()) {
        drag_hook_after();
        return;
    }
    for (int i = 0; i < lb.cells; ++i) {
        set_label(i);
        browser_draw_cell(i);
    }
    // Each arrow is enabled only if there is something to page to. With 30 items and 12 cells,
    // first 12 enables both; at first 24 the sum 36 passes 30 and forward goes off.
    if (lb.back)
        ctl_enable(lb.back, lb.first > 0);
    if (lb.forward)
        ctl_enable(lb.forward, lb.first + lb.cells < lb.count);
    // The labels are drawn once, in their marked or plain look.
    if (lb.marks && lb.marks_capacity < lb.count) {
        for (int i = 0; i < lb.cells; ++i)
            if (lb.labels[i])
                ctl_redraw(lb.labels[i]);
    }
    browser_marks_show();
    // The thumbnail block does not outlive the redraw. Pointer and capacity are reset together, so
    // the next read does not take the old capacity for a block that is gone.
    mem_free(lb.preview_buffer);
    lb.preview_buffer = nullptr;
    lb.preview_capacity = 0;
    drag_hook_after();
}

// ---- the family view ----

static void show_family_name() {
    if (!lb.family)
        return;
    const char *name = shaderlib_current_family_name();
    ctl_set_item_text(lb.family, 0, name && *name ? name : " ", CTL_NEVER);
    ctl_redraw(lb.family);
}

// The current family's items as the table holds them, from item first.
static void take_family(int first) {
    int f = family_current();
    lb.count = f >= 0 ? family_item_count(f) : 0;
    lb.first = std::clamp(first, 0, std::max(0, lb.count));
    // Item numbers now mean other items, so the remembered kinds and the marks of the former list
    // are dropped before anything is drawn from them.
    lb.kinds.assign((std::size_t)lb.count, 0);
    browser_marks_clear();
    // Without a window the count and first item are still taken over, ready for a later opening.
    if (!lb.window)
        return;
    browser_redraw();
    show_family_name();
}

void browser_show_family(int first) {
    int f = family_current();
    if (f < 0)
        return;
    // Selects the current family again in the family table before taking its items;
    // browser_show_selected_family leaves that step out and takes the table as it stands.
    family_select(f);
    take_family(first);
}

void browser_refresh_view() { take_family(lb.first); }
void browser_show_selected_family(int first) { take_family(first); }

int browser_shown_family() { return family_current(); }
int browser_first_visible() { return lb.first; }
int browser_selected_position() { return lb.selected; }

// ---- paging ----

static bool page_due() {
    // Limits how fast a held key or button pages. A refused call leaves the stored time alone, so
    // the pause runs from the last accepted page; both directions share it.
    std::int64_t now = clock_ms();
    if (now - lb.last_page_ms <= browser_page_pause_ms)
        return false;
    lb.last_page_ms = now;
    return true;
}

void browser_page_forward() {
    // The end of the list is tested before page_due, so a press that cannot page does not start a
    // new pause.
    if (lb.first + lb.cells >= lb.count || !page_due())
        return;
    lb.first += lb.cells;
    browser_redraw();
}

void browser_page_back() {
    if (lb.first <= 0 || !page_due())
        return;
    // Going back stops at item 0: from first 5 with 12 cells the page starts at 0, not at -7.
    lb.first = std::max(0, lb.first - lb.cells);
    browser_redraw();
}

static void page_button(Control *c) {
    ui_set_wait_cursor(0);
    if (c == lb.forward)
        browser_page_forward();
    else
        browser_page_back();
}

// ---- the family button and the toggle ----

void browser_show_pressed(Control *c, int on) {
    if (c && ctl_is_pressed(c) != (on ? 1 : 0))
        ctl_set_state_bit(c, CTL_PRESSED, on, 1);
}

static void family_popup(Control *c) {
    ctl_unpress(c);
    // When the sync reports a change, the family table is rebuilt and the current family is found
    // again by name, since its index may have moved.
    if (shaderlib_sync()) {
        family_browser_refresh();
        family_show(family_index_by_name(shaderlib_current_family_name()));
    }
    int n = family_count();
    if (n < 1)
        return;
    std::vector<const char *> names;
    for (int i = 0; i < n; ++i) {
        const char *name = family_name(i, shaderlib_language_index);
        names.push_back(name ? name : "");
    }
    int chosen = ctl_popup_list(browser_window_number, browser_item_popup, n, names.data(), nullptr, nullptr,
                                family_current());
    if (chosen < 0 || chosen >= n || chosen == family_current())
        return;
    // Messages waiting after the popup closes may ask for a repaint. With the flag set they do not
    // draw the old family's cells just before family_show changes to the chosen one.
    lb.redraw_suppressed = 1;
    pump_message();
    lb.redraw_suppressed = 0;
    family_show(chosen);
}

static void family_toggle(Control *c) {
    // Reads the button's state instead of flipping one of its own, so being called for both press
    // and action asks for the same thing twice and does no harm.
    if (ctl_is_pressed(c))
        family_browser_show();
    else
        family_browser_close_if_open();
}

void browser_family_toggle_sync() {
    browser_show_pressed(lb.toggle, family_browser_is_open());
}

// ---- keys ----

// A character key as its UTF-8 bytes (at most 4 and a NUL).
static void utf8_of_key(int key, char *out) {
    // Taking the flag off leaves the code point: 0xE9 becomes the bytes C3 A9. No NUL is written,
    // so the caller must pass a zeroed buffer; a value of 0x110000 or more writes nothing and
    // reads as length 0.
    unsigned c = (unsigned)(key & ~KEY_UNICODE_CHAR);
    if (c < 0x80) {
        out[0] = (char)c;
    } else if (c < 0x800) {
        out[0] = (char)(0xC0 | (c >> 6));
        out[1] = (char)(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out[0] = (char)(0xE0 | (c >> 12));
        out[1] = (char)(0x80 | ((c >> 6) & 0x3F));
        out[2] = (char)(0x80 | (c & 0x3F));
    } else if (c < 0x110000) {
        out[0] = (char)(0xF0 | (c >> 18));
        out[1] = (char)(0x80 | ((c >> 12) & 0x3F));
        out[2] = (char)(0x80 | ((c >> 6) & 0x3F));
        out[3] = (char)(0x80 | (c & 0x3F));
    }
}

// The type-ahead buffer takes the key's UTF-8 bytes whole or not at all.
static void type_ahead(int key) {
    // The pause is measured in whole seconds: keys at 10.0 and 11.9 s differ by 1 and join, keys
    // at 10.9 and 12.0 s differ by 2 and start a new word.
    std::int64_t now = clock_ms() / 1000;
    if (now - lb.typed_seconds > 1)
        lb.typed[0] = 0;
    lb.typed_seconds = now;
    char bytes[5] = {};
    utf8_of_key(key, bytes);
    std::size_t used = std::strlen(lb.typed), more = std::strlen(bytes);
    // A key that does not fit is dropped without a new search, but its time has already been
    // stored, so the text typed so far stays alive.
    if (more == 0 || used + more > browser_typed_most)
        return;
    std::memcpy(lb.typed + used, bytes, more + 1);
    family_find_typed(lb.typed);
}

int browser_key(WindowRecord *record, int key) {
    if (key_sequence_hook(key))
        return 1;
    // The family browser's window shares these keys; any other window gets 0, as do control
    // characters, code 127 and unflagged codes from 256 up that have no case below.
    if (!record || (record != lb.window && record != family_browser_window()))
        return 0;
    switch (key) {
    case KEY_ESCAPE: browser_close_and_notify(); break;
    case KEY_DOWN: family_next(); break;
    case KEY_UP: family_previous(); break;
    case KEY_LEFT: browser_page_back(); break;
    case KEY_RIGHT: browser_page_forward(); break;
    default:
        if (key < 32 || key == 127 || (key >= 256 && !(key & KEY_UNICODE_CHAR)))
            return 0;
        type_ahead(key);
    }
    return 1;
}

// ---- opening and closing ----

static Control *cell_control(int item, int x, int y, void (*press)(Control *)) {
    Control *c = itf_create_item_widget_at(lb.window, browser_window_number, 1, x, y, item, CTL_PUSH_BUTTON,
                                           item == browser_item_label ? " " : nullptr);
    if (!c)
        return nullptr;
    ctl_on_press(c, callback_plain(press));
    ctl_show(c, 1);
    return c;
}

static void redraw_own_cell(Control *c) {
    // The callback receives just the control, so its cell is found by comparing pointers.
    for (int i = 0; i < lb.cells; ++i)
        if (lb.pictures[i] == c)
            browser_draw_cell(i);
}

static void create_cells() {
    // Needs the columns, cells and geometry that browser_window_open has put into lb. A control
    // that could not be made is stored as null, which the later loops skip.
    for (int i = 0; i < lb.cells; ++i) {
        int x = 0, y = 0;
        browser_cell_picture_place(i, &x, &y);
        Control *picture = cell_control(browser_item_picture, x, y, browser_drag_entry);
        if (picture) {
            ctl_set_latched(picture, 1);
            ctl_set_redraw_on_press(picture, 0);
            ctl_on_draw_after(picture, callback_plain(redraw_own_cell));
        }
        lb.pictures[i] = picture;
        Control *label = cell_control(browser_item_label, x, y + lb.picture_h + 2, browser_label_press);
        if (label)
            ctl_on_double_click(label, callback_plain(browser_rename_entry));
        lb.labels[i] = label;
    }
}

static Control *button(int item, const char *text, void (*change)(Control *)) {
    Control *c = itf_create_item_widget(browser_window_number, item, CTL_PUSH_BUTTON, text);
    if (!c)
        return nullptr;
    ctl_set_text_over_image(c, 1);
    if (change)
        ctl_on_change(c, callback_plain(change));
    ctl_show(c, 1);
    return c;
}

static void create_buttons() {
    lb.back = button(browser_item_back, nullptr, page_button);
    lb.forward = button(browser_item_forward, nullptr, page_button);
    // The popup follows the held press, as the toolkit's popup buttons do.
    lb.family = button(browser_item_family, " ", nullptr);
    if (lb.family)
        ctl_on_press(lb.family, callback_plain(family_popup));
    lb.remove = button(browser_item_delete, " ", nullptr);
    lb.toggle = itf_create_item_widget(browser_window_number, browser_item_toggle, CTL_CHECK_BUTTON, nullptr);
    if (lb.toggle) {
        ctl_set_text_over_image(lb.toggle, 1);
        ctl_on_press(lb.toggle, callback_plain(family_toggle));
        ctl_on_action(lb.toggle, callback_plain(family_toggle));
        ctl_show(lb.toggle, 1);
        if (lb.family_browser_was_open)
            browser_show_pressed(lb.toggle, 1);
    }
}

static void destroy_controls() {
    // Erasing is switched off while the controls go, as the whole window is about to close, and
    // then set back to its former value. The loop covers the full arrays; unused entries are null
    // from the opening.
    int erase = ctl_erase_enabled;
    ctl_erase_enabled = 0;
    for (int i = 0; i < browser_cells_most; ++i) {
        if (lb.pictures[i])
            ctl_destroy(lb.pictures[i]);
        if (lb.labels[i])
            ctl_destroy(lb.labels[i]);
    }
    for (Control **c : {&lb.back, &lb.forward, &lb.family, &lb.remove, &lb.toggle})
        if (*c)
            ctl_destroy(*c);
    ctl_erase_enabled = erase;
}

static void draw_callback(WindowRecord *record) {
    itf_window_draw_callback(record);
    browser_redraw();
}

static void close_box(WindowRecord *record) {
    if (record == lb.window)
        browser_close_and_notify();
}

static void grow_box(WindowRecord *record);
static void zoom_box(WindowRecord *) { browser_zoom(); }
static void reopen(int number);
// A reload of the interface description closes the window without notice and reopens it.
static void close_for_reload(WindowRecord *record) {
    if (record == lb.window)
        browser_close();
}

static int open_window() {
    return itf_window_open(browser_window_number, draw_callback, close_for_reload, close_box, grow_box, zoom_box,
                           itf_window_moved_callback, reopen);
}

// Steps 3 to 6 of the opening; a refused drop registration throws out of here.
static void build_window() {
    // Order matters: the controls need the window handle, and drawing needs the background colour.
    // Nothing is undone here on a throw; browser_window_open catches it and calls browser_close.
    lb.window = itf_window_handle(browser_window_number);
    if (!lb.window)
        throw std::runtime_error("window 6");
    lb.target = browser_target_make(lb.window);
    itf_window_set_callback(browser_window_number, browser_key);
    win_bring_to_top(lb.window);
    lb.background = itf_window_colour(browser_window_number);
    lb.background_known = 1;
    create_cells();
    create_buttons();
    browser_open = 1;
    win_change_flags(lb.window, 1, 1);
}

int browser_window_open() {
    // 0 is answered for a window that is already open as well as for a failed opening.
    if (lb.window)
        return 0;
    shaderlib_sync();
    BrowserLayout layout = browser_layout(-1, -1);
    itf_window_resize(browser_window_number, layout.width, layout.height);
    lb.columns = layout.columns;
    lb.rows = layout.rows;
    lb.cells = layout.cells;
    // All control pointers are cleared before the window is built, so that closing after a
    // half-finished build destroys just the controls that were made.
    std::memset(lb.pictures, 0, sizeof lb.pictures);
    std::memset(lb.labels, 0, sizeof lb.labels);
    lb.back = lb.forward = lb.family = lb.remove = lb.toggle = nullptr;
    ui_set_wait_cursor(0);
    lb.pressed_cell = lb.selected = -1;
    if (!open_window())
        return 0;
    try {
        build_window();
    } catch (const std::exception &ex) {
        error_log_printf("Exception : %s", ex.what());
        browser_close();
        return 0;
    }
    return 1;
}

int browser_is_up() { return lb.window ? 1 : 0; }

void browser_close() {
    // Noted before anything is torn down, so that create_buttons can show the toggle pressed at
    // the next opening. lb.first is left alone, which lets reopen return to the same page.
    lb.family_browser_was_open = family_browser_is_open();
    destroy_controls();
    browser_open = 0;
    preview_default_handlers();
    browser_target_release();
    if (lb.window)
        itf_window_close(browser_window_number);
    lb.window = nullptr;
    browser_marks_free();
}

void browser_close_and_notify() {
    // Keeps the close hook from running for a window that is already closed.
    if (!lb.window)
        return;
    browser_close();
    if (lb.close_hook)
        lb.close_hook();
}

static void reopen(int number) {
    if (number == browser_window_number && !lb.window && browser_window_open())
        take_family(lb.first);
}

void browser_activate() {
    if (lb.window)
        win_activate(lb.window);
}

// ---- grow and zoom ----

void browser_set_size(int w, int h) {
    int dw = 0, dh = 0;
    itf_window_described_size(browser_window_number, &dw, &dh);
    if (w == dw && h == dh)
        return;
    // The described size is changed even without a window, so the next opening uses it. An open
    // window is closed and built again, because the number of cell controls depends on the layout;
    // the close hook is not called, as the window comes straight back.
    itf_window_resize(browser_window_number, w, h);
    if (!lb.window)
        return;
    int first = lb.first;
    browser_close();
    if (browser_window_open())
        take_family(first);
}

static void grow_box(WindowRecord *window) {
    if (window != lb.window)
        return;
    int x0 = 0, y0 = 0;
    pump_message_tracking(&x0, &y0);
    int start_w = window->width, start_h = window->height, w = start_w, h = start_h;
    gr_begin_frame_drawing();
    gr_set_rop(3);
    gr_set_color(tes_color(0xFFFFFF));
    auto outline = [&](int ow, int oh) {
        gr_move_to(window->x, window->y);
        gr_drag_rect(ow, oh);
    };
    // Drawing the same outline a second time removes it, so each call must be matched by one of
    // equal size: before a change of size, and once more after the loop.
    outline(w, h);
    for (;;) {
        bool held = pump_message_button() && plat_button_held();
        int px = 0, py = 0;
        pump_message_tracking(&px, &py);
        // The slack of 40 rounds to about the nearest column: with a pitch of 82 and a window
        // already snapped, a drag of 42 pixels adds a column instead of 82.
        BrowserLayout snapped = browser_layout(start_w + px - x0 + grow_slack, start_h + py - y0 + grow_slack);
        if (snapped.width != w || snapped.height != h) {
            outline(w, h);
            w = snapped.width, h = snapped.height;
            outline(w, h);
        }
        // Tested after the size is worked out, so the position at which the button was released
        // still counts.
        if (!held)
            break;
    }
    outline(w, h);
    gr_set_rop(0);
    gr_end_frame_drawing();
    browser_set_size(w, h);
}

void browser_zoom() {
    if (!lb.window)
        return;
    // The first zoom has no earlier place to go to, so it starts from a nearly full screen at 40,
    // 40.
    if (!lb.zoom_used) {
        lb.zoom_x = lb.zoom_y = 40;
        lb.zoom_w = screen_width_class() - 50;
        lb.zoom_h = screen_height_class() - 50;
        lb.zoom_used = 1;
    }
    int x = 0, y = 0, w = 0, h = 0;
    itf_window_described_pos(browser_window_number, &x, &y);
    itf_window_described_size(browser_window_number, &w, &h);
    itf_window_set_pos(browser_window_number, lb.zoom_x, lb.zoom_y);
    // The stored size is copied out before the present one overwrites it. Each zoom swaps the two
    // places, so a second zoom goes back to the first.
    int zw = lb.zoom_w, zh = lb.zoom_h;
    lb.zoom_x = x, lb.zoom_y = y, lb.zoom_w = w, lb.zoom_h = h;
    BrowserLayout snapped = browser_layout(zw, zh);
    browser_set_size(snapped.width, snapped.height);
}

// ---- freezing ----

void browser_freeze() {
    // Freezes nest. Just the outermost clears the reopen note; an inner one finds no window and
    // leaves the note as it is.
    if (++lb.freezes == 1)
        lb.reopen = 0;
    if (lb.window) {
        browser_close_and_notify();
        lb.reopen = 1;
    }
    browser_open = 0;
    browser_frozen = 1;
    menu_enable(command_library_browser, 0);
}

void browser_thaw() {
    if (lb.freezes == 0)
        return;
    // After two freezes the first thaw only lowers the depth to 1; the second enables the menu
    // command and reopens the window if a freeze had closed it.
    if (--lb.freezes > 0)
        return;
    browser_frozen = 0;
    menu_enable(command_library_browser, 1);
    if (lb.reopen) {
        lb.reopen = 0;
        shaderlib_open();
    }
}

int browser_freeze_depth() { return lb.freezes; }

void browser_open_unless_frozen() {
    if (lb.freezes == 0)
        shaderlib_open();
}

