// The library browser, interface window 6: a grid of cells over the items of the current library
// family (an 80 x 80 picture and a name label each), with page buttons, the family button and its
// popup, the delete area and the toggle of the family browser. This module owns the browser's
// state (one LibraryBrowser record, shared with its selection and drop module browser_select),
// the layout, opening and closing, drawing the cells, paging, keys and type-ahead, grow and
// zoom, and the freeze during renders and editors. Also the flags the dispatcher reads.
// State (browser.cpp): the LibraryBrowser record and the three flags. Main thread only. Called by
// shaderlib_open, the command dispatcher (51, 106), the freezers, the preview's title double click,
// the family browser and the program's end.
#pragma once

#include <cstdint>
#include <vector>

#include "core/color.h"

struct WindowRecord;
struct Control;
struct ShaderLibraryEntry;
namespace Quenor {
class CBrowserRecepteur;
}

extern int browser_open;       // set by shaderlib_open while the browser is up
extern int browser_frozen;     // frozen during a render: command 51 is off
extern int shaderlib_applying; // a library shader is being applied

constexpr int browser_window_number = 6;
constexpr int browser_cells_most = 100;
constexpr int browser_picture_side = 80;  // the pictures drawn in the cells
constexpr int browser_page_pause_ms = 250; // a held page button turns at most this often
constexpr int browser_typed_most = 31;     // type-ahead bytes kept

// The window's items.
constexpr int browser_item_picture = 0, browser_item_label = 1, browser_item_marked = 2;
constexpr int browser_item_back = 10, browser_item_forward = 20, browser_item_family = 30;
constexpr int browser_item_delete = 40, browser_item_toggle = 50, browser_item_grid = 100;
constexpr int browser_item_popup = 1000;

struct LibraryBrowser {
    WindowRecord *window; // null while closed
    // Geometry from the description.
    int picture_w, picture_h, label_w, label_h;
    int origin_x, origin_y, margin_right, margin_bottom;
    int columns, rows, cells;
    int zoom_x, zoom_y, zoom_w, zoom_h, zoom_used;
    Control *pictures[browser_cells_most];
    Control *labels[browser_cells_most];
    Control *back, *forward, *family, *remove, *toggle;
    // The family view.
    ShaderLibraryEntry *items;
    int count, first;
    int *marks; // one per item, 1 marked; null until first needed
    // Per item of the view: 0 not known yet, 1 a shader, 2 a billboard (the billboard test reads
    // the family folder, so each item's answer is kept while the family is shown).
    std::vector<unsigned char> kinds;
    int marks_capacity;
    int marks_showing;
    int pressed_cell, selected;
    std::int64_t last_page_ms;
    int freezes, reopen, redraw_suppressed;
    int family_browser_was_open;
    char typed[browser_typed_most + 1];
    std::int64_t typed_seconds;
    tes_color background;
    int background_known;
    // Hooks stored by shaderlib_open.
    void (*close_hook)();
    int (*folder_hook)();
    void (*drag_hook)();
    void (*drop_hook)();
    int option;
    Quenor::CBrowserRecepteur *target;
    unsigned char *preview_buffer;
    int preview_capacity;
};
extern LibraryBrowser browser_state;

struct BrowserLayout {
    int columns, rows, cells;
    int width, height; // the snapped size
};
// The grid for a proposed window size (a side below 0 takes the described one).
BrowserLayout browser_layout(int width, int height);

// ---- life ----
int browser_window_open(); // 1 when opened; 0 when open already or it failed
int browser_is_up();       // the window exists
void browser_close();
void browser_close_and_notify();
void browser_freeze();
void browser_thaw();
int browser_freeze_depth();
void browser_open_unless_frozen(); // command 51
void browser_rename_entry_ask();   // command 106 (browser_select.cpp)
void browser_activate();
void browser_set_close_hook(void (*hook)());
void browser_set_folder_hook(int (*hook)());
void browser_set_drag_hook(void (*hook)());
void browser_set_drop_hook(void (*hook)());
void browser_set_option(int option);
void browser_set_size(int w, int h);
void browser_zoom();

// ---- the family view ----
// The current family from item first: items loaded, marks cleared, grid redrawn.
void browser_show_family(int first);
// The view taken again from the family table (no folder read), from the same first item.
void browser_refresh_view();
// The same from item first, for a family its caller has just selected (loaded).
void browser_show_selected_family(int first);
int browser_shown_family();
int browser_first_visible();
int browser_selected_position();
void browser_redraw();
void browser_draw_cell(int cell);
void browser_page_forward();
void browser_page_back();
int browser_key(WindowRecord *record, int key);
void browser_family_toggle_sync();
// The control's pressed look alone, with no press callback.
void browser_show_pressed(Control *c, int on);
// The place of cell i's picture in the window, and the 80 x 80 square inside it.
void browser_cell_picture_place(int cell, int *x, int *y);
// A billboard item's picture and its badge drawn at (x, y) of the current port; false when none.
bool browser_draw_billboard(int x, int y, const char *item_file);

#include "library/shader_pick.h" // shader_pick_leave, called at the closing
