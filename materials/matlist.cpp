// The materials palette (see matlist.h). State: the open flag and the one remembered by a suspend.
#include "materials/matlist.h"

#include "app/menu.h"
#include "materials/material.h"

constexpr int command_palette = 70;

static struct {
    int open;
    int open_before_suspend;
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
