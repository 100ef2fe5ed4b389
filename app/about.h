// The about box (interface window 18): a picture, texts of the catalogue filled with figures of
// the open scene (materials, vertices, faces, lights) and a memory figure, and a button that
// opens the maker's web site. While it is open only the default commands of the menus are
// enabled; it is not modal. State (about.cpp): the open flag and the controls of items 1 to 8.
// Called by the window procedures for system command 666 and by the dispatcher.
#pragma once

// 1 when the box is open (also when it already was), 0 when window 18 cannot open.
int about_open();
void about_close(); // when open
bool about_is_open();
// (available memory at start - available now) × 0.000001 + 1; 0.0 when nothing is available.
double about_memory_figure();

constexpr int about_window_number = 18;
constexpr const char *about_picture_name = "vueinfos.tga";
