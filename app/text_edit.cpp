// Text editing of the editable list items (see text_edit.h). State: the one editing record below.
// The caret counts from the item's first shown byte; selections are absolute byte indexes in the
// item. Every step over text steps over a whole UTF-8 character, and every operation first puts
// the caret and the selection back inside the text, since callers may change the text between
// keys.
#include "app/text_edit.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "app/controls.h"
#include "app/draw.h"
#include "app/event_turn.h"
#include "app/window_table.h"
#include "app/winproc.h"
#include "core/strings.h"
#include "core/units.h"
#include "core/utf8.h"

// Edits the text of one list item in place, driven by keys, the pointer and the clipboard. A key
// enters at ctl_text_key, which checks the active window and the caret switch, normalises the
// positions and passes the key on to a deletion, a caret move, a field change or an insertion. Key
// edits that change the text end in text_changed, which runs the control's callback and then
// refresh; the item's redraw comes back through ctl_text_caret_after_draw, which puts the caret up
// again. The static helpers use edit.item largely unchecked, so ctl_text_begin_edit must have set
// the record before they run.
static struct {
    Control *control = nullptr;
    ControlItem *item = nullptr;
    int index = -1;
    int caret = 0;        // from the first shown byte
    // Also gates the keyboard: while it is 0, ctl_text_key takes no key. Starting or ending an
    // edit leaves it as it is.
    int caret_switch = 0; // on once the preview sets the caret up
    // Where the caret was last drawn, in window coordinates. caret_hide paints over exactly this
    // line, even if the text or the caret index has changed since.
    int caret_x = 0, caret_y = 0, caret_h = 0;
    bool caret_visible = false;
    tes_color caret_colour{0}; // black
    tes_color caret_hide;      // the item's selected background, kept when the caret is shown
    tes_color selection_text{0xFFFFFF};
    tes_color selection_back{0};
    std::int64_t blink_period = 0; // 0 until the preview sets it up: every timer pass toggles
    // Written by the timer pass through ctl_text_set_caret_toggle_time; the code here only stores
    // it.
    std::int64_t last_toggle = 0;
    char clipboard[CTL_ITEM_TEXT_SIZE] = {};
} edit;

// One byte of the buffer is kept for the terminator.
constexpr int clipboard_max = CTL_ITEM_TEXT_SIZE - 1;
constexpr int first_printable = 32;
constexpr int latin1_end = 256; // unflagged codes below this are Latin-1 characters
constexpr int max_code_point = 0x10FFFF;
constexpr int rop_copy = 0;

// ---- Text positions -------------------------------------------------------------------------------

static bool continuation(char c) { return ((unsigned char)c & 0xC0) == 0x80; }

static int text_length() { return (int)std::strlen(edit.item->text); }

// Steps over the lead byte and then its continuation bytes. In "é" (C3 A9) followed by "a", index
// 0 leads to 2 and index 2 to 3; at the end it stays at len.
static int next_boundary(const char *text, int i, int len) {
    if (i >= len)
        return len;
    ++i;
    while (i < len && continuation(text[i]))
        ++i;
    return i;
}

// The mirror of next_boundary: from index 2 after "é" (C3 A9) it passes A9 and stops at 0.
static int previous_boundary(const char *text, int i) {
    if (i <= 0)
        return 0;
    --i;
    while (i > 0 && continuation(text[i]))
        --i;
    return i;
}

// The start of the character that holds byte i (i itself on a boundary), within 0..len.
static int boundary_at(const char *text, int i, int len) {
    i = std::min(std::max(0, i), len);
    // Index len is a valid position, the one after the last character, so it is left alone.
    while (i > 0 && i < len && continuation(text[i]))
        --i;
    return i;
}

// Turns the view-relative caret into an index in the whole text. It changes whenever first_shown
// does, so code that moves both must go through set_caret_abs or read this value first.
static int caret_abs() { return edit.item->first_shown + edit.caret; }

// Moving left of the first shown byte scrolls the view; it never scrolls right.
static void set_caret_abs(int a) {
    if (a < edit.item->first_shown)
        edit.item->first_shown = a;
    edit.caret = a - edit.item->first_shown;
}

// Both ends are -1 when nothing is selected; the end is exclusive.
static bool has_selection() { return edit.item->sel_start >= 0 && edit.item->sel_start < edit.item->sel_end; }

static void drop_selection() { edit.item->sel_start = edit.item->sel_end = -1; }

// Takes the ends in either order and stores them sorted. An empty range becomes no selection, so
// has_selection never has to deal with a zero-length one.
static void set_selection(int a, int b) {
    if (a == b) {
        drop_selection();
        return;
    }
    edit.item->sel_start = std::min(a, b);
    edit.item->sel_end = std::max(a, b);
}

// The caret, first shown byte and selection back inside the text and on character starts.
static void normalise() {
    ControlItem *item = edit.item;
    int len = text_length();
    // The first shown byte is fixed before the caret because the caret is relative to it. With
    // first_shown 10 and caret 2 in a text now 3 bytes long, first_shown becomes 3, the absolute
    // caret 5 is cut back to 3, and the caret ends as 0.
    item->first_shown = boundary_at(item->text, item->first_shown, len);
    set_caret_abs(boundary_at(item->text, caret_abs(), len));
    if (item->sel_start < 0) {
        drop_selection();
        return;
    }
    set_selection(boundary_at(item->text, item->sel_start, len), boundary_at(item->text, item->sel_end, len));
}

// ---- The caret ------------------------------------------------------------------------------------

static bool set_port() {
    win_set_current(edit.control->window);
    // Callers draw only when this holds, so a caret never lands in another window's port.
    return win_current_port() == edit.control->window;
}

static void caret_line(const tes_color &colour) {
    // The drawing mode is shared with all other drawing, so it is saved here and put back after
    // the line.
    int mode = gr_get_rop();
    gr_set_rop(rop_copy);
    gr_set_color(colour);
    gr_move_to(edit.caret_x, edit.caret_y);
    gr_line_by(0, edit.caret_h);
    gr_set_rop(mode);
}

static void caret_hide() {
    if (!edit.caret_visible || !edit.item)
        return;
    // Cleared even when nothing can be painted, for example when the control is not shown; the
    // record then agrees that no caret is up, and a later caret_show can draw again.
    edit.caret_visible = false;
    // With a transparent background there is no colour to paint over the caret, so its pixels stay
    // until the item is redrawn.
    if (!edit.caret_hide.transparent && (edit.control->state & CTL_SHOWN) && set_port())
        caret_line(edit.caret_hide);
}

static void caret_show() {
    ControlItem *item = edit.item;
    Control *c = edit.control;
    // A selection and the caret are never shown together. The check of caret_visible keeps the
    // remembered place true to the line on screen: a caret that has moved must be hidden before it
    // is shown anew.
    if (!item || !edit.caret_switch || edit.caret_visible || has_selection() || !(c->state & CTL_SHOWN) ||
        !ctl_item_shown(c, item) || !set_port())
        return;
    // Text wider than the item would put the caret outside it; it is held at the item's last pixel
    // column instead.
    int bx = std::min(ctl_item_boundary_x(item, edit.caret), item->w - 1);
    edit.caret_x = c->x + item->x + bx;
    edit.caret_y = c->y + item->y - c->scroll + 1;
    edit.caret_h = item->h - 2;
    // Remembered now, so that hiding uses the background of the moment the caret was drawn, even
    // if the item's colours change in between.
    edit.caret_hide = item->colours[CTL_COLOUR_SELECTED + 1];
    edit.caret_visible = true;
    caret_line(edit.caret_colour);
}

// Called for each blink. If caret_show declines, because of a selection for example, the flag
// stays false and the next call simply tries again.
void ctl_text_caret_toggle() {
    if (edit.caret_visible)
        caret_hide();
    else
        caret_show();
}

void ctl_text_caret_after_draw(Control *control, ControlItem *item) {
    if (!edit.item || item != edit.item || control != edit.control)
        return;
    normalise();
    // Without this reset caret_show would take the caret as still up and return without drawing.
    edit.caret_visible = false; // the redraw painted over it
    caret_show();
}

static void refresh() {
    // Hiding comes first, while the remembered place still matches the screen. No caller has to
    // show the caret again, since the item's redraw does that through ctl_text_caret_after_draw.
    caret_hide();
    ctl_item_redraw(edit.control, edit.item);
}

// The item-change callback, then the redraw, unless the callback ended the editing.
static void text_changed() {
    // Control, item and reference are taken before the callback, which may destroy the control or
    // start editing another item. Only if the control is alive and the same item is still edited
    // is it redrawn; callers must not use the item after this returns.
    Control *c = edit.control;
    ControlItem *item = edit.item;
    ControlRef self = ctl_ref(c);
    if (ctl_item_notify_enabled)
        c->on_item_change(c, edit.index);
    if (ctl_ref_alive(self) && edit.item == item)
        refresh();
}

// ---- State ----------------------------------------------------------------------------------------

ControlItem *ctl_edited_item() { return edit.item; }

// Each pointer may be null when its value is not wanted. The caret is given relative to the first
// shown byte, and with nothing edited the values are null, -1 and 0.
void ctl_edit_state(Control **control, int *index, int *caret) {
    if (control)
        *control = edit.control;
    if (index)
        *index = edit.index;
    if (caret)
        *caret = edit.caret;
}

// Only what belongs to the current edit is reset; the caret switch, colours, blink times and
// clipboard carry over to the next one. Nothing is drawn, and the item itself is not touched.
static void clear_state() {
    edit.control = nullptr;
    edit.item = nullptr;
    edit.index = -1;
    edit.caret = 0;
    edit.caret_visible = false;
}

// Takes over from a previous edit without drawing or clearing that item's selected flag, which is
// the work of ctl_text_end_edit. The item's start caret may lie outside the text, so it is
// normalised at once.
void ctl_text_begin_edit(Control *c, ControlItem *item, int index) {
    clear_state();
    edit.control = c;
    edit.item = item;
    edit.index = index;
    c->state |= CTL_PRESSED;
    drop_selection();
    edit.caret = item->start_caret;
    normalise();
}

void ctl_text_forget_control(Control *c) {
    if (c && edit.control == c)
        clear_state();
}

void ctl_text_forget_item(ControlItem *item) {
    if (item && edit.item == item)
        clear_state();
}

void ctl_text_end_edit() {
    if (!edit.item)
        return;
    // Must run before clear_state, since painting over the caret needs the control and the
    // remembered place.
    caret_hide();
    Control *c = edit.control;
    ControlItem *item = edit.item;
    item->flags &= ~CTL_ITEM_SELECTED;
    drop_selection();
    clear_state();
    // Drawn only after the state is cleared: ctl_text_caret_after_draw then finds no edited item
    // and leaves the caret off.
    ctl_item_redraw(c, item);
}

void ctl_text_set_caret(int caret, const tes_color &selection_text, const tes_color &selection_back,
                        const tes_color &caret_colour, int blink_ms) {
    edit.selection_text = selection_text;
    edit.selection_back = selection_back;
    edit.caret_colour = caret_colour;
    // A negative period counts as 0, which lets the caret toggle on every timer pass in which the
    // clock has advanced.
    edit.blink_period = blink_ms < 0 ? 0 : blink_ms;
    if (edit.item) {
        // The old caret is removed before the index changes. A negative caret scrolls the view
        // left: with first_shown 5, -2 gives absolute index 3, so first_shown becomes 3 and the
        // caret 0.
        caret_hide();
        edit.caret = caret;
        normalise();
        caret_show();
    }
}

void ctl_text_caret_on() {
    edit.caret_switch = 1;
    if (edit.item)
        caret_show();
}

void ctl_text_caret_off() {
    caret_hide();
    edit.caret_switch = 0;
}

const tes_color &ctl_text_selection_text() { return edit.selection_text; }
const tes_color &ctl_text_selection_back() { return edit.selection_back; }
std::int64_t ctl_text_blink_period() { return edit.blink_period; }
std::int64_t ctl_text_caret_toggle_time() { return edit.last_toggle; }
void ctl_text_set_caret_toggle_time(std::int64_t ms) { edit.last_toggle = ms; }
int ctl_text_caret_visible() { return edit.caret_visible ? 1 : 0; }
void ctl_text_clipboard_clear() { edit.clipboard[0] = 0; }
const char *ctl_text_clipboard() { return edit.clipboard; }

// ---- Changing the text ----------------------------------------------------------------------------

static void erase_bytes(int from, int to) {
    char *text = edit.item->text;
    // The ranges overlap, hence memmove; the extra byte carries the terminator along. The
    // selection and caret are not adjusted here, so the caller has to do that.
    std::memmove(text + from, text + to, std::strlen(text + to) + 1);
}

// The caret goes where the selection began.
static bool delete_selection() {
    if (!has_selection())
        return false;
    // Read before drop_selection resets it to -1.
    int start = edit.item->sel_start;
    erase_bytes(start, edit.item->sel_end);
    drop_selection();
    set_caret_abs(start);
    return true;
}

static void insert_bytes(int at, const char *bytes, int n) {
    char *text = edit.item->text;
    // Opens a gap of n bytes, terminator included, with no check of the room: callers must have
    // had fits(n) say yes first.
    std::memmove(text + at + n, text + at, std::strlen(text + at) + 1);
    std::memcpy(text + at, bytes, (std::size_t)n);
}

// The limit includes the terminator. With a limit of 8 and 6 bytes of text, one more byte fits (6
// + 1 + 1 = 8) and two do not.
static bool fits(int n) { return text_length() + n + 1 <= edit.item->limit; }

static int key_backspace() {
    ControlItem *item = edit.item;
    if (delete_selection()) {
        text_changed();
    } else if (edit.caret > 0) {
        // The caret moves to the start of the erased character, which may be two to four bytes
        // back.
        int a = caret_abs(), p = previous_boundary(item->text, a);
        erase_bytes(p, a);
        set_caret_abs(p);
        text_changed();
    } else if (item->first_shown > 0) { // hidden text on the left: show one more character
        // No text is deleted in this case. The relative caret stays 0, so its absolute place moves
        // left with the view.
        item->first_shown = previous_boundary(item->text, item->first_shown);
        refresh();
    }
    return 1;
}

// Deletes from the caret to the end (11), one character (330), or one character and the letters
// and digits after it (448).
enum class Reach { to_end, character, word };

// A selection is deleted instead, whatever the reach. Otherwise the bytes right of the caret go
// and the caret stays: in "ab cd" with the caret at 0, word reach removes "ab" and leaves " cd".
static int key_delete(Reach reach) {
    if (!delete_selection()) {
        const char *text = edit.item->text;
        int len = text_length(), a = caret_abs(), end = a;
        if (reach == Reach::to_end) {
            end = len;
        } else {
            end = next_boundary(text, a, len);
            while (reach == Reach::word && end < len && std::isalnum((unsigned char)text[end]))
                ++end;
        }
        // At the end of the text there is nothing to erase; the key still counts as taken, but no
        // change callback runs.
        if (end == a)
            return 1;
        erase_bytes(a, end);
    }
    text_changed();
    return 1;
}

// ---- Caret moves ----------------------------------------------------------------------------------

// With Shift the selection grows from its anchor (the end not at the caret, else the old caret).
static void move_caret(int target, bool shift) {
    int old = caret_abs();
    int anchor = old;
    // One selection end normally sits at the caret and the other is the anchor. With 2..5 selected
    // and the caret at 5, Shift+Left to 4 keeps anchor 2 and gives 2..4.
    if (has_selection())
        anchor = edit.item->sel_start == old ? edit.item->sel_end : edit.item->sel_start;
    int len = text_length();
    // The limit less one is the last index a terminator can occupy, so the caret cannot pass it
    // even in a longer text.
    target = boundary_at(edit.item->text, std::min(target, std::min(len, edit.item->limit - 1)), len);
    caret_hide();
    set_caret_abs(target);
    if (shift)
        set_selection(anchor, target);
    else
        drop_selection();
    refresh();
}

static int key_move(int key, bool shift) {
    const char *text = edit.item->text;
    int len = text_length(), a = caret_abs();
    switch (key) {
    case KEY_LEFT:
        move_caret(previous_boundary(text, a), shift);
        break;
    case KEY_RIGHT:
        move_caret(next_boundary(text, a, len), shift);
        break;
    case CTL_KEY_HOME:
        move_caret(0, shift);
        break;
    default:
        move_caret(len, shift);
        break;
    }
    return 1;
}

void ctl_text_caret_from_pointer(int x, int) {
    if (!edit.item)
        return;
    normalise();
    ControlItem *item = edit.item;
    const char *shown = item->text + item->first_shown;
    // Measuring starts at the first shown byte, so pos comes out relative to it, like edit.caret.
    // If no character matches, pos stays at the end of the text.
    int len = (int)std::strlen(shown), px = x - (edit.control->x + item->x);
    int offset = ctl_item_align_offset(item), pos = len;
    int bx = offset;
    for (int i = 0; i < len;) {
        int next = next_boundary(shown, i, len);
        int next_x = offset + ctl_item_text_width(item, shown, next);
        int width = next_x - bx;
        // The caret goes before a character when the pointer is in about its first two thirds. For
        // a character 9 wide starting at 0 the border is 9 - 3 = 6: pixel 5 gives the place before
        // it, pixel 6 the place after.
        if (bx + width - width / 3 > px) {
            pos = i;
            break;
        }
        bx = next_x;
        i = next;
    }
    caret_hide();
    if (ctl_first_turn() && !key_shift_down()) {
        drop_selection();
        edit.caret = pos;
    } else {
        // The caret itself does not move while dragging; it is the fixed end of the selection, and
        // the pointer sets the other.
        set_selection(item->first_shown + pos, caret_abs());
    }
    refresh();
}

// ---- Inserting ------------------------------------------------------------------------------------

static bool numeric_character(int cp) {
    return (cp >= '0' && cp <= '9') || cp == '-' || cp == '.' || cp == ',';
}

// Writes one to four bytes without a terminator and returns their number. U+00E9 becomes C3 A9,
// U+20AC becomes E2 82 AC. The caller must have ruled out negative values and those above
// U+10FFFF.
static int encode_utf8(int cp, char out[4]) {
    if (cp < 0x80) {
        out[0] = (char)cp;
        return 1;
    }
    if (cp < 0x800) {
        out[0] = (char)(0xC0 | (cp >> 6));
        out[1] = (char)(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = (char)(0xE0 | (cp >> 12));
        out[1] = (char)(0x80 | ((cp >> 6) & 0x3F));
        out[2] = (char)(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = (char)(0xF0 | (cp >> 18));
    out[1] = (char)(0x80 | ((cp >> 12) & 0x3F));
    out[2] = (char)(0x80 | ((cp >> 6) & 0x3F));
    out[3] = (char)(0x80 | (cp & 0x3F));
    return 4;
}

// The code point that a key code types, or -1 when it types nothing: characters from U+0080 carry
// the flag, unflagged codes from 128 to 255 are Latin-1, other codes from 256 on are keys.
static int typed_code_point(int key) {
    if (key & KEY_UNICODE_CHAR) {
        int cp = key & ~KEY_UNICODE_CHAR;
        // Surrogates are halves of UTF-16 pairs and have no valid UTF-8 form.
        bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
        return cp < 0 || cp > max_code_point || surrogate ? -1 : cp;
    }
    return key >= 0 && key < latin1_end ? key : -1;
}

static bool accepted(int cp) {
    std::int32_t flags = edit.item->flags;
    // Control codes below the space are refused, so ctl_text_key returns 0 and the caller may use
    // such keys for something else.
    if (!(flags & CTL_ITEM_NUMERIC))
        return cp >= first_printable;
    // Both numeric kinds take ASCII only. A length field also looks at the text already there, as
    // it stood before any selection is deleted.
    if (flags & CTL_ITEM_LENGTH)
        return cp < 0x80 && length_char_ok(cp, edit.item->text);
    return cp < 0x80 && numeric_character(cp);
}

// A plain numeric field is kept as a decimal number: "," becomes "." and stray signs go.
static int normalise_number(int caret) {
    ControlItem *item = edit.item;
    str_copy_bounded(item->text, str_normalise_decimal(item->text), (std::size_t)item->limit);
    if (item->text[0] == '.')
        ++caret;
    // The normalised text can be shorter than what was typed, so the caret is held at its end.
    return std::min(caret, text_length());
}

static int insert_character(int key) {
    int cp = typed_code_point(key);
    if (cp < 0 || !accepted(cp))
        return 0;
    char bytes[4];
    int n = encode_utf8(cp, bytes);
    // Deleted before the room is measured, so typing over a selection works in a full field.
    bool deleted = delete_selection();
    if (!fits(n)) {
        ui_beep();
        // The selection is gone although the character did not fit, so the change still has to be
        // reported and drawn.
        if (deleted)
            text_changed();
        return 1;
    }
    int a = caret_abs();
    insert_bytes(a, bytes, n);
    a += n;
    if ((edit.item->flags & CTL_ITEM_NUMERIC) && !(edit.item->flags & CTL_ITEM_LENGTH))
        a = normalise_number(a);
    set_caret_abs(a);
    text_changed();
    return 1;
}

// ---- Moving between fields ------------------------------------------------------------------------

struct Target {
    Control *control;
    ControlItem *item;
};

static bool editable(const ControlItem *item) {
    return (item->flags & CTL_ITEM_ENABLED) && (item->flags & CTL_ITEM_EDITABLE);
}

static ControlItem *first_editable(const Control *c) {
    for (ControlItem *item = c->first_item; item; item = item->next) {
        if (editable(item))
            return item;
    }
    return nullptr;
}

static ControlItem *last_editable(const Control *c) {
    for (ControlItem *item = c->last_item; item; item = item->previous) {
        if (editable(item))
            return item;
    }
    return nullptr;
}

// A text field of the window that can take the editing.
static bool text_control(const Control *c, const WindowRecord *window) {
    return c->kind == CTL_LIST && c->window == window && (c->state & CTL_ENABLED) && (c->state & CTL_SHOWN);
}

// The window's next (step 1) or previous (step -1) text control in creation order with an
// editable item, wrapping around so that the edited control itself comes last.
static Target other_field(int step, bool last_item) {
    std::vector<Control *> fields;
    for (Control *c = ctl_first_live(); c; c = ctl_next_live(c)) {
        // The edited control is taken in even if it fails text_control, because the search starts
        // from its place in the list.
        if (c == edit.control || text_control(c, edit.control->window))
            fields.push_back(c);
    }
    std::reverse(fields.begin(), fields.end()); // the live list is newest first
    int n = (int)fields.size();
    int self = (int)(std::find(fields.begin(), fields.end(), edit.control) - fields.begin());
    for (int k = 1; k <= n; ++k) {
        // The added n keeps the index positive, since % keeps the sign in C++. With three fields,
        // self 0 and step -1, the visits are 2, 1 and 0.
        Control *c = fields[(std::size_t)(((self + step * k) % n + n) % n)];
        if (ControlItem *item = last_item ? last_editable(c) : first_editable(c))
            return {c, item};
    }
    return {nullptr, nullptr};
}

static Target next_in_control(int step) {
    ControlItem *item = step > 0 ? edit.item->next : edit.item->previous;
    for (; item; item = step > 0 ? item->next : item->previous) {
        if (editable(item))
            return {edit.control, item};
    }
    return {nullptr, nullptr};
}

// The click calls no change callback during the move; the new item's whole text is selected.
static int go_to(Target target) {
    // With no field to move to, the key still counts as taken and the edit goes on unchanged.
    if (!target.item)
        return 1;
    caret_hide();
    ctl_notify_enabled = 0;
    ctl_list_click(target.control, target.item);
    ctl_notify_enabled = 1;
    // The click may not have made the target the edited item; selecting then would mark the text
    // of another one.
    if (edit.item == target.item)
        ctl_text_select_all();
    return 1;
}

static int key_field(int key) {
    switch (key) {
    case KEY_UP: {
        Target t = next_in_control(-1);
        // Up enters the previous control at its last editable item, so that repeated presses walk
        // the items backwards. Page Up enters at the first one.
        return go_to(t.item ? t : other_field(-1, true));
    }
    case KEY_PAGE_DOWN:
        return go_to(other_field(1, false));
    case KEY_PAGE_UP:
        return go_to(other_field(-1, false));
    default: {
        // Tab, Enter and Down share this path. In a window with a single text control, moving on
        // from its last item wraps to its first.
        Target t = next_in_control(1);
        return go_to(t.item ? t : other_field(1, false));
    }
    }
}

// ---- Keys -----------------------------------------------------------------------------------------

static bool editing_here() {
    return edit.item && edit.caret_switch && edit.control && edit.control->window == win_active();
}

int ctl_text_key(int key) {
    if (!editing_here())
        return 0;
    // The handlers index the text directly with the caret and the selection, so these must be
    // valid before the switch.
    normalise();
    bool shift = key_shift_down() != 0;
    switch (key) {
    case 8:
        return key_backspace();
    case 9:
    case 13:
    case KEY_DOWN:
    case KEY_UP:
    case KEY_PAGE_DOWN:
    case KEY_PAGE_UP:
        return key_field(key);
    case 11:
        return key_delete(Reach::to_end);
    case KEY_LEFT:
    case KEY_RIGHT:
    case CTL_KEY_HOME:
    case KEY_END:
        return key_move(key, shift);
    case KEY_DELETE:
        return key_delete(Reach::character);
    case CTL_KEY_DELETE_WORD:
        return key_delete(Reach::word);
    default:
        return insert_character(key);
    }
}

// ---- Selection and clipboard ----------------------------------------------------------------------

void ctl_text_select_all() {
    if (!edit.item)
        return;
    // The caret keeps its index and is merely not shown while the selection lasts.
    normalise();
    caret_hide();
    set_selection(0, text_length());
    refresh();
}

void ctl_set_edited_text(const char *text, int notify_mode) {
    if (!edit.item)
        return;
    ctl_item_store_text(edit.item, text);
    // The caret keeps its distance from the first shown byte, now byte 0, and normalise cuts it
    // back if the new text is shorter.
    edit.item->first_shown = 0;
    normalise();
    if (notify_mode == CTL_NEVER) {
        refresh();
        return;
    }
    text_changed();
}

void ctl_set_edited_selection(int start, int end) {
    if (!edit.item)
        return;
    int len = text_length();
    caret_hide();
    // Ends outside the text are clamped and ends inside a character move back to its start; if
    // both meet, the selection is dropped.
    set_selection(boundary_at(edit.item->text, start, len), boundary_at(edit.item->text, end, len));
    refresh();
}

int ctl_text_copy() {
    if (!edit.item)
        return 0;
    normalise();
    // Nothing selected leaves the clipboard as it was, so an earlier copy can still be pasted.
    if (!has_selection())
        return 0;
    const char *from = edit.item->text + edit.item->sel_start;
    int n = std::min(edit.item->sel_end - edit.item->sel_start, clipboard_max);
    n = (int)utf8_cut(from, (std::size_t)n);
    std::memcpy(edit.clipboard, from, (std::size_t)n);
    edit.clipboard[n] = 0;
    return 1;
}

int ctl_text_cut() {
    // A successful copy has also normalised the positions and proved that there is a selection, so
    // the deletion below has valid ends.
    if (!ctl_text_copy())
        return 0;
    caret_hide();
    delete_selection();
    refresh();
    return 1;
}

static bool clipboard_allowed() {
    bool numeric = (edit.item->flags & CTL_ITEM_NUMERIC) != 0;
    for (const char *p = edit.clipboard; *p; ++p) {
        int c = (unsigned char)*p;
        // Works on bytes: those of multi-byte characters are above 127, so they pass in a text
        // field and fail in a numeric one. One refused byte, such as a tab, refuses the whole
        // paste.
        if (numeric ? !numeric_character(c) : c < first_printable)
            return false;
    }
    return utf8_valid(edit.clipboard);
}

int ctl_text_paste() {
    if (!edit.item || edit.control->window != win_active())
        return 0;
    normalise();
    int n = (int)std::strlen(edit.clipboard);
    // An empty clipboard counts as a paste done, and a selection in the text is kept.
    if (n == 0)
        return 1;
    if (!clipboard_allowed())
        return 0;
    caret_hide();
    bool deleted = delete_selection();
    if (!fits(n)) {
        ui_beep();
        if (deleted)
            text_changed();
        return 0;
    }
    int a = caret_abs();
    insert_bytes(a, edit.clipboard, n);
    set_caret_abs(a + n);
    // With Shift held the pasted text becomes the selection, with the caret at its end, so a
    // following Shift move continues from its start.
    if (key_shift_down())
        set_selection(a, a + n);
    text_changed();
    return 1;
}
