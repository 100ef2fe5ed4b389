// The items of controls and the lists (see control_items.h). State: the item pool below, blocks of
// 40 items that are never given back; a free item is chained through its next link. Texts come
// from interface files, documents and typing, so every stored text is bounded and well-formed
// UTF-8, and every index a caller gives is looked up, never trusted.
#include "app/control_items.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "app/controls.h"
#include "app/draw.h"
#include "app/event_turn.h"
#include "app/window_table.h"
#include "core/memory.h"
#include "core/utf8.h"

// Items are taken from the heap this many at a time, so adding one rarely allocates.
constexpr int items_per_block = 40;
constexpr int default_limit = CTL_ITEM_TEXT_SIZE;
// One byte of an item's buffer stays reserved for the terminator; this bounds stored texts as well
// as the temporary copies made for measuring and drawing.
constexpr int max_text_bytes = CTL_ITEM_TEXT_SIZE - 1;
constexpr int start_caret = 1;
constexpr int box_align_left = 2; // the text-in-box routine's own codes: 2 left, 3 right, else centred
constexpr int box_align_right = 3;
constexpr int box_align_centre = 1;

// Controls, neighbours and the editing code hold plain pointers to items, so a block must stay at
// its address once it has handed any out.
struct ItemBlock {
    ItemBlock *next;
    ControlItem items[items_per_block];
};

// Static storage starts as zeros, so both chains begin empty and the first request grows the pool.
static struct {
    ItemBlock *blocks;
    ControlItem *free_items;
} pool;

// ---- Pool -----------------------------------------------------------------------------------------

static void grow_pool() {
    auto *block = new (mem_alloc(sizeof(ItemBlock))) ItemBlock{};
    block->next = pool.blocks;
    pool.blocks = block;
    // Pushing from the last item down leaves item 0 at the head, so a fresh block is handed out in
    // address order.
    for (int i = items_per_block - 1; i >= 0; --i) {
        block->items[i].next = pool.free_items;
        pool.free_items = &block->items[i];
    }
}

// Does nothing while a free item exists, so repeated calls cost nothing. After a call that did
// allocate, the next 40 items come without another allocation.
void ctl_item_pool_prime() {
    if (!pool.free_items)
        grow_pool();
}

static ControlItem *take_item() {
    if (!pool.free_items)
        grow_pool();
    ControlItem *item = pool.free_items;
    // The free chain uses the same link as a control's list, so the head must move on before the
    // reset wipes it.
    pool.free_items = item->next;
    *item = ControlItem{};
    return item;
}

// Wipes the item, links included. The caller must already have unlinked it or saved its next link,
// and no control may still point at it.
static void give_item(ControlItem *item) {
    *item = ControlItem{};
    item->next = pool.free_items;
    pool.free_items = item;
}

void ctl_items_free(Control *c) {
    if (!c)
        return;
    for (ControlItem *item = c->first_item; item;) {
        // Read before give_item, which overwrites the link with the free chain's.
        ControlItem *next = item->next;
        // The editing code has to let go of the item before the pool can hand the same address out
        // as a different item.
        ctl_text_forget_item(item);
        give_item(item);
        item = next;
    }
    c->first_item = c->last_item = c->selected_item = c->first_visible_item = nullptr;
    c->selected_index = -1;
}

// ---- Text -----------------------------------------------------------------------------------------

// The length of the well-formed UTF-8 character at text, 0 when the bytes there are not one.
static int character_length(const char *text) {
    unsigned char lead = (unsigned char)text[0];
    // The lead byte alone fixes the length. Continuation bytes (0x80 to 0xBF), the leads 0xC0 and
    // 0xC1 and everything above 0xF4 can't start a character and give 0.
    int n = lead < 0x80                    ? 1
            : lead >= 0xC2 && lead <= 0xDF ? 2
            : lead >= 0xE0 && lead <= 0xEF ? 3
            : lead >= 0xF0 && lead <= 0xF4 ? 4
                                           : 0;
    // A terminator is not a continuation byte, so a character cut off by the end of the string
    // stops the loop there and nothing beyond the end is read.
    for (int k = 1; k < n; ++k) {
        if (((unsigned char)text[k] & 0xC0) != 0x80)
            return 0;
    }
    // The byte ranges alone would let through forms such as E0 80 80, an overlong encoding, so a
    // longer character must also pass the full check.
    return n > 1 && !utf8_valid(text, (std::size_t)n) ? 0 : n;
}

// Replaces the text with as much of the given one as fits and returns the bytes stored; null
// stores an empty text. The item's limit counts the terminator and must be set beforehand. The
// first shown byte and the selection are left alone, so callers adjust them. With limit 5, three
// letters followed by a three-byte character store only the letters, since 3 + 3 exceeds 4.
int ctl_item_store_text(ControlItem *item, const char *text) {
    int max = std::min(max_text_bytes, item->limit - 1);
    int n = 0;
    for (const char *p = text ? text : ""; *p && n < max;) {
        int len = character_length(p);
        if (len == 0) { // a stray byte: dropped, so no caret can stand inside a character
            ++p;
            continue;
        }
        // Stops instead of trying the next character, so apart from dropped stray bytes the result
        // is a prefix of the source.
        if (n + len > max)
            break;
        std::memcpy(item->text + n, p, (std::size_t)len);
        n += len;
        p += len;
    }
    item->text[n] = 0;
    return n;
}

// Measures the first n bytes through a terminated copy, because the text goes on after them. At
// least n bytes must be readable at text. No font or an empty range measures 0, without the extra
// pixel.
int ctl_item_text_width(const ControlItem *item, const char *text, int n) {
    if (!item->font || n <= 0)
        return 0;
    char buffer[CTL_ITEM_TEXT_SIZE];
    n = std::min(n, max_text_bytes);
    std::memcpy(buffer, text, (std::size_t)n);
    buffer[n] = 0;
    return gr_text_width(buffer, item->font) + 1; // the measure is one short of the advance
}

// Steps back over continuation bytes to the start of the character that ends at i. With one letter
// followed by a three-byte character, 4 gives 1 and 1 gives 0.
static int previous_boundary(const char *text, int i) {
    if (i <= 0)
        return 0;
    --i;
    while (i > 0 && ((unsigned char)text[i] & 0xC0) == 0x80)
        --i;
    return i;
}

// The distance from the item's left edge to its shown text, found from the part that fits. A width
// of 100 with 60 used gives 40 for right alignment and 20 for centred; other alignments give 0.
int ctl_item_align_offset(const ControlItem *item) {
    if (item->alignment != CTL_ALIGN_RIGHT && item->alignment != CTL_ALIGN_CENTRE)
        return 0;
    const char *shown = item->text + item->first_shown;
    int fit = (int)std::strlen(shown);
    // Shortens by whole characters, so the measured piece is never cut inside one.
    while (fit > 0 && ctl_item_text_width(item, shown, fit) > item->w)
        fit = previous_boundary(shown, fit);
    int slack = item->w - ctl_item_text_width(item, shown, fit);
    return item->alignment == CTL_ALIGN_RIGHT ? slack : slack / 2;
}

// Here i counts from the first shown byte, not from the start of the text, and is clamped to the
// end. The result is relative to the item's left edge, so 0 gives just the alignment offset.
int ctl_item_boundary_x(const ControlItem *item, int i) {
    const char *shown = item->text + item->first_shown;
    int n = std::min(i, (int)std::strlen(shown));
    return ctl_item_align_offset(item) + ctl_item_text_width(item, shown, n);
}

// ---- Lookup ---------------------------------------------------------------------------------------

ControlItem *ctl_item_by_index(const Control *c, int index) {
    if (!c || index < 0)
        return nullptr;
    ControlItem *item = c->first_item;
    // Running off the end leaves item null, so an index at or past the count gives null. The walk
    // is linear, which matters to callers that look up items in a loop.
    for (int i = 0; item && i < index; ++i)
        item = item->next;
    return item;
}

ControlItem *ctl_get_item(const Control *c, int index) { return ctl_item_by_index(c, index); }

int ctl_item_count(const Control *c) {
    int n = 0;
    for (ControlItem *item = c ? c->first_item : nullptr; item; item = item->next)
        ++n;
    return n;
}

// Compares addresses only and never reads through target, so it can tell whether a pointer still
// belongs to this control even after the item went back to the pool.
int ctl_item_index(const Control *c, const ControlItem *target) {
    int i = 0;
    for (ControlItem *item = c ? c->first_item : nullptr; item; item = item->next, ++i) {
        if (item == target)
            return i;
    }
    return -1;
}

// ---- Drawing --------------------------------------------------------------------------------------

static bool is_list(const Control *c) { return (c->klass & CTL_CLASS_LIST) != 0; }

// Item positions are relative to the control; only lists shift them by the scroll offset.
static int item_top(const Control *c, const ControlItem *item) {
    return is_list(c) ? item->y - c->scroll : item->y;
}

bool ctl_item_shown(const Control *c, const ControlItem *item) {
    if (!is_list(c))
        return item->y + item->h <= c->h;
    // A list row counts as shown only when it is wholly inside. With a height of 100 and rows of
    // 20, tops from 0 to 80 pass and a partly cut row is not drawn at all.
    int top = item_top(c, item);
    return top >= 0 && top <= c->h - item->h;
}

// Buttons and labels follow the control's state, list items their own flags.
static int colour_pair(const Control *c, const ControlItem *item) {
    // The result indexes the text colour in the item's six colours; its background is the entry
    // after it. In a list, disabled wins over selected.
    if (is_list(c)) {
        if (!(item->flags & CTL_ITEM_ENABLED))
            return CTL_COLOUR_DISABLED;
        return (item->flags & CTL_ITEM_SELECTED) ? CTL_COLOUR_SELECTED : CTL_COLOUR_NORMAL;
    }
    if (!(c->state & CTL_ENABLED))
        return CTL_COLOUR_DISABLED;
    return (c->state & CTL_PRESSED) ? CTL_COLOUR_SELECTED : CTL_COLOUR_NORMAL;
}

// The item alignment codes and the box routine's codes are separate sets, so they must be
// translated before drawing.
static int box_alignment(int alignment) {
    if (alignment == CTL_ALIGN_RIGHT)
        return box_align_right;
    return alignment == CTL_ALIGN_CENTRE ? box_align_centre : box_align_left;
}

static void draw_text(const char *text, const FontEntry *font, int x, int y, int w, int h, int alignment,
                      const tes_color &colour, const tes_color &back, bool fill) {
    gr_set_color(colour);
    gr_set_background(back);
    gr_move_to(x, y);
    // A transparent background turns filling off even when the caller asks for it.
    gr_draw_text_in_box(text, font, w, h, alignment, fill && !back.transparent);
}

// The selected bytes that are shown, in the selection colours, cut to the rest of the width.
static void draw_selection(const ControlItem *item, int x, int y) {
    // A negative start means there is no selection.
    if (item->sel_start < 0)
        return;
    const char *shown = item->text + item->first_shown;
    int len = (int)std::strlen(shown);
    // Selection offsets count from the start of the text, so they are shifted to the first shown
    // byte and clamped. With bytes 2 to 6 selected and 4 as the first shown byte, the range
    // becomes 0 to 2; a part scrolled out on the left drops away.
    int s = std::min(std::max(0, item->sel_start - item->first_shown), len);
    int e = std::min(std::max(0, item->sel_end - item->first_shown), len);
    if (s >= e)
        return;
    int bx = ctl_item_boundary_x(item, s);
    int rest = item->w - bx;
    if (rest <= 0)
        return;
    int n = e - s;
    // Drops whole characters from the end until the piece fits, so the highlight stays inside the
    // item.
    while (n > 0 && ctl_item_text_width(item, shown + s, n) > rest)
        n = previous_boundary(shown + s, n);
    if (n <= 0)
        return;
    char buffer[CTL_ITEM_TEXT_SIZE];
    std::memcpy(buffer, shown + s, (std::size_t)n);
    buffer[n] = 0;
    int width = std::min(ctl_item_text_width(item, buffer, n), rest);
    // Left-aligned whatever the item's alignment, because bx already contains the alignment
    // offset.
    draw_text(buffer, item->font, x + bx, y, width, item->h, box_align_left, ctl_text_selection_text(),
              ctl_text_selection_back(), true);
}

static void draw_item(Control *c, ControlItem *item) {
    if (!ctl_item_shown(c, item))
        return;
    int pair = colour_pair(c, item);
    int x = c->x + item->x, y = c->y + item_top(c, item);
    // Controls with their text over an image leave the background unfilled, so the image shows
    // between the letters.
    bool fill = !(c->state & CTL_TEXT_OVER_IMAGE);
    draw_text(item->text + item->first_shown, item->font, x, y, item->w, item->h,
              box_alignment(item->alignment), item->colours[pair], item->colours[pair + 1], fill);
    // The selection and the caret go on top, so they must follow the item's own text and fill,
    // which would cover them.
    if (item == ctl_edited_item()) {
        draw_selection(item, x, y);
        ctl_text_caret_after_draw(c, item);
    }
}

void ctl_items_draw(Control *c) {
    if (!c)
        return;
    // Lists start at the first visible row and skip those scrolled off above. Rows below the
    // bottom edge are still walked, and draw_item leaves them out.
    ControlItem *item = is_list(c) && c->first_visible_item ? c->first_visible_item : c->first_item;
    for (; item; item = item->next)
        draw_item(c, item);
}

void ctl_item_redraw(Control *c, ControlItem *item) {
    if (!c || !item || !(c->state & CTL_SHOWN))
        return;
    // Drawing goes to the current port, so the control's window is made current first, and nothing
    // is drawn if its port didn't become the current one.
    win_set_current(c->window);
    if (win_current_port() == c->window)
        draw_item(c, item);
}

// Lists draw the one item; buttons and labels draw the whole control, image included.
static void redraw_item_or_control(Control *c, ControlItem *item) {
    if (is_list(c))
        ctl_item_redraw(c, item);
    else
        ctl_redraw(c);
}

// ---- Adding and deleting --------------------------------------------------------------------------

static void append(Control *c, ControlItem *item) {
    item->previous = c->last_item;
    if (c->last_item)
        c->last_item->next = item;
    else
        c->first_item = item;
    c->last_item = item;
    // The first item added to an empty control also becomes its first visible one.
    if (!c->first_visible_item)
        c->first_visible_item = c->first_item;
}

// Appends an item and returns its index, -1 for a null control, or 0 when quick is set. Negative w
// or h take the size from the text and the font. The new item is drawn at once if the control is
// shown.
int ctl_add_item_full(Control *c, const char *text, int x, int y, int w, int h, const FontEntry *font,
                      int limit, int alignment, int enabled, int extra_flags, const tes_color &normal_text,
                      const tes_color &normal_back, const tes_color &selected_text,
                      const tes_color &selected_back, const tes_color &disabled_text,
                      const tes_color &disabled_back, int quick) {
    if (!c)
        return -1;
    ControlItem *item = take_item();
    // Zero, negative and too large limits all become the full buffer size. This must come before
    // the text is stored, which reads the limit.
    item->limit = limit <= 0 || limit > default_limit ? default_limit : std::max(limit, 1);
    ctl_item_store_text(item, text);
    item->font = font;
    item->x = x;
    item->y = y;
    // Measures the stored text, not the argument, so dropped or cut bytes don't widen the item.
    item->w = w < 0 ? gr_text_width(item->text, font) : w;
    item->h = h < 0 ? (font ? font->height : 0) : h;
    item->sel_start = item->sel_end = -1;
    item->start_caret = start_caret;
    item->alignment = alignment;
    item->flags = (enabled ? CTL_ITEM_ENABLED : 0) | extra_flags;
    // The order must match the colour codes: text before background, for normal, selected and
    // disabled in turn.
    const tes_color *colours[6] = {&normal_text,   &normal_back,   &selected_text,
                                   &selected_back, &disabled_text, &disabled_back};
    for (int i = 0; i < 6; ++i)
        item->colours[i] = *colours[i];
    append(c, item);
    // Adding clears the control's record of the selected item, but the selected flags on the items
    // themselves stay.
    c->selected_item = nullptr;
    c->selected_index = -1;
    ctl_item_redraw(c, item);
    // The new item is last, so its index is the count less one. Quick skips that walk over the
    // list, which would make filling a long list quadratic.
    return quick ? 0 : ctl_item_count(c) - 1;
}

int ctl_add_item(Control *c, const char *text, int x, int y, int w, int h, const FontEntry *font,
                 int alignment, int extra_flags, const tes_color &normal_text, const tes_color &normal_back,
                 const tes_color &selected_text, const tes_color &selected_back,
                 const tes_color &disabled_text, const tes_color &disabled_back, int quick) {
    return ctl_add_item_full(c, text, x, y, w, h, font, default_limit, alignment, 1, extra_flags, normal_text,
                             normal_back, selected_text, selected_back, disabled_text, disabled_back, quick);
}

int ctl_add_static_item(Control *c, const char *text, int x, int y, int w, int h, const FontEntry *font,
                        int alignment, int extra_flags, const tes_color &text_colour, const tes_color &back,
                        int quick) {
    // Added disabled, so in a list neither the pointer nor ctl_list_select picks it. The same two
    // colours fill all three pairs, so it looks alike in every state.
    return ctl_add_item_full(c, text, x, y, w, h, font, default_limit, alignment, 0, extra_flags, text_colour,
                             back, text_colour, back, text_colour, back, quick);
}

// Closes the gap in both directions, moving the control's first or last pointer when the item was
// at an end. The item's own links are left as they were.
static void unlink(Control *c, ControlItem *item) {
    (item->previous ? item->previous->next : c->first_item) = item->next;
    (item->next ? item->next->previous : c->last_item) = item->previous;
}

void ctl_delete_item(Control *c, int index) {
    ControlItem *item = ctl_item_by_index(c, index);
    if (!item)
        return;
    // Picks the following item, or the previous one at the end of the list, while the links are
    // still there; give_item wipes them later.
    if (c->first_visible_item == item)
        c->first_visible_item = item->next ? item->next : item->previous;
    unlink(c, item);
    if (c->selected_item == item) {
        c->selected_item = nullptr;
        c->selected_index = -1;
    } else if (c->selected_index > index) {
        c->selected_index--; // the same item, one place earlier
    }
    // Recomputed because the first visible item, or the first item that offsets are measured from,
    // may have changed. The remaining items keep their y, so the deleted row's place is not closed
    // up here.
    if (c->first_item && c->first_visible_item)
        c->scroll = c->first_visible_item->y - c->first_item->y;
    else
        c->scroll = 0;
    // As in ctl_items_free, the editing code lets go before the item returns to the pool.
    ctl_text_forget_item(item);
    give_item(item);
    ctl_redraw(c);
}

// ---- Item state -----------------------------------------------------------------------------------

void ctl_set_item_text(Control *c, int index, const char *text, int notify_mode) {
    ControlItem *item = ctl_item_by_index(c, index);
    if (!item)
        return;
    ctl_item_store_text(item, text);
    // The old offset could lie past the end of the new text or inside one of its characters.
    item->first_shown = 0;
    redraw_item_or_control(c, item);
    // Here CTL_WHEN_CHANGED depends on whether a text was given: a null text empties the item
    // without calling the control back.
    if (notify_mode == CTL_NEVER || (notify_mode == CTL_WHEN_CHANGED && !text) || !ctl_item_notify_enabled)
        return;
    c->on_item_change(c, index);
}

void ctl_enable_item(Control *c, int index, int on) {
    ControlItem *item = ctl_item_by_index(c, index);
    if (!item)
        return;
    item->flags = on ? item->flags | CTL_ITEM_ENABLED : item->flags & ~CTL_ITEM_ENABLED;
    // A disabled item can't stay under edit, so the editing ends before the redraw.
    if (!on && item == ctl_edited_item())
        ctl_text_end_edit();
    ctl_item_redraw(c, item);
}

// Changes only the flag on the item and draws it. The control's selected item and index are set by
// ctl_list_click, and no callback runs here.
void ctl_select_item_flag(Control *c, int index, int on) {
    ControlItem *item = ctl_item_by_index(c, index);
    if (!item)
        return;
    item->flags = on ? item->flags | CTL_ITEM_SELECTED : item->flags & ~CTL_ITEM_SELECTED;
    ctl_item_redraw(c, item);
}

void ctl_select_item(Control *c, int row, int on) { ctl_select_item_flag(c, row, on); }

// The item under edit keeps its flag, and items that aren't selected are not redrawn, so clearing
// a whole list draws only what changes.
static void unselect(Control *c, ControlItem *item) {
    if (item == ctl_edited_item() || !(item->flags & CTL_ITEM_SELECTED))
        return;
    item->flags &= ~CTL_ITEM_SELECTED;
    ctl_item_redraw(c, item);
}

void ctl_item_unselect(Control *c, int index) {
    if (ControlItem *item = ctl_item_by_index(c, index))
        unselect(c, item);
}

void ctl_items_unselect_all(Control *c) {
    for (ControlItem *item = c ? c->first_item : nullptr; item; item = item->next)
        unselect(c, item);
}

void ctl_set_item_numeric(Control *c, int index, int numeric, int length) {
    ControlItem *item = ctl_item_by_index(c, index);
    if (!item)
        return;
    // Both flags are cleared first, so the length flag can't remain without the numeric one.
    item->flags &= ~(CTL_ITEM_NUMERIC | CTL_ITEM_LENGTH);
    if (numeric)
        item->flags |= CTL_ITEM_NUMERIC | (length ? CTL_ITEM_LENGTH : 0);
}

void ctl_set_item_editable(Control *c, int index, int on) {
    if (ControlItem *item = ctl_item_by_index(c, index))
        item->flags = on ? item->flags | CTL_ITEM_EDITABLE : item->flags & ~CTL_ITEM_EDITABLE;
}

void ctl_set_item_colours(Control *c, int index, const tes_color &normal_text, const tes_color &normal_back,
                          const tes_color &selected_text, const tes_color &selected_back,
                          const tes_color &disabled_text, const tes_color &disabled_back) {
    ControlItem *item = ctl_item_by_index(c, index);
    if (!item)
        return;
    const tes_color *colours[6] = {&normal_text,   &normal_back,   &selected_text,
                                   &selected_back, &disabled_text, &disabled_back};
    bool changed = false;
    for (int i = 0; i < 6; ++i) {
        // Every colour is compared and stored, but the item is drawn only if at least one differs,
        // so repeating the same colours draws nothing.
        changed |= item->colours[i].tes_color_differs(*colours[i]);
        item->colours[i] = *colours[i];
    }
    if (changed)
        ctl_item_redraw(c, item);
}

// Gives the item's top-left corner in the same coordinates as the control's own, scrolling
// included. Either pointer may be null, and when the index finds no item both outputs keep their
// old values.
void ctl_item_position(const Control *c, int index, int *x, int *y) {
    ControlItem *item = ctl_item_by_index(c, index);
    if (!item)
        return;
    if (x)
        *x = c->x + item->x;
    if (y)
        *y = c->y + item_top(c, item);
}

void ctl_edited_item_position(int *x, int *y) {
    Control *c = nullptr;
    int index = -1;
    // If this leaves the control null or the index at -1, the lookup finds nothing and the
    // caller's values stay untouched.
    ctl_edit_state(&c, &index, nullptr);
    ctl_item_position(c, index, x, y);
}

// Moves the first shown byte by n bytes, onto the start of a character.
void ctl_item_scroll_text(Control *c, int index, int n) {
    ControlItem *item = ctl_item_by_index(c, index);
    if (!item)
        return;
    int len = (int)std::strlen(item->text);
    int first = std::min(std::max(0, item->first_shown + n), len);
    // Rounds in the direction of travel, so a step of one byte still crosses a longer character.
    // Before a three-byte character at 0, a step of 1 lands on byte 1 and goes on to 3; from 3, a
    // step of -1 lands on 2 and goes back to 0.
    while (first > 0 && first < len && ((unsigned char)item->text[first] & 0xC0) == 0x80)
        first += n > 0 ? 1 : -1;
    item->first_shown = first;
    ctl_item_redraw(c, item);
}

// ---- Lists ----------------------------------------------------------------------------------------

int ctl_get_selected_index(const Control *c) { return c ? c->selected_index : -1; }
ControlItem *ctl_selected_item(const Control *c) { return c ? c->selected_item : nullptr; }

int ctl_first_visible(const Control *c) {
    return c && c->first_visible_item ? ctl_item_index(c, c->first_visible_item) : -1;
}

// All four edges count as inside, so touching rows share an edge line; enabled_item_at then takes
// the earlier one in list order.
static bool box_holds(const Control *c, const ControlItem *item, int x, int y) {
    int left = c->x + item->x, top = c->y - c->scroll + item->y;
    return x >= left && x <= left + item->w && y >= top && y <= top + item->h;
}

// Writes index only on a hit, so callers set their own default first. Disabled items are passed
// over, even when they lie under the point.
static ControlItem *enabled_item_at(const Control *c, int x, int y, int *index) {
    int i = 0;
    for (ControlItem *item = c ? c->first_item : nullptr; item; item = item->next, ++i) {
        if ((item->flags & CTL_ITEM_ENABLED) && box_holds(c, item, x, y)) {
            if (index)
                *index = i;
            return item;
        }
    }
    return nullptr;
}

int ctl_item_at_point(const Control *c, int x, int y) {
    int index = -1;
    return enabled_item_at(c, x, y, &index) ? index : -1;
}

void ctl_scroll_to(Control *c, int index) {
    ControlItem *item = ctl_item_by_index(c, index);
    if (!item)
        return;
    c->first_visible_item = item;
    // The offset is measured from the first item, so the chosen row takes the first row's place.
    // With the first at y 2 and the target at 62, the scroll is 60 and the target is drawn at 2.
    c->scroll = item->y - c->first_item->y;
    ctl_redraw(c);
}

// The pitch is the distance between the first two items; items at the same y (or out of order)
// would make it 0 or less and the page a division by zero, so those take the first item's height.
void ctl_list_page_info(const Control *c, int *count, int *page) {
    int n = ctl_item_count(c), p = 0;
    if (n > 0) {
        const ControlItem *first = c->first_item;
        int pitch = n >= 2 ? first->next->y - first->y : first->h;
        if (pitch <= 0)
            pitch = std::max(1, first->h);
        p = c->h / pitch;
        // The last row needs only its own height, not the gap after it. With a height of 108, a
        // pitch of 22 and rows of 20, the division gives 4 and the 20 pixels left hold a fifth.
        if (c->h - p * pitch >= first->h)
            p++;
    }
    if (count)
        *count = n;
    if (page)
        *page = p;
}

// The bar's value 1.0 is the top of the list.
void ctl_list_ensure_visible(Control *c, Control *bar, int index) {
    int count = 0, page = 0;
    ctl_list_page_info(c, &count, &page);
    if (index < 0 || index >= count)
        return;
    // An empty first visible item gives -1, which is treated as the top of the list.
    int first = std::max(0, ctl_first_visible(c));
    // A row already on the current page leaves the bar alone.
    if (index >= first && index < first + page)
        return;
    // The first row maps to 1.0 and any row on the last page to 0.0. Between them the value falls
    // evenly: row 5 of 21 with a page of 4 gives 1 - 5/20 = 0.75. The divisor can't be 0, since a
    // row past the first means at least two rows.
    double v = index == 0 ? 1.0 : index + page >= count ? 0.0 : 1.0 - (double)index / (count - 1);
    // Only the bar is set here; unlike ctl_scroll_to_with_bar, this function never moves the list
    // itself.
    ctl_set_values(bar, v, v, CTL_WHEN_CHANGED, v == 0.0 ? CTL_ALWAYS : CTL_WHEN_CHANGED);
}

void ctl_scroll_to_with_bar(Control *c, Control *bar, int index, int notify_mode) {
    int count = 0, page = 0;
    ctl_list_page_info(c, &count, &page);
    if (index < 0 || index >= count)
        return;
    ctl_scroll_to(c, index);
    // This scale differs from the one in ctl_list_ensure_visible: row 9 of 21 with a page of 4
    // gives 0.99 - 9/18 = 0.49. On this branch the count exceeds the page by at least 2, so the
    // divisor is at least 3.
    double v = index == 0 ? 1.0 : index + page >= count ? 0.0 : 0.99 - (double)index / (count - page + 1);
    ctl_set_values(bar, v, v, CTL_WHEN_CHANGED, notify_mode);
}

// ---- Clicks and presses ---------------------------------------------------------------------------

static void unselect_others(Control *c, const ControlItem *clicked) {
    for (ControlItem *item = c->first_item; item; item = item->next) {
        if (item != clicked)
            unselect(c, item);
    }
}

// The editing moves to an item of this control: the item edited before loses its selection and
// its control hears of the move. False when a callback destroyed this control.
static bool move_editing(Control *c, ControlItem *item, int index) {
    // Taken before any callback runs, because afterwards the plain pointer alone can't tell
    // whether the control still exists.
    ControlRef self = ctl_ref(c);
    Control *old_control = nullptr;
    int old_index = -1;
    // The old control and index are read while the editing still stands, since ending it comes
    // before the callback that needs them.
    ctl_edit_state(&old_control, &old_index, nullptr);
    if (ctl_edited_item()) {
        ControlRef old = ctl_ref(old_control);
        ctl_text_end_edit();
        old_control->on_edit_end(c, old_index);
        if (ctl_ref_alive(old))
            old_control->state &= ~CTL_PRESSED;
        // The callback may also have deleted or shifted items, so the item must still sit at the
        // same index of a living control before editing begins on it.
        if (!ctl_ref_alive(self) || ctl_item_index(c, item) != index)
            return false;
    }
    ctl_text_begin_edit(c, item, index);
    return true;
}

void ctl_list_click(Control *c, ControlItem *item) {
    int index = ctl_item_index(c, item);
    // An item that isn't in this control is ignored.
    if (index < 0)
        return;
    // An item already selected skips straight to the notification, so clicking it again still
    // calls on_change.
    if (!(item->flags & CTL_ITEM_SELECTED)) {
        unselect_others(c, item);
        // Editing moves before the item is marked selected. If a callback destroyed the control or
        // moved the item, neither may be touched again.
        if ((item->flags & CTL_ITEM_EDITABLE) && item != ctl_edited_item() && !move_editing(c, item, index))
            return;
        item->flags |= CTL_ITEM_SELECTED;
        ctl_item_redraw(c, item);
        c->selected_item = item;
        c->selected_index = index;
    }
    // Must stay the last step: the callback may destroy the control, so callers that go on
    // afterwards check a reference first.
    if (ctl_notify_enabled)
        c->on_change(c);
}

void ctl_list_select(Control *c, int index) {
    ControlItem *item = ctl_item_by_index(c, index);
    if (item && (item->flags & CTL_ITEM_ENABLED))
        ctl_list_click(c, item);
}

void ctl_list_reselect(Control *c) {
    if (c && c->selected_item)
        ctl_list_click(c, c->selected_item);
}

// A press that lands on no item goes on to the control under the pointer, not to the list.
static void press_elsewhere(Control *c, int x, int y) {
    // While presses are locked the list only clears its selection, and no other control is
    // tracked.
    if (ctl_press_locked()) {
        ctl_items_unselect_all(c);
        return;
    }
    Control *other = ctl_at_point_except(x, y, c);
    if (other && (other->state & CTL_ENABLED))
        ctl_track(other);
}

void ctl_list_press(Control *c) {
    if (!c)
        return;
    ControlRef self = ctl_ref(c);
    int x = 0, y = 0;
    ctl_mouse_position(&x, &y);
    // While a text drag is on, the pointer only moves the caret in the selected item, and no other
    // row is picked even if the pointer is over one.
    if (ctl_text_drag()) {
        ControlItem *selected = c->selected_item;
        ctl_list_reselect(c);
        // The callback in the reselect may have destroyed the control, so that is checked first;
        // the saved item pointer is only compared, never read.
        if (ctl_ref_alive(self) && selected && selected == ctl_edited_item())
            ctl_text_caret_from_pointer(x, y);
        return;
    }
    ControlItem *item = enabled_item_at(c, x, y, nullptr);
    if (!item) {
        press_elsewhere(c, x, y);
        return;
    }
    ctl_list_click(c, item);
    if (!ctl_ref_alive(self))
        return;
    if (item == ctl_edited_item()) {
        ctl_text_caret_from_pointer(x, y);
        // Set once the caret stands in the edited item, so the next press handled here takes the
        // drag branch above.
        ctl_set_text_drag(1);
    }
    Control *edited = nullptr;
    ctl_edit_state(&edited, nullptr, nullptr);
    // The control is pushed only when it holds the editing and the pointer isn't already over it.
    if (edited == c && ctl_get_hover() != c)
        ctl_push(c);
}
