// The items of controls: the texts of buttons, labels and lists, each a ControlItem kept in its
// control's list in creation order (its index is its place from the first). This module takes
// items from their pool, stores and bounds their texts, draws them with their selection and
// caret, measures their texts for the caret, handles the clicks and presses of lists (kind 31),
// and pages and scrolls lists with their scroll bars. State (control_items.cpp): the item pool.
// The text editing of editable items is text_edit.h's. Called by the control library, the
// interface windows' builders, the standard windows and the panels; main thread only.
#pragma once

#include <cstdint>

#include "core/color.h"

struct Control;
struct FontEntry;

constexpr int CTL_ITEM_TEXT_SIZE = 256;

// Item flags.
constexpr std::int32_t CTL_ITEM_ENABLED = 0x01;  // clickable
constexpr std::int32_t CTL_ITEM_SELECTED = 0x02; // highlighted
constexpr std::int32_t CTL_ITEM_NUMERIC = 0x04;  // a number field
constexpr std::int32_t CTL_ITEM_EDITABLE = 0x08; // a text field
constexpr std::int32_t CTL_ITEM_LENGTH = 0x10;   // a length typed in the display unit (numeric only)

// Alignments of an item's text; anything else is left-aligned.
constexpr int CTL_ALIGN_CENTRE = 1;
constexpr int CTL_ALIGN_RIGHT = 3;

// The six colours, in the order the setters take them: normal text and background, selected (or
// pressed button) text and background, disabled text and background.
constexpr int CTL_COLOUR_NORMAL = 0;
constexpr int CTL_COLOUR_SELECTED = 2;
constexpr int CTL_COLOUR_DISABLED = 4;

struct ControlItem {
    char text[CTL_ITEM_TEXT_SIZE];   // UTF-8, zero-terminated, at most limit - 1 bytes
    const FontEntry *font;           // its height is the default item height
    std::int32_t x, y, w, h;         // relative to the control
    std::int32_t limit;              // bytes with the terminator, 2..256
    std::int32_t sel_start, sel_end; // absolute byte indexes; start -1: no selection
    std::int32_t first_shown;        // the first byte shown (horizontal scroll)
    std::int32_t start_caret;        // the caret when the editing starts; 1 at creation
    std::int32_t alignment;
    std::int32_t flags;
    tes_color colours[6]; // text, background: normal, selected, disabled
    ControlItem *next, *previous;
};

// ---- Life of items --------------------------------------------------------------------------------

void ctl_item_pool_prime();
void ctl_items_free(Control *control); // returns the control's items to their pool
// Appends an item and draws it when the control is shown; its index, 0 with quick append, which
// skips the counting. A negative width takes the text's width, a negative height the font's; a
// limit of 0 or less is 256. The control forgets its selected item (the items keep their flags).
int ctl_add_item_full(Control *control, const char *text, int x, int y, int w, int h, const FontEntry *font,
                      int limit, int alignment, int enabled, int extra_flags, const tes_color &normal_text,
                      const tes_color &normal_back, const tes_color &selected_text,
                      const tes_color &selected_back, const tes_color &disabled_text,
                      const tes_color &disabled_back, int quick);
// Enabled, limit 256.
int ctl_add_item(Control *control, const char *text, int x, int y, int w, int h, const FontEntry *font,
                 int alignment, int extra_flags, const tes_color &normal_text, const tes_color &normal_back,
                 const tes_color &selected_text, const tes_color &selected_back,
                 const tes_color &disabled_text, const tes_color &disabled_back, int quick);
// Not enabled, one colour pair for all three states.
int ctl_add_static_item(Control *control, const char *text, int x, int y, int w, int h, const FontEntry *font,
                        int alignment, int extra_flags, const tes_color &text_colour, const tes_color &back,
                        int quick);
void ctl_delete_item(Control *control, int index);

// ---- Items by index -------------------------------------------------------------------------------

ControlItem *ctl_item_by_index(const Control *control, int index);
ControlItem *ctl_get_item(const Control *control, int index);
int ctl_item_count(const Control *control);
int ctl_item_index(const Control *control, const ControlItem *item); // -1 when not the control's
// Copies at most 255 bytes (and at most the item's limit - 1) of well-formed UTF-8, first shown
// byte 0, redraws; item-change callback unless mode 3, mode 1 with a null text, or the switch off.
void ctl_set_item_text(Control *control, int index, const char *text, int notify_mode);
void ctl_enable_item(Control *control, int index, int on);
void ctl_select_item_flag(Control *control, int index, int on);
void ctl_select_item(Control *control, int row, int on); // = ctl_select_item_flag
void ctl_item_unselect(Control *control, int index);     // spares the edited item
void ctl_items_unselect_all(Control *control);           // a radio partner list is released
void ctl_set_item_numeric(Control *control, int index, int numeric, int length);
void ctl_set_item_editable(Control *control, int index, int on);
void ctl_set_item_colours(Control *control, int index, const tes_color &normal_text,
                          const tes_color &normal_back, const tes_color &selected_text,
                          const tes_color &selected_back, const tes_color &disabled_text,
                          const tes_color &disabled_back);
void ctl_item_position(const Control *control, int index, int *x, int *y); // window coordinates
void ctl_edited_item_position(int *x, int *y);
void ctl_item_scroll_text(Control *control, int index, int n);

// ---- Lists ----------------------------------------------------------------------------------------

int ctl_get_selected_index(const Control *control);
ControlItem *ctl_selected_item(const Control *control);
int ctl_first_visible(const Control *control);
// The first enabled item whose box holds the point (window coordinates), or -1.
int ctl_item_at_point(const Control *control, int x, int y);
void ctl_scroll_to(Control *control, int index);
void ctl_scroll_to_with_bar(Control *control, Control *bar, int index, int notify_mode);
void ctl_list_ensure_visible(Control *control, Control *bar, int index);
void ctl_list_page_info(const Control *control, int *count, int *page);
void ctl_list_select(Control *control, int index);
void ctl_list_reselect(Control *control);
void ctl_list_click(Control *control, ControlItem *item);
void ctl_list_press(Control *control); // ctl_track on a list, once per held turn

// ---- Drawing and measuring (for the control drawing and the text editing) --------------------------

// Draws every item of a control: a button's or label's from the first, a list's from its first
// visible one.
void ctl_items_draw(Control *control);
// Draws one item on the control's window when the control is shown.
void ctl_item_redraw(Control *control, ControlItem *item);
// Whether the item lies where its control draws it (lists: inside the shown page).
bool ctl_item_shown(const Control *control, const ControlItem *item);
// The x of the boundary before shown byte i, from the item's left edge: the alignment's share of
// the slack plus the width of the shown bytes before i.
int ctl_item_boundary_x(const ControlItem *item, int i);
int ctl_item_align_offset(const ControlItem *item); // the slack's share alone
// The width of n bytes of text in the item's font (the pen's advance over them).
int ctl_item_text_width(const ControlItem *item, const char *text, int n);
// Stores text in the item: well-formed UTF-8 only (other bytes are dropped), at most 255 bytes and
// at most the limit - 1, never cut inside a character. Its length.
int ctl_item_store_text(ControlItem *item, const char *text);
