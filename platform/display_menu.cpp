// The drawn menu bar (see display_menu.h): the model the shell hands over, the strip's layout and
// drawing, the popup window, and the tracking that the event part routes input to while a popup
// is open. State: one static record at the top (model, font, system entry, open popup, rows).
#include "platform/display_menu.h"

#include <algorithm>

#include "platform/display_internal.h"

// The colours use the surfaces' 0x00RRGGBB layout, so they go to the pen and text colour calls
// unchanged.
constexpr std::uint32_t strip_colour = PLAT_MENU_STRIP_COLOUR;
constexpr std::uint32_t strip_line_colour = PLAT_MENU_STRIP_LINE_COLOUR;
constexpr std::uint32_t text_colour = 0x000000;
constexpr std::uint32_t grey_text_colour = 0x8C8C8C;
constexpr std::uint32_t title_open_colour = 0xC6D6EF;
constexpr std::uint32_t popup_colour = 0xF5F5F5;
constexpr std::uint32_t popup_border_colour = 0x7A7A7A;
constexpr std::uint32_t row_highlight_colour = 0x3A6FC4;
constexpr std::uint32_t row_highlight_text = 0xFFFFFF;
constexpr std::uint32_t disabled_highlight_colour = 0xDCDCDC;
constexpr std::uint32_t separator_colour = 0xA8A8A8;
constexpr int title_padding = 8; // each side of a title
constexpr int strip_left = 2;    // first title's left edge
constexpr int check_column = 20; // left of a row's text: the check mark
constexpr int shortcut_gap = 28; // least room between a row's text and its shortcut name
constexpr int row_right_padding = 10;
constexpr int row_padding = 6; // added to the font height
constexpr int separator_height = 7;
constexpr int popup_min_width = 110;

// Between calls, open and popup change together: open names a menu only while popup holds its
// window, and the two are reset as a pair. rows[i] is the rectangle of items[i] in the open menu,
// separators included, so one index serves model, layout and hit test. highlighted is such an
// index, or -1 for none.
static struct {
    std::vector<PlatMenu> menus;
    PlatMenu system{"Tessarine", -1, true, {}};
    std::string face = "Arial";
    int cell_height = 12;
    int weight = 300;
    int open = PLAT_MENUBAR_NONE;
    PlatWindow popup = PLAT_NO_WINDOW;
    PlatRect popup_rect;        // screen
    std::vector<PlatRect> rows; // client rectangles of the open popup's rows
    int highlighted = -1;
    bool release_keeps_open = false; // the press that opened it is still down on its title
} bar;

// ---- Model ----------------------------------------------------------------------------------------

static PlatMenu *menu_at(int menu) {
    // Maps a menu number to its model entry: the system constant to the system entry, 0 up to the
    // count less one to bar.menus, and other numbers to null. The pointer goes into bar.menus, so
    // it must not be kept across plat_menubar_set(), which replaces that vector.
    if (menu == PLAT_MENUBAR_SYSTEM)
        return &bar.system;
    if (menu < 0 || menu >= (int)bar.menus.size())
        return nullptr;
    return &bar.menus[(std::size_t)menu];
}

// The system entry is withheld from callers here, although menu_at() itself knows it.
const PlatMenu *plat_menubar_menu(int menu) { return menu == PLAT_MENUBAR_SYSTEM ? nullptr : menu_at(menu); }
int plat_menubar_count() { return (int)bar.menus.size(); }
int plat_menubar_open_menu() { return bar.open; }
int plat_menubar_highlighted() { return bar.highlighted; }
PlatWindow plat_menubar_popup_window() { return bar.popup; }

// Looked up afresh on each use, so a changed face, height or weight needs no cached pointer
// updated. The result can be null and callers check for that before measuring or drawing.
static PlatFont *bar_font() { return plat_font(bar.face, bar.cell_height, bar.weight); }

// The byte range of character index in text; false when the text is shorter.
static bool character_span(std::string_view text, int index, std::size_t *start, std::size_t *end) {
    // Index counts code points, not bytes, so the text is decoded from its start. In "Öl" the
    // first letter takes two bytes, so index 1 gives start 2 and end 3.
    std::size_t pos = 0;
    for (int i = 0; pos < text.size(); ++i) {
        std::size_t at = pos;
        display_utf8_next(text, &pos);
        if (i == index) {
            *start = at;
            *end = pos;
            return true;
        }
    }
    return false;
}

// The mnemonic character in lower case (ASCII letters folded), 0 when there is none.
static std::uint32_t mnemonic_of(std::string_view text, int index) {
    std::size_t start = 0, end = 0;
    // An index of -1 marks a text without mnemonic, and an index past the end of the text is
    // treated the same way.
    if (index < 0 || !character_span(text, index, &start, &end))
        return 0;
    std::uint32_t ch = display_utf8_next(text, &start);
    return ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch;
}

static std::uint32_t fold(std::uint32_t ch) { return ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch; }

// ---- Strip layout and drawing ---------------------------------------------------------------------

// Titles in bar order, the system entry first.
static std::vector<int> title_order() {
    std::vector<int> order{PLAT_MENUBAR_SYSTEM};
    for (int i = 0; i < (int)bar.menus.size(); ++i)
        order.push_back(i);
    return order;
}

// Positions are not stored: each call adds up the widths of the titles to the left. With text
// widths 60 and 25, the first title is at x 2 and 76 wide, the second at x 78 and 41 wide. An
// unknown menu or a missing font gives an empty rectangle.
PlatRect plat_menubar_title_rect(int menu) {
    PlatFont *font = bar_font();
    if (!font || !menu_at(menu))
        return {};
    int x = strip_left;
    for (int m : title_order()) {
        int w = plat_text_width(font, menu_at(m)->title) + 2 * title_padding;
        // One pixel less than the strip, so the open title's fill leaves the line along the
        // strip's bottom intact.
        if (m == menu)
            return {x, 0, w, PLAT_MENU_STRIP_HEIGHT - 1};
        x += w;
    }
    return {};
}

static void draw_underline(PlatWindow surface, PlatFont *font, std::string_view text, int index, int x,
                           int y) {
    std::size_t start = 0, end = 0;
    if (index < 0 || !character_span(text, index, &start, &end))
        return;
    // Both ends come from measuring the text from its beginning, up to the character and then
    // through it, so the line sits where the character falls in the drawn text. It runs along the
    // last pixel row of the font's cell, in whatever pen the caller has set.
    int x0 = x + plat_text_width(font, text.substr(0, start));
    int x1 = x + plat_text_width(font, text.substr(0, end));
    int line_y = y + plat_font_height(font) - 1;
    plat_move_to(surface, x0, line_y);
    plat_line_to(surface, x1, line_y);
}

static void draw_title(PlatFont *font, int menu) {
    const PlatMenu *m = menu_at(menu);
    PlatRect r = plat_menubar_title_rect(menu);
    // The fill must come before the text, which would otherwise be painted over. The pen is then
    // set again because the underline is drawn with it.
    if (menu == bar.open) {
        plat_set_pen(PLAT_MENU_STRIP, title_open_colour);
        plat_fill_rect(PLAT_MENU_STRIP, r.x, r.y, r.w, r.h);
    }
    std::uint32_t colour = m->enabled ? text_colour : grey_text_colour;
    int y = (r.h - plat_font_height(font)) / 2;
    plat_set_text_colour(PLAT_MENU_STRIP, colour);
    plat_text_draw(PLAT_MENU_STRIP, font, r.x + title_padding, y, m->title);
    plat_set_pen(PLAT_MENU_STRIP, colour);
    draw_underline(PLAT_MENU_STRIP, font, m->title, m->mnemonic, r.x + title_padding, y);
}

// Repaints the whole strip from the model, so callers need only change bar and call this. Without
// a surface it does nothing; without a font it still paints background and line.
void display_menu_draw_strip() {
    int w = 0, h = 0;
    if (!plat_surface_size(PLAT_MENU_STRIP, &w, &h))
        return;
    plat_set_rop(PLAT_MENU_STRIP, PlatRop::copy);
    plat_set_pen(PLAT_MENU_STRIP, strip_colour);
    plat_fill_rect(PLAT_MENU_STRIP, 0, 0, w, h - 1);
    plat_set_pen(PLAT_MENU_STRIP, strip_line_colour);
    plat_fill_rect(PLAT_MENU_STRIP, 0, h - 1, w, 1);
    PlatFont *font = bar_font();
    if (!font)
        return;
    for (int m : title_order())
        draw_title(font, m);
}

// ---- The popup ------------------------------------------------------------------------------------

static int row_height(PlatFont *font) { return plat_font_height(font) + row_padding; }

// Lays the rows out in two passes: the first stacks them and finds the widest text and shortcut,
// the second gives them all the width that results. It fills bar.rows as a side effect, in item
// order.
static void layout_rows(PlatFont *font, const PlatMenu &m, int *width, int *height) {
    // y starts at 1 and the height ends with y + 1 to leave the one-pixel border free. With a font
    // height of 12, a text row, a separator and another text row start at 1, 19 and 26, and the
    // popup is 45 high.
    int text_w = 0, short_w = 0, y = 1;
    bar.rows.clear();
    for (const PlatMenuItem &item : m.items) {
        int h = item.separator ? separator_height : row_height(font);
        bar.rows.push_back({1, y, 0, h});
        y += h;
        if (!item.separator) {
            text_w = std::max(text_w, plat_text_width(font, item.text));
            short_w = std::max(short_w, plat_text_width(font, item.shortcut));
        }
    }
    *width = std::max(popup_min_width, check_column + text_w + shortcut_gap + short_w + row_right_padding);
    *height = y + 1;
    for (PlatRect &r : bar.rows)
        r.w = *width - 2;
}

// Draws the same two-stroke line twice, the second time one pixel lower, to make it thicker. It
// reaches from 5 to 15 pixels into the row, inside the check column of 20.
static void draw_check_mark(PlatWindow w, PlatRect row, std::uint32_t colour) {
    int cx = row.x + 5, cy = row.y + row.h / 2;
    plat_set_pen(w, colour);
    for (int t = 0; t < 2; ++t) {
        plat_move_to(w, cx, cy + t);
        plat_line_to(w, cx + 3, cy + 3 + t);
        plat_line_to(w, cx + 10, cy - 4 + t);
    }
}

static void draw_row(PlatFont *font, const PlatMenuItem &item, PlatRect r, bool highlighted) {
    PlatWindow w = bar.popup;
    // A separator is finished here, before any highlight or text. In a row 7 high the line lies 3
    // pixels below the row's top.
    if (item.separator) {
        plat_set_pen(w, separator_colour);
        plat_fill_rect(w, r.x + 2, r.y + r.h / 2, r.w - 4, 1);
        return;
    }
    std::uint32_t colour = item.enabled ? text_colour : grey_text_colour;
    // The highlight fill goes first so that check mark and text land on top of it. A disabled row
    // gets a pale highlight and keeps its grey text; only an enabled one switches to the light
    // text colour.
    if (highlighted) {
        plat_set_pen(w, item.enabled ? row_highlight_colour : disabled_highlight_colour);
        plat_fill_rect(w, r.x, r.y, r.w, r.h);
        if (item.enabled)
            colour = row_highlight_text;
    }
    if (item.checked)
        draw_check_mark(w, r, colour);
    int y = r.y + (r.h - plat_font_height(font)) / 2;
    plat_set_text_colour(w, colour);
    plat_text_draw(w, font, r.x + check_column, y, item.text);
    plat_set_pen(w, colour);
    draw_underline(w, font, item.text, item.mnemonic, r.x + check_column, y);
    // The shortcut is right-aligned, so its own width has to be known before its left edge.
    int sw = plat_text_width(font, item.shortcut);
    plat_text_draw(w, font, r.x + r.w - row_right_padding - sw, y, item.shortcut);
}

// Repaints the entire popup from model, rows and highlight, which is how each change of these
// reaches the screen. It does nothing when no popup is open, so callers need not test for that.
static void draw_popup() {
    const PlatMenu *m = menu_at(bar.open);
    PlatFont *font = bar_font();
    if (bar.popup == PLAT_NO_WINDOW || !m || !font)
        return;
    PlatWindow w = bar.popup;
    plat_set_rop(w, PlatRop::copy);
    plat_set_pen(w, popup_border_colour);
    // The border is what remains of this full fill after the next one covers all but the outermost
    // pixel on each side.
    plat_fill_rect(w, 0, 0, bar.popup_rect.w, bar.popup_rect.h);
    plat_set_pen(w, popup_colour);
    plat_fill_rect(w, 1, 1, bar.popup_rect.w - 2, bar.popup_rect.h - 2);
    for (std::size_t i = 0; i < bar.rows.size() && i < m->items.size(); ++i)
        draw_row(font, m->items[i], bar.rows[i], (int)i == bar.highlighted);
}

// Leaves bar.open alone, so the caller must set it afterwards, to the next menu or to none.
static void destroy_popup() {
    if (bar.popup != PLAT_NO_WINDOW)
        plat_window_destroy(bar.popup);
    bar.popup = PLAT_NO_WINDOW;
    bar.rows.clear();
    bar.highlighted = -1;
}

// A popup as a borderless topmost window under its title, kept inside the screen.
static void open_menu(int menu, int highlighted) {
    // The old popup goes before the new rows are laid out, since destroying it clears bar.rows and
    // the highlight.
    destroy_popup();
    const PlatMenu *m = menu_at(menu);
    PlatFont *font = bar_font();
    bar.open = PLAT_MENUBAR_NONE;
    if (m && m->enabled && font) {
        int w = 0, h = 0;
        layout_rows(font, *m, &w, &h);
        PlatRect title = plat_menubar_title_rect(menu);
        // Moves the popup left when it would pass the right edge: a title at 700 and a popup 148
        // wide on a screen of 800 give x 652. On a screen narrower than the popup, the outer max
        // holds x at 0.
        int x = std::max(0, std::min(title.x, plat_screen().width - w));
        bar.popup_rect = {x, PLAT_MENU_STRIP_HEIGHT, w, h};
        bar.popup = plat_window_create(PLAT_KIND_BORDERLESS, bar.popup_rect, "", false, false);
        // If no window could be created, no menu counts as open. Both fields must be set before
        // draw_popup(), which reads them.
        bar.open = bar.popup == PLAT_NO_WINDOW ? PLAT_MENUBAR_NONE : menu;
        bar.highlighted = bar.open == PLAT_MENUBAR_NONE ? -1 : highlighted;
        draw_popup();
    }
    // Runs whether or not a popup opened, so the title colouring moves off the previous menu in
    // either case.
    display_menu_draw_strip();
}

void plat_menubar_close() {
    // Remembered before the reset so that closing with nothing open does not redraw the strip.
    bool was_open = bar.open != PLAT_MENUBAR_NONE;
    destroy_popup();
    bar.open = PLAT_MENUBAR_NONE;
    bar.release_keeps_open = false;
    if (was_open)
        display_menu_draw_strip();
}

PlatRect plat_menubar_row_rect(int row) {
    if (bar.popup == PLAT_NO_WINDOW || row < 0 || row >= (int)bar.rows.size())
        return {};
    PlatRect r = bar.rows[(std::size_t)row];
    return {r.x + bar.popup_rect.x, r.y + bar.popup_rect.y, r.w, r.h};
}

// Disabled rows count as selectable: they can be highlighted, and choose_row() is what refuses
// them.
static bool row_selectable(int row) {
    const PlatMenu *m = menu_at(bar.open);
    return m && row >= 0 && row < (int)m->items.size() && !m->items[(std::size_t)row].separator;
}

static int first_selectable_row() {
    const PlatMenu *m = menu_at(bar.open);
    for (int i = 0; m && i < (int)m->items.size(); ++i) {
        if (row_selectable(i))
            return i;
    }
    return -1;
}

static void set_highlight(int row) {
    // Pointer movement within one row ends here instead of repainting the popup each time.
    if (row == bar.highlighted)
        return;
    bar.highlighted = row;
    draw_popup();
}

// A chosen enabled row closes the popup and queues its command to the frame; a disabled row or a
// separator posts nothing and leaves the popup open.
static void choose_row(int row) {
    const PlatMenu *m = menu_at(bar.open);
    if (!row_selectable(row) || !m->items[(std::size_t)row].enabled)
        return;
    // Read before the popup closes, because closing resets bar.open and the choice between the two
    // event types depends on it.
    bool system = bar.open == PLAT_MENUBAR_SYSTEM;
    int command = m->items[(std::size_t)row].command;
    plat_menubar_close();
    PlatEvent e;
    e.type = system ? PlatEventType::sys_command : PlatEventType::command;
    e.target = PLAT_FRAME;
    e.command = command;
    plat_post_event(e);
}

// ---- Changes of the model -------------------------------------------------------------------------

void plat_menubar_set_font(std::string_view face, int cell_height, int weight) {
    // Only stores the request; bar_font() picks it up the next time the strip or a popup is drawn.
    bar.face = std::string(face);
    bar.cell_height = cell_height;
    bar.weight = weight;
}

void plat_menubar_set_system(const std::string &name, const std::string &about_text) {
    // An open popup is closed before its items are replaced, so its rows never refer to an item
    // list that is gone.
    plat_menubar_close();
    bar.system.title = name;
    bar.system.items.assign(1,
                            PlatMenuItem{about_text, "", -1, false, true, false, PLAT_MENUBAR_ABOUT_COMMAND});
    display_menu_draw_strip();
}

void plat_menubar_set(std::vector<PlatMenu> menus) {
    // Closing comes first because bar.open is an index into the old menus and its popup shows
    // their rows.
    plat_menubar_close();
    bar.menus = std::move(menus);
    display_menu_draw_strip();
}

void plat_menubar_clear() { plat_menubar_set({}); }

void plat_menubar_enable_item(int menu, int position, bool enabled) {
    PlatMenu *m = menu == PLAT_MENUBAR_SYSTEM ? nullptr : menu_at(menu);
    // Positions count from 1 and include separators: position 3 is items[2]. Position 0 and those
    // past the end are ignored.
    if (!m || position < 1 || position > (int)m->items.size())
        return;
    PlatMenuItem &item = m->items[(std::size_t)position - 1];
    if (item.enabled == enabled)
        return;
    item.enabled = enabled;
    if (menu == bar.open)
        draw_popup();
}

void plat_menubar_check_command(int menu, int command, bool checked) {
    PlatMenu *m = menu == PLAT_MENUBAR_SYSTEM ? nullptr : menu_at(menu);
    if (!m)
        return;
    // Each item carrying the command is set, not just the first. Separators are skipped even if
    // their command value happens to match.
    for (PlatMenuItem &item : m->items) {
        if (!item.separator && item.command == command)
            item.checked = checked;
    }
    if (menu == bar.open)
        draw_popup();
}

void plat_menubar_enable_menu(int menu, bool enabled) {
    PlatMenu *m = menu == PLAT_MENUBAR_SYSTEM ? nullptr : menu_at(menu);
    if (!m || m->enabled == enabled)
        return;
    m->enabled = enabled;
    // A disabled menu must not stay open, so its popup closes before the strip shows the title in
    // grey.
    if (!enabled && bar.open == menu)
        plat_menubar_close();
    display_menu_draw_strip();
}

// ---- Tracking -------------------------------------------------------------------------------------

static int title_at(int x, int y) {
    if (y < 0 || y >= PLAT_MENU_STRIP_HEIGHT)
        return PLAT_MENUBAR_NONE;
    for (int m : title_order()) {
        if (rect_contains(plat_menubar_title_rect(m), x, y))
            return m;
    }
    return PLAT_MENUBAR_NONE;
}

static int row_at(int x, int y) {
    // Rows are compared in screen coordinates. The popup's border belongs to no row and gives -1.
    for (int i = 0; i < (int)bar.rows.size(); ++i) {
        if (rect_contains(plat_menubar_row_rect(i), x, y))
            return i;
    }
    return -1;
}

bool plat_menubar_press(int x, int y) {
    int menu = title_at(x, y);
    if (menu == PLAT_MENUBAR_NONE || !menu_at(menu)->enabled)
        return false;
    open_menu(menu, -1);
    // Set after open_menu(), and only if a popup really opened. The return value tells the caller
    // the same thing: whether the press was taken by a menu.
    bar.release_keeps_open = bar.open != PLAT_MENUBAR_NONE;
    return bar.open != PLAT_MENUBAR_NONE;
}

bool plat_menubar_mnemonic(std::uint32_t character) {
    for (int m = 0; m < (int)bar.menus.size(); ++m) {
        const PlatMenu &menu = bar.menus[(std::size_t)m];
        // A title without mnemonic yields 0, so character 0 has to be excluded or it would match
        // such a title. The system entry is not searched, and the first enabled match in bar order
        // wins.
        if (menu.enabled && mnemonic_of(menu.title, menu.mnemonic) == fold(character) && character != 0) {
            open_menu(m, -1);
            set_highlight(first_selectable_row());
            return bar.open != PLAT_MENUBAR_NONE;
        }
    }
    return false;
}

bool display_menu_tracking() { return bar.open != PLAT_MENUBAR_NONE; }

void display_menu_pointer(int x, int y) {
    int menu = title_at(x, y);
    // While a popup is open, moving onto another enabled title switches to that menu without a
    // click.
    if (menu != PLAT_MENUBAR_NONE && menu != bar.open && menu_at(menu)->enabled) {
        open_menu(menu, -1);
        return;
    }
    if (rect_contains(bar.popup_rect, x, y)) {
        int row = row_at(x, y);
        // Over a separator or the border the highlight is cleared; outside the popup it stays as
        // it was.
        set_highlight(row_selectable(row) ? row : -1);
    }
}

void display_menu_button(int x, int y, bool down) {
    int menu = title_at(x, y);
    bool in_popup = rect_contains(bar.popup_rect, x, y);
    if (down) {
        bar.release_keeps_open = false;
        // A press inside the popup does nothing yet, because the row is chosen on release. That
        // lets one drag from title to row work just like two separate clicks.
        if (in_popup)
            return;
        if (menu == bar.open || menu == PLAT_MENUBAR_NONE || !menu_at(menu)->enabled)
            plat_menubar_close(); // a press outside, or on the open title, closes it
        else
            open_menu(menu, -1);
        return;
    }
    if (in_popup) {
        choose_row(row_at(x, y));
        return;
    }
    bool keeps = menu == bar.open && bar.release_keeps_open;
    bar.release_keeps_open = false;
    // A release over a title leaves the popup open; one that hits neither popup nor title closes
    // it.
    if (!keeps && menu == PLAT_MENUBAR_NONE)
        plat_menubar_close();
}

// The next selectable row from the highlighted one in a direction, wrapping round.
static int step_row(int direction) {
    const PlatMenu *m = menu_at(bar.open);
    int n = m ? (int)m->items.size() : 0;
    int row = bar.highlighted;
    for (int i = 0; i < n; ++i) {
        // With nothing highlighted, down starts at the first row and up at the last. Otherwise
        // adding n keeps the remainder from going negative: in a menu of 4, up from row 0 gives (0
        // - 1 + 4) % 4 = 3. The n tries visit each row once, so a menu of separators ends with -1.
        row = row < 0 ? (direction > 0 ? 0 : n - 1) : (row + direction + n) % n;
        if (row_selectable(row))
            return row;
    }
    return -1;
}

static void step_menu(int direction) {
    std::vector<int> order = title_order();
    auto it = std::find(order.begin(), order.end(), bar.open);
    int at = it == order.end() ? 0 : (int)(it - order.begin());
    int n = (int)order.size();
    // Starts at 1 and stops before n, so the open menu itself is not tried and stays as it is when
    // no other is enabled.
    for (int i = 1; i < n; ++i) {
        // n * n outweighs the most negative step: with 3 titles, left from the first gives (0 - 1
        // + 9) % 3 = 2, the last.
        int m = order[(std::size_t)((at + direction * i + n * n) % n)];
        if (menu_at(m)->enabled) {
            open_menu(m, -1);
            set_highlight(first_selectable_row());
            return;
        }
    }
}

static void choose_by_mnemonic(std::uint32_t letter) {
    const PlatMenu *m = menu_at(bar.open);
    for (int i = 0; m && i < (int)m->items.size(); ++i) {
        const PlatMenuItem &item = m->items[(std::size_t)i];
        // The search ends at the first match even when that row is disabled, in which case
        // choose_row() does nothing and the popup stays open.
        if (!item.separator && mnemonic_of(item.text, item.mnemonic) == fold(letter)) {
            choose_row(i);
            return;
        }
    }
}

void display_menu_key(PlatKey key) {
    switch (key) {
    case PlatKey::escape:
        plat_menubar_close();
        return;
    case PlatKey::up:
        set_highlight(step_row(-1));
        return;
    case PlatKey::down:
        set_highlight(step_row(1));
        return;
    case PlatKey::left:
        step_menu(-1);
        return;
    case PlatKey::right:
        step_menu(1);
        return;
    case PlatKey::return_key:
        // With no highlight this passes -1, which choose_row() ignores.
        choose_row(bar.highlighted);
        return;
    default:
        break;
    }
    int code = (int)key;
    // Only letters and digits go on to the mnemonics, so the letter is never 0 and cannot match an
    // item that has none.
    if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9'))
        choose_by_mnemonic((std::uint32_t)code);
}

// The display went down or came up: its windows are gone, so is the popup.
void display_menu_reset() {
    // The window is forgotten, not destroyed, since it went with the display. Menus, font and
    // system entry are kept, so the strip can be drawn again from the same model.
    bar.popup = PLAT_NO_WINDOW;
    bar.rows.clear();
    bar.highlighted = -1;
    bar.open = PLAT_MENUBAR_NONE;
    bar.release_keeps_open = false;
}
