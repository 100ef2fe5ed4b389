// The custom colour palette (see palette.h). State: the array, its size and the modified flag in
// `pal` below.
#include "materials/palette.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "app/itf_reader.h"
#include "app/itf_window.h"
#include "app/shell_services.h"
#include "core/dirs.h"
#include "core/errors.h"
#include "core/scanner.h"

// Without the palette picture's look the palette keeps the size of the shipped picture.
constexpr int palette_default_columns = 10;
constexpr int palette_default_rows = 6;
constexpr int palette_cell_pitch = 10; // a cell of 9 x 9 pixels and one pixel between cells

static struct {
    std::vector<std::int32_t> cells; // rows x columns, row by row from the top
    int rows = 0, columns = 0;
    bool modified = false;
} pal;

// The palette's size from the inner size of the palette picture's look.
static void palette_size(int *columns, int *rows) {
    *columns = palette_default_columns;
    *rows = palette_default_rows;
    int look = itf_widget_find("palette_picker");
    int w = 0, h = 0, margin = 0;
    if (look < 0 || !itf_widget_look_size(look, &w, &h) || !itf_widget_look_value(look, &margin))
        return;
    int inner_w = w - 2 * margin, inner_h = h - 2 * margin;
    if (inner_w + 1 >= palette_cell_pitch && inner_h + 1 >= palette_cell_pitch) {
        *columns = (inner_w + 1) / palette_cell_pitch;
        *rows = (inner_h + 1) / palette_cell_pitch;
    }
}

// One component, or -1 at the end of the file or at a word that is not a number.
static int palette_read_component() {
    int c = scan_peek_nonblank();
    if (c == -1)
        return -1;
    if (c != '-' && !std::isdigit(c)) {
        error_log_printf(
            "The palette file %s holds a word where a number belongs (line %d); the rest is grey.",
            path_pal(), scan_line_number());
        return -1;
    }
    int v = scan_read_int();
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

static void palette_read_cells() {
    for (std::int32_t &cell : pal.cells) {
        int rgb[3];
        for (int &v : rgb)
            if ((v = palette_read_component()) < 0)
                return;
        cell = (rgb[0] << 16) | (rgb[1] << 8) | rgb[2];
    }
}

void palette_read() {
    if (!pal.cells.empty())
        return;
    palette_size(&pal.columns, &pal.rows);
    pal.cells.assign((std::size_t)(pal.rows * pal.columns), palette_grey);
    pal.modified = false;
    if (!scan_open_file(path_pal()))
        return;
    scan_set_end_allowed(1); // the file may end anywhere: the cells not read stay grey
    palette_read_cells();
    scan_set_end_allowed(0);
    scan_close();
}

void palette_write() {
    if (pal.cells.empty() || !pal.modified)
        return;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path_pal()).parent_path(), ec);
    AtomicFile file;
    FILE *f = file_atomic_begin(file, path_pal());
    if (f) {
        for (std::int32_t c : pal.cells)
            std::fprintf(f, "%d %d %d\n", (c >> 16) & 255, (c >> 8) & 255, c & 255);
        if (std::ferror(f))
            file.failed = true;
        if (file_atomic_commit(file)) {
            pal.modified = false;
            return;
        }
    }
    error_log_printf("The colour palette could not be written to %s.", path_pal());
}

int palette_rows() { return pal.rows; }
int palette_columns() { return pal.columns; }

static int palette_index(int row, int column) {
    row = row < 0 ? 0 : row >= pal.rows ? pal.rows - 1 : row;
    column = column < 0 ? 0 : column >= pal.columns ? pal.columns - 1 : column;
    return row * pal.columns + column;
}

std::int32_t palette_cell(int row, int column) {
    return pal.cells.empty() ? palette_grey : pal.cells[(std::size_t)palette_index(row, column)];
}

void palette_set_cell(int row, int column, std::int32_t colour) {
    if (pal.cells.empty())
        return;
    pal.cells[(std::size_t)palette_index(row, column)] = colour;
    pal.modified = true;
}

int palette_modified() { return pal.modified; }

void palette_reset() {
    pal.cells.clear();
    pal.rows = pal.columns = 0;
    pal.modified = false;
}
