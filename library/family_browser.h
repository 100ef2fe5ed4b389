// The family browser, interface window 5: the list of the library's families in table order
// beside the library browser, with its slider and arrows, new, delete and rename of families,
// and the drop target that moves a dragged library item into another family. State
// (family_browser.cpp): the FamilyBrowser record (window, controls, row geometry, the two step
// clocks, the drop target). Main thread only. Called by the library browser (its toggle, its keys,
// its family button), the library's edits (refresh, the highlight of a row) and the drag loop.
#pragma once

struct WindowRecord;
struct Control;

constexpr int family_window_number = 5;
constexpr int family_item_list = 10, family_item_highlight = 11, family_item_slider = 12;
constexpr int family_item_down = 13, family_item_up = 14, family_item_new = 80, family_item_delete = 81;
constexpr int family_step_pause_ms = 250;  // Up and Down step the families at most this often
constexpr int family_scroll_pause_ms = 125; // a held arrow scrolls at most this often

void family_browser_show();
int family_browser_open(); // 1 when opened
void family_browser_close();
void family_browser_close_if_open();
int family_browser_is_open();
WindowRecord *family_browser_window();
// The list refilled from the family table and the library browser's view taken again.
void family_browser_refresh();
void family_browser_cell_draw(int family, int highlighted); // the drop highlight of a row

void family_show(int family);
void family_list_fill();
void family_list_sync();
void family_next();
void family_previous();
void family_find_typed(char *text); // lowered in place
void family_cell_highlight(int row, int on);
void family_list_autoscroll(int y);
void family_new();
void family_delete();
void family_rename();
void family_rename_done(const char *text);
void family_scroll_up();
void family_scroll_down();
void family_list_scrolled();

// For tests: the list, its first visible row, the visible rows, a control by item.
Control *family_browser_control(int item);
int family_browser_first_row();
int family_browser_visible_rows();

#include "library/drop_target.h"

namespace Quenor {

// Drops on the family browser: a library item dropped on another family's row moves there.
class CFamilleRecepteur : public CRecepteurTexture {
  public:
    explicit CFamilleRecepteur(PlatWindow window) : CRecepteurTexture(window) {}
    bool accepts_drag() override;
    bool Dessus() override;
    void leave() override;
    void apply_file(const char *) override {}
    void apply_index(int index) override;
};

} // namespace Quenor
