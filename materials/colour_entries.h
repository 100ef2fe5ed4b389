// The colour entries of the colour and value panel's lower layer: a list of colour swatches in
// one interface window, one of them current, whose colour the picker edits. Selecting an entry
// opens the picker in the list's window (when the window hosts the picker's block) and shows the
// entry's colour there; the picker's answer reaches the current entry through
// matpanel_pick_colour; destroying the list closes the picker. Least real so far: each entry is a
// swatch (a label control filled with its colour) on its item; the slider, value-name and
// number-field items are not built. State (colour_entries.cpp): the window, the entries, the current
// index and the three callbacks. Called by the fog and background panels.
#pragma once

#include <cstdint>

struct Control;

// A change of entry index to the colour red, green, blue (0..255).
using ColourEntryCallback = void (*)(int index, const std::int32_t rgb[3]);
extern ColourEntryCallback matpanel_on_colour; // a colour was picked for the entry
extern ColourEntryCallback matpanel_on_select; // the entry became current
extern ColourEntryCallback matpanel_on_value;  // the value slider moved (not built yet)

// A list for window n; an item of -1 builds no such control.
void matpanel_entries_init(int window, int slider_item, int name_item, int number_item);
// The new entry's index, -1 when the list has no window.
int matpanel_entry_add(int swatch_item, int label_item, const std::int32_t rgb[3]);
void matpanel_entry_set_colour(int index, const std::int32_t rgb[3]);
// 0 for an index out of range (rgb untouched).
int matpanel_entry_colour(int index, std::int32_t rgb[3]);
int matpanel_entry_count();
Control *matpanel_entry_swatch(int index);
void matpanel_select(int index);
int matpanel_current_index(); // -1 without entries
void matpanel_entries_destroy();
// The picker's answer: the current entry takes the colour, then the colour callback runs.
void matpanel_pick_colour(const std::int32_t rgb[3]);
