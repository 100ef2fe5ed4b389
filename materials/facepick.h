// Face picking (inspector panel 7, interface window 9): faces of one material are picked in the
// preview by clicking or dragging, grown by one of four rules, shown with a checkerboard over the
// preview, and then moved into the current material or into a new one; an empty material can be
// removed; one level of undo covers each action and toggles on repetition. The pick set and the
// expansion set are bit sets over the faces that existed when the panel opened (faces made later
// are ignored). While a removal can be undone, faces and preview samples of later materials are
// already renumbered, and renumbered back by the undo, so that no face ever names the wrong
// material. State (facepick.cpp): the sets and their undo copy, the undo state, the panel's
// controls, the per-line highlight flags; the pick mode and the name counter outlive the panel.
// Called by the panel table (open, close, undo), the preview redraw and the panel's own controls.
#pragma once

void facepick_open();
void facepick_close();
void facepick_undo(); // command 20 while the panel is current
// Draws the highlight of the picked faces again (the preview redraw calls it in panel 7).
void facepick_redraw();
extern long facepick_redraw_calls;

// The panel's buttons and the pick by face number, as the controls and the preview call them.
void facepick_clear();        // button 80
void facepick_move();         // button 90
void facepick_new_material(); // button 100
void facepick_remove();       // button 110
void facepick_set_mode(int mode); // 1 region, 2 parallel faces, 3 connected region, 4 whole material
// The preview's change on face f: picks it (and grows by the mode) when it belongs to the
// picked material, or makes it the picked material when none is; a billboard face is refused.
void facepick_pick_face(int f);

// ---- For tests and the benchmark ----
struct FacepickView {
    int open;
    int mode;
    int picked_count;
    int picked_material; // -1 none
    int last_face;
    int undo_state;      // 0 none, 1 new, 2 removed, 3 moved, 4 cleared, 5 clear undone
    int faces_moved;
    int face_limit;      // faces the sets cover
};
FacepickView facepick_view();
bool facepick_is_picked(int f);
int facepick_highlighted_lines(); // lines whose highlight is drawn
void facepick_name_counter_reset();
// The region growth alone on bare sets sized for the scene's faces: seed f, material of f,
// threshold t; the number of faces in the grown set. Used by the benchmark.
int facepick_grow_from(int f, double threshold);
