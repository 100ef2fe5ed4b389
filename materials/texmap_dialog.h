// The texture placement dialog (window 10, panel 4): the image maps of the current material, their
// placement, projection, key colours, colour, shine, exponent, transparency and relief, a picture
// that serves as pipette and offset picker, adding a map from a picture file and deleting one.
// State (texmap_dialog.cpp): the saved map for cancelling, the picture's fitted box, the list and
// its drag, the pointer's cursor and offset thumb, the controls and the two mute flags. Called by
// the shell's panel table, command 50, the texture bar, the size dialog and the preview's press
// with Control; interface thread only.
#pragma once

void texmap_dialog_show();
void texmap_dialog_close();
void texmap_save();    // the current map into the saved copy
void texmap_restore(); // the saved copy back into the current map
void texmap_dialog_refresh();
// The list of the material's maps built again (after a map was added, moved or deleted).
void texmap_dialog_rebuild_list();
int texmap_dialog_is_open();

// The popup's answer: entry 1..7 of the projections.
void texmap_dialog_choose_projection(int entry);
// A press on the picture at (px, py) of its fitted box, counted from its bottom-left corner.
void texmap_dialog_pick_at(int px, int py);

// Adding a picture's first step: the face of material m that shows nearest to the middle of its
// preview mask becomes its picked sample; null when none shows.
struct PreviewSample;
const PreviewSample *texmap_dialog_search_visible_face(int m);

// For the tests and the program's own callers.
struct Control;
struct ItfValueGroup;
struct PropMapping;
ItfValueGroup *texmap_dialog_group(int slider_item);
Control *texmap_dialog_control(int item);
void texmap_dialog_move_map(int from, int to); // a list drag from one row to another
void texmap_dialog_delete_confirmed();         // the delete, after its question
void texmap_dialog_add_picture();              // item 1
int texmap_dialog_row_count();
void texmap_dialog_fitted_size(int *width, int *height); // the picture's, 0 x 0 without one
PropMapping *texmap_dialog_row(int row);
void texmap_dialog_select_row(int row);
