// Image rotation: turns a picture file by 90 degrees clockwise in place, whatever its size. The
// picture is cut into tiles of 104 x 104 pixels kept in the page pool "Rotate", so it never has to
// fit in memory; the turned picture goes to a new temporary file beside the source, which then
// replaces the source in one rename. State (rotate.cpp): the one rotation's work state (slots,
// descriptors, temporary name, pool, tiles, progress). Callers: the panorama render (its tiles),
// the imgtool developer tool.
#pragma once

#include <cstdint>

constexpr int rotate_tile_side = 104;
constexpr int rotate_tile_bytes = rotate_tile_side * rotate_tile_side * 3; // red, green, blue

// 1 when folder/name was turned and replaced; 0 otherwise, the source untouched. The folder
// becomes the current folder.
int mif_rotate_file(const char *name, int volume, const char *folder);

// The grid of the last rotation and its progress maximum, for the callers' tests.
struct RotateGrid {
    int cols, rows, tiles, progress_maximum;
};
RotateGrid rotate_last_grid();

// Test control: after this many lines of the read (phase 0) or write (phase 1) phase, the stop
// flag is raised as the progress window's stop button would; -1 never.
extern int rotate_test_stop_line[2];
