// The colour and value panel in two layers. The lower one is a list of up to ten colour entries
// that an inspector panel places in its interface window: each entry is a swatch button with an
// optional label, and may carry a value edited with one shared slider, a value name and a number
// field; pressing an entry makes it current and hands its colour to the colour picker. The fog,
// background, light and placement panels use it for their colours. The upper layer is the
// material colour panel (panels 1 and 31): the five colours and three values of the edited
// surface, in a full form (window 2, expert mode) or a simple form (window 1) with a shine and a
// highlight slider. State (colour_panel.cpp): the one ColourPanel record and the material panel's
// record. Called by the panel table, the shader panel (interface 98) and the other panels.
#pragma once

#include <cstdint>

struct Control;

constexpr int colour_panel_max_entries = 10;
constexpr int colour_entry_log_scale = 1;       // the slider shows log10(value + 1)
constexpr int colour_entry_automatic_range = 2; // max follows the value's decade

struct ColourPanelEntry {
    std::int32_t swatch_item = -1;
    std::int32_t label_item = -1;
    std::int32_t look = -1; // the swatch's widget look
    std::int32_t rgb[3] = {0, 0, 0};
    char label[64] = "";      // empty: the item's own text
    char value_name[64] = ""; // empty: no value
    double min = 0, max = 0, default_value = 0, value = 0;
    std::int32_t flags = 0;
    Control *swatch = nullptr, *label_widget = nullptr;
};

// A change of the entry's colour (red, green, blue 0..255), its value, or the current entry.
using ColourEntryCallback = void (*)(int index, const std::int32_t rgb[3]);
using ColourValueCallback = void (*)(int index, double value);
using ColourSelectCallback = void (*)();

struct ColourPanel {
    int window = -1;
    int slider_item = -1, name_item = -1, number_item = -1;
    ColourPanelEntry entries[colour_panel_max_entries];
    int count = 0;
    int current = -1;
    int has_values = 0;
    Control *slider = nullptr, *name = nullptr, *number = nullptr;
};
const ColourPanel &colour_panel(); // for the tests

extern ColourEntryCallback matpanel_on_colour; // after the user changed the current entry's colour
extern ColourValueCallback matpanel_on_value;  // after the user changed a value
extern ColourSelectCallback matpanel_on_select; // after an entry became current

// ---- The entry list ---------------------------------------------------------------------------

// An empty list for window n; an item of -1 builds no such control.
void matpanel_entries_init(int window, int slider_item, int name_item, int number_item);
// The new entry's index; -1 beyond ten entries. A null or empty label keeps
// the label item's own text. The second form also sets the entry's colour.
int matpanel_entry_add(int swatch_item, int label_item, const char *label);
int matpanel_entry_add(int swatch_item, int label_item, const std::int32_t rgb[3]);
void matpanel_entry_define_value(int index, const char *value_name, double min, double max, double default_value,
                                 int log_scale, int automatic_range);
void matpanel_entry_set_colour(int index, const std::int32_t rgb[3]);
void matpanel_current_set_colour(const std::int32_t rgb[3]);
// 0 for an index not below the count (rgb untouched).
int matpanel_entry_colour(int index, std::int32_t rgb[3]);
int matpanel_current_colour(std::int32_t rgb[3]);
void matpanel_entry_set_value(int index, double value);
double matpanel_entry_value(int index); // 0 for an index out of range
int matpanel_entry_count();
Control *matpanel_entry_swatch(int index);
void matpanel_select(int index);
int matpanel_current_index(); // -1 none
void matpanel_entries_destroy();
// The picker's answer: the colour callback runs, then the current entry takes the colour.
void matpanel_pick_colour(const std::int32_t rgb[3]);

// The automatic range's bound for a value, and the slider position of a value (log10(v + 1) with
// log scale); both finite for every input.
double matpanel_range_bound(double value);
double matpanel_slider_position(double value, int log_scale);

// ---- The material colour panel ----------------------------------------------------------------

// Form 0: the material tool's panel (1); form 1: a shader whose interface is 98 (31). 1 when open.
int matpanel_open(int form);
void matpanel_close();
int matpanel_form();   // -1 while closed
int matpanel_window(); // 1 or 2; -1 while closed
// The simple form's controls (null in the full form or while closed).
Control *matpanel_shine_slider();
Control *matpanel_highlight_slider();
Control *matpanel_reflection_indicator();
