// Custom colour pickers of shaders: a ".CPK" text file beside a shader describes a grid of colour
// cells, optionally over a background picture, each cell with an optional name and map picture.
// This module reads, writes and frees pickers, keeps the records in two pools and the loaded
// pickers in one list (newest first), hands a picker's files to the shader library, shows the
// current picker in the colour picker's area (custom mode) and compiles its cells' maps into one
// background picture (command 103). State (custom_picker.cpp): the two pools, the picker list,
// the current picker, the custom area's controls and picture, and the counter the tests read.
// Called by the shader-file reader, the material table, the application of a shader to a
// material, the shader library, the colour picker and the command dispatcher.
//
// Nothing in a ".CPK" is trusted (pickers come with downloaded shaders): a damaged file gives no
// picker and error text 202 of block 3 with the file and the line.
#pragma once

#include <cstdint>

#include "materials/colour_space.h"

constexpr int cpk_name_bytes = 32;      // names keep at most 31 bytes, cut on a UTF-8 boundary
constexpr int cpk_max_cells_side = 256; // columns and lines above this are refused
constexpr int cpk_max_size = 4096;      // widths and heights above this are refused (named pictures' limit)

struct SubImage;

struct CustomPickerCell {
    std::int32_t colour; // 0x00RRGGBB
    char name[cpk_name_bytes];
    char map[cpk_name_bytes]; // file name of a picture; empty = none
    CustomPickerCell *next;
};

struct CustomPicker {
    std::int32_t width, height;  // whole cells: columns x cell_width, lines x cell_height
    std::int32_t columns, lines; // 1 ... 256
    std::int32_t cell_width, cell_height;
    std::int32_t frame;       // interface frame style index, -1 none
    std::int32_t style;       // interface text style index of the name label, -1 none
    std::int32_t grid_colour; // 0x00RRGGBB, -1 no grid
    char background[cpk_name_bytes];
    SubImage *background_image; // null when none
    std::int32_t named_cells;   // 1 when at least one cell has a name
    std::int32_t picking;       // the file's picking flag, kept and written back
    CustomPickerCell *cells;    // row by row from the top, left to right
    CustomPicker *next;         // next loaded picker
};

void cpk_pools_init(); // makes both pools once; later calls do nothing

// The new picker of a ".CPK" file (path as given, relative to the folder chosen for pickers), or
// null when the file cannot be opened, is damaged or its background cannot be had.
CustomPicker *cpk_read(const char *path);
// The picker of a shader file: only a name holding ".SDR" (upper case) has one, the ".CPK" of
// the same base name found without regard to letter case; null otherwise.
CustomPicker *cpk_load_for_shader(const char *shader_file);
// Writes the shader's ".CPK" (the shader name with that extension, in the current folder) through
// the atomic write, names put through the file-name substitution table; a failure shows error
// text 21 with the name. 1 when written.
int cpk_write(const char *shader_file, const CustomPicker *picker);
// Returns the cells and the picker to their pools, destroys the background picture unless
// another loaded picker uses it, and unlinks the picker. Null, or a pointer that is not a loaded
// picker, frees nothing.
void cpk_free(CustomPicker *picker);

void cpk_set_current(CustomPicker *picker); // the picker the picker window's custom mode shows
CustomPicker *cpk_current();

// ---- The custom area: the current picker in the picker window's area (custom mode) ----

// Builds the picker control (a square pad of the picker's size centred in the area, its cells
// or background and grid as its picture) and, with named cells, the name label below it. 1 when
// built.
int cpk_area_open();
void cpk_area_close();
// Selects the cell whose map names the current material's first image map's texture, else the
// first cell of that colour, without calling the colour callback; without a match the marker
// is hidden and the callback runs unless the notify mode is 3.
void cpk_area_show_colour(const ColourRGB255 &colour, int notify_mode);
// The cell under the marker (its colour in out); null without an area.
CustomPickerCell *cpk_area_colour_at_marker(ColourRGB255 *out);
struct Control;
Control *cpk_area_control(); // the picker control, null while the area is closed
Control *cpk_area_label();   // the name label, null without named cells

// Command 103: renders every cell's map (or colour) into one picture, named by the background
// (or "<shader>_BG0.JPG"), which becomes the background; the ".CPK" is written again. A picture
// that cannot be written whole shows error text 21 and changes nothing.
void cpk_compile_image();

// Cell i of the chain (clamped to the cell count); null for a picker without cells.
CustomPickerCell *cpk_cell(const CustomPicker *picker, int i);

// The shader library's services: the background as kind 0 and every cell map as kind 1 to the
// library's file copier, the other values passed through; and every such name replaced in place
// by its entry in the file-name substitution table.
void cpk_enum_files(const CustomPicker *picker, int source_volume, const char *source_folder,
                    const char *prefix, int dest_volume, const char *dest_folder);
void cpk_files_rename(CustomPicker *picker);
// The name the shader library's older callers use.
inline void cpk_release_files(CustomPicker *picker) { cpk_files_rename(picker); }

// Counters for the tests: calls of cpk_free with a picker, and records in use in each pool.
extern int cpk_free_calls;
int cpk_pickers_in_use();
int cpk_cells_in_use();
