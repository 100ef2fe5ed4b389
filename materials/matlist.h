// The materials palette (interface window 7, command 70): the list of the scene's materials with
// their visibility and shadow columns, through which a material is made current; a press that
// rests on a row shows the material's pixels in the preview, a double click renames it, a
// library item dropped on a row is applied to that row's material, and the palette holds the
// smoothing field. Rows are the materials without the billboard flag, which the billboard code
// keeps at the end of the table, so row i is material i; blank rows pad the list. State
// (matlist.cpp): the palette's controls, window number and drop target, the row table and row
// metrics, the press being tracked, the scroll clock, the suspension and the rows' states.
// Called by the command dispatcher (commands 70 and 800 to 998), the tool selection, the preview
// (row states), the library's hover highlight and the document roads.
#pragma once

#include "library/drop_target.h"

// Makes material index current (force 1 after a document load) through the tool shell and
// selects its row; 0 when index is not valid.
int matlist_make_current(int index, int force);
// Closes the palette for a tool, remembering whether it was open, and disables command 70.
void matlist_suspend();
// Enables command 70 again and reopens the palette when it was open before the suspension.
void matlist_restore();
int matlist_window_is_open();
// Opens the palette (not while face picking is the current panel) and checks command 70.
void matlist_window_show();
void matlist_window_hide();
int matlist_open();
// Destroys the smoothing field and the lists and scroll controls; when full, also the drop
// target and the window, and command 70 is unchecked.
void matlist_close(int full);
// (Re)creates the three lists on items base + 10, 20, 30 of window, one row per listed material
// and blank rows after; the scroll controls follow the row count.
void matlist_build(int window, int item_base);
// Row i of the names list drawn in a style: 0 plain (item 12), 1 has a preview mask (item 10),
// 2 highlighted (item 11, scrolled into view). The state is kept per material; a bad index does
// nothing and matlist_row_state gives 0 for it.
void matlist_row_set_state(int i, int state);
int matlist_row_refresh(int i); // state 1 when material i has flag 0x20, else 0; returns i
int matlist_row_state(int i);
// The current row's text in the names list.
void matlist_set_current_name(const char *name);
// The material of the row under a point of the palette window (client coordinates), or -1
// outside the names list, on a blank row, or when the palette is closed.
int matlist_row_at_point(int x, int y);
// Scrolls the lists by one row when y nears the names list's edges during a drag.
void matlist_autoscroll(int y);

// The palette's drop target: library items dropped on a row go to that row's material.
class CPropRecepteur : public Quenor::CRecepteurTexture {
  public:
    explicit CPropRecepteur(PlatWindow window) : CRecepteurTexture(window) {}
    ~CPropRecepteur() override = default;
    bool accepts_drag() override;
    bool Dessus() override;
    void leave() override;
    void apply_file(const char *path) override; // a dropped shader file: nothing
    void apply_index(int index) override;
};

// ---- For tests ----
struct MatlistView {
    int window;        // 7 while open, -1 otherwise
    int rows;          // listed materials
    int visible;       // rows the names list shows
    int row_height;
    int first_visible; // -1 while closed
    CPropRecepteur *drop_target;
};
MatlistView matlist_view();
// The text of row `row` of list 10, 20 or 30 ("" when absent).
const char *matlist_row_text(int item, int row);
