// Toggles, popup lists and list autoscroll on top of the control library. A toggle is a check
// button with a clickable label, kept in one fixed table of 50 and addressed by group and value;
// a linked group is a radio group. The popup list is a temporary window with a list that opens
// under the pointer while the button is held and returns the entry it is released on. Lists that
// something is dragged over scroll by a row while the pointer stays near an edge. State
// (toggles.cpp): the toggle table and its notify switch, the popup's state and the list-drag
// autoscroll's direction and clock. Called by the dialogs and panels; main thread only.
#pragma once

#include "app/controls.h"
#include "platform/display.h"

struct SubImage;

using ToggleCallback = CallbackPair<int, int>; // (value, on)

constexpr int toggle_table_size = 50;

struct ToggleEntry {
    int group = -1; // -1 free
    int value = 0;
    int exclusive = 0; // linked as a radio group: a click on an on toggle's label keeps it on
    ToggleCallback callback;
    Control *label = nullptr;  // kind 40, or null
    Control *button = nullptr; // kind 1, or null
};

// Clears the table (start-up, tests).
void toggles_clear();
// Takes the first free entry; label_item or button_item -1 builds no such control, label_message
// -1 gives the label no text. A full table ends the program ("MAX_TOGGLES too small").
void toggle_create(int group, int value, int window, int label_item, int button_item, int label_message,
                   const ToggleCallback &callback);
void toggle_link_group(int group);
void toggle_delete(int group, int value); // value -1: the whole group
// notify 0: no callback; 1: callbacks, also for a toggle already on; any other value: none.
void toggle_set(int group, int value, int on, int notify);
int toggle_is_on(int group, int value);
void toggle_enable(int group, int value, int on);
void toggle_show(int group, int value, int on);
void toggle_set_text_over_image(int group, int value, int on);
const ToggleEntry *toggle_find(int group, int value);

// The popup list of item's style at the pointer: returns the chosen index, or -1 (released
// outside, or an item without a style). images and enabled may be null; current -1 marks none.
int ctl_popup_list(int window, int item, int count, const char *const *texts, SubImage *const *images,
                   const int *enabled, int current);
constexpr int popup_window_id = 103;
// The screen point of entry `row` of the popup list that ctl_popup_list would open with these
// entries (and pictures, which may be null) while the pointer is at `pointer` (screen); 0 when
// none would be shown there.
int ctl_popup_row_point(int window, int item, int count, const char *const *texts, int current, int row,
                        PlatPoint pointer, int *x, int *y, SubImage *const *images = nullptr);

// Scrolls the list by one row while the pointer (y, window coordinates) stays near its top or
// bottom edge for long enough.
void ctl_list_autoscroll(Control *list, Control *bar, int pointer_y, int first_visible, int count);
void ctl_list_drag_reset();

// Reads two unsigned decimal numbers separated by anything: 1 with both set, 0 when fewer than
// two are found or a number does not fit an int.
int parse_two_ints(const char *text, int *first, int *second);
