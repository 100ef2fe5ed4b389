// The custom colour palette behind the palette kind of the colour picker: rows x columns colours
// (0x00RRGGBB) kept for the whole run, read from the ".pal" file the first time the palette is
// shown and written back when it was changed (on leaving the palette kind and at shutdown). The
// file lies in the user's configuration folder (path_pal) and holds one "%d %d %d" line a cell,
// row by row from the top. State (palette.cpp): the array, its size and the modified flag.
// Called by the colour picker and the application's shutdown.
#pragma once

#include <cstdint>

constexpr std::int32_t palette_grey = 0x7F7F7F; // the colour of a cell the file does not give

// Reads the palette once, at the size given by the palette picture's inner size (columns =
// (inner width + 1) / 10, rows = (inner height + 1) / 10); later calls do nothing. The reader
// takes what it can: a missing file gives grey cells and creates nothing, a short file leaves the
// rest grey, a word that is not a number ends the reading there (one error-log line), values are
// clamped to 0..255 and extra numbers are ignored.
void palette_read();
// Writes the file through the atomic write when the palette exists and was modified, then clears
// the flag; a failure is logged and the flag kept.
void palette_write();

int palette_rows(); // 0 before the palette is read
int palette_columns();
// Cell (row, column), both clamped to the palette; 0x7F7F7F before the palette is read.
std::int32_t palette_cell(int row, int column);
void palette_set_cell(int row, int column, std::int32_t colour); // sets the modified flag
int palette_modified();
// Forgets the palette (the tests start from an unread one).
void palette_reset();
