// The materials palette (see matlist.h). State: the open flag, the one remembered by a suspend and
// the rows' states.
#include "materials/matlist.h"

#include <vector>

#include "app/menu.h"
#include "materials/material.h"

constexpr int command_palette = 70;

static struct {
    int open;
    int open_before_suspend;
    std::vector<unsigned char> row_states; // by material index
} matlist;

void matlist_make_current(int index, int /*flag*/) { material_select(index); }

void matlist_suspend() {
    matlist.open_before_suspend = matlist.open;
    matlist.open = 0;
    menu_enable(command_palette, 0);
}

void matlist_restore() {
    menu_enable(command_palette, 1);
    if (matlist.open_before_suspend)
        matlist.open = 1;
    matlist.open_before_suspend = 0;
}

int matlist_window_is_open() { return matlist.open; }
void matlist_window_hide() { matlist.open = 0; }
void matlist_window_show() { matlist.open = 1; }

void matlist_row_set_state(int i, int state) {
    if (!material_index_valid(i))
        return;
    if ((int)matlist.row_states.size() <= i)
        matlist.row_states.resize((std::size_t)i + 1, 0);
    matlist.row_states[(std::size_t)i] = (unsigned char)state;
    matlist_row_refresh(i);
}

void matlist_row_refresh(int) {}

int matlist_row_state(int i) {
    if (!material_index_valid(i) || (int)matlist.row_states.size() <= i)
        return 0;
    return matlist.row_states[(std::size_t)i];
}
