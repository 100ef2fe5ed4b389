// Text editing of the editable list items (the program's text fields): one item of the whole
// program is edited at a time, with a caret that blinks from the timer pass, a selection, a private
// clipboard of 256 bytes and keyboard moves between fields. Texts are UTF-8; carets, selection ends
// and the first shown byte are byte indexes that never fall inside a character. State
// (text_edit.cpp): the edited control, item and index, the caret with its switch, place, colours
// and blink, the selection colours and the clipboard. Called by the windows' key callbacks through
// the preview's key hook (ctl_text_key), by the item clicks of lists, by the control library and
// the event turn, and by the timer pass (the caret toggle); main thread only.
#pragma once

#include <cstdint>

#include "core/color.h"

struct Control;
struct ControlItem;

// Two key codes of the editing: Home (the window layer delivers it as KEY_HOME, winproc.h), and
// 448, which deletes the character at the caret with the letters and digits after it.
constexpr int CTL_KEY_HOME = 262;
constexpr int CTL_KEY_DELETE_WORD = 448;

// 1 when the key was taken; 0 while nothing is edited, the caret switch is off, the edited
// control's window is not the active window, or the key is not for the text.
int ctl_text_key(int key);
int ctl_text_copy();
int ctl_text_cut();
int ctl_text_paste();
void ctl_text_select_all();
void ctl_text_end_edit();
void ctl_text_set_caret(int caret, const tes_color &selection_text, const tes_color &selection_back,
                        const tes_color &caret_colour, int blink_ms);
void ctl_text_caret_on();
void ctl_text_caret_off();
ControlItem *ctl_edited_item();
void ctl_edit_state(Control **control, int *index, int *caret);
// Replaces the edited text (first shown byte 0); item-change callback unless mode 3.
void ctl_set_edited_text(const char *text, int notify_mode);
void ctl_set_edited_selection(int start, int end);

// ---- For the items, the control library, the event turn and the timer pass -----------------------

// Makes an item of a control the edited one, with no selection and its start caret.
void ctl_text_begin_edit(Control *control, ControlItem *item, int index);
// Drops the editing of a destroyed control or deleted item, silently and without drawing.
void ctl_text_forget_control(Control *control);
void ctl_text_forget_item(ControlItem *item);
// Puts the caret back inside the text and shows it; the edited item's redraw calls it.
void ctl_text_caret_after_draw(Control *control, ControlItem *item);
// Places the caret from the pointer (window coordinates): in the first turn of a press without
// Shift the selection is dropped, else it spans from there to the caret.
void ctl_text_caret_from_pointer(int x, int y);
void ctl_text_caret_toggle();
void ctl_text_clipboard_clear();
const char *ctl_text_clipboard();
const tes_color &ctl_text_selection_text();
const tes_color &ctl_text_selection_back();
std::int64_t ctl_text_blink_period();
std::int64_t ctl_text_caret_toggle_time();
void ctl_text_set_caret_toggle_time(std::int64_t ms);
int ctl_text_caret_visible();
