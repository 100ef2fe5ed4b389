// The colour entries (see colour_entries.h). State: the window, the entries, the current index,
// the callbacks and the picker's window and kind stack.
#include "materials/colour_entries.h"

#include <vector>

#include "app/controls.h"
#include "app/itf_builders.h"
#include "materials/picker.h"

// Keeps an ordered list of coloured swatches in one window, with the picker editing the current
// one. matpanel_entries_init has to come first, because an add without a window is refused.
// Selecting an entry opens the picker on its colour; the answer comes back through picked to
// matpanel_pick_colour, which stores it, repaints the swatch and then tells the colour callback. A
// colour set directly by index follows the same painting path but tells nobody.
ColourEntryCallback matpanel_on_colour = nullptr;
ColourEntryCallback matpanel_on_select = nullptr;
ColourEntryCallback matpanel_on_value = nullptr;

namespace {
struct Entry {
    Control *swatch;
    std::int32_t rgb[3];
};
struct {
    int window = -1;
    std::vector<Entry> entries;
    int current = -1;
} list;

// An entry whose swatch is null still holds its colour; it is just not drawn.
void paint(Entry &e) {
    if (!e.swatch)
        return;
    ctl_set_colour(e.swatch, tes_color(e.rgb[0], e.rgb[1], e.rgb[2]));
    ctl_redraw_in_rect(e.swatch->x, e.swatch->y, e.swatch->w, e.swatch->h);
}

// The size is cast to int so that the -1 of "no current entry" is compared as a signed number and
// refused.
bool valid(int index) { return index >= 0 && index < (int)list.entries.size(); }

ColourRGB255 as_colour(const std::int32_t rgb[3]) { return ColourRGB255{rgb[0], rgb[1], rgb[2]}; }

// The picker's answer goes to the current entry.
void picked(const ColourRGB255 &colour) {
    const std::int32_t rgb[3] = {colour.red, colour.green, colour.blue};
    matpanel_pick_colour(rgb);
}

// The picker, in the list's window when that window hosts one, shows the current entry.
void show_in_picker() {
    if (!valid(list.current))
        return;
    picker_open();
    picker_set_callback(picked);
    picker_set_colour(as_colour(list.entries[(std::size_t)list.current].rgb), 3);
}
} // namespace

void matpanel_entries_init(int window, int, int, int) {
    // The old list goes first, while list.window still names the window whose picker may have to
    // be closed.
    matpanel_entries_destroy();
    list.window = window;
}

int matpanel_entry_add(int swatch_item, int, const std::int32_t rgb[3]) {
    if (list.window < 0)
        return -1;
    Entry e{itf_create_item_widget(list.window, swatch_item, CTL_LABEL, ""), {rgb[0], rgb[1], rgb[2]}};
    if (e.swatch)
        ctl_show(e.swatch, 1);
    paint(e);
    list.entries.push_back(e);
    // The first entry becomes current silently: neither the picker nor the select callback runs.
    if (list.current < 0)
        list.current = 0;
    return (int)list.entries.size() - 1;
}

void matpanel_entry_set_colour(int index, const std::int32_t rgb[3]) {
    if (!valid(index))
        return;
    Entry &e = list.entries[(std::size_t)index];
    for (int k = 0; k < 3; ++k)
        e.rgb[k] = rgb[k];
    paint(e);
    if (index == list.current && picker_is_open())
        picker_set_colour(as_colour(e.rgb), 3);
}

int matpanel_entry_colour(int index, std::int32_t rgb[3]) {
    if (!valid(index))
        return 0;
    for (int k = 0; k < 3; ++k)
        rgb[k] = list.entries[(std::size_t)index].rgb[k];
    return 1;
}

int matpanel_entry_count() { return (int)list.entries.size(); }
Control *matpanel_entry_swatch(int index) { return valid(index) ? list.entries[(std::size_t)index].swatch : nullptr; }

void matpanel_select(int index) {
    if (!valid(index))
        return;
    list.current = index;
    show_in_picker();
    if (matpanel_on_select)
        matpanel_on_select(index, list.entries[(std::size_t)index].rgb);
}

int matpanel_current_index() { return list.current; }

void matpanel_entries_destroy() {
    // A picker open in another window belongs to someone else and stays open.
    if (list.window >= 0 && picker_window() == list.window)
        picker_close();
    for (Entry &e : list.entries)
        ctl_destroy(e.swatch);
    list.entries.clear();
    list.current = -1;
    list.window = -1;
}

void matpanel_pick_colour(const std::int32_t rgb[3]) {
    if (!valid(list.current))
        return;
    // The entry is updated before the callback, which can therefore read the new colour back from
    // the list.
    matpanel_entry_set_colour(list.current, rgb);
    if (matpanel_on_colour)
        matpanel_on_colour(list.current, rgb);
}
