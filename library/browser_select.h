// The library browser's selection, drags and drops: marks set by label presses (Shift adds),
// the drag of an item out by its picture with the library payload, the browser's own drop target
// that reorders the marked items or deletes them on the delete area, and the two renames (an
// item's name by a label double click, its file by command 106). State: the drop target's object
// and the item a pending deletion or rename works on (browser_select.cpp); everything else is the
// browser's LibraryBrowser record. Main thread only. Called by the browser's controls, the drag
// loop, the dropped-item queue and the command dispatcher.
#pragma once

#include "library/drop_target.h"

struct WindowRecord;
struct Control;

namespace Quenor {

class CBrowserRecepteur : public CRecepteurTexture {
  public:
    explicit CBrowserRecepteur(PlatWindow window) : CRecepteurTexture(window) {}
    bool accepts_drag() override;
    bool Dessus() override;
    void leave() override;
    void apply_file(const char *) override {}
    void apply_index(int index) override;
};

} // namespace Quenor

// The drop target of the browser window (throws when the registration is refused), and its end.
Quenor::CBrowserRecepteur *browser_target_make(WindowRecord *window);
void browser_target_release();

void browser_marks_clear();
void browser_marks_free();
void browser_marks_show();
int browser_is_marked(int item);
void browser_label_press(Control *label);
void browser_drag_entry(Control *picture);
void browser_rename_entry(Control *label);
void browser_rename_entry_ask(); // command 106

// The item under a point of the window (the cells' own pitch), -1 off the cells.
int browser_cell_at_point(int x, int y);
void browser_entry_move(int to, int from);
// The reorder of a drop of item a on item b: the marked items move by a - b, kept in order.
void browser_reorder(int a, int b);
// The marked items deleted (files and entries), the family shown from item 0.
void browser_delete_marked();
